// Block-wise line reader over a source of text.
#include "slowlog/line_reader.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace slowlens {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

LineReader::LineReader(const std::string& fileName, std::int64_t startOffset)
    : LineReader(openLogSource(fileName)) {
    if (startOffset > 0) skipTo(startOffset);
}

LineReader::LineReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buf_(kBlockSize) {}

LineReader::~LineReader() = default;

std::int64_t LineReader::progressPosition() const {
    return source_->compressed() ? source_->fileConsumed() : position_;
}

std::string_view LineReader::head(std::size_t n) {
    return peek(n);
}

std::string_view LineReader::peek(std::size_t n) {
    while (end_ - begin_ < n && !eof_) refill();
    return std::string_view(buf_.data() + begin_, std::min(n, end_ - begin_));
}

std::int64_t LineReader::skipTo(std::int64_t offset) {
    const std::int64_t bufferedEnd = bufOffset_ + static_cast<std::int64_t>(end_);
    if (offset <= bufferedEnd) {
        const auto at = static_cast<std::size_t>(std::max<std::int64_t>(offset - bufOffset_, 0));
        begin_ = scan_ = std::max(begin_, at);
    } else {
        const std::int64_t skipped = source_->skip(offset - bufferedEnd);
        bufOffset_ = bufferedEnd + skipped;
        begin_ = end_ = scan_ = contiguousFrom_ = 0;
        if (skipped < offset - bufferedEnd) eof_ = true;
    }
    lineStart_ = position_ = bufOffset_ + static_cast<std::int64_t>(begin_);
    return position_;
}

// Bytes of text in one piece before the buffer index at, up to
// kEndTextBytes (design note 5).
std::size_t LineReader::historyBefore(std::size_t at) const {
    return at > contiguousFrom_ ? std::min(at - contiguousFrom_, kEndTextBytes) : 0;
}

// Moves the unread data, and the text before it that is kept (design note
// 5), to the start of dest: the buffer itself or a new one.
void LineReader::moveUnread(char* dest) {
    const std::size_t from = begin_ - historyBefore(begin_);
    if (from == 0 && dest == buf_.data()) return;
    std::memmove(dest, buf_.data() + from, end_ - from);
    bufOffset_ += static_cast<std::int64_t>(from);
    end_ -= from;
    scan_ -= from;
    begin_ -= from;
    contiguousFrom_ = 0;
}

void LineReader::compact() {
    moveUnread(buf_.data());
}

void LineReader::refill() {
    compact();
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    readMore();
}

std::size_t LineReader::readMore() {
    const std::size_t n = source_->read(buf_.data() + end_, buf_.size() - end_);
    if (n == 0) {
        eof_ = true;
        return 0;
    }
    end_ += n;
    lastByte_ = buf_[end_ - 1];
    return n;
}

// Hands out the first kMaxLineBytes of a longer line and reads past the rest
// of it, counting it, up to its end (design note 1).  The rest is read into
// the room after the part handed out, which the text after the line then
// takes: bufOffset_ grows by what was read past, so that it still maps the
// buffer's indices after the part handed out to text positions.
void LineReader::cutLongLine(std::string_view& line) {
    compact();
    const std::size_t keep =
        begin_ +
        characterBoundary(std::string_view(buf_.data() + begin_, end_ - begin_), kMaxLineBytes);
    lineStart_ = bufOffset_ + static_cast<std::int64_t>(begin_);
    lineCutUnits_ = 0;
    std::size_t from = keep, nextBegin = 0;
    for (;;) {
        const char* b = buf_.data();
        std::size_t p = from;
        while (p < end_ && b[p] != '\n' && b[p] != '\r') ++p;
        lineCutUnits_ +=
            static_cast<std::int64_t>(utf16Length(std::string_view(b + from, p - from)));
        if (p < end_ && (b[p] == '\n' || p + 1 < end_ || eof_)) {
            nextBegin = p + 1 + (b[p] == '\r' && p + 1 < end_ && b[p + 1] == '\n');
            break;
        }
        if (p == end_ && eof_) {
            nextBegin = end_;
            break;
        }
        // Read on; a CR at the end is kept to see whether an LF follows it.
        const std::size_t kept = p < end_ ? 1 : 0;
        bufOffset_ += static_cast<std::int64_t>(p - keep);
        if (kept) buf_[keep] = '\r';
        end_ = keep + kept;
        from = keep;
        readMore();
    }
    line = std::string_view(buf_.data() + begin_, keep - begin_);
    contiguousFrom_ = keep;
    position_ = bufOffset_ + static_cast<std::int64_t>(nextBegin);
    begin_ = scan_ = nextBegin;
}

// Gives back the memory that a very long line made the buffer take, once
// that line is handed out and what is left fits one block (design note 4).
void LineReader::shrink() {
    if (buf_.size() <= kBlockSize || end_ - begin_ + historyBefore(begin_) > kBlockSize) return;
    std::vector<char> small(kBlockSize);
    moveUnread(small.data());
    buf_.swap(small);
}

// Keeps the last bytes of the text and frees the buffer: nothing more to
// read.  Returns false, for next().
bool LineReader::atEnd() {
    if (!buf_.empty()) {
        const std::size_t from = end_ - historyBefore(end_);
        endText_.assign(buf_.data() + from, end_ - from);
        std::vector<char>().swap(buf_);
        begin_ = end_ = scan_ = contiguousFrom_ = 0;
    }
    return false;
}

std::string_view LineReader::textBeforeEnd(std::size_t n) const {
    const std::string_view all(endText_);
    return all.substr(all.size() - std::min(n, all.size()));
}

bool LineReader::next(std::string_view& line) {
    lineCutUnits_ = 0;
    if (eof_ && begin_ == end_) return atEnd();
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
            if (begin_ == end_) return atEnd();
            lineEnd = nextBegin = end_;
            break;
        }
        if (end_ - begin_ > kMaxLineBytes) {
            cutLongLine(line);
            return true;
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
    if (line.size() > kMaxLineBytes) {  // found whole in the buffer, handed out cut all the same
        const std::size_t keep = characterBoundary(line, kMaxLineBytes);
        lineCutUnits_ = static_cast<std::int64_t>(utf16Length(line.substr(keep)));
        line = line.substr(0, keep);
    }
    lineStart_ = bufOffset_ + static_cast<std::int64_t>(begin_);
    position_ = bufOffset_ + static_cast<std::int64_t>(nextBegin);
    begin_ = nextBegin;
    if (scan_ < begin_) scan_ = begin_;
    return true;
}

}  // namespace slowlens
