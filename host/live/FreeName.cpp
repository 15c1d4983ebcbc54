/*
 * Builds a file name from the local time and tries numbered variants until one is free, creating
 * nothing itself. The time is read once, so all candidates of a call share one stamp.
 */
#include "FreeName.h"

#include <ctime>
#include <system_error>

namespace host::live {

std::filesystem::path FreeName(const std::filesystem::path& folder, const std::string& prefix,
                               const std::string& extension,
                               const std::set<std::filesystem::path>& taken) {
    const std::time_t now = std::time(nullptr);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", std::localtime(&now));
    for (int number = 1;; ++number) {
        const std::filesystem::path file =
            folder / (prefix + stamp + (number > 1 ? "-" + std::to_string(number) : std::string()) +
                      extension);
        // Asks about the link itself, not its target, which is how a dangling link counts as
        // present; the error argument keeps a failed query from throwing.
        std::error_code error;
        if (!taken.contains(file) &&
            !std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
            return file;
        }
    }
}

} // namespace host::live
