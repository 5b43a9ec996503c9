// The plain-file source and the choice between it and a decompressor.
#include "slowlog/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/unique_fd.h"
#include "slowlog/decompress.h"

namespace slowlens {
namespace {

// Builds a message of the form: what, then file "name", then the system's text for err; for
// example "Cannot open file \"a.log\": " followed by strerror(ENOENT).
[[noreturn]] void failFile(const char* what, const std::string& fileName, int err) {
    throw std::runtime_error(std::string(what) + " file \"" + fileName +
                             "\": " + std::strerror(err));
}

// Source for an uncompressed file: the text is the file, so position_ counts both the bytes handed
// out and the bytes taken from disk.
class FileSource : public ByteSource {
  public:
    // The read-ahead hint's result is ignored, so a failed hint never stops the open.
    FileSource(UniqueFd fd, std::string fileName, std::int64_t size)
        : fd_(std::move(fd)), fileName_(std::move(fileName)), size_(size) {
        ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Retries when a signal interrupts; any other error throws; 0 is passed on as the end.
    std::size_t read(char* buf, std::size_t n) override {
        for (;;) {
            const ssize_t got = ::read(fd_.get(), buf, n);
            if (got >= 0) {
                position_ += got;
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) failFile("Cannot read", fileName_, errno);
        }
    }

    // Clamps to the size fstat reports now, not size_, so bytes appended since the open can be
    // skipped into; a negative n gives 0 and never moves back. Example: position 100, n 50, size
    // 120 gives target 120 and skips 20.
    std::int64_t skip(std::int64_t n) override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) failFile("Cannot read", fileName_, errno);
        const std::int64_t target = std::min<std::int64_t>(position_ + n, st.st_size);
        const std::int64_t skipped = std::max<std::int64_t>(target - position_, 0);
        if (::lseek(fd_.get(), position_ + skipped, SEEK_SET) < 0)
            failFile("Cannot read", fileName_, errno);
        position_ += skipped;
        return skipped;
    }

    // The size taken at open; it does not follow later growth.
    std::int64_t fileSize() const override { return size_; }
    std::int64_t fileConsumed() const override { return position_; }
    bool compressed() const override { return false; }

  private:
    UniqueFd fd_;
    std::string fileName_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

// What a file that is not a regular file is, for a message.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "Is a directory: a folder";
    if (S_ISFIFO(mode)) return "it is a pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is a special file";
}

// A head shorter than the magic never matches, so a file of one or two bytes stays plain.
bool startsWithBytes(const unsigned char* head, std::size_t n, const char* magic, std::size_t len) {
    return n >= len && std::memcmp(head, magic, len) == 0;
}

}  // namespace

Compression sniffCompression(const unsigned char* head, std::size_t n) {
    if (startsWithBytes(head, n, "\x1f\x8b", 2)) return Compression::Gzip;
    if (startsWithBytes(head, n,
                        "\xfd"
                        "7zXZ\0",
                        6))
        return Compression::Xz;
    if (startsWithBytes(head, n, "\x28\xb5\x2f\xfd", 4)) return Compression::Zstd;
    // "BZh" alone is not enough: the fourth byte must be a digit 1 to 9, or the file is read as
    // plain text.
    if (startsWithBytes(head, n, "BZh", 3) && n >= 4 && head[3] >= '1' && head[3] <= '9')
        return Compression::Bzip2;
    return Compression::None;
}

const char* compressionName(Compression c) {
    switch (c) {
        case Compression::Gzip:
            return "gzip";
        case Compression::Xz:
            return "xz";
        case Compression::Zstd:
            return "zstd";
        case Compression::Bzip2:
            return "bzip2";
        default:
            return "none";
    }
}

// Refuses anything but a regular file, then looks at up to 8 leading bytes to choose between the
// plain source and a decompressor.
std::unique_ptr<ByteSource> openLogSource(const std::string& fileName) {
    // Opened without waiting, so that a FIFO without a writer is refused
    // instead of blocking; a regular file reads the same either way.
    UniqueFd guard(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!guard) failFile("Cannot open", fileName, errno);
    struct stat st {};
    if (::fstat(guard.get(), &st) != 0) failFile("Cannot open", fileName, errno);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("Cannot read file \"" + fileName + "\": " + kindOf(st.st_mode) +
                                 ", not a file");
    // Blocking is restored only now, after the type check, so that later reads wait normally.
    if (::fcntl(guard.get(), F_SETFL, ::fcntl(guard.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        failFile("Cannot open", fileName, errno);
    // pread at offset 0 leaves the file position at the start for the source; got may be under 8
    // for a short file, and 0 for an empty file gives None.
    unsigned char head[8] = {};
    ssize_t got;
    do {
        got = ::pread(guard.get(), head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) failFile("Cannot read", fileName, errno);
    const auto size = static_cast<std::int64_t>(st.st_size);
    const Compression kind = sniffCompression(head, static_cast<std::size_t>(got));
    // The descriptor passes to the returned source, which closes it.
    if (kind != Compression::None) return openDecompressed(std::move(guard), fileName, size, kind);
    return std::make_unique<FileSource>(std::move(guard), fileName, size);
}

}  // namespace slowlens
