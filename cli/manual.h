// The sections of the slowlens-cli(1) man page that the build writes from
// the command table (arguments.h), so that page and help name the same
// commands and options.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The COMMANDS and OPTIONS sections in roff (man macros).
std::string manualSections();

// The text with roff's special characters escaped; a line that would start
// with a control character starts with "\&".
std::string roffText(std::string_view text);

}  // namespace cli
