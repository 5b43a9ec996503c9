// Translation of Jet SQL text into SQLite's: date literals, TOP, LEFT/RIGHT.
#include "sql/jet_dialect.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "base/datetime.h"
#include "base/text.h"
#include "sql/error.h"

namespace store {
namespace {

// Space and Comment are copied without moving a scope's end; Date carries a replacement; Quoted
// covers strings and quoted or bracketed names.
enum class Kind { Space, Comment, Quoted, Word, Date, Punct };

struct Token {
    Kind kind;
    std::string_view text;
    std::string replacement;  // Date: the numeric literal
};

bool isWordByte(char c) {
    // Bytes from 0x80 up count as word bytes, so a UTF-8 name, e.g. a Chinese column name, stays
    // one Word.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || u >= 0x80;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

using slowlens::equalsNoCase;

// Reads an unsigned number of 1..maxDigits digits at s[i].
bool readNumber(std::string_view s, std::size_t& i, std::size_t maxDigits, int& out) {
    const std::size_t start = i;
    out = 0;
    // Stops after maxDigits digits: with maxDigits 4, "20245" yields 2024 and leaves i at the 5.
    while (i < s.size() && i - start < maxDigits && s[i] >= '0' && s[i] <= '9')
        out = out * 10 + (s[i++] - '0');
    return i > start;
}

bool readSep(std::string_view s, std::size_t& i, char sep) {
    if (i >= s.size() || s[i] != sep) return false;
    ++i;
    return true;
}

// "yyyy-m-d" or "m/d/yyyy" at s[i].
bool readDate(std::string_view s, std::size_t& i, slowlens::DateTimeParts& p) {
    int a = 0, b = 0, c = 0;
    const std::size_t start = i;
    if (!readNumber(s, i, 4, a)) return false;
    // The year-first form needs exactly four digits before the "-": "2024-3-5" gives year 2024,
    // month 3, day 5. The comma expression stores the parts only when all three numbers were read.
    if (i - start == 4 && readSep(s, i, '-'))
        return readNumber(s, i, 2, b) && readSep(s, i, '-') && readNumber(s, i, 2, c) &&
               (p.year = a, p.month = b, p.day = c, true);
    // The other form takes one or two digits of month, then day, then exactly four of year:
    // "3/5/2024" gives month 3, day 5, year 2024.
    if (i - start <= 2 && readSep(s, i, '/') && readNumber(s, i, 2, b) && readSep(s, i, '/')) {
        const std::size_t y = i;
        if (!readNumber(s, i, 4, c) || i - y != 4) return false;
        p.year = c, p.month = a, p.day = b;
        return true;
    }
    return false;
}

// "h:n[:s]" with an optional " AM"/" PM" at s[i].
bool readTime(std::string_view s, std::size_t& i, slowlens::DateTimeParts& p) {
    if (!readNumber(s, i, 2, p.hour) || !readSep(s, i, ':') || !readNumber(s, i, 2, p.minute))
        return false;
    // Seconds are optional, but a colon after the minutes must be followed by digits: "10:30:"
    // fails.
    if (readSep(s, i, ':') && !readNumber(s, i, 2, p.second)) return false;
    std::size_t j = i;
    while (j < s.size() && s[j] == ' ') ++j;
    const auto rest = s.substr(j);
    // AM or PM counts only as the whole rest of the text; any other rest leaves i unmoved, and
    // dateLiteral rejects the literal because i stops short of the end.
    if (equalsNoCase(rest, "AM") || equalsNoCase(rest, "PM")) {
        if (p.hour < 1 || p.hour > 12) return false;
        // 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13.
        p.hour = p.hour % 12 + (equalsNoCase(rest, "PM") ? 12 : 0);
        i = s.size();
    }
    return true;
}

// The date-time value of the text between two # signs, if it is one.
std::optional<double> dateLiteral(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    slowlens::DateTimeParts p;
    std::size_t i = 0;
    // A "-" or "/" anywhere means the text starts with a date; without one it is read as a time
    // alone.
    const bool hasDate = s.find_first_of("-/") != std::string_view::npos;
    if (hasDate && !readDate(s, i, p)) return std::nullopt;
    if (hasDate && i < s.size()) {
        // Date and time are parted by blanks or a "T", e.g. "2024-03-05T10:30".
        if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
        while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    }
    if (i < s.size() && !readTime(s, i, p)) return std::nullopt;
    if (i != s.size() || !slowlens::validParts(p)) return std::nullopt;
    return slowlens::toDateTime(p);
}

std::string numericLiteral(double d) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string text(buf, r.ptr);
    // Whole numbers gain ".0" so SQLite reads a real rather than an integer: 45000 becomes
    // "45000.0".
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    // Negatives are parenthesized, so a minus before a literal with a negative value gives
    // a-(-1.5) rather than a--1.5, whose "--" would start a comment.
    return d < 0 ? "(" + text + ")" : text;
}

// Length of the quoted text at s[0] (quote doubling; to the end if open).
std::size_t quotedLength(std::string_view s, char close) {
    // A doubled quote stays inside the text, so 'it''s' has length 7; bracketed names end at the
    // first "]".
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] != close) continue;
        if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The date literal at s[0] (a '#'); throws naming it when it is none.
Token dateToken(std::string_view s) {
    // The closing "#" is searched for only up to the end of the line.
    const auto lineEnd = std::min(s.find_first_of("\r\n"), s.size());
    const auto end = s.substr(0, lineEnd).find('#', 1);
    if (end != std::string_view::npos) {
        if (auto d = dateLiteral(s.substr(1, end - 1)))
            return {Kind::Date, s.substr(0, end + 1), numericLiteral(*d)};
    }
    std::string shown(s.substr(0, end == std::string_view::npos ? lineEnd : end + 1));
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    throw EngineError("Invalid date literal " + shown +
                      ": write a date as #yyyy-mm-dd#, #yyyy-mm-dd hh:nn:ss# or #m/d/yyyy#.");
}

Token nextToken(std::string_view s) {
    const char c = s[0];
    if (isSpace(c)) {
        std::size_t n = 1;
        while (n < s.size() && isSpace(s[n])) ++n;
        return {Kind::Space, s.substr(0, n), {}};
    }
    if (c == '-' && s.size() > 1 && s[1] == '-')
        return {Kind::Comment, s.substr(0, s.find_first_of("\r\n")), {}};
    if (c == '/' && s.size() > 1 && s[1] == '*') {
        const auto end = s.find("*/", 2);
        return {Kind::Comment, s.substr(0, end == std::string_view::npos ? s.size() : end + 2), {}};
    }
    if (c == '\'' || c == '"' || c == '`')
        return {Kind::Quoted, s.substr(0, quotedLength(s, c)), {}};
    if (c == '[') return {Kind::Quoted, s.substr(0, quotedLength(s, ']')), {}};
    if (isWordByte(c)) {
        std::size_t n = 1;
        while (n < s.size() && isWordByte(s[n])) ++n;
        return {Kind::Word, s.substr(0, n), {}};
    }
    if (c == '#') return dateToken(s);
    return {Kind::Punct, s.substr(0, 1), {}};
}

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    // Every token takes at least one byte, so the loop ends; a bad date literal throws out of it.
    while (!sql.empty()) {
        tokens.push_back(nextToken(sql));
        sql.remove_prefix(tokens.back().text.size());
    }
    return tokens;
}

