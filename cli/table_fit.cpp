// The columns of a table that fit a terminal (see table_fit.h).
#include "cli/table_fit.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// Sums the kept widths plus kColumnGap between neighbours: widths 10, 5 and 8 give 23 + 2*2 = 27,
// and no kept columns give 0 rather than a negative gap count.
int totalWidth(const std::vector<std::size_t>& kept, const std::vector<int>& widths) {
    int total = 0;
    for (std::size_t c : kept) total += widths[c];
    return total + kColumnGap * static_cast<int>(kept.empty() ? 0 : kept.size() - 1);
}

}  // namespace

TableFit fitTable(const std::vector<int>& widths, std::optional<std::size_t> statement, int limit) {
    TableFit fit{{}, widths};
    for (std::size_t c = 0; c < widths.size(); ++c) fit.kept.push_back(c);
    if (limit <= 0 || totalWidth(fit.kept, fit.widths) <= limit) return fit;
    int& s = statement ? fit.widths[*statement] : fit.widths.front();
    const int natural = statement ? widths[*statement] : 0;
    if (statement) {
        const int over = totalWidth(fit.kept, fit.widths) - limit;
        // Takes the overflow from the statement column, but not below kMinStatementWidth or its
        // natural width: natural 60 with 20 columns over becomes 40.
        s = std::max(std::min(kMinStatementWidth, natural), natural - over);
    }
    while (totalWidth(fit.kept, fit.widths) > limit) {
        auto drop = fit.kept.end();
        // Picks the rightmost kept column after the first that is not the statement column; when
        // none is left, the loop ends.
        for (auto it = fit.kept.begin() + 1; it != fit.kept.end(); ++it)
            if (!statement || *it != *statement) drop = it;
        if (drop == fit.kept.end()) break;
        fit.widths[*drop] = 0;
        fit.kept.erase(drop);
    }
    if (!statement) return fit;
    const int room = limit - totalWidth(fit.kept, fit.widths);
    // Negative room means the first and statement columns alone overflow: limit 30, first 15 and
    // statement 20 give room -7 and a statement of 13.
    s = room < 0 ? std::max(1, s + room) : std::min(natural, s + room);
    return fit;
}

int terminalColumns(bool outIsTerminal) {
    if (const char* columns = std::getenv("COLUMNS")) {
        int n = 0;
        const char* end = columns + std::strlen(columns);
        const auto [ptr, ec] = std::from_chars(columns, end, n);
        // A value with trailing text such as 80x, one out of range, or one not above 0 falls
        // through to the terminal query.
        if (ec == std::errc() && ptr == end && n > 0) return n;
    }
    winsize size{};
    if (outIsTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

}  // namespace cli
