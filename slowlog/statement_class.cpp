// Statement class text, key and type (see statement_class.h).
#include "slowlog/statement_class.h"

#include <algorithm>
#include <array>
#include <vector>

#include "slowlog/fingerprint.h"

namespace slowlens {

namespace {

enum class Kind {
    Word,
    Name,
    Literal,
    Op,
    Open,
    Close,
    Comma,
    Dot,
    Semi,
    HintOpen,
    HintClose,
    Other
};

// A token refers to the statement text (or to a constant) and owns nothing,
// so that a statement of a hundred thousand tokens costs no allocation per
// token.
struct Token {
    Kind kind;
    std::string_view text;                 // as written out ("?" for a literal)
    std::size_t rawBegin = 0, rawEnd = 0;  // as read: [rawBegin, rawEnd) of the statement
    bool fold = false;                     // text is written in lower case (a word)
    bool spaced = false;                   // blanks or a comment stood before it
};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The token's text as written out equals w (w in lower case).
bool textIs(const Token& t, std::string_view w) {
    if (t.text.size() != w.size()) return false;
    if (!t.fold) return t.text == w;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (lowerAscii(t.text[i]) != w[i]) return false;
    return true;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isWordByte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(ch) || c == '_' ||
           c == '$' || c == '@' || c >= 0x80;
}

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool allOf(std::string_view s, std::string_view chars) {
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

// A word that is a number: the placeholder N, digits, an exponent form (its
// sign and power may follow as "-N"), or a hexadecimal or binary literal.
bool isNumberWord(std::string_view w) {
    if (w == "N") return true;
    if (w.empty() || !isAsciiDigit(w[0])) return false;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        return allOf(w.substr(2), "0123456789abcdefABCDEF");
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'b' || w[1] == 'B'))
        return allOf(w.substr(2), "01");
    std::size_t i = 0;
    while (i < w.size() && isAsciiDigit(w[i])) ++i;
    if (i == w.size()) return true;
    if (w[i] != 'e' && w[i] != 'E') return false;
    ++i;
    while (i < w.size() && isAsciiDigit(w[i])) ++i;
    return i == w.size();
}

// The end of a quoted literal that starts at s[i] == q.  A backslash escapes
// the next character; a doubled quote stays inside.  Parts glued without a
// blank in a fingerprint text ('S'S'S' from a doubled quote) are one literal.
std::size_t skipQuoted(std::string_view s, std::size_t i, char q) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] != q) continue;
        if (i + 1 < s.size() && s[i + 1] == q) {
            ++i;
            continue;
        }
        if (i + 2 < s.size() && s[i + 1] == 'S' && s[i + 2] == q) {
            i += 2;
            continue;
        }
        return i + 1;
    }
    return s.size();
}

// The end of a backquoted name at s[i]; a doubled backquote stays inside.
std::size_t skipBackquoted(std::string_view s, std::size_t i) {
    for (;;) {
        const std::size_t close = s.find('`', i + 1);
        if (close == std::string_view::npos) return s.size();
        if (close + 1 < s.size() && s[close + 1] == '`') {
            i = close + 1;
            continue;
        }
        return close + 1;
    }
}

std::size_t lineEnd(std::string_view s, std::size_t i) {
    const std::size_t e = s.find_first_of("\r\n", i);
    return e == std::string_view::npos ? s.size() : e;
}

