// Classification of slow-log lines.
#include "slowlog/log_lines.h"

#include <charconv>

#include "base/text.h"

namespace slowlens {
namespace {

bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "Label:" made of letters, digits and underscores.
bool isLabel(std::string_view token) {
    // A colon must follow at least one character: ":" alone is no label, "Query_time:" is one, and
    // "1st:" fails the digit test at the end.
    if (token.size() < 2 || token.back() != ':') return false;
    for (std::size_t i = 0; i + 1 < token.size(); ++i)
        if (!isIdentChar(token[i])) return false;
    return !(token[0] >= '0' && token[0] <= '9');
}

// Next whitespace-separated token at or after i; empty at the end.
std::string_view nextToken(std::string_view s, std::size_t& i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
    // Any byte up to 0x20 (blank, tab, control byte) separates tokens. The unsigned cast keeps
    // UTF-8 bytes inside a token.
    const std::size_t b = i;
    while (i < s.size() && static_cast<unsigned char>(s[i]) > 0x20) ++i;
    return s.substr(b, i - b);
}

// Always true; only kind tells the lines apart. A "#" line that matches none of the prefixes below
// becomes OtherHash.
bool isHashHeader(std::string_view line, LineKind& kind) {
    if (startsWith(line, "# Time:")) {
        kind = LineKind::Time;
    } else if (startsWith(line, "# User@Host:")) {
        kind = LineKind::Account;
    } else if (startsWith(line, "# Query_time:")) {
        kind = LineKind::Figures;
    } else if (startsWith(line, "# administrator command:")) {
        kind = LineKind::Text;
    } else {
        kind = LineKind::OtherHash;
    }
    return true;
}

bool isSetVarsLine(std::string_view line) {
    if (!startsWith(line, "SET ")) return false;
    // Only the first assignment after "SET " is looked at. "SET insert_id=7,timestamp=1" matches
    // through insert_id.
    const std::string_view rest = line.substr(4);
    return startsWith(rest, "timestamp=") || startsWith(rest, "insert_id=") ||
           startsWith(rest, "last_insert_id=");
}

// "Time Id Command Argument", words separated by blanks or tabs.
bool isBannerColumns(std::string_view line) {
    std::size_t i = 0;
    // These four words must come in this order, with nothing after them. Runs of blanks or tabs
    // may stand between them.
    for (const std::string_view word : {"Time", "Id", "Command", "Argument"})
        if (nextToken(line, i) != word) return false;
    return nextToken(line, i).empty();
}

bool isBanner(std::string_view line) {
    // The 'T' test, like the back() test below, is a cheap gate that most lines fail before any
    // string compare.
    if (line[0] == 'T' &&
        (startsWith(line, "Tcp port:") || startsWith(line, "TCP Port:") || isBannerColumns(line)))
        return true;
    // Also a banner: a line that ends in "started with:" and holds ", Version: ".
    return line.back() == ':' && endsWith(line, "started with:") &&
           line.find(", Version: ") != std::string_view::npos;
}

}  // namespace

LineKind classifyLine(std::string_view line) {
    LineKind kind = LineKind::Text;
    // line[0] needs a non-empty line. The first byte picks the one prefix worth comparing. "#"
    // lines return here and are never Banner.
    switch (line[0]) {
        case '#':
            isHashHeader(line, kind);
            return kind;
        case 'S':
            if (isSetVarsLine(line)) return LineKind::SetVars;
            break;
        case 'u':
            if (startsWith(line, "use ")) return LineKind::Use;
            break;
        case '-':
            if (startsWith(line, "-- ")) return LineKind::Dashes;
            break;
        default:
            break;
    }
    return isBanner(line) ? LineKind::Banner : LineKind::Text;
}

std::optional<std::int64_t> setTimestamp(std::string_view line) {
    constexpr std::string_view label = "timestamp=";
    // Every occurrence is tried, since an earlier one may not stand alone or may not convert. "SET
    // timestamp=1700000000;" gives 1700000000; from_chars stops at ';'.
    for (std::size_t at = line.find(label); at != std::string_view::npos;
         at = line.find(label, at + 1)) {
        if (line[at - 1] != ' ' && line[at - 1] != ',') continue;  // not last_timestamp=
        std::int64_t value = 0;
        const char* first = line.data() + at + label.size();
        const auto [ptr, ec] = std::from_chars(first, line.data() + line.size(), value);
        (void)ptr;
        if (ec == std::errc()) return value;
    }
    return std::nullopt;
}

bool isLabelValueLine(std::string_view line) {
    std::size_t i = 0;
    if (!isLabel(nextToken(line, i))) return false;
    bool valueSeen = false;
    // Each label may take at most one value token. "Thread_id: 5 Schema: db" passes, "Schema: my
    // db" fails at "db", and "A: B: 1" passes with A empty.
    for (std::string_view tok = nextToken(line, i); !tok.empty(); tok = nextToken(line, i)) {
        if (isLabel(tok)) {
            valueSeen = false;
        } else if (valueSeen) {
            return false;
        } else {
            valueSeen = true;
        }
    }
    return true;
}

std::optional<std::string_view> schemaField(std::string_view line) {
    constexpr std::string_view label = "Schema:";
    for (std::size_t at = line.find(label); at != std::string_view::npos;
         at = line.find(label, at + 1)) {
        // The label must stand as a field of its own, so "Foo_Schema:" is skipped and the search
        // goes on.
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t' && line[at - 1] != '#') continue;
        std::size_t i = at + label.size();
        const std::string_view value = nextToken(line, i);
        // A label right after it means the field is empty, as in "Schema: QC_hit: No". A field at
        // the line's end also gives an empty token.
        if (isLabel(value)) return std::string_view();
        return value;
    }
    return std::nullopt;
}

void splitTimeLine(std::string_view line, std::string_view& timeText, std::string_view& account) {
    // Skips the seven bytes of "# Time:", which the line must begin with.
    std::string_view rest = line.substr(7);
    const auto at = rest.find("# User@Host:");
    // The account part keeps its "# User@Host:" label. The time text is what stands before it,
    // trimmed, or the whole rest when there is no account part.
    account = at == std::string_view::npos ? std::string_view() : rest.substr(at);
    timeText = trimmed(rest.substr(0, at));
}

}  // namespace slowlens
