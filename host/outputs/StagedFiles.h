#pragma once

// Files written together or not at all, for an output that stages its own (F9's recordings):
// each file is written under a staging name and Commit puts them in place; without a commit
// they are removed when the object goes. app::OutputFiles does the work.

#include <filesystem>
#include <functional>
#include <memory>

namespace host::outputs {

class StagedFiles {
public:
    virtual ~StagedFiles() = default;
    // Where to write `final` until the commit; a link at that name is replaced, never followed.
    virtual std::filesystem::path StageReplacing(const std::filesystem::path& final) = 0;
    virtual void Commit() = 0;
};

using NewStagedFiles = std::function<std::unique_ptr<StagedFiles>()>;

} // namespace host::outputs
