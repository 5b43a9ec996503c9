// The whole-store check that tests of faults run after their action: the
// file is sound, the run summary agrees with the runs, every link of a run
// names a row that exists, and the imported files' records agree with the
// runs stored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace storecheck {

// One number (or text) that a statement gives, read through the program's
// own connection, so that the store's collation is there.
inline std::string scalarText(store::Connection& conn, const std::string& sql) {
    store::Query q(conn);
    q.setSQL(sql);
    q.open();
    return q.eof() ? std::string() : q.field(0).asString();
}

// What is wrong with the store at path, one line a finding; empty when
// nothing is.  filesAccountForRuns: every run came from an imported file,
// so the runs of the files' records add up to the runs stored.
inline std::vector<std::string> problems(const std::filesystem::path& path,
                                         bool filesAccountForRuns = true) {
    std::vector<std::string> found;
    store::Connection conn;
    conn.open(path.string());
    auto expectZero = [&](const std::string& what, const std::string& sql) {
        const std::string n = scalarText(conn, sql);
        if (n != "0") found.push_back(what + ": " + n);
    };
    const std::string integrity = scalarText(conn, "pragma integrity_check");
    if (integrity != "ok") found.push_back("integrity_check: " + integrity);
    const std::string day = "(cast(exectime as integer) - (exectime < cast(exectime as integer)))";
    const std::string byGroup =
        "select " + day +
        " as day, normid, accountid, count(*) as runs, total(querytime) as qt,"
        " total(rowssent) as rs, total(rowsexamined) as re from log"
        " where typeof(exectime) in ('integer', 'real') group by 1, 2, 3";
    expectZero("summary rows without the same runs in log",
               "select count(*) from logsummary s left join (" + byGroup +
                   ") g on g.day = s.day and g.normid is s.normid and g.accountid is s.accountid"
                   " where g.runs is not s.runs or abs(g.qt - s.qtsum) > 1e-6 * (1 + abs(g.qt))"
                   " or abs(g.rs - s.rssum) > 1e-6 * (1 + abs(g.rs))"
                   " or abs(g.re - s.resum) > 1e-6 * (1 + abs(g.re))");
    expectZero("groups of log missing from the summary",
               "select count(*) from (" + byGroup +
                   ") g left join logsummary s on g.day = s.day and g.normid is s.normid"
                   " and g.accountid is s.accountid where s.runs is null");
    expectZero("day summary rows that disagree with the summary",
               "select count(*) from logdaysummary d left join (select day, normid,"
               " sum(runs) as runs from logsummary group by 1, 2) s on s.day = d.day"
               " and s.normid is d.normid where s.runs is not d.runs");
    expectZero("runs whose statement is missing",
               "select count(*) from log where normid not in (select id from normsql)");
    expectZero("runs whose account is missing",
               "select count(*) from log where accountid not in (select id from account)");
    expectZero("statements whose class is missing",
               "select count(*) from normsql where classid is not null and"
               " classid not in (select id from sqlclass)");
    if (filesAccountForRuns)
        expectZero(
            "runs not accounted for by the files' records",
            "select (select count(*) from log) - (select ifnull(sum(runs), 0) from logfile)");
    return found;
}

// The findings as one text for an assertion's message.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

}  // namespace storecheck

// Fails the test when the store at path has any finding.
#define EXPECT_STORE_SOUND(path)                                                   \
    do {                                                                           \
        const auto storeFindings_ = storecheck::problems(path);                    \
        EXPECT_TRUE(storeFindings_.empty()) << storecheck::joined(storeFindings_); \
    } while (0)