// Only plain digits count, so "top 1.5" or "top ?" is left as written.
bool isNumber(std::string_view w) {
    if (w.empty()) return false;
    for (char c : w)
        if (c < '0' || c > '9') return false;
    return true;
}

// Builds the output, one parenthesis level per scope (design note 3).
class Translator {
  public:
    explicit Translator(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::string run() {
        // The outermost scope is the statement's own; scopes still open at the end, e.g. after an
        // unclosed parenthesis, are closed too, so their limits are inserted.
        scopes_.push_back({});
        for (i_ = 0; i_ < t_.size(); ++i_) step();
        while (!scopes_.empty()) closeScope();
        return out_;
    }

  private:
    struct Scope {
        std::string limit;
        std::size_t lastEnd = 0;  // end of the last significant token in out_
    };

    std::size_t significant(std::size_t j) const {
        while (j < t_.size() && (t_[j].kind == Kind::Space || t_[j].kind == Kind::Comment)) ++j;
        return j;
    }
    bool wordAt(std::size_t j, std::string_view w) const {
        return j < t_.size() && t_[j].kind == Kind::Word && equalsNoCase(t_[j].text, w);
    }
    bool punctAt(std::size_t j, char c) const {
        return j < t_.size() && t_[j].kind == Kind::Punct && t_[j].text[0] == c;
    }

    void emit(std::string_view text) {
        out_ += text;
        // Only significant text moves lastEnd, so a limit lands before trailing blanks and
        // comments.
        scopes_.back().lastEnd = out_.size();
    }

    void closeScope() {
        const Scope s = scopes_.back();
        scopes_.pop_back();
        // Inserting at lastEnd puts the limit after the scope's last significant token: "select
        // top 5 a from t -- x" ends as "select a from t limit 5 -- x".
        if (!s.limit.empty()) out_.insert(s.lastEnd, " limit " + s.limit);
    }

    void step() {
        const Token& tok = t_[i_];
        switch (tok.kind) {
            case Kind::Space:
            case Kind::Comment:
                out_ += tok.text;
                return;
            case Kind::Date:
                return emit(tok.replacement);
            case Kind::Word:
                return word(tok.text);
            case Kind::Quoted:
                return emit(tok.text);
            case Kind::Punct:
                return punct(tok.text);
        }
    }

    void punct(std::string_view text) {
        if (text == "(") {
            emit(text);
            // A new scope starts right after "(", so "(select top 2 b from u)" becomes "(select b
            // from u limit 2)". A ")" with no open scope is plain text.
            scopes_.push_back({"", out_.size()});
        } else if (text == ")" && scopes_.size() > 1) {
            closeScope();
            emit(text);
        } else if (text == ";" && scopes_.size() == 1) {
            closeScope();
            out_ += text;
            scopes_.push_back({"", out_.size()});
        } else {
            emit(text);
        }
    }

    void word(std::string_view w) {
        // left and right become jet_left and jet_right only when a "(" follows, even after blanks,
        // so "left join" is untouched; the case is kept, so "LEFT(" becomes "jet_LEFT(".
        if ((equalsNoCase(w, "left") || equalsNoCase(w, "right")) &&
            punctAt(significant(i_ + 1), '('))
            return emit("jet_" + std::string(w));
        emit(w);
        if (equalsNoCase(w, "select")) selectTop();
    }

    // After "select": drops "[distinct|all] top N" down to "[distinct|all]".
    void selectTop() {
        std::size_t j = significant(i_ + 1);
        if (wordAt(j, "distinct") || wordAt(j, "all")) j = significant(j + 1);
        if (!wordAt(j, "top")) return;
        const std::size_t n = significant(j + 1);
        if (n >= t_.size() || t_[n].kind != Kind::Word || !isNumber(t_[n].text)) return;
        const std::size_t after = significant(n + 1);
        if (wordAt(after, "percent"))
            throw EngineError("top " + std::string(t_[n].text) +
                              " percent: percent is not supported; write top N without it.");
        // Each scope takes one limit; a later top in the same scope stays in the text as written.
        if (!scopes_.back().limit.empty()) return;
        scopes_.back().limit = std::string(t_[n].text);
        // Tokens from after "select" up to "top", such as blanks and "distinct", are emitted as
        // usual.
        for (++i_; i_ < j; ++i_) step();  // the blanks and "distinct" before "top"
        // i_ moves onto N and past the blanks after it, so run's next increment lands on the next
        // significant token and "select top 5 a" leaves "select a".
        i_ = n;
        while (i_ + 1 < t_.size() && t_[i_ + 1].kind == Kind::Space) ++i_;
    }

    std::vector<Token> t_;
    std::vector<Scope> scopes_;
    std::string out_;
    std::size_t i_ = 0;
};

}  // namespace

std::string translateJet(std::string_view sql) {
    // tokenize covers the whole text before translating, so a bad date literal throws before any
    // output exists.
    return Translator(tokenize(sql)).run();
}

bool isBlankSQL(std::string_view sql) {
    // True for empty text or text of only blanks, comments and semicolons; tokenizing can still
    // throw on a bad date literal.
    for (const Token& t : tokenize(sql))
        if (t.kind != Kind::Space && t.kind != Kind::Comment && t.text != ";") return false;
    return true;
}

}  // namespace store
