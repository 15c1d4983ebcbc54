#pragma once

// Two paintings of one frame compared pixel by pixel, and a picture of where they differ that
// shows a single changed pixel even when scaled down.

#include "Comparison.h"
#include "host/render/Image.h"

#include <cstdint>
#include <vector>

namespace host::outputs {

// Throws std::invalid_argument when the pictures differ in size.
PixelDifference ComparePixels(const render::Image& baseline, const render::Image& candidate);

// One flag per pixel, row by row: 1 where the two pictures' colours differ. Throws
// std::invalid_argument when the pictures differ in size.
std::vector<std::uint8_t> ChangedPixels(const render::Image& baseline,
                                        const render::Image& candidate);

// How far around each changed pixel the difference picture rings it.
inline constexpr int kDifferenceHalo = 10;
// The colours of the difference picture: a changed pixel, and the ring around it.
inline constexpr std::uint32_t kChangedColour = 0xFF00FF;
inline constexpr std::uint32_t kHaloColour = 0xFFD000;

// The baseline in dim grey (every channel a quarter of its brightness or less), each changed
// pixel in kChangedColour and every unchanged pixel within kDifferenceHalo of one (along both
// axes) in kHaloColour. Throws std::invalid_argument when the pictures differ in size.
render::Image DifferencePicture(const render::Image& baseline, const render::Image& candidate);

} // namespace host::outputs
