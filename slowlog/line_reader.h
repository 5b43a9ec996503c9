// Reads a log's text in large blocks and hands out its lines without copying.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slowlog/byte_source.h"

namespace slowlens {

// Line reader over one source of text (a plain or a compressed file).
//
// Design notes:
// 1. A line ends at LF, at CR LF, at a lone CR, or at the end of the text;
//    the end bytes are not part of the line. A line is never split: the
//    buffer grows to hold it, up to kMaxLineBytes.  Of a longer line only
//    its first kMaxLineBytes (never half a character) are handed out; the
//    rest is read past and counted (lineCutUnits()), so that no input, a
//    decompressed gigabyte without a line end included, takes more memory.
// 2. The view handed out by next() points into the buffer and stays valid
//    until the next call.
// 3. Positions count bytes of the text; progressPosition() counts bytes of
//    the file (they differ for a compressed file).
// 4. The buffer shrinks back to one block at the next call after a long
//    line, and is freed at the end of the text: a long line costs its
//    memory only while it is handed out.
// 5. Moving the unread data to the start of the buffer keeps up to
//    kEndTextBytes of the text before it, as far as it is in one piece (a
//    cut line's head is not followed by the text after it); at the end those
//    bytes before the end are kept (textBeforeEnd()).
class LineReader {
  public:
    // Longest line handed out whole (design note 1).
    static constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;

    // Opens the file (decompressing it when its first bytes say so) and
    // places the reader at startOffset. Throws std::runtime_error naming the
    // file and the system's reason.
    explicit LineReader(const std::string& fileName, std::int64_t startOffset = 0);
    explicit LineReader(std::unique_ptr<ByteSource> source);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The first bytes of the text, up to n (fewer when the text is shorter).
    // Only before the first next() and skipTo().
    std::string_view head(std::size_t n);
    // The next bytes of the text from the current position, up to n, without
    // moving on.  Only before the first next().
    std::string_view peek(std::size_t n);
    // Moves forward to the text position offset (the end, when the text is
    // shorter); only before the first next().  Returns the position reached.
    std::int64_t skipTo(std::int64_t offset);

    // Next line, or false at the end of the text. Throws std::runtime_error
    // when reading fails.
    bool next(std::string_view& line);

    // Size of the file on disk (compressed size for a compressed file).
    std::int64_t size() const { return source_->fileSize(); }
    // Bytes of the file taken so far: the progress position.
    std::int64_t progressPosition() const;
    bool compressed() const { return source_->compressed(); }
    // Byte position where the last line handed out starts.
    std::int64_t lineStart() const { return lineStart_; }
    // Byte position after the last line handed out and its end bytes.
    std::int64_t position() const { return position_; }
    // UTF-16 code units of the last line handed out that were read past
    // because the line is longer than kMaxLineBytes; 0 for a whole line.
    std::int64_t lineCutUnits() const { return lineCutUnits_; }
    // After the end: up to n (at most kEndTextBytes) bytes of the text just
    // before its end, as far as the buffer still held them in one piece.
    static constexpr std::size_t kEndTextBytes = 4096;
    std::string_view textBeforeEnd(std::size_t n) const;
    // After the end: true when the text's last byte is a CR or LF.
    bool endsWithLineEnd() const { return lastByte_ == '\n' || lastByte_ == '\r'; }

  private:
    void refill();
    void shrink();
    std::size_t historyBefore(std::size_t at) const;
    void moveUnread(char* dest);
    void compact();
    bool atEnd();
    std::size_t readMore();
    void cutLongLine(std::string_view& line);

    std::unique_ptr<ByteSource> source_;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0, scan_ = 0;  // unread data and search resume point
    std::int64_t bufOffset_ = 0;                  // text position of buf_[0]
    std::int64_t lineStart_ = 0, position_ = 0;
    std::int64_t lineCutUnits_ = 0;
    std::size_t contiguousFrom_ = 0;  // buf_ holds text in one piece from here to end_
    std::string endText_;             // the text before the end, kept when buf_ is freed
    char lastByte_ = 0;               // last byte read from the source
    bool eof_ = false;
};

}  // namespace slowlens
