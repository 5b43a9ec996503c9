// The safety check of a statement before EXPLAIN (see explain_guard.h).
#include "store/explain_guard.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace live {
namespace {

// One lexeme of the scanned text. Text holds the content of a '…' or "…" string, and Name the
// content of a backtick name, both with escapes and doubled quotes already resolved. Word is a run
// of wordChar bytes, and Punct is any other single byte.
struct Token {
    enum Kind { Word, Name, Text, Punct } kind;
    std::string text;  // a Word as written, a Name unquoted, a Punct's one character
    // Byte offset of the token's first character in the scanned text (the opening quote for Text
    // and Name). checkExplainable cuts the statement at the pos of a final ';'.
    std::size_t pos = 0;
    int execDepth = 0;  // how many executable comments are open around it
};

// Result of lex. When unterminated is set, the scan stopped there and tokens holds only what came
// before. For an open executable comment, tokens holds everything.
struct Lexed {
    std::vector<Token> tokens;
    std::string unterminated;  // what was left open at the end: "a quote", "a comment"
};

// Bytes 0x80 and above count as word bytes, so a UTF-8 identifier stays one Word. '$' and '_' join
// words as well.
bool wordChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// Works byte by byte. Every keyword test goes through it, so keywords match in any letter case.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Splits the text into tokens (design note 1).
Lexed lex(std::string_view s) {
    Lexed out;
    int execDepth = 0;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Blanks only separate tokens and never become tokens.
        if (std::isspace(c)) {
            ++i;
        } else if (c == '#' ||
                   (c == '-' && i + 1 < n && s[i + 1] == '-' &&
                    (i + 2 >= n || std::isspace(static_cast<unsigned char>(s[i + 2]))))) {
            // '#' always opens a line comment, but "--" does so only when a blank or the end of
            // text follows, so "5--3" lexes as punctuation. The comment ends after its newline, or
            // at the end of the text when there is none.
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? n : eol + 1;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const bool exec =
                (i + 2 < n && s[i + 2] == '!') || (i + 3 < n && s[i + 2] == 'M' && s[i + 3] == '!');
            if (exec) {
                i += s[i + 2] == '!' ? 3 : 4;
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                ++execDepth;
                continue;
            }
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) {
                out.unterminated = "a comment";
                return out;
            }
            i = end + 2;
        } else if (c == '*' && execDepth > 0 && i + 1 < n && s[i + 1] == '/') {
            --execDepth;
            i += 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            const std::size_t start = i;
            std::string text;
            bool closed = false;
            ++i;
            while (i < n) {
                // The i + 1 < n test keeps a trailing lone backslash as text. The loop then ends
                // with the quote unclosed.
                if (s[i] == '\\' && c != '`' && i + 1 < n) {
                    text += s[i + 1];
                    i += 2;
                } else if (s[i] == static_cast<char>(c)) {
                    if (i + 1 < n && s[i + 1] == static_cast<char>(c)) {
                        text += s[i];
                        i += 2;
                    } else {
                        ++i;
                        closed = true;
                        break;
                    }
                } else {
                    text += s[i++];
                }
            }
            // An unclosed quote ends the scan, and tokens keeps only what came before it.
            if (!closed) {
                out.unterminated = "a quote";
                return out;
            }
            // Backtick content becomes a Name, which tableReferences accepts as a table or alias.
            // Single- and double-quoted content becomes Text, which it never accepts.
            out.tokens.push_back(
                {c == '`' ? Token::Name : Token::Text, std::move(text), start, execDepth});
        } else if (wordChar(c)) {
            const std::size_t start = i;
            while (i < n && wordChar(static_cast<unsigned char>(s[i]))) ++i;
            out.tokens.push_back(
                {Token::Word, std::string(s.substr(start, i - start)), start, execDepth});
        } else {
            // Every other byte, including ';', '(', ')', ',' and '.', is a one-character Punct.
            out.tokens.push_back({Token::Punct, std::string(1, s[i]), i, execDepth});
            ++i;
        }
    }
    // An executable comment still open at the end leaves all tokens in place but marks the text
    // unterminated. checkExplainable then refuses it.
    if (execDepth > 0) out.unterminated = "an executable comment";
    return out;
}

