// The notes after an empty result (see hints.h).
#include "cli/hints.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "analysis/group_report.h"
#include "base/datetime.h"
#include "store/uData.h"

namespace cli {

namespace {

constexpr const char* kNote = "slowlens-cli: note: ";
// More stored accounts than this are not listed when none resembles.
constexpr std::size_t kMaxListedAccounts = 10;

// Lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string folded(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Computes Levenshtein distance in one row of b.size()+1 cells, with `diagonal` holding the
// previous row's cell at j-1. For example, "root" against "rot" gives 1, and "app" against ""
// gives 3.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Splits at the last '@', so "a@b@h" gives ("a@b", "h"). With no '@', the whole text is the user
// and the host is empty.
std::pair<std::string, std::string> userAndHost(const std::string& account) {
    const auto at = account.rfind('@');
    if (at == std::string::npos) return {account, {}};
    return {account.substr(0, at), account.substr(at + 1)};
}

std::string joined(const std::vector<std::string>& list) {
    std::string s;
    for (const auto& item : list) s += (s.empty() ? "" : ", ") + item;
    return s;
}

// Drops the fraction of the day before formatting the date.
std::string day(double dateTime) {
    return slowlens::formatDate(std::floor(dateTime));
}

bool anyRunBetween(Tdat& dat, double low, double high) {
    return dat.anyRunBetween(low, high);
}

}  // namespace

std::vector<std::string> similarAccounts(const std::string& account,
                                         const std::vector<std::string>& stored) {
    const std::string wanted = folded(account);
    const std::string user = userAndHost(wanted).first;
    const std::size_t nearEnough = std::max<std::size_t>(2, wanted.size() / 4);
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const std::string& candidate : stored) {
        const std::string other = folded(candidate);
        const std::size_t distance = editDistance(wanted, other);
        // An empty user part, as in "@h", never counts as the same user.
        const bool sameUser = !user.empty() && user == userAndHost(other).first;
        if (!sameUser && distance > nearEnough) continue;
        // The same user from another host ranks before a mere likeness.
        ranked.emplace_back((sameUser ? 0 : wanted.size() + 1) + distance, candidate);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t k = 0; k < ranked.size() && k < kMaxSimilarAccounts; ++k)
        out.push_back(ranked[k].second);
    return out;
}

// An empty account gives nullopt and a stored one its id. An unknown one gets one note on err and
// 0, which sets it apart from nullopt as given but not found.
std::optional<int> resolveAccount(Tdat& dat, const std::string& account, std::ostream& err) {
    if (account.empty()) return std::nullopt;
    const int id = dat.getAccountID(account);
    if (id != 0) return id;
    std::vector<std::string> stored;
    dat.getAccounts(stored, false);
    err << kNote << "no stored account is '" << account << "'";
    // The note takes the first hint that fits: similar accounts, then an empty database, then the
    // full list when it has at most kMaxListedAccounts entries, else a query that lists them.
    if (const auto similar = similarAccounts(account, stored); !similar.empty())
        err << "; similar: " << joined(similar) << '\n';
    else if (stored.empty())
        err << "; the database holds no account yet\n";
    else if (stored.size() <= kMaxListedAccounts)
        err << "; the stored accounts: " << joined(stored) << '\n';
    else
        err << "; list them with: slowlens-cli sql 'select account from account'\n";
    return 0;
}

// Silent for a stored server. An unknown one is noted, with the stored servers listed under the
// account limit and without ranking by likeness.
void noteUnknownServer(Tdat& dat, const std::string& server, std::ostream& err) {
    if (dat.hasServer(server)) return;
    std::vector<std::string> stored;
    dat.getServers(stored, false);
    err << kNote << "no stored server is '" << server << "'";
    if (stored.empty())
        err << "; the database names no server yet\n";
    else if (stored.size() <= kMaxListedAccounts)
        err << "; the stored servers: " << joined(stored) << '\n';
    else
        err << "; list them with: slowlens-cli sql 'select name from server'\n";
}

void noteEmptyRange(Tdat& dat, std::optional<double> from, std::optional<double> to,
                    std::ostream& err) {
    // Without both bounds no range is tested, and a note appears only when no run is stored at
    // all.
    if (!from || !to) {
        if (!dat.anyRun())
            err << kNote
                << "the database holds no run; import a slow log first "
                   "(slowlens-cli import LOG)\n";
        return;
    }
    // The high end is the day after `to`, so runs during that last day count: from 100 and to 101
    // test 100 up to 102.
    if (anyRunBetween(dat, *from, *to + 1)) return;
    err << kNote << "no run lies in " << day(*from) << " to " << day(*to);
    // The stored span is offered as ready-to-use --from and --to values; with no span, no run
    // carries a time.
    if (const auto span = dat.storedRunSpan()) {
        const std::string first = day(span->first), last = day(span->second);
        err << "; the stored runs span " << first << " to " << last << " (--from " << first
            << " --to " << last << ")\n";
    } else {
        err << "; the database holds no run with a time\n";
    }
}

}  // namespace cli
