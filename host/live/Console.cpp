/*
 * Edits the typed line as UTF-8 bytes and checks it against the world's registered commands before
 * it may run. A line that passes goes back to the caller to be queued; nothing is executed here.
 */
#include "Console.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace host::live {

void Console::Type(const char* text) {
    if (!open_) {
        return;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        // Comparing bytes is enough, as no byte of a multi-byte UTF-8 character equals an ASCII
        // one.
        if (*c != '`') {
            line_ += *c;
        }
    }
}

void Console::Backspace() {
    if (line_.empty()) {
        return;
    }
    std::size_t at = line_.size() - 1;
    // Bytes of the form 10xxxxxx continue a character, so for C3 A9 this steps back from A9 to C3
    // and both go.
    while (at > 0 && (static_cast<unsigned char>(line_[at]) & 0xC0) == 0x80) {
        --at;
    }
    line_.erase(at);
}

std::optional<std::string> Console::Submit(const World& world) {
    // The line is emptied whatever comes of it, an unknown command included.
    const std::string line = std::exchange(line_, {});
    const std::vector<std::string> words = World::SplitCommandLine(line);
    if (words.empty()) {
        return std::nullopt;
    }
    Log("> " + line);
    const bool known =
        std::any_of(world.notifiers.begin(), world.notifiers.end(),
                    [&words](const Notifier& n) { return n.command == words.front(); });
    if (!known) {
        Log("unknown command: " + words.front());
        return std::nullopt;
    }
    return line;
}

void Console::Log(std::string line) {
    history_.push_back(std::move(line));
    if (history_.size() > kLines) {
        history_.pop_front();
    }
}

} // namespace host::live