std::size_t utf8Length(unsigned char c) {
    return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

constexpr std::array<std::string_view, 12> kLongOps = {
    "<=>", "->>", "<=", ">=", "<>", "!=", "||", "&&", ":=", "<<", ">>", "->"};
constexpr std::string_view kOpChars = "=<>!+-*/%|&^~:";

// Drops the rows of VALUES after the first as the lexer meets them, so that
// an INSERT of a hundred thousand rows costs the tokens of one.  It drops
// only what dropExtraRows() would (that pass still runs over the rest): a
// "(" right after the word VALUES or VALUE opens the first row, and every
// ", (" group after that row's ")" goes with its balanced contents.
class RowFilter {
  public:
    // Passes tok on to out, or drops it.
    void take(const Token& tok, std::vector<Token>& out) {
        switch (state_) {
            case State::ExtraRow:
                depth_ += tok.kind == Kind::Open ? 1 : tok.kind == Kind::Close ? -1 : 0;
                if (depth_ == 0) state_ = State::AfterRow;
                return;
            case State::HeldComma:
                if (tok.kind == Kind::Open) {
                    state_ = State::ExtraRow;
                    depth_ = 1;
                    return;
                }
                out.push_back(comma_);
                break;
            case State::AfterRow:
                if (tok.kind == Kind::Comma) {
                    comma_ = tok;
                    state_ = State::HeldComma;
                    return;
                }
                break;
            case State::FirstRow:
                depth_ += tok.kind == Kind::Open ? 1 : tok.kind == Kind::Close ? -1 : 0;
                if (depth_ == 0) state_ = State::AfterRow;
                out.push_back(tok);
                return;
            case State::SawValues:
                if (tok.kind == Kind::Open) {
                    state_ = State::FirstRow;
                    depth_ = 1;
                    out.push_back(tok);
                    return;
                }
                break;
            case State::None:
                break;
        }
        const bool values =
            tok.kind == Kind::Word && (textIs(tok, "values") || textIs(tok, "value"));
        state_ = values ? State::SawValues : State::None;
        out.push_back(tok);
    }
    // The end of the text: a held comma stays.
    void finish(std::vector<Token>& out) {
        if (state_ == State::HeldComma) out.push_back(comma_);
        state_ = State::None;
    }

  private:
    enum class State { None, SawValues, FirstRow, AfterRow, HeldComma, ExtraRow };
    State state_ = State::None;
    int depth_ = 0;
    Token comma_{Kind::Comma, ","};
};

// Splits a statement text into tokens, dropping blanks and comments.
class Lexer {
  public:
    explicit Lexer(std::string_view s) : s_(s) {}

    std::vector<Token> run() {
        out_.reserve(std::min<std::size_t>(s_.size() / 4, 4096) + 8);
        while (i_ < s_.size()) step();
        rows_.finish(out_);
        return std::move(out_);
    }

  private:
    void emit(Kind k, std::size_t end, std::string_view text, bool fold = false) {
        rows_.take({k, text, i_, end, fold, spaced_}, out_);
        spaced_ = false;
        i_ = end;
    }
    // A token written as read.
    void emitRaw(Kind k, std::size_t end) { emit(k, end, s_.substr(i_, end - i_)); }
    void skipTo(std::size_t end) {
        spaced_ = true;
        i_ = end;
    }
    bool at(std::string_view p) const { return s_.substr(i_, p.size()) == p; }

    bool comment() {
        if (at("/*+")) {
            ++hintDepth_;
            emit(Kind::HintOpen, i_ + 3, "/*+");
        } else if (at("/*!")) {
            std::size_t j = i_ + 3;
            while (j < s_.size() && (isAsciiDigit(s_[j]) || s_[j] == 'N')) ++j;
            ++versionDepth_;
            skipTo(j);
        } else if (at("*/") && (hintDepth_ > 0 || versionDepth_ > 0)) {
            if (hintDepth_ > 0) {
                --hintDepth_;
                emit(Kind::HintClose, i_ + 2, "*/");
            } else {
                --versionDepth_;
                skipTo(i_ + 2);
            }
        } else if (at("/*")) {
            const std::size_t e = s_.find("*/", i_ + 2);
            skipTo(e == std::string_view::npos ? s_.size() : e + 2);
        } else if (at("--") && (i_ + 2 == s_.size() || isBlank(s_[i_ + 2]))) {
            skipTo(lineEnd(s_, i_));
        } else if (at("#")) {
            skipTo(lineEnd(s_, i_));
        } else {
            return false;
        }
        return true;
    }

    void word() {
        std::size_t j = i_;
        while (j < s_.size() && isWordByte(s_[j])) ++j;
        const std::string_view w = s_.substr(i_, j - i_);
        if (isNumberWord(w))
            emit(Kind::Literal, j, "?");
        else
            emit(Kind::Word, j, w, true);
    }

    void backquoted() {
        const std::size_t j = skipBackquoted(s_, i_);
        const std::string_view inner = s_.substr(i_ + 1, j > i_ + 1 ? j - i_ - 2 : 0);
        bool plain = j - i_ >= 3 && s_[j - 1] == '`';
        for (const char c : inner) plain = plain && isWordByte(c) && c != '@';
        if (plain && !isNumberWord(inner))
            emit(Kind::Word, j, inner, true);
        else
            emitRaw(Kind::Name, j);
    }

    void op() {
        for (const std::string_view o : kLongOps)
            if (at(o)) return emit(Kind::Op, i_ + o.size(), o);
        emitRaw(Kind::Op, i_ + 1);
    }

    void step() {
        const char c = s_[i_];
        if (isBlank(c)) return skipTo(i_ + 1);
        if (comment()) return;
        if (c == '\'' || c == '"') return emit(Kind::Literal, skipQuoted(s_, i_, c), "?");
        if (c == '`') return backquoted();
        if (isWordByte(c)) return word();
        switch (c) {
            case '(':
                return emit(Kind::Open, i_ + 1, "(");
            case ')':
                return emit(Kind::Close, i_ + 1, ")");
            case ',':
                return emit(Kind::Comma, i_ + 1, ",");
            case '.':
                return emit(Kind::Dot, i_ + 1, ".");
            case ';':
                return emit(Kind::Semi, i_ + 1, ";");
            case '?':
                return emit(Kind::Literal, i_ + 1, "?");
            default:
                break;
        }
        if (kOpChars.find(c) != std::string_view::npos) return op();
        const std::size_t n = std::min(utf8Length(static_cast<unsigned char>(c)), s_.size() - i_);
        emitRaw(Kind::Other, i_ + n);
    }

    std::string_view s_;
    std::size_t i_ = 0;
    bool spaced_ = false;
    int hintDepth_ = 0;
    int versionDepth_ = 0;
    RowFilter rows_;
    std::vector<Token> out_;
};

bool is(const std::vector<Token>& t, std::size_t i, Kind k) {
    return i < t.size() && t[i].kind == k;
}

bool isWord(const std::vector<Token>& t, std::size_t i, std::string_view w) {
    return is(t, i, Kind::Word) && textIs(t[i], w);
}

// A charset or radix prefix glued to a string: x'…', b'…', N'…', _utf8'…'.
bool isLiteralPrefix(std::string_view s, const Token& w, const Token& next) {
    if (w.kind != Kind::Word || next.kind != Kind::Literal || next.spaced) return false;
    const char q = next.rawEnd > next.rawBegin ? s[next.rawBegin] : 0;
    if (q != '\'' && q != '"') return false;
    return textIs(w, "x") || textIs(w, "b") || textIs(w, "n") || w.text[0] == '_';
}

// The last character of a token as read, or 0.
char lastRaw(std::string_view s, const Token& t) {
    return t.rawEnd > t.rawBegin ? s[t.rawEnd - 1] : 0;
}

// Joins the pieces of one number (N.N, .N, 1e-N) and drops string prefixes.
std::vector<Token> mergeLiterals(std::string_view s, std::vector<Token> t) {
    std::vector<Token> out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        Token& cur = t[i];
        if (i + 1 < t.size() && isLiteralPrefix(s, cur, t[i + 1])) {
            t[i + 1].spaced = cur.spaced;
            continue;
        }
        const bool afterValue =
            !out.empty() && (out.back().kind == Kind::Word || out.back().kind == Kind::Name ||
                             out.back().kind == Kind::Close);
        if (cur.kind == Kind::Dot && !afterValue && is(t, i + 1, Kind::Literal) &&
            !t[i + 1].spaced) {
            t[i + 1].spaced = cur.spaced;
            continue;  // ".5": the literal stands for it
        }
        if (cur.kind == Kind::Literal && !out.empty() && out.back().kind == Kind::Literal &&
            !cur.spaced) {
            out.back().rawEnd = cur.rawEnd;  // the pieces read as one
            continue;
        }
        if (cur.kind == Kind::Dot && !out.empty() && out.back().kind == Kind::Literal &&
            !cur.spaced && is(t, i + 1, Kind::Literal) && !t[i + 1].spaced) {
            continue;  // N.N: the next literal joins the one before
        }
        const bool exponent = cur.kind == Kind::Op && (cur.text == "-" || cur.text == "+") &&
                              !out.empty() && out.back().kind == Kind::Literal && !cur.spaced &&
                              (lastRaw(s, out.back()) == 'e' || lastRaw(s, out.back()) == 'E') &&
                              is(t, i + 1, Kind::Literal) && !t[i + 1].spaced;
        if (exponent) continue;
        out.push_back(std::move(cur));
    }
    return out;
}

