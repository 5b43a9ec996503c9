// Statement class: a coarser grouping over the statement fingerprint.  The
// class text is the fingerprint text normalised further, so that what a
// reader sees as one statement is one class whatever its spacing, case,
// comments, IN-list length or number of inserted rows.
//
// Design notes:
//  1. The input is a statement text or its fingerprint text (normSQL); both
//     give the same class.  Every literal becomes one "?": strings (with
//     backslash escapes and doubled quotes), numbers of every form, the
//     fingerprint's placeholders N, 'S' and "S", and 'S'S'S' (a string that a
//     doubled quote split).  The store classes a fingerprint by the text of
//     its first run, since a fingerprint text can lose string boundaries.
//  2. Comments go (/* … */, "-- …", "# …"); optimizer hints /*+ … */ stay;
//     the body of a version comment /*!NNNNN … */ stays as plain text.
//  3. Words outside quotes are folded to lower case (ASCII letters only); a
//     backquoted plain name is the same name unquoted.  Digits inside names
//     are kept (t1 and t2 stay apart).
//  4. Tokens are joined by one blank, with none after "(" and ".", none
//     before ")", "," and ".", and none before "(" after a name (a function
//     call or a table's column list) — so spacing never splits a class.
//  5. IN (?, ?, …) becomes IN (?); IN ((?, ?), (?, ?)) keeps the first row;
//     the rows of VALUES after the first go (a last row cut short too);
//     LIMIT ?, ? becomes LIMIT ? OFFSET ?.  Every other clause is kept.
//  6. The key is getMD5 of the class text; the type is the first word in
//     upper case (SELECT, INSERT, REPLACE, CALL, …), at most 10 characters.
#pragma once

#include <string>
#include <string_view>

namespace slowlens {

struct StatementClass {
    std::string text;  // class text (design notes 1-5)
    std::string key;   // 32 upper-case hexadecimal digits
    std::string type;  // first word in upper case, or empty
};

// The class text of a statement or fingerprint text.  A text of nothing but
// blanks and comments is its own class (trimmed).
std::string classText(std::string_view statementText);

// The type of a class text (design note 6).
std::string classType(std::string_view classText);

StatementClass statementClass(std::string_view statementText);

}  // namespace slowlens
