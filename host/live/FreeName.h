#pragma once

// The names the window gives the files it makes of its own accord (F9's recordings, F6's
// sessions): by the time, and never one a file already has.

#include <filesystem>
#include <set>
#include <string>

namespace host::live {

// FOLDER/PREFIX-YYYYMMDD-HHMMSS.EXTENSION by the local time, then -2, -3, ... while a file in
// the folder (a link, dangling or not, included) or a name in `taken` has it. Another process
// may take the name before it is used: a file put there is staged as new (StagedFiles::StageNew)
// and the next free name is asked for when it was.
std::filesystem::path FreeName(const std::filesystem::path& folder, const std::string& prefix,
                               const std::string& extension,
                               const std::set<std::filesystem::path>& taken);

} // namespace host::live
