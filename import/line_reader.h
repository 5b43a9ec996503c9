// Reads a file in large blocks and hands out its lines without copying.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace slowlens {

// Line reader over one file opened read-only.
//
// Design notes:
// 1. A line ends at LF, at CR LF, at a lone CR, or at the end of the file;
//    the end bytes are not part of the line. A line is never split, however
//    long: the buffer grows to hold it.
// 2. The view handed out by next() points into the buffer and stays valid
//    until the next call.
// 3. The buffer shrinks back to one block at the next call after a long
//    line, and is freed at the end of the file: a 200 MB line costs its
//    memory only while it is handed out.
class LineReader {
  public:
    // Opens the file and places the reader at startOffset. Throws
    // std::runtime_error naming the file and the system's reason, also for
    // a folder, a FIFO, a device or a socket (never waiting for a writer).
    explicit LineReader(const std::string& fileName, std::int64_t startOffset = 0);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Next line, or false at the end of the file. Throws std::runtime_error
    // when reading fails.
    bool next(std::string_view& line);

    std::int64_t size() const { return size_; }
    // Byte position where the last line handed out starts.
    std::int64_t lineStart() const { return lineStart_; }
    // Byte position after the last line handed out and its end bytes.
    std::int64_t position() const { return position_; }

  private:
    void refill();
    void shrink();
    [[noreturn]] void fail(const char* what) const;
    [[noreturn]] void closeAndFail(const char* what);

    std::string fileName_;
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0, scan_ = 0;  // unread data and search resume point
    std::int64_t bufOffset_ = 0;                  // file position of buf_[0]
    std::int64_t lineStart_ = 0, position_ = 0;
    bool eof_ = false;
};

}  // namespace slowlens
