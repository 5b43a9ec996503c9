// Test helper: a small file system of its own (a tmpfs of a given size,
// mounted on a fresh temporary folder), to run the store out of space.
// Mounting needs root; ok() is false elsewhere, and tests skip.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace testfiles {

class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes) : dir_("slowlens-smalldisk") {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }  // the mount's error
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(std::string_view name) const { return dir_.path() / name; }

    // Fills the disk to its last byte with a file named name.
    void fill(std::string_view name = "filler") const {
        std::ofstream out(dir_.path() / name, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
        out.clear();
        out.write("x", 1);  // a last partial block, if any room is left
    }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testfiles
