// Quoting of SQL identifiers: a name in double quotes, each double quote in
// it doubled, so any text names a table or column safely.
#pragma once

#include <string>
#include <string_view>

namespace store {

inline std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace store
