#pragma once

#include <stdexcept>

namespace host::render {

// A picture that cannot be made, read or written; the message names the file where one is
// involved.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace host::render
