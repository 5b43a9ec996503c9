// The fields of an entry's header lines: the figures of "# Query_time:" and
// the account and host of "# User@Host:".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace slowlens {

// Reads the four figures of a "# Query_time:" line; a figure that does not
// convert becomes 0, and so does one outside 0 ... 2^63 - 1.  Returns how
// many figures were numbers outside that range.
int parseInfo(std::string_view sStr, double& query_time, double& lock_time, std::int64_t& rows_sent,
              std::int64_t& rows_examined);
// Reads account and host of a "# User@Host:" line.
void parseHost(std::string_view sStr, std::string& sAcc, std::string& sHost);

}  // namespace slowlens
