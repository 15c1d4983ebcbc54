/*
 * Turns one frame's draw list and the world's camera into a PluginView, and a set of timings into
 * a median and a 99th percentile. Observe walks the canvas ops once, in drawing order, carrying
 * the current colour and the end of the last yellow segment from op to op, so its result depends
 * on that order. Strings are sorted by their form alone through the two text tests at the top.
 * SpreadOf stands apart and shares no state with the rest.
 */
#include "Observation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <variant>

namespace host::live {

namespace {

// "Label (K)": a legend caption has a letter for its key, a player one a number.
bool CaptionWithKey(std::string_view text, bool numberKey) {
    // The last " (" is the one that counts, so a label may hold brackets of its own. For "Draw
    // (V)" open is 4 and the size 8, the least that leaves room for one key character and the
    // closing bracket.
    const auto open = text.rfind(" (");
    if (open == std::string_view::npos || text.size() < open + 4 || text.back() != ')') {
        return false;
    }
    const std::string_view key = text.substr(open + 2, text.size() - open - 3);
    return !key.empty() && std::all_of(key.begin(), key.end(), [numberKey](char c) {
        const auto u = static_cast<unsigned char>(c);
        return numberKey ? std::isdigit(u) != 0 : std::isupper(u) != 0;
    });
}

bool BoostText(std::string_view text) {
    // The limit of three digits comes before std::stoi, which therefore cannot overflow. "100"
    // passes, "101" does not, nor does "-5", whose sign is no digit.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return false;
    }
    return std::stoi(std::string(text)) <= 100;
}

} // namespace

PluginView Observe(const Canvas& canvas, const World& world) {
    PluginView view;
    const float cx = static_cast<float>(canvas.size.X / 2);
    const float cy = static_cast<float>(canvas.size.Y / 2);
    bool vertical = false, horizontal = false;
    bool yellow = false;
    bool inChain = false; // the op before was a yellow segment, ending at lastEnd
    Vector2F lastEnd{};
    for (const CanvasOp& any : canvas.Ops()) {
        // Queries between two segments (the projections of the next point) leave a chain whole.
        if (std::holds_alternative<op::ProjectF>(any) || std::holds_alternative<op::Project>(any) ||
            std::holds_alternative<op::GetSize>(any) ||
            std::holds_alternative<op::GetStringSize>(any)) {
            // Skipped before the chain flag is touched, so inChain keeps its value across a query.
            continue;
        }
        // Any other op ends the chain unless it is itself a yellow segment, which sets the flag
        // again below. A SetColor between two segments therefore starts a new chain, even when it
        // sets yellow again.
        const bool wasInChain = inChain;
        inChain = false;
        if (const auto* color = std::get_if<op::SetColor>(&any)) {
            yellow = color->r == 255 && color->g == 255 && color->b == 0;
        } else if (const auto* line = std::get_if<op::DrawLine>(&any)) {
            // The crosshair: one arm along each axis through the centre.
            const bool x = line->start.X == line->end.X && std::fabs(line->start.X - cx) <= 1.0f;
            const bool y = line->start.Y == line->end.Y && std::fabs(line->start.Y - cy) <= 1.0f;
            // Lying on the axis is not enough: the arm's midpoint must be within one unit of the
            // centre too. With the centre at 960, 540, a line from 960, 530 to 960, 550 counts,
            // and one from 960, 540 to 960, 560 does not.
            vertical =
                vertical || (x && std::fabs((line->start.Y + line->end.Y) / 2.0f - cy) <= 1.0f);
            horizontal =
                horizontal || (y && std::fabs((line->start.X + line->end.X) / 2.0f - cx) <= 1.0f);
        } else if (const auto* segment = std::get_if<op::DrawLineF>(&any)) {
            if (yellow) {
                // The ends are compared exactly, so only a segment starting at the very
                // coordinates where the last one ended joins its chain. The first segment counts
                // two points and each joined one adds a point: three in a row give 4.
                if (wasInChain && segment->start.X == lastEnd.X && segment->start.Y == lastEnd.Y) {
                    ++view.lines.back();
                } else {
                    view.lines.push_back(2);
                }
                lastEnd = segment->end;
                inChain = true;
            }
        } else if (const auto* text = std::get_if<op::DrawString>(&any)) {
            // A text of digits alone has no bracket, so no string fits two of these kinds; one
            // that fits none is ignored.
            if (BoostText(text->text)) {
                ++view.boostAmounts;
            } else if (CaptionWithKey(text->text, false)) {
                view.legend.emplace_back(text->text);
            } else if (CaptionWithKey(text->text, true)) {
                view.players.emplace_back(text->text);
            }
        }
    }
    view.crosshair = vertical && horizontal;
    if (world.camera) {
        view.cameraState = world.camera->state;
        view.focus = world.camera->focusActor;
    }
    return view;
}

// Taken by value because it is sorted here; the caller's order stays as it was.
Spread SpreadOf(std::vector<double> samples) {
    if (samples.empty()) {
        return {};
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&samples](double fraction) {
        // The nearest rank, not an interpolation: with 150 samples, 148.5 rounds up to 149 and
        // gives index 148, the second largest. Below 100 samples it is the largest.
        const auto index = static_cast<std::size_t>(
            std::ceil(fraction * static_cast<double>(samples.size())) - 1.0);
        return samples[std::min(index, samples.size() - 1)];
    };
    const std::size_t n = samples.size();
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
    return {median, at(0.99)};
}

} // namespace host::live
