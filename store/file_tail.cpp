// The tail of an imported file (see file_tail.h).
//
// Design notes:
//  1. A record's tail is the MD5 of the tailSize bytes of text just before
//     its endOffset.  A log that grows, or a rotated or compressed copy of
//     it, keeps those bytes; a log rewritten in place with the same first
//     64 KiB does not (unless it is the same text up to there, when going
//     on after it is right).
//  2. The tail of a plain file is read from the file itself each time the
//     record is saved.  A compressed file's text cannot be read at an offset:
//     its tail is known only at the end of the import, from the last text
//     the line reader kept; records saved before that leave it unknown, and
//     the next import of that file goes on unchecked, as before tails.
//  3. A text too short to hold the tail is rewritten when it is a plain file
//     (a plain log does not shrink); a compressed copy shorter than what was
//     read is an earlier copy, which has nothing new (the import says so).
#include "store/file_tail.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace store {

std::string plainTextBefore(const std::string& path, std::int64_t offset) {
    const auto n = static_cast<std::size_t>(
        std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(kTailBytes)));
    std::string text(n, '\0');
    const slowlens::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        throw std::runtime_error("Cannot open file \"" + path + "\": " + std::strerror(errno));
    const std::int64_t from = offset - static_cast<std::int64_t>(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(file.get(), text.data() + got, n - got,
                                  static_cast<off_t>(from + static_cast<std::int64_t>(got)));
        if (r == 0) return {};  // the file is shorter now: no tail to record
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (errno != EINTR)
            throw std::runtime_error("Cannot read file \"" + path + "\": " + std::strerror(errno));
    }
    return text;
}

void stampTail(LogFileRecord& rec, std::string_view text) {
    if (text.size() > kTailBytes) text = text.substr(text.size() - kTailBytes);
    rec.tailSize = static_cast<std::int64_t>(text.size());
    rec.tailMd5 = text.empty() ? std::string() : ImportedFiles::headKey(text);
}

bool rewrittenSince(const LogFileRecord& known, slowlens::LineReader& reader) {
    if (!reader.compressed() && reader.size() < known.endOffset) return true;  // design note 3
    if (known.tailSize <= 0 || known.tailSize > known.endOffset) return false;
    reader.skipTo(known.endOffset - known.tailSize);
    const std::string_view tail = reader.peek(static_cast<std::size_t>(known.tailSize));
    if (static_cast<std::int64_t>(tail.size()) < known.tailSize) return !reader.compressed();
    return ImportedFiles::headKey(tail) != known.tailMd5;
}

}  // namespace store
