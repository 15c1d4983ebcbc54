#pragma once

// Private copies of module files. A copy lives in a folder made new for it under the temporary
// folder (mkdtemp: a name no one can guess beforehand, mode 700, so no one else can plant a name
// in it), is made as a new file (never through a name that is there already), and goes with its
// folder when its owner is done, or when the program ends on a stop signal, a fault or the
// plugin's exit: the program's handlers are told of every copy (SetRemovalList).

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// What the program's handlers remove when it ends without unwinding.
class RemovalList {
public:
    virtual ~RemovalList() = default;
    // Runs `change` (files made or removed, and listed or unlisted) so that no handler acts in
    // the middle of it.
    virtual void Change(const std::function<void()>& change) = 0;
    // Within Change. The handlers remove the listed files, then the listed folders emptied.
    virtual void* List(const std::filesystem::path& path, bool folder) = 0;
    virtual void Unlist(void* entry) = 0;
};

// Set once by the program, before any copy is made; without one (tests), only the owners remove
// their copies.
void SetRemovalList(RemovalList* list);

// A folder of this process's own, "<temporary folder>/tactora-<purpose>-XXXXXX", and the copies
// made in it; removed with them when destroyed.
class PrivateFolder {
public:
    // Throws std::system_error naming the folder when it cannot be made.
    explicit PrivateFolder(const std::string& purpose);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Copies `source` in as `name`, in place of an earlier copy of that name; answers its path.
    // Throws std::system_error naming the file that could not be read or written.
    std::filesystem::path Copy(const std::filesystem::path& source,
                               const std::filesystem::path& name);
    const std::filesystem::path& Path() const { return folder_; }

private:
    void Forget(const std::filesystem::path& file);

    std::filesystem::path folder_;
    void* folderEntry_ = nullptr;
    std::vector<std::pair<std::filesystem::path, void*>> files_;
};

} // namespace host
