// Text order of the store: case folded for every script (ICU default case
// folding), then the Chinese (pinyin) order of ICU's "zh" collator.  The same
// order serves the database (collation "ZHCI") and the client-side sort.
//
// Design notes:
//  1. Both texts are case folded first; texts with equal folds are equal.
//  2. Different folds compare with the "zh" collator at secondary strength;
//     when it finds them equal the folded UTF-8 bytes decide, so the order is
//     total and consistent (a function of the folds alone).
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace store {

// The ICU default case folding of UTF-8 text (malformed bytes become U+FFFD).
std::string foldCase(std::string_view text);

// Negative, zero or positive as a sorts before, with or after b.
int compareText(std::string_view a, std::string_view b);

// Bytes whose plain byte order (memcmp, shorter first on a common prefix) is
// the order of compareText; equal exactly when the texts compare equal.
std::string sortKey(std::string_view text);

// Upper and lower case of UTF-8 text for every script (ICU root locale).
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

// Registers the collation "ZHCI" on a connection; throws std::runtime_error
// with SQLite's message when that fails.
void registerCollation(sqlite3* db);

}  // namespace store