// Index of the ")" that closes the "(" at open, or t.size() when cut short.
std::size_t matchingClose(const std::vector<Token>& t, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (t[i].kind == Kind::Open) ++depth;
        if (t[i].kind == Kind::Close && --depth == 0) return i;
    }
    return t.size();
}

// The items of the list between open and close, split at top-level commas.
std::vector<std::pair<std::size_t, std::size_t>> listItems(const std::vector<Token>& t,
                                                           std::size_t open, std::size_t close) {
    std::vector<std::pair<std::size_t, std::size_t>> items;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (t[i].kind == Kind::Open) ++depth;
        if (t[i].kind == Kind::Close) --depth;
        if (depth == 0 && t[i].kind == Kind::Comma) {
            items.emplace_back(start, i);
            start = i + 1;
        }
    }
    items.emplace_back(start, close);
    return items;
}

// A row of placeholders only: ( ? , ? , … ).
bool isLiteralRow(const std::vector<Token>& t, std::size_t b, std::size_t e) {
    if (e - b < 3 || t[b].kind != Kind::Open || t[e - 1].kind != Kind::Close) return false;
    for (std::size_t i = b + 1; i + 1 < e; ++i)
        if (t[i].kind != ((i - b) % 2 == 1 ? Kind::Literal : Kind::Comma)) return false;
    return (e - b) % 2 == 1;
}

