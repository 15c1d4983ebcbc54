#pragma once

// A call into the plugin that ended in an exception. Whatever the plugin throws (a
// std::exception, or anything else) is caught where the host calls it and becomes this fault,
// which names the call; the program adds the module's path.

#include <stdexcept>
#include <string>

#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>
#endif

namespace host {

class PluginFault : public std::runtime_error {
public:
    // "onUnload threw: what it said"
    PluginFault(const std::string& call, const std::string& reason)
        : std::runtime_error(call + " threw: " + reason) {}
};

// What the exception being handled says; call only inside a catch block.
inline std::string DescribeCurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        // what() is the plugin's code too: it may give nothing at all.
        if (const char* text = error.what(); text != nullptr) {
            return text;
        }
#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
        int status = 0;
        const std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
        return std::string("an exception of type ") +
               (status == 0 && name ? name.get() : typeid(error).name()) +
               " whose what() gave no text";
#else
        return "an exception whose what() gave no text";
#endif
    } catch (...) {
#if defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            int status = 0;
            const std::unique_ptr<char, void (*)(void*)> name(
                abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
            return std::string("an exception of type ") +
                   (status == 0 && name ? name.get() : type->name()) + ", not a std::exception";
        }
#endif
        return "an exception that is not a std::exception";
    }
}

// Runs `call` (a call into the plugin); whatever it throws comes out as a PluginFault naming
// `what`.
template <class Call> decltype(auto) CallPlugin(const std::string& what, Call&& call) {
    try {
        return call();
    } catch (const PluginFault&) {
        throw;
    } catch (...) {
        throw PluginFault(what, DescribeCurrentException());
    }
}

} // namespace host
