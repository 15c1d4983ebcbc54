#pragma once

// A panel of the live window's inspector. The panels stack down the window's right edge in the
// order of the session's list (LiveWindow.cpp), each under its title, as tall as its content,
// the column scrolling when they are taller than the window. A panel reads what the window shows
// through PanelView, the frame shown's record among it; one that counts what happens during a
// frame (the SDK calls) hooks in around it.

#include "Console.h"
#include "Recorder.h"
#include "Reload.h"
#include "ShownFrame.h"
#include "Transport.h"
#include "host/frame/FrameLoop.h"
#include "host/render/FramePainter.h"
#include "host/render/Image.h"
#include "host/world/World.h"

#include <memory>

namespace host::live {

// What the window shows, for the panels to read.
struct PanelView {
    const frame::FrameLoop& loop;
    const World& world;
    const ShownFrame& shown;
    const Transport& transport;
    const Console& console;
    const Recorder& recorder;
    const render::FramePainter& painter;
    double paintSeconds = 0.0;            // painting the frame shown
    double presentSeconds = 0.0;          // composing and showing the window, the frame before
    const ModuleStatus* module = nullptr; // the module's file and its reloads
    bool cameraFlown = false;             // the camera is the user's, not the replay's
};

class Panel {
public:
    virtual ~Panel() = default;
    virtual const char* Title() const = 0;
    virtual void Draw(const PanelView& view) = 0;

    // Around each frame the window plays (not the frames a benchmark or a reload plays).
    virtual void BeforeFrame(World& /*world*/) {}
    virtual void AfterFrame(const PanelView& /*view*/) {}

    // A picture of the game view's size to show instead of the frame, or null: a panel that
    // inspects the frame (the calls panel's selected call) shows it there.
    virtual const render::Image* GameView(const PanelView& /*view*/) { return nullptr; }
};

std::unique_ptr<Panel> MakeTimelinePanel();
std::unique_ptr<Panel> MakeFrameTimesPanel();
std::unique_ptr<Panel> MakePluginPanel();
std::unique_ptr<Panel> MakeCallsPanel();
std::unique_ptr<Panel> MakeConsolePanel();
std::unique_ptr<Panel> MakeModulePanel();

} // namespace host::live