// upperWord must already be in upper case, since only the token's side is converted.
bool isWord(const Token& t, std::string_view upperWord) {
    return t.kind == Token::Word && upper(t.text) == upperWord;
}

// text[0] exists because a Punct always holds exactly one character.
bool isPunct(const Token& t, char c) {
    return t.kind == Token::Punct && t.text[0] == c;
}

// Returns the empty string for an all-blank input, which checkExplainable refuses first.
std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// True when a SELECT opens a derived table: a '(' after FROM or JOIN, after
// a ',' of a FROM clause, or inside such a parenthesis (design note 3).
bool hasDerivedTable(const std::vector<Token>& tokens) {
    // One level per open parenthesis. clause is the last clause keyword seen at that level.
    // fromContext says whether the '(' stands where a table is expected.
    struct Level {
        std::string clause;
        bool fromContext = false;
    };
    // The outermost level is never popped, even by an unbalanced ')' (see the size test when a ')'
    // is read).
    std::vector<Level> levels(1);
    static const std::set<std::string> clauses{"SELECT", "FROM",  "WHERE", "GROUP", "HAVING",
                                               "ORDER",  "LIMIT", "ON",    "SET",   "UNION"};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const Token* prev = i > 0 ? &tokens[i - 1] : nullptr;
        if (isPunct(t, '(')) {
            bool ctx = false;
            if (prev) {
                // Traces: "FROM (SELECT 1) t" gives '(' after FROM, hence true. "FROM a, (SELECT
                // …)" gives ',' while this level's clause is FROM. "FROM ((SELECT …))" has the
                // inner '(' inherit the outer one's context. "WHERE x IN (SELECT …)" has IN before
                // '(', hence false.
                ctx = isWord(*prev, "FROM") || isWord(*prev, "JOIN") ||
                      (isPunct(*prev, ',') && levels.back().clause == "FROM") ||
                      (isPunct(*prev, '(') && levels.back().fromContext);
            }
            levels.push_back({"", ctx});
        } else if (isPunct(t, ')')) {
            if (levels.size() > 1) levels.pop_back();
        } else if (t.kind == Token::Word) {
            const std::string u = upper(t.text);
            // SELECT must follow the '(' directly, so "FROM (t1 JOIN t2)" holds no derived table.
            if (u == "SELECT" && levels.size() > 1 && levels.back().fromContext && prev &&
                isPunct(*prev, '('))
                return true;
            // Only clause words change the level's clause. A fresh level starts with none, so a
            // ',' just inside a new parenthesis never counts as a FROM list.
            if (clauses.count(u)) levels.back().clause = u;
        }
    }
    return false;
}

// Splits the packed number into its parts. For example, 50610 gives 50610 / 10000 = 5, 50610 / 100
// % 100 = 6 and 50610 % 100 = 10, that is "5.6.10".
std::string versionText(unsigned long v) {
    return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
           std::to_string(v % 100);
}

// Keywords that end a table reference. nameToken never accepts a Word listed here as a table or an
// alias.
const std::set<std::string>& notAnAlias() {
    static const std::set<std::string> words{
        "WHERE",     "JOIN",      "INNER",   "LEFT",      "RIGHT",         "CROSS",     "NATURAL",
        "ON",        "USING",     "SET",     "VALUES",    "VALUE",         "SELECT",    "GROUP",
        "ORDER",     "LIMIT",     "HAVING",  "UNION",     "FOR",           "LOCK",      "WINDOW",
        "USE",       "IGNORE",    "FORCE",   "INTO",      "PROCEDURE",     "OUTER",     "EXCEPT",
        "INTERSECT", "RETURNING", "DEFAULT", "FULL",      "STRAIGHT_JOIN", "PARTITION", "ON",
        "AS",        "OFFSET",    "FETCH",   "DUPLICATE", "WITH",          "FROM"};
    return words;
}

