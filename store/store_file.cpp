// The store's file on disk (see store_file.h).
#include "store/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "schema/empty_image.h"
#include "sql/error.h"

namespace store {
namespace {

// Writes the whole image to fd; false with errno set when a write fails.
bool writeAll(int fd) {
    std::size_t done = 0;
    while (done < kEmptyImageSize) {
        const ssize_t n = ::write(fd, kEmptyImage + done, kEmptyImageSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string writeImageIfMissing(const std::filesystem::path& path) {
    // A new file is made exclusively; an existing one is taken only while
    // it is empty (it is written in place, keeping its owner and mode).  A
    // store with pages is never opened here, not even to look: closing a
    // descriptor of it would drop the locks of a connection to it that this
    // process holds (uData.h, design note 1).
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && (!S_ISREG(before.st_mode) || before.st_size != 0))
        return {};
    bool made = true;
    slowlens::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd && errno == EEXIST) {
        made = false;
        fd.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        struct stat st {};
        // A store this process may not write: connecting refuses it by name.
        if (!fd && ::stat(path.c_str(), &st) == 0 && st.st_size != 0) return {};
        if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0))
            return {};
    }
    if (!fd) return errno == EEXIST ? std::string() : std::strerror(errno);
    bool ok = writeAll(fd.get());
    int err = errno;
    if (ok && ::fsync(fd.get()) != 0) {
        ok = false;
        err = errno;
    }
    if (!fd.close() && ok) {
        ok = false;
        err = errno;
    }
    if (ok) return {};
    const std::string noSpace = err == ENOSPC ? noSpaceWords(path) : std::string();
    std::error_code ec;
    if (made)
        std::filesystem::remove(path, ec);
    else
        std::filesystem::resize_file(path, 0, ec);
    return noSpace.empty() ? std::strerror(err) : noSpace;
}

bool isStoreFile(const std::filesystem::path& store, const std::filesystem::path& candidate) {
    struct stat c {};
    if (::stat(candidate.c_str(), &c) != 0) return false;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat s {};
        if (::stat((store.string() + suffix).c_str(), &s) == 0 && s.st_dev == c.st_dev &&
            s.st_ino == c.st_ino)
            return true;
    }
    return false;
}

std::filesystem::path storeFileName(std::filesystem::path path) {
    if (path.native().rfind("file:", 0) == 0) return std::filesystem::path(".") / path;
    return path;
}

}  // namespace store
