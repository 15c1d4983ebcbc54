#pragma once

// Files written together or not at all, for an output that stages its own (F9's recordings):
// each file is written under a staging name and Commit puts them in place; without a commit
// they are removed when the object goes. app::OutputFiles does the work.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace host::outputs {

// Thrown by Commit when a name staged with StageNew was taken by another file first.
class NameTaken : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StagedFiles {
public:
    virtual ~StagedFiles() = default;
    // Where to write `final` until the commit; a link at that name is replaced, never followed.
    virtual std::filesystem::path StageReplacing(const std::filesystem::path& final) = 0;
    // The same for a name picked as free: the commit never replaces a file there, it throws
    // NameTaken.
    virtual std::filesystem::path StageNew(const std::filesystem::path& final) = 0;
    // The same for a name the user gave: a link there is followed, as for the run's outputs.
    virtual std::filesystem::path StageFollowing(const std::filesystem::path& final) = 0;
    virtual void Commit() = 0;
};

using NewStagedFiles = std::function<std::unique_ptr<StagedFiles>()>;

} // namespace host::outputs