// Words readList skips before a table name. In "INSERT LOW_PRIORITY INTO t", reading from INSERT
// skips LOW_PRIORITY and INTO and reaches t.
const std::set<std::string>& modifiers() {
    static const std::set<std::string> words{"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE",
                                             "QUICK",        "INTO",    "LATERAL",       "ONLY"};
    return words;
}

// Quoted Text is never a name. A backtick Name always is, even when it spells a keyword.
bool nameToken(const Token& t) {
    return (t.kind == Token::Word && !notAnAlias().count(upper(t.text))) || t.kind == Token::Name;
}

}  // namespace

// The text must end with kTail, have at least one digit directly before it, and have kHead
// directly before the digits. The size test leaves room for one digit, and the d < kHead.size()
// test keeps the final substr in range.
bool hasCutMark(std::string_view text) {
    const std::string t = trimmed(text);
    static constexpr std::string_view kTail = " more characters)";
    static constexpr std::string_view kHead = " \xE2\x80\xA6 (";
    if (t.size() < kTail.size() + kHead.size() + 1 || !t.ends_with(kTail)) return false;
    const std::size_t digitsEnd = t.size() - kTail.size();
    std::size_t d = digitsEnd;
    while (d > 0 && std::isdigit(static_cast<unsigned char>(t[d - 1]))) --d;
    if (d == digitsEnd || d < kHead.size()) return false;
    return std::string_view(t).substr(d - kHead.size(), kHead.size()) == kHead;
}

// The checks run in a fixed order: blank text, cut mark, lexing, ';', verb, then the server
// version. The cut mark is tested before lexing so that a cut text gets that reason rather than
// the generic "ends inside" one.
GuardVerdict checkExplainable(std::string_view text, unsigned long serverVersion) {
    GuardVerdict v;
    if (trimmed(text).empty()) {
        v.reason = "the run has no statement text";
        return v;
    }
    if (hasCutMark(text)) {
        v.reason =
            "the statement text was cut by the import (a long statement kept in part); its plan "
            "would be the plan of another statement";
        return v;
    }
    const Lexed lexed = lex(text);
    if (!lexed.unterminated.empty()) {
        v.reason = "the statement ends inside " + lexed.unterminated + " (its text may be cut)";
        return v;
    }
    const auto& tokens = lexed.tokens;
    // Only the first ';' matters. Comments are not tokens, so "select 1; -- note" passes with end
    // at the ';', while "select 1;;" and a ';' inside an executable comment are refused.
    std::size_t end = text.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!isPunct(tokens[i], ';')) continue;
        if (tokens[i].execDepth > 0 || i + 1 < tokens.size()) {
            v.reason =
                "the text holds a second statement after ';'; only one statement is explained";
            return v;
        }
        end = tokens[i].pos;
        break;
    }
    // Leading parentheses are skipped, so "(SELECT …) UNION (SELECT …)" yields SELECT. A text made
    // only of comments, or one starting with a string, is refused here.
    std::size_t first = 0;
    while (first < tokens.size() && isPunct(tokens[first], '(')) ++first;
    if (first == tokens.size() || tokens[first].kind != Token::Word) {
        v.reason = "the text is no statement that can be explained";
        return v;
    }
    const std::string verb = upper(tokens[first].text);
    static const std::set<std::string> verbs{"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE"};
    if (!verbs.count(verb)) {
        v.reason = "it is a " + verb +
                   " statement; only SELECT, INSERT, UPDATE, DELETE and REPLACE are explained";
        return v;
    }
    // A version of 0 means unknown and skips both rules. 50600 is the packed form of 5.6.0.
    if (serverVersion != 0 && serverVersion < 50600) {
        if (verb != "SELECT") {
            v.reason = "the server (" + versionText(serverVersion) +
                       ") is older than 5.6 and explains SELECT statements only";
            return v;
        }
        if (hasDerivedTable(tokens)) {
            v.reason = "the server (" + versionText(serverVersion) +
                       ") is older than 5.6 and would run the subquery in FROM to explain it";
            return v;
        }
    }
    v.allowed = true;
    v.verb = verb;
    // Keeps everything up to the final ';', including comments and leading parentheses, with
    // blanks trimmed from both ends.
    v.statement = trimmed(text.substr(0, end));
    return v;
}

