#include "KeyHint.h"

#include <bit>

namespace tactora {

// The boxes' alpha reaches the host bit for bit and the traces record it: it must stay the
// float nearest to 0.8, whatever way the constant is written.
static_assert(std::bit_cast<std::uint32_t>(kHintBoxColor.A) == 0x3F4CCCCD);

std::string Caption(const KeyHint& hint) {
    std::string caption;
    caption.reserve(hint.label.size() + hint.key.size() + 3);
    caption.append(hint.label).append(" (").append(hint.key).append(")");
    return caption;
}

KeyHint drawHint{"V", "Draw", false, kHintBoxColor, 0};
KeyHint clearHint{"C", "Clear", false, kHintBoxColor, 0};
KeyHint crosshairHint{"X", "Crosshair", false, kHintBoxColor, 0};
KeyHint boostHint{"B", "Boost", false, kHintBoxColor, 0};
KeyHint hudHint{"O", "Hide HUD", true, kHintBoxColor, 0};

} // namespace tactora
