// The JSON reader of server plans (see plan_json.h).
#include "store/plan_json.h"

#include <cctype>
#include <stdexcept>

#include "base/utf8.h"

namespace live {
namespace {

// A recursive-descent parser over a view of the text; every method advances the single cursor at_,
// and the text must outlive the Reader.
class Reader {
  public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Exactly one value, then only whitespace; anything after it, such as a second object, fails.
    JsonValue document() {
        JsonValue v = value(0);
        blanks();
        if (at_ != s_.size()) fail("text after the JSON value");
        return v;
    }

  private:
    // The message names the cursor's offset at the moment the error is found.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("the server's JSON plan cannot be read: " + what + " at offset " +
                                 std::to_string(at_));
    }
    void blanks() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    // Skips whitespace before testing, so callers never skip it themselves; the cursor moves past
    // c only on a match.
    bool take(char c) {
        blanks();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    // Reads exactly four hex digits in either case: 00e9 gives 0xE9.
    unsigned hex4() {
        if (at_ + 4 > s_.size()) fail("short \\u escape");
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return v;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (at_ >= s_.size()) fail("unterminated string");
            const char c = s_[at_++];
            if (c == '"') return out;
            // Bytes other than a backslash are copied unchanged, so UTF-8 text passes through as
            // it is.
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) fail("unterminated string");
            const char e = s_[at_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xD800 && cp < 0xDC00 && at_ + 1 < s_.size() && s_[at_] == '\\' &&
                        s_[at_ + 1] == 'u') {
                        at_ += 2;
                        const unsigned low = hex4();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    slowlens::appendUtf8(out, cp);
                    break;
                }
                default:
                    out += e;
            }
        }
    }
    JsonValue value(int depth) {
        // Nesting deeper than 200 levels fails before recursing further, which limits how deep the
        // stack grows.
        if (depth > 200) fail("nesting too deep");
        blanks();
        if (at_ >= s_.size()) fail("value expected");
        JsonValue v;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            v.kind = JsonValue::Object;
            // Empty objects and arrays return at once; otherwise members are read until no comma
            // follows, so a trailing comma fails as a missing key or value.
            if (take('}')) return v;
            do {
                blanks();
                std::string key = string();
                expect(':');
                v.members.emplace_back(std::move(key), value(depth + 1));
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = JsonValue::Array;
            if (take(']')) return v;
            do v.items.push_back(value(depth + 1));
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = JsonValue::String;
            v.text = string();
        } else {
            // A scalar is a run of letters, digits, -, + and .; its kind comes from the whole
            // token or its first character, and a number's text is kept as written without being
            // converted.
            const std::size_t start = at_;
            while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) ||
                                       s_[at_] == '-' || s_[at_] == '+' || s_[at_] == '.'))
                ++at_;
            v.text = std::string(s_.substr(start, at_ - start));
            if (v.text == "true" || v.text == "false")
                v.kind = JsonValue::Bool;
            else if (v.text == "null")
                v.kind = JsonValue::Null;
            else if (!v.text.empty() &&
                     (std::isdigit(static_cast<unsigned char>(v.text[0])) || v.text[0] == '-'))
                v.kind = JsonValue::Number;
            else
                fail("value expected");
        }
        return v;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace

// A linear search in the server's order; when a key appears twice, the first one wins.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

// Strings come out without quotes; an array of scalars joins them with ", ", so [1,"a",true] gives
// [1, a, true], and any nested object or array turns the whole array into […].
std::string JsonValue::scalarText() const {
    if (kind == Object) return "{\xE2\x80\xA6}";
    if (kind == Array) {
        std::string s;
        for (const auto& item : items) {
            if (item.kind == Object || item.kind == Array) return "[\xE2\x80\xA6]";
            s += (s.empty() ? "" : ", ") + item.text;
        }
        return "[" + s + "]";
    }
    return text;
}

JsonValue parseJson(std::string_view text) {
    return Reader(text).document();
}

}  // namespace live
