// Room kept on the store's disk during an import (see disk_reserve.h).
#include "store/disk_reserve.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace store {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Removes the "<store name>-reserve-<pid>" files in the store's folder whose pid names no running
// process. A path without a folder part means the current folder ".".
void removeStaleReserves(const fs::path& storeFile) {
    const std::string prefix = storeFile.filename().string() + "-reserve-";
    std::error_code ec;
    const fs::path folder = storeFile.has_parent_path() ? storeFile.parent_path() : ".";
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string pid = name.substr(prefix.size());
        // Only a suffix of one to nine digits counts as a pid. This keeps std::stol within range
        // and leaves names such as "-reserve-12x" alone.
        if (pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Signal 0 only probes. Success, or any error other than ESRCH (EPERM for another user's
        // process, say), means the process may still run, so its file stays.
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
        fs::remove(item.path(), ec);
    }
}

namespace {

// Counts the bytes an unprivileged writer may use (f_bavail, not f_bfree). It gives 0 when statvfs
// fails, and the constructor then keeps no reserve.
std::int64_t freeBytes(const fs::path& storeFile) {
    const fs::path folder = storeFile.has_parent_path() ? storeFile.parent_path() : ".";
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace

DiskReserve::DiskReserve(const fs::path& storeFile)
    : path_(storeFile.string() + "-reserve-" + std::to_string(::getpid())) {
    removeStaleReserves(storeFile);
    const std::int64_t free = freeBytes(storeFile);
    if (free < kMinFree) return;
    // Example: 1 GiB free gives 128 MiB. 4 GiB free would give 512 MiB, which is cut to kMaxBytes
    // (256 MiB).
    const std::int64_t want = std::min(kMaxBytes, free / 8);
    slowlens::UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return;
    // posix_fallocate allocates real blocks rather than leaving a sparse file. When it fails, the
    // partial file is removed and bytes_ stays 0.
    const bool made = ::posix_fallocate(fd.get(), 0, want) == 0;
    fd.reset();
    if (made)
        bytes_ = want;
    else
        release();
}

DiskReserve::~DiskReserve() {
    release();
}

int DiskReserve::checkpointPages(int pageSize, int usual) const {
    if (bytes_ == 0 || pageSize <= 0) return usual;
    // A quarter of the reserve: a checkpoint starts only after a commit,
    // which may carry the count past the mark by one batch and its indexes.
    const std::int64_t pages = bytes_ / pageSize / 4;
    // Example: a 256 MiB reserve with 4096-byte pages gives 16384 pages, which is then held to at
    // least 64 and at most usual.
    return static_cast<int>(std::clamp<std::int64_t>(pages, 64, usual));
}

void DiskReserve::release() {
    std::error_code ec;
    fs::remove(path_, ec);
    // With bytes_ at 0, checkpointPages returns usual and batchBytes returns 0 (no bound).
    bytes_ = 0;
}

}  // namespace store
