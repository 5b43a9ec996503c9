// Sources of a log's bytes: a plain file, or the text a compressed file holds
// (see decompress.h).  The line reader reads from either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace slowlens {

// A stream of bytes read from the start, in order.
//
// Design notes:
// 1. Positions of the text (what read() hands out) and of the file (what was
//    taken from the disk) differ for a compressed file; progress counts the
//    file's bytes, offsets of entries count the text's bytes.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to n bytes into buf; 0 at the end.  Throws std::runtime_error naming
    // the file when reading or decompressing fails.
    virtual std::size_t read(char* buf, std::size_t n) = 0;
    // Skips n bytes of text (fewer at the end); returns how many were skipped.
    virtual std::int64_t skip(std::int64_t n) = 0;
    // Size of the file on disk, and how much of it was taken so far.
    virtual std::int64_t fileSize() const = 0;
    virtual std::int64_t fileConsumed() const = 0;
    // True when the bytes are decompressed from the file.
    virtual bool compressed() const = 0;
};

// Kinds of compression recognised by a file's first bytes.
enum class Compression { None, Gzip, Xz, Zstd, Bzip2 };

// The compression whose magic bytes begin head (none for anything else).
Compression sniffCompression(const unsigned char* head, std::size_t n);
const char* compressionName(Compression c);

// Opens fileName read-only and returns a source of the text it holds: the
// file itself, or its decompressed content when its first bytes are those of
// gzip, xz, zstd or bzip2.  Throws std::runtime_error naming the file and the
// system's reason.
std::unique_ptr<ByteSource> openLogSource(const std::string& fileName);

}  // namespace slowlens
