// Block-wise line reader over a source of text.
#include "line_reader.h"

#include <cstring>

namespace slowlens {
namespace {

// Starting size of the buffer, and the size shrink() brings it back to.
constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

LineReader::LineReader(const std::string& fileName, std::int64_t startOffset)
    : LineReader(openLogSource(fileName)) {
    if (startOffset > 0) skipTo(startOffset);
}

LineReader::LineReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buf_(kBlockSize) {}

LineReader::~LineReader() = default;

// For a compressed source, position_ counts decompressed bytes, so progress reports the bytes of
// the file consumed instead.
std::int64_t LineReader::progressPosition() const {
    return source_->compressed() ? source_->fileConsumed() : position_;
}

// Refills until n bytes are buffered or the source ends, then returns fewer. The view is valid
// only until the next refill moves or grows the buffer.
std::string_view LineReader::head(std::size_t n) {
    while (end_ < n && !eof_) refill();
    return std::string_view(buf_.data(), std::min(n, end_));
}

// An offset inside the buffered bytes just moves begin_, which holds while bufOffset_ is 0.
// Otherwise the rest is skipped in the source and the buffer is dropped. Example: end_ 100, offset
// 250, so 150 are skipped; if the source skips only 80, bufOffset_ becomes 180 and eof_ is set.
std::int64_t LineReader::skipTo(std::int64_t offset) {
    const auto buffered = static_cast<std::int64_t>(end_);
    if (offset <= buffered) {
        begin_ = scan_ = static_cast<std::size_t>(offset);
    } else {
        const std::int64_t skipped = source_->skip(offset - buffered);
        bufOffset_ = buffered + skipped;
        begin_ = end_ = scan_ = 0;
        if (skipped < offset - buffered) eof_ = true;
    }
    lineStart_ = position_ = bufOffset_ + static_cast<std::int64_t>(begin_);
    return position_;
}

// Moves unread bytes to the front before reading, and doubles a full buffer so a line is never
// split.
void LineReader::refill() {
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        bufOffset_ += static_cast<std::int64_t>(begin_);
        end_ -= begin_;
        scan_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    const std::size_t n = source_->read(buf_.data() + end_, buf_.size() - end_);
    if (n == 0) {
        eof_ = true;
        return;
    }
    end_ += n;
    lastByte_ = buf_[end_ - 1];
}

// Gives back the memory that a very long line made the buffer take, once
// that line is handed out and what is left fits one block (design note 4).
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

// Searches for LF from scan_, so after each refill a long line's bytes are not searched again.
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
        // A CR as the last buffered byte may be half of a CR LF, so more is read first unless the
        // source has ended.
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
            // The last line has no end bytes, so it ends at end_.
            lineEnd = nextBegin = end_;
            break;
        }
        refill();
    }
    const char* base = buf_.data();
    // A CR just before the LF makes a CR LF ending. An earlier CR ends the line by itself:
    // "a\rb\n" gives "a", then "b".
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
    // Keeps the search point inside the unread bytes after a CR ending.
    if (scan_ < begin_) scan_ = begin_;
    return true;
}

}  // namespace slowlens
