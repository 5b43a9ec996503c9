// Statement fingerprint: the normalised text of a statement, the MD5 key of
// a text and the statement type (see fingerprint.cpp's design notes).
#pragma once

#include <string>
#include <string_view>

namespace slowlens {

// The fingerprint text: numbers, strings, lists and blanks folded by eight
// replace-all steps (malformed UTF-8 repaired first).
std::string normSQL(std::string_view sql);
// The MD5 of the text's bytes in 32 hex digits.
std::string md5Key(std::string_view s);
// "SELECT", "UPDATE", "DELETE", "INSERT" or "CREATE" when the text begins
// with it (any case), else "".
std::string sqlType(std::string_view sql);

}  // namespace slowlens
