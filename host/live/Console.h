#pragma once

// The window's console: the line a user types (opened with ` or Tab, run with Enter) and the
// history the console panel shows, the window's own messages included.

#include "host/world/World.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace host::live {

class Console {
public:
    void Open() {
        open_ = true;
        line_.clear();
    }
    void Close() { open_ = false; }
    bool IsOpen() const { return open_; }

    // Typed text; the key that opens and closes the console is not part of a command.
    void Type(const char* text);
    // Drops the last code point, not the last byte.
    void Backspace();
    // Enter: the line as a console command to run, or none when it is empty or names no command
    // the plugin registered (then the history says so).
    std::optional<std::string> Submit(const World& world);

    void Log(std::string line);
    const std::deque<std::string>& History() const { return history_; }
    const std::string& Line() const { return line_; }

private:
    static constexpr std::size_t kLines = 200;

    bool open_ = false;
    std::string line_;
    std::deque<std::string> history_;
};

} // namespace host::live
