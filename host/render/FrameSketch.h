#pragma once

// What a painted frame shows, by what decides its pixels: the picture's and the canvas's size,
// the scene's camera and goal colours, each car and the ball, and each drawing op of the
// plugin's list with the colour and the position it is drawn with. Two sketches tell which
// parts of the picture differ between their frames, so that a picture holding one frame is
// brought to the next by painting those parts alone: with the camera still, an hour of play
// lines stays as it is while the cars move under the HUD.

#include "Cairo2D.h"
#include "Font.h"
#include "ScenePainter.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::render {

// A rectangle of whole pixels: columns left .. right - 1, rows top .. bottom - 1.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A drawing op of the plugin's list with the state the canvas draws it in.
struct OpMark {
    enum class Kind : std::uint8_t { Line, Box, Text };
    Kind kind = Kind::Line;
    LinearColor color;            // the colour set last, on 0 .. 255
    double x0 = 0, y0 = 0;        // a line's start; a box's or a text's position
    double x1 = 0, y1 = 0;        // a line's end; a box's size
    double width = 0;             // a line's
    float xScale = 0, yScale = 0; // a text's
    std::string text;             // a text's
    PixelExtent ink;              // where it can put ink (not compared: it follows from the rest)

    friend bool operator==(const OpMark& a, const OpMark& b) {
        return a.kind == b.kind && a.color == b.color && a.x0 == b.x0 && a.y0 == b.y0 &&
               a.x1 == b.x1 && a.y1 == b.y1 && a.width == b.width && a.xScale == b.xScale &&
               a.yScale == b.yScale && a.text == b.text;
    }
};

struct FrameSketch {
    Vector2 picture;                // the surface painted
    Vector2 canvas;                 // the canvas's size
    std::optional<CameraPose> view; // the scene's camera; none: the sky alone
    LinearColor goals[2];
    std::vector<SceneBody> bodies;    // in the order painted
    std::vector<PixelExtent> bodyInk; // where each body can put ink
    std::vector<OpMark> ops;
};

// The sketch of the frame the world and canvas hold, painted onto a picture of `picture` pixels,
// made in `into`: a frame's sketch holds an entry for each of its ops, and a window that sketches
// every frame keeps the memory rather than take it anew.
void SketchFrame(const World& world, const Canvas& canvas, Vector2 picture, const Font& font,
                 FrameSketch& into);

// The parts of the picture the two frames may paint differently, as bands of whole rows that
// do not overlap, from the top; none when the frames are the same, one band of the whole
// picture when the camera, the canvas or the picture's size differ.
std::vector<PixelRect> Changes(const FrameSketch& before, const FrameSketch& after);

} // namespace host::render
