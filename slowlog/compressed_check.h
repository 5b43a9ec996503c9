// Checks of compressed data ahead of its use: a gzip member, or a whole
// xz, zstd or bzip2 file, is decompressed once into nothing to see that its
// check sums hold before any of its text is handed out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct archive;

namespace slowlens {

// A libarchive reader set up for the raw text of a gzip, xz, zstd or bzip2
// file (an empty text included); null when there is no memory for it.
archive* newCompressedTextReader();

// One block of the file fd for a libarchive read callback: read at the
// file's position (at < 0) or at the offset `at`; the bytes read are added
// to `taken`.  Returns their number, or -1 with the reader's error set.
ssize_t readArchiveBlock(archive* a, int fd, std::vector<char>& block, std::int64_t at,
                         std::int64_t& taken, const void** out);

// Decompresses the gzip member that starts at byte `offset` of the open file
// fd (read with pread, the file position is left alone) and returns the
// offset after it.  Returns nothing when the bytes from `offset` to the end
// of the file are all zeros (padding that gzip itself accepts after the last
// member).  Throws std::runtime_error naming the file when the member is
// damaged, cut short, or is no gzip data at all.
std::optional<std::int64_t> checkGzipMember(int fd, const std::string& fileName,
                                            std::int64_t offset);

// Decompresses the whole file fd (xz, zstd or bzip2, through libarchive) into
// nothing; throws std::runtime_error naming the file when it is damaged.
void checkWholeArchive(int fd, const std::string& fileName);

}  // namespace slowlens
