// Block-wise line reader over a read-only file descriptor.
#include "line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace slowlens {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// What a file that is not a regular file is, for a message.
const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "Is a directory: a folder";
    if (S_ISFIFO(mode)) return "it is a pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is a special file";
}

}  // namespace

LineReader::LineReader(const std::string& fileName, std::int64_t startOffset)
    : fileName_(fileName), buf_(kBlockSize) {
    // Opened without waiting, so that a FIFO without a writer is refused
    // instead of blocking; a regular file reads the same either way.
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) fail("Cannot open");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) closeAndFail("Cannot open");
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("Cannot read file \"" + fileName_ + "\": " + kindOf(st.st_mode) +
                                 ", not a file");
    }
    if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
        closeAndFail("Cannot open");
    size_ = static_cast<std::int64_t>(st.st_size);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (startOffset > 0 && ::lseek(fd_, startOffset, SEEK_SET) < 0) closeAndFail("Cannot read");
    bufOffset_ = lineStart_ = position_ = startOffset;
}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

void LineReader::closeAndFail(const char* what) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    errno = err;
    fail(what);
}

void LineReader::fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " file \"" + fileName_ +
                             "\": " + std::strerror(errno));
}

void LineReader::refill() {
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        bufOffset_ += static_cast<std::int64_t>(begin_);
        end_ -= begin_;
        scan_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
            return;
        }
        if (n == 0) {
            eof_ = true;
            return;
        }
        if (errno != EINTR) fail("Cannot read");
    }
}

// Gives back the memory that a very long line made the buffer take, once
// that line is handed out and what is left fits one block (design note 3).
void LineReader::shrink() {
    if (buf_.size() <= kBlockSize || end_ - begin_ > kBlockSize) return;
    std::vector<char> small(kBlockSize);
    std::memcpy(small.data(), buf_.data() + begin_, end_ - begin_);
    buf_.swap(small);
    bufOffset_ += static_cast<std::int64_t>(begin_);
    end_ -= begin_;
    scan_ -= begin_;
    begin_ = 0;
}

bool LineReader::next(std::string_view& line) {
    if (eof_ && begin_ == end_) return false;
    shrink();
    std::size_t lineEnd, nextBegin;
    for (;;) {
        const char* base = buf_.data();
        const void* lf = scan_ < end_ ? std::memchr(base + scan_, '\n', end_ - scan_) : nullptr;
        if (lf) {
            lineEnd = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
            nextBegin = lineEnd + 1;
            break;
        }
        scan_ = end_;  // no LF before end_: a lone CR may still end the line
        const void* cr = std::memchr(base + begin_, '\r', end_ - begin_);
        const auto crAt = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - base) : 0;
        if (cr && (crAt + 1 < end_ || eof_)) {
            lineEnd = crAt;
            nextBegin = crAt + 1;
            break;
        }
        if (eof_) {
            if (begin_ == end_) {
                std::vector<char>().swap(buf_);  // nothing more to read
                begin_ = end_ = scan_ = 0;
                return false;
            }
            lineEnd = nextBegin = end_;
            break;
        }
        refill();
    }
    const char* base = buf_.data();
    const void* cr = std::memchr(base + begin_, '\r', lineEnd - begin_);
    if (cr) {
        const auto crAt = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
        if (crAt + 1 != lineEnd) nextBegin = crAt + 1;  // a lone CR ends the line
        lineEnd = crAt;
    }
    line = std::string_view(base + begin_, lineEnd - begin_);
    lineStart_ = bufOffset_ + static_cast<std::int64_t>(begin_);
    position_ = bufOffset_ + static_cast<std::int64_t>(nextBegin);
    begin_ = nextBegin;
    if (scan_ < begin_) scan_ = begin_;
    return true;
}

}  // namespace slowlens
