// Reviews as text, for their exchange between stores (see reviews.h):
// tab-separated values with a header line, or a JSON array of objects.
//
// Design notes:
//  1. TSV fields escape backslash, tab, line feed and carriage return as
//     \\, \t, \n and \r, so one review is one line whatever its text holds.
//  2. Times are written "yyyy-mm-dd hh:mm:ss" in both formats; the state is
//     its English name (reviewStateName) and is read back from either name.
//  3. The JSON reader takes what the writer writes (an array of flat objects
//     with string, number and null values) and standard JSON escapes.
#include <cstdio>
#include <stdexcept>

#include "analysis/reviews.h"
#include "base/datetime.h"
#include "base/text.h"
#include "base/utf8.h"

namespace store {
namespace {

// The order here is both the TSV header order and the JSON key order. It must match fieldsOf,
// because reviewsText pairs the two by index.
constexpr const char* kFields[] = {"kind", "state",    "reviewer", "reviewed_at", "ticket",
                                   "note", "avg_time", "p95_time", "key_md5",     "text"};
constexpr std::size_t kFieldCount = sizeof kFields / sizeof kFields[0];

// An absent time becomes "", which the JSON writer turns into null and reviewOf leaves unset.
std::string timeText(const std::optional<double>& v) {
    return v ? slowlens::formatDateTime(*v) : std::string();
}

// %.9g keeps at most nine significant digits: 0.123456789123 becomes "0.123456789", and 2 becomes
// "2". The result is written bare in JSON.
std::string numberText(const std::optional<double>& v) {
    if (!v) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", *v);
    return buf;
}

std::vector<std::string> fieldsOf(const Review& r) {
    return {reviewKindName(r.kind),
            reviewStateName(r.state),
            r.reviewer,
            timeText(r.reviewedAt),
            r.ticket,
            r.note,
            numberText(r.avgTime),
            numberText(r.p95Time),
            r.keyMd5,
            r.keyText};
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// A review from its fields by name; what is wrong is said with `where`.
Review reviewOf(const std::vector<std::pair<std::string, std::string>>& fields,
                const std::string& where) {
    // Fields with unknown names are ignored, and a repeated name overwrites the earlier value. An
    // empty reviewed_at, avg_time or p95_time leaves the field unset.
    Review r;
    bool hasText = false;
    for (const auto& [name, value] : fields) {
        if (name == "kind") {
            const auto k = parseReviewKind(value);
            if (!k)
                throw std::runtime_error(where + ": kind \"" + value +
                                         "\" is neither class nor fingerprint");
            r.kind = *k;
        } else if (name == "state") {
            const auto s = parseReviewState(value);
            if (!s) throw std::runtime_error(where + ": \"" + value + "\" is no review state");
            r.state = *s;
        } else if (name == "reviewer") {
            r.reviewer = value;
        } else if (name == "reviewed_at") {
            if (value.empty()) continue;
            r.reviewedAt = slowlens::parseDateTime(value);
            if (!r.reviewedAt)
                throw std::runtime_error(where + ": \"" + value + "\" is no date and time");
        } else if (name == "ticket") {
            r.ticket = value;
        } else if (name == "note") {
            r.note = value;
        } else if (name == "avg_time" || name == "p95_time") {
            if (value.empty()) continue;
            try {
                (name == "avg_time" ? r.avgTime : r.p95Time) = std::stod(value);
            } catch (const std::exception&) {
                throw std::runtime_error(where + ": " + name + " \"" + value + "\" is no number");
            }
        } else if (name == "key_md5") {
            r.keyMd5 = value;
        } else if (name == "text") {
            r.keyText = value;
            hasText = true;
        }
    }
    // A missing text column and an empty text both fail. key_md5 may be empty; otherwise only its
    // length of 32 is checked.
    if (!hasText || r.keyText.empty()) throw std::runtime_error(where + ": the review has no text");
    if (!r.keyMd5.empty() && r.keyMd5.size() != 32)
        throw std::runtime_error(where + ": key_md5 \"" + r.keyMd5 + "\" is no MD5");
    return r;
}

// ---- A small JSON reader (note 3) -------------------------------------------

class JsonReader {
  public:
    // Holds a view only, so the text must outlive the reader. i_ is the byte position, and
    // element_ is the 1-based index of the object being read, 0 before the first, used in error
    // messages.
    explicit JsonReader(std::string_view text) : s_(text) {}

    std::vector<std::vector<std::pair<std::string, std::string>>> objects() {
        std::vector<std::vector<std::pair<std::string, std::string>>> out;
        expect('[');
        if (peek() == ']') {
            ++i_;
            return out;
        }
        for (;;) {
            // out.size() before the push is the 0-based index of this object.
            out.push_back(object(out.size()));
            if (peek() == ',') {
                ++i_;
                continue;
            }
            expect(']');
            break;
        }
        skipBlanks();
        if (i_ != s_.size()) fail("text after the array");
        return out;
    }

  private:
    std::vector<std::pair<std::string, std::string>> object(std::size_t index) {
        // Set before parsing, so every failure inside this object names it.
        element_ = index + 1;
        std::vector<std::pair<std::string, std::string>> fields;
        expect('{');
        if (peek() == '}') {
            ++i_;
            return fields;
        }
        for (;;) {
            skipBlanks();
            std::string name = string();
            expect(':');
            fields.emplace_back(std::move(name), value());
            if (peek() == ',') {
                ++i_;
                continue;
            }
            expect('}');
            return fields;
        }
    }

    // A number is returned as its source text and converted later by reviewOf. null becomes "", so
    // to reviewOf null and "" are the same. true and false fail.
    std::string value() {
        const char c = peek();
        if (c == '"') return string();
        if (s_.substr(i_, 4) == "null") {
            i_ += 4;
            return {};
        }
        const std::size_t start = i_;
        while (i_ < s_.size() &&
               (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            ++i_;
        if (i_ == start) fail("a value that is neither text, a number nor null");
        return std::string(s_.substr(start, i_ - start));
    }

    std::string string() {
        expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the very end leaves the loop, and the check below then reports the
            // missing quote.
            if (i_ >= s_.size()) break;
            c = s_[i_++];
            switch (c) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u':
                    out += codePoint();
                    break;
                default:
                    out += c;
            }
        }
        if (i_ >= s_.size()) fail("a text without its closing quote");
        ++i_;
        return out;
    }

    // \uXXXX (and a surrogate pair) as UTF-8.
    std::string codePoint() {
        auto hex4 = [&] {
            if (i_ + 4 > s_.size()) fail("a short \\u escape");
            const unsigned v =
                static_cast<unsigned>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
            i_ += 4;
            return v;
        };
        unsigned cp = hex4();
        if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            const unsigned low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        std::string out;
        slowlens::appendUtf8(out, cp);
        return out;
    }

    void skipBlanks() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    char peek() {
        skipBlanks();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("'") + c + "' expected");
        ++i_;
    }
    // The byte position is reported 1-based. Before the first object the message names "the
    // reviews" instead of a review number.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error((element_ ? "review " + std::to_string(element_) + ": "
                                           : std::string("the reviews: ")) +
                                 what + " at byte " + std::to_string(i_ + 1));
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::size_t element_ = 0;
};

}  // namespace