// IN (?, ?, …) → IN (?); IN ((?, ?), (?, ?)) → IN ((?, ?)).
std::vector<Token> collapseInLists(std::vector<Token> t) {
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (!isWord(t, i, "in") || !is(t, i + 1, Kind::Open)) continue;
        const std::size_t close = matchingClose(t, i + 1);
        if (close == t.size()) continue;
        const auto items = listItems(t, i + 1, close);
        bool literals = true, rows = true;
        for (const auto& [b, e] : items) {
            literals = literals && e == b + 1 && t[b].kind == Kind::Literal;
            rows = rows && isLiteralRow(t, b, e);
        }
        if (items.size() < 2 || (!literals && !rows)) continue;
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(items[0].second),
                t.begin() + static_cast<std::ptrdiff_t>(close));
    }
    return t;
}

// VALUES (…), (…), … → VALUES (…): the rows after the first go.
std::vector<Token> dropExtraRows(std::vector<Token> t) {
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (!(isWord(t, i, "values") || isWord(t, i, "value")) || !is(t, i + 1, Kind::Open))
            continue;
        const std::size_t first = matchingClose(t, i + 1);
        std::size_t k = first + 1;
        while (is(t, k, Kind::Comma) && is(t, k + 1, Kind::Open))
            k = std::min(matchingClose(t, k + 1), t.size() - 1) + 1;
        if (k > first + 1)
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(first + 1),
                    t.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return t;
}

