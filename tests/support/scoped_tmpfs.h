#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace test_support {

// A small file system of its own at a folder, for the disk faults of an installation: full after a
// few megabytes, or read-only. Mounting needs the right to mount (root here); mounted() tells
// whether it was given. Detached when the object goes, even while a file in it is still open.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::filesystem::path& folder, const std::string& options, bool readOnly)
        : folder_(folder) {
        std::filesystem::create_directories(folder_);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0,
                         options.c_str()) == 0;
    }
    ~ScopedTmpfs() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace test_support
