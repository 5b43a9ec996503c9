// The text of a log just before where its import stopped: recorded with the
// file (its tail), and compared when the file is read again, so that a file
// rewritten in place with the same head is noticed instead of being read on
// from a place that no longer holds what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "slowlog/line_reader.h"
#include "store/imported_files.h"

namespace store {

// Bytes of text a tail covers (fewer when the text before it is shorter).
inline constexpr std::size_t kTailBytes = slowlens::LineReader::kEndTextBytes;

// Up to kTailBytes of the plain file at path just before offset.  Throws
// std::runtime_error naming the file when it cannot be read.
std::string plainTextBefore(const std::string& path, std::int64_t offset);

// Sets the record's tail to the text (at most kTailBytes, the bytes just
// before rec.endOffset); an empty text leaves it unknown (tailSize 0).
void stampTail(LogFileRecord& rec, std::string_view text);

// True when the file the reader reads was rewritten since the import that
// wrote `known`: a plain file now shorter than known.endOffset, or a text
// whose tail differs.  Moves the reader to just before known.endOffset (only
// forward); a record without a tail is taken as it is.
bool rewrittenSince(const LogFileRecord& known, slowlens::LineReader& reader);

}  // namespace store