// LIMIT ?, ? → LIMIT ? OFFSET ?; the trailing semicolons go.
std::vector<Token> finishForms(std::vector<Token> t) {
    for (std::size_t i = 0; i + 3 < t.size(); ++i) {
        if (isWord(t, i, "limit") && is(t, i + 1, Kind::Literal) && is(t, i + 2, Kind::Comma) &&
            is(t, i + 3, Kind::Literal))
            t[i + 2] = {Kind::Word, "offset", 0, 0, false, true};
    }
    while (!t.empty() && t.back().kind == Kind::Semi) t.pop_back();
    return t;
}

// Words after which "(" keeps its blank: keywords, not function or table names.
bool keepsBlankBeforeParen(const Token& w) {
    static constexpr std::array<std::string_view, 40> kKeywords = {
        "select", "from",   "where", "and",      "or",     "not",       "in",     "exists",
        "values", "value",  "on",    "using",    "as",     "join",      "into",   "set",
        "when",   "then",   "else",  "case",     "union",  "all",       "any",    "some",
        "by",     "having", "limit", "like",     "is",     "between",   "update", "table",
        "with",   "over",   "xor",   "distinct", "return", "returning", "escape", "interval"};
    for (const std::string_view k : kKeywords)
        if (textIs(w, k)) return true;
    return false;
}

bool blankBefore(const Token& prev, const Token& cur) {
    switch (cur.kind) {
        case Kind::Close:
        case Kind::Comma:
        case Kind::Dot:
        case Kind::Semi:
            return false;
        default:
            break;
    }
    if (prev.kind == Kind::Open || prev.kind == Kind::Dot) return false;
    if (cur.kind == Kind::Open)
        return !(prev.kind == Kind::Name ||
                 (prev.kind == Kind::Word && !keepsBlankBeforeParen(prev)));
    return true;
}

// A sign that stands before its operand: at the start, or after an operator,
// "(" or ",".
bool isUnarySign(const std::vector<Token>& t, std::size_t i) {
    if (t[i].kind != Kind::Op || (t[i].text != "-" && t[i].text != "+")) return false;
    if (i == 0) return true;
    const Kind k = t[i - 1].kind;
    return k == Kind::Op || k == Kind::Open || k == Kind::Comma;
}

std::string joined(const std::vector<Token>& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i > 0 && !isUnarySign(t, i - 1) && blankBefore(t[i - 1], t[i])) out += ' ';
        if (!t[i].fold) {
            out += t[i].text;
            continue;
        }
        for (const char c : t[i].text) out += lowerAscii(c);
    }
    return out;
}

}  // namespace

std::string classText(std::string_view statementText) {
    std::vector<Token> t = Lexer(statementText).run();
    t = finishForms(dropExtraRows(collapseInLists(mergeLiterals(statementText, std::move(t)))));
    std::string text = joined(t);
    if (!text.empty()) return text;
    std::size_t b = 0, e = statementText.size();
    while (b < e && isBlank(statementText[b])) ++b;
    while (e > b && isBlank(statementText[e - 1])) --e;
    return std::string(statementText.substr(b, e - b));
}

std::string classType(std::string_view classText) {
    std::size_t b = 0;
    while (b < classText.size() && (classText[b] == '(' || isBlank(classText[b]))) ++b;
    std::size_t e = b;
    while (e < classText.size() && e - b < 10 &&
           ((classText[e] >= 'a' && classText[e] <= 'z') ||
            (classText[e] >= 'A' && classText[e] <= 'Z')))
        ++e;
    std::string type(classText.substr(b, e - b));
    for (char& c : type)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return type;
}

StatementClass statementClass(std::string_view statementText) {
    StatementClass c;
    c.text = classText(statementText);
    c.key = md5Key(c.text);
    c.type = classType(c.text);
    return c;
}

}  // namespace slowlens
