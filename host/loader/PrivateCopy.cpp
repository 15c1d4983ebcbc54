/*
 * Creates temporary folders and fills them with file copies, keeping two records in step: the
 * folder object's own files_ and, when one is set, a process-wide removal list. The constructor,
 * Copy and the destructor each do their disk work inside Changed; Forget relies on its caller for
 * that. Failures are thrown from inside the change, so a list's Change must let exceptions pass
 * for callers to see them.
 */
#include "PrivateCopy.h"

#include <atomic>
#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <random>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

std::atomic<RemovalList*> removal{nullptr};

void Changed(const std::function<void()>& change) {
    if (RemovalList* list = removal.load()) {
        list->Change(change);
    } else {
        change();
    }
}

void* Listed(const fs::path& path, bool folder) {
    RemovalList* list = removal.load();
    return list != nullptr ? list->List(path, folder) : nullptr;
}

void Unlisted(void* entry) {
    RemovalList* list = removal.load();
    if (list != nullptr && entry != nullptr) {
        list->Unlist(entry);
    }
}

[[noreturn]] void Fail(const std::string& what, const fs::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

#if !defined(_WIN32)
// Every byte of `in` into `out`; 0, or the errno of the read (negative) or write (positive)
// that failed.
int CopyBytes(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -errno;
        }
        if (got == 0) {
            return 0;
        }
        // write may take fewer bytes than asked: of 65536 read, a first write of 40000 leaves put
        // at 40000 and the next asks for 25536.
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote < 0) {
                return errno;
            }
            put += wrote;
        }
    }
}
#endif

} // namespace

void SetRemovalList(RemovalList* list) {
    removal.store(list);
}

PrivateFolder::PrivateFolder(const std::string& purpose) {
    const fs::path temp = fs::temp_directory_path();
    Changed([&] {
#if defined(_WIN32)
        std::random_device random;
        for (int attempt = 0; folder_.empty(); ++attempt) {
            const fs::path folder = temp / ("tactora-" + purpose + "-" + std::to_string(random()));
            std::error_code error;
            // create_directory answers false without an error when the folder exists already,
            // which only means drawing another number; a real error, or a taken name at attempt
            // 100 (the 101st try), ends the loop by throwing.
            if (fs::create_directory(folder, error)) {
                folder_ = folder;
            } else if (error || attempt == 100) {
                Fail("cannot make a private folder in", temp,
                     error ? error.value() : static_cast<int>(std::errc::file_exists));
            }
        }
#else
        std::string pattern = (temp / ("tactora-" + purpose + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            Fail("cannot make a private folder in", temp, errno);
        }
        folder_ = pattern;
#endif
        folderEntry_ = Listed(folder_, true);
    });
}

PrivateFolder::~PrivateFolder() {
    Changed([this] {
        while (!files_.empty()) {
            Forget(files_.back().first);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored); // nothing else is in it: no one else may write there
        Unlisted(folderEntry_);
    });
}

// Must run inside Changed. The argument may refer into files_ itself, as the destructor's does, so
// the erase comes after its last use; a path not in files_ is left alone.
void PrivateFolder::Forget(const fs::path& file) {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->first == file) {
            std::error_code ignored;
            fs::remove(file, ignored);
            Unlisted(it->second);
            files_.erase(it);
            return;
        }
    }
}

fs::path PrivateFolder::Copy(const fs::path& source, const fs::path& name) {
    const fs::path copy = folder_ / name.filename();
    Changed([&] {
        // The earlier copy goes before the source is even opened, so a Copy that fails leaves
        // neither old nor new; on POSIX, O_EXCL would also refuse a name still there.
        Forget(copy);
#if defined(_WIN32)
        std::error_code error;
        files_.emplace_back(copy, Listed(copy, false));
        if (!fs::copy_file(source, copy, error)) {
            Forget(copy);
            Fail("cannot copy " + source.string() + " to", copy, error.value());
        }
#else
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            Fail("cannot read", source, errno);
        }
        // A new file: nothing at its name is followed or reused.
        const int out =
            ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (out < 0) {
            // close may overwrite errno, so the reason open failed is saved first.
            const int error = errno;
            ::close(in);
            Fail("cannot make", copy, error);
        }
        // Recorded only once O_EXCL has shown the file to be new, and before any byte is written,
        // so that Forget below can remove a half-written copy.
        files_.emplace_back(copy, Listed(copy, false));
        const int copied = CopyBytes(in, out);
        ::close(in);
        // Some write errors surface only at close, so its result counts too.
        const int closed = ::close(out) != 0 ? errno : 0;
        if (copied != 0 || closed != 0) {
            Forget(copy);
            if (copied < 0) {
                Fail("cannot read", source, -copied);
            }
            Fail("cannot write", copy, copied != 0 ? copied : closed);
        }
#endif
    });
    return copy;
}

} // namespace host