// The statement is lexed again. An unterminated scan still yields the tokens read before it
// stopped.
std::vector<TableReference> tableReferences(std::string_view statement) {
    const Lexed lexed = lex(statement);
    const auto& t = lexed.tokens;
    std::vector<TableReference> refs;
    // Reads "[modifiers] name [. name] [AS] [alias]" from position i, and repeats after each ','
    // when list is set. With no alias, the alias is the table name. DUAL is dropped in any case.
    // For example, "FROM db.t AS x, u" gives {x, db, t} and {u, "", u}.
    auto readList = [&](std::size_t i, bool list) {
        while (i < t.size()) {
            while (i < t.size() && t[i].kind == Token::Word && modifiers().count(upper(t[i].text)))
                ++i;
            if (i >= t.size() || !nameToken(t[i])) return;
            TableReference r;
            r.table = t[i].text;
            ++i;
            if (i + 1 < t.size() && isPunct(t[i], '.') && nameToken(t[i + 1])) {
                r.database = r.table;
                r.table = t[i + 1].text;
                i += 2;
            }
            if (i < t.size() && isWord(t[i], "AS")) ++i;
            if (i < t.size() && nameToken(t[i]) && t[i].kind != Token::Text) {
                r.alias = t[i].text;
                ++i;
            } else {
                r.alias = r.table;
            }
            if (upper(r.table) != "DUAL") refs.push_back(r);
            if (!list || i >= t.size() || !isPunct(t[i], ',')) return;
            ++i;
        }
    };
    // INSERT and REPLACE start a list only as the first token, so REPLACE used elsewhere in the
    // text, as the string function, is not read as a table.
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Word) continue;
        const std::string u = upper(t[i].text);
        if (u == "FROM" || u == "UPDATE")
            readList(i + 1, true);
        else if (u == "JOIN" || u == "INTO")
            readList(i + 1, false);
        else if ((u == "INSERT" || u == "REPLACE") && i == 0)
            readList(i + 1, false);
    }
    // One entry per alias, the first seen.
    std::vector<TableReference> unique;
    // Quadratic, first one wins. "INSERT INTO t" reads t twice, once from INSERT and once from
    // INTO, and keeps one entry.
    for (const auto& r : refs) {
        const bool seen = std::any_of(unique.begin(), unique.end(),
                                      [&](const TableReference& u) { return u.alias == r.alias; });
        if (!seen) unique.push_back(r);
    }
    return unique;
}

// For example, a`b becomes `a``b`.
std::string quoteName(std::string_view name) {
    std::string q = "`";
    for (char c : name) {
        if (c == '`') q += '`';
        q += c;
    }
    return q + "`";
}

// For example, it's becomes 'it''s', and a\b becomes 'a\\b'.
std::string quoteText(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') q += c;
        q += c;
    }
    return q + "'";
}

// Keeps the first line without a trailing '\r', then counts code points by skipping UTF-8
// continuation bytes, so a character is never split. With longest 3, "abcdef" gives "abc" plus the
// mark. A text with more lines also gets the mark. A line of exactly longest characters is kept
// whole.
std::string shortStatement(std::string_view statement, std::size_t longest) {
    const std::string all = trimmed(statement);
    std::string line = all.substr(0, all.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool cut = line.size() < all.size();
    std::size_t chars = 0, at = 0;
    while (at < line.size()) {
        if (chars == longest) {
            line.resize(at);
            cut = true;
            break;
        }
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
        ++chars;
    }
    return cut ? line + " \xE2\x80\xA6" : line;
}

}  // namespace live