// Only a last extension of json, in any case, selects JSON: "Reviews.JSON" is JSON, while
// "reviews" and "reviews.json.bak" are TSV.
ReviewFormat reviewFormatOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = fileName.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "json") return ReviewFormat::Json;
    }
    return ReviewFormat::Tsv;
}

// The TSV header is written even for no reviews. In JSON, numbers are written bare, and empty
// numbers and times become null; every other field is quoted, even when empty.
std::string reviewsText(const std::vector<Review>& reviews, ReviewFormat format) {
    std::string out;
    if (format == ReviewFormat::Tsv) {
        for (std::size_t i = 0; i < kFieldCount; ++i)
            out += std::string(i ? "\t" : "") + kFields[i];
        out += '\n';
        for (const Review& r : reviews) {
            const auto fields = fieldsOf(r);
            for (std::size_t i = 0; i < fields.size(); ++i)
                out += (i ? "\t" : "") + slowlens::tsvEscaped(fields[i]);
            out += '\n';
        }
        return out;
    }
    out = "[";
    for (std::size_t n = 0; n < reviews.size(); ++n) {
        const Review& r = reviews[n];
        const auto fields = fieldsOf(r);
        out += n ? ",\n  {" : "\n  {";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            out += std::string(i ? ", " : "") + "\"" + kFields[i] + "\": ";
            const bool number =
                std::string(kFields[i]) == "avg_time" || std::string(kFields[i]) == "p95_time";
            if (fields[i].empty() && (number || std::string(kFields[i]) == "reviewed_at"))
                out += "null";
            else
                out += number ? fields[i] : jsonString(fields[i]);
        }
        out += "}";
    }
    return out + (reviews.empty() ? "]\n" : "\n]\n");
}

std::vector<Review> parseReviews(std::string_view text, ReviewFormat format) {
    std::vector<Review> reviews;
    if (format == ReviewFormat::Json) {
        JsonReader reader(text);
        const auto objects = reader.objects();
        // The label "review n" matches the reader's own numbering, so errors from parsing and from
        // checking name the same element.
        for (std::size_t i = 0; i < objects.size(); ++i)
            reviews.push_back(reviewOf(objects[i], "review " + std::to_string(i + 1)));
        return reviews;
    }
    std::vector<std::string> header;
    std::size_t lineNo = 0;
    // Lines are split on line feeds, and a trailing carriage return is removed so CRLF files read
    // the same. Blank lines are skipped but still counted in lineNo, so messages give the file's
    // own line number.
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            // When no tab is left, tab - start exceeds the rest and substr takes the line to its
            // end.
            cells.push_back(slowlens::tsvUnescaped(line.substr(start, tab - start)));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        // The first non-blank line is the header. Cells are paired with it by name, so columns may
        // come in any order and extra columns are ignored by reviewOf.
        if (header.empty()) {
            header = cells;
            bool hasText = false;
            for (const auto& h : header) hasText = hasText || h == "text";
            if (!hasText)
                throw std::runtime_error("line 1: no header line with the column \"text\"");
            continue;
        }
        // Each row must have exactly as many cells as the header, since fields are paired by
        // position.
        if (cells.size() != header.size())
            throw std::runtime_error("line " + std::to_string(lineNo) + ": " +
                                     std::to_string(cells.size()) + " fields, the header has " +
                                     std::to_string(header.size()));
        std::vector<std::pair<std::string, std::string>> fields;
        for (std::size_t i = 0; i < cells.size(); ++i) fields.emplace_back(header[i], cells[i]);
        reviews.push_back(reviewOf(fields, "line " + std::to_string(lineNo)));
    }
    return reviews;
}

}  // namespace store
