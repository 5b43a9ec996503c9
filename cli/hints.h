// The notes that lead on from an empty result: the stored span when a date
// range holds no run, and the stored accounts that resemble an unknown one.
//
// Design notes:
//  1. A note is one line on standard error, "slowlens-cli: note: ...";
//     standard output stays the result alone, so a program reading it sees
//     the same rows as before.
//  2. An account resembles another when its user is the same (case
//     ignored) or the two are a few edits apart; the same user comes first,
//     then the closest, at most kMaxSimilarAccounts of them.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

class Tdat;

namespace cli {

inline constexpr std::size_t kMaxSimilarAccounts = 5;

// The stored accounts that resemble `account`, closest first (note 2).
std::vector<std::string> similarAccounts(const std::string& account,
                                         const std::vector<std::string>& stored);

// Nothing for an empty account text; else its stored id, or 0 after a note
// naming the accounts that resemble it when no account has that text.
std::optional<int> resolveAccount(Tdat& dat, const std::string& account, std::ostream& err);

// When server names a server the store does not hold (nor "": the runs
// stored without one), a note saying so and naming the stored servers.
void noteUnknownServer(Tdat& dat, const std::string& server, std::ostream& err);

// When the days from..to (both whole, date-time values) hold no run, or the
// store none at all (no range given), a note with the span of the stored
// runs and the range options that cover it.
void noteEmptyRange(Tdat& dat, std::optional<double> from, std::optional<double> to,
                    std::ostream& err);

}  // namespace cli
