// The not-a-slow-log check (see log_check.h).
#include "slowlog/log_check.h"

#include <cstring>

#include "base/text.h"
#include "slowlog/log_lines.h"

namespace slowlens {

std::optional<std::string> whyNotASlowLog(std::string_view head) {
    // Checked first, so a NUL byte anywhere makes the head binary, even when the rest of it is
    // blank.
    if (std::memchr(head.data(), '\0', head.size())) return "not a slow query log (binary content)";
    if (trimmed(head).empty()) return std::nullopt;
    std::size_t at = 0;
    while (at < head.size()) {
        std::size_t end = head.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = head.size();
        const std::string_view line = trimmed(head.substr(at, end - at));
        // Skips one end byte; after a CR LF the LF then gives an empty line, which is dropped
        // below.
        at = end + 1;
        if (line.empty()) continue;
        // The first Time, Account, Figures or Banner line decides. Any other kind lets the scan go
        // on, including a last line that has no end byte.
        switch (classifyLine(line)) {
            case LineKind::Time:
            case LineKind::Account:
            case LineKind::Figures:
            case LineKind::Banner:
                return std::nullopt;
            default:
                break;
        }
    }
    return "not a slow query log (no header line of a MySQL, MariaDB or Percona slow log in "
           "its first 64 KiB)";
}

}  // namespace slowlens
