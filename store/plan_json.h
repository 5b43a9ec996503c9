// A small JSON reader for the plans servers give with EXPLAIN FORMAT=JSON:
// a tree of values whose objects keep their keys in the server's order, so
// the plan can be shown as a tree as the server wrote it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace live {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text;  // a number as written, a string unescaped, "true"/"false", "null"
    std::vector<std::pair<std::string, JsonValue>> members;  // an object's, in order
    std::vector<JsonValue> items;                            // an array's

    const JsonValue* find(std::string_view key) const;  // an object's member, or null
    // The value as one line of text: a scalar's text, "{…}"/"[…]" otherwise.
    std::string scalarText() const;
};

// Parses one JSON document; throws std::runtime_error naming the offset.
JsonValue parseJson(std::string_view text);

}  // namespace live
