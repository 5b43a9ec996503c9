// Whether a text looks like a slow-query log at all, judged by its head.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slowlens {

// Nothing when head (the first bytes of a text, up to 64 KiB) may be a slow
// log: empty or blank, or holding a header line of a MySQL, MariaDB or
// Percona slow log ("# Time:", "# User@Host:", "# Query_time:" or a server
// start banner).  Otherwise the reason, in a few words: binary content (a NUL
// byte), or no header line.
std::optional<std::string> whyNotASlowLog(std::string_view head);

}  // namespace slowlens
