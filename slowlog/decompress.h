// The text of a gzip, xz, zstd or bzip2 file (the kind is told by the file's
// first bytes, not its name): gzip through zlib, the others through
// libarchive's raw format.
#pragma once

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "slowlog/byte_source.h"

namespace slowlens {

// Takes over fd (closed by the source, also when this throws).  Throws
// std::runtime_error naming the file when libarchive cannot start on it.
std::unique_ptr<ByteSource> openDecompressed(UniqueFd fd, const std::string& fileName,
                                             std::int64_t fileSize, Compression kind);

}  // namespace slowlens
