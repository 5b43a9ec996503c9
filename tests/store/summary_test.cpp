// The most-time analysis read from the run summary against the most-time
// statement run as a custom statement, on the earlier version's fixture store
// and on a generated one, after every kind of change to log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/group_report.h"
#include "analysis/statements.h"
#include "analysis/summary.h"
#include "schema/migrations.h"
#include "tests/store/data_support.h"
#include "tests/support/fixtures.h"

namespace {

using datatest::LogEntry;
using datatest::TempDir;
using store::CivilDate;
using store::MostTimeRequest;

namespace fs = std::filesystem;

struct Result {
    std::vector<std::string> names;
    std::map<std::string, std::vector<store::Value>> rows;  // by id ("null" for none)
};

Result read(store::Query& q) {
    Result r;
    for (std::size_t c = 0; c < q.fieldCount(); ++c) r.names.push_back(q.field(c).name());
    q.fetchAll();
    for (std::size_t row = 0; row < q.recordCount(); ++row) {
        std::vector<store::Value> values;
        for (std::size_t c = 0; c < q.fieldCount(); ++c) values.push_back(q.valueAt(row, c));
        const std::string key =
            store::isNull(values[0]) ? "null" : store::formatValue(values[0], false);
        EXPECT_EQ(r.rows.count(key), 0u) << "one row per id: " << key;
        r.rows[key] = values;
    }
    return r;
}

double number(const store::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    ADD_FAILURE() << "not a number: " << store::formatValue(v, false);
    return 0;
}

void expectSameValue(const store::Value& want, const store::Value& got, const std::string& where) {
    if (store::isNull(want) || store::isNull(got)) {
        EXPECT_EQ(store::isNull(want), store::isNull(got)) << where;
        return;
    }
    if (std::holds_alternative<std::string>(want)) {
        EXPECT_EQ(want, got) << where;
        return;
    }
    const double a = number(want), b = number(got);
    EXPECT_LE(std::fabs(a - b), 1e-9 * std::max({std::fabs(a), std::fabs(b), 1e-300})) << where;
}

// The summary's result equals the specified statement's, row by row.
void expectSameAsStatement(Tdat& dat, const MostTimeRequest& req, const std::string& label) {
    SCOPED_TRACE(label);
    dat.queryCount(store::mostTimeSQL(req.begin, req.end, req.accountId));
    const Result want = read(dat.qry);
    dat.queryMostTime(req);
    EXPECT_EQ(dat.qry.sort(), "");
    const Result got = read(dat.qry);
    EXPECT_EQ(want.names, got.names);
    ASSERT_EQ(want.rows.size(), got.rows.size());
    for (const auto& [id, values] : want.rows) {
        const auto it = got.rows.find(id);
        ASSERT_NE(it, got.rows.end()) << "id " << id;
        EXPECT_EQ(values[1], it->second[1]) << "runs of id " << id;  // exact count
        for (std::size_t c = 0; c < values.size(); ++c)
            expectSameValue(values[c], it->second[c], "id " + id + ", " + want.names[c]);
    }
}

struct Range {
    CivilDate begin, end;
    const char* label;
};

// The rows of `got` have the values of `want` in the columns both have by
// name, with `want`'s ids.
void expectSameColumns(const Result& want, const Result& got) {
    ASSERT_EQ(want.rows.size(), got.rows.size());
    for (const auto& [id, values] : want.rows) {
        const auto it = got.rows.find(id);
        ASSERT_NE(it, got.rows.end()) << "id " << id;
        for (std::size_t c = 0; c < want.names.size(); ++c)
            for (std::size_t d = 0; d < got.names.size(); ++d)
                if (want.names[c] == got.names[d])
                    expectSameValue(values[c], it->second[d], "id " + id + ", " + want.names[c]);
    }
}

// Every stored run from the summary equals the statement over log; the
// report per class from the summary equals the one that reads the runs
// (the wide one does, for its distribution columns).
void expectSummaryReportsSame(Tdat& dat, const std::optional<store::DayRange>& range,
                              std::optional<int> account, const std::string& label) {
    SCOPED_TRACE(label);
    if (!range) {
        dat.queryCount(store::mostTimeAllSQL(account, ""));
        const Result want = read(dat.qry);
        dat.queryCount(store::mostTimeEverySummarySQL(account));
        const Result got = read(dat.qry);
        EXPECT_EQ(want.names, got.names);
        expectSameColumns(want, got);
    }
    dat.queryCount(dat.prepareGroupReport({store::GroupBy::Class, true, range, account}));
    const Result want = read(dat.qry);
    dat.queryCount(dat.prepareGroupReport({store::GroupBy::Class, false, range, account}));
    const Result got = read(dat.qry);
    EXPECT_EQ(got.names.size(), 9u);
    expectSameColumns(want, got);
}

// The day summary holds the sums of the summary's rows of each day and
// fingerprint id, no more rows and no fewer.
void expectDaySummaryMatches(Tdat& dat, const std::string& when) {
    const char* differ =
        "select count(*) from (select * from (select day, normid, sum(runs), sum(qtcount),"
        " round(total(qtsum), 6), sum(rscount), sum(rssum), sum(recount), sum(resum)"
        " from logsummary group by 1, 2) except select * from (select day, normid, runs, qtcount,"
        " round(qtsum, 6), rscount, rssum, recount, resum from logdaysummary))";
    EXPECT_EQ(datatest::scalar(dat.conn, differ), 0) << when;
    EXPECT_EQ(datatest::scalar(dat.conn, "select count(*) from logdaysummary"),
              datatest::scalar(dat.conn,
                               "select count(*) from (select distinct day, normid"
                               " from logsummary)"))
        << when;
}

// Every request of the cases: the ranges, each for all accounts, for a few
// accounts with runs, for one without runs and for an unknown one (id 0).
void expectAllSame(Tdat& dat, const std::vector<Range>& ranges, const std::string& when) {
    expectDaySummaryMatches(dat, when);
    std::vector<std::optional<int>> accounts{std::nullopt, 0};
    store::Statement ids(dat.conn,
                         "select id from account where id in (select accountid from log)"
                         " order by id limit 3");
    while (ids.step()) accounts.push_back(static_cast<int>(ids.columnInt64(0)));
    store::Statement idle(dat.conn,
                          "select id from account where id not in (select accountid from log"
                          " where accountid is not null) limit 1");
    if (idle.step()) accounts.push_back(static_cast<int>(idle.columnInt64(0)));
    for (const Range& r : ranges)
        for (const auto& account : accounts) {
            const std::string label =
                when + ", " + r.label + ", account " + (account ? std::to_string(*account) : "all");
            expectSameAsStatement(dat, {r.begin, r.end, account}, label);
            expectSummaryReportsSame(dat, store::DayRange{r.begin, r.end}, account, label);
        }
    for (const auto& account : accounts)
        expectSummaryReportsSame(
            dat, std::nullopt, account,
            when + ", every run, account " + (account ? std::to_string(*account) : "all"));
}

// The changes a user may make with statements of their own; after each the
// fast path must still agree.
const char* const kUserChanges[] = {
    "delete from log where id % 7 = 0",
    "update log set querytime = querytime * 2 + 0.125, rowssent = null where id % 5 = 0",
    "update log set exectime = exectime + 1 where id % 11 = 0",
    "update log set accountid = (select min(id) from account) where id % 13 = 0",
    "update log set normid = 999999 where id % 17 = 0",  // no normsql row: the null group
    "delete from normsql where id = (select max(normid) from log where normid < 999999)",
    "insert into log (exectime, normid, accountid, querytime, rowssent, rowsexamined, squery)"
    " select exectime, 888888, accountid, null, rowssent, null, squery from log where id % 19 = 0",
    "insert into log (exectime, normid, accountid, querytime, rowssent, rowsexamined, squery)"
    " select null, normid, accountid, 1, 1, 1, 'no time' from log where id % 23 = 0",
    "insert into log (exectime, normid, accountid, querytime, rowssent, rowsexamined, squery)"
    " select cast(exectime as integer) + 1, normid, accountid, 2, 2, 2, 'at midnight'"
    " from log where id % 29 = 0",
};

void expectSameThroughChanges(Tdat& dat, const std::vector<Range>& ranges) {
    expectAllSame(dat, ranges, "as stored");
    for (const char* change : kUserChanges) {
        dat.queryCount(change);
        expectAllSame(dat, ranges, change);
    }
    dat.DeleteAllLogs();
    expectAllSame(dat, ranges, "after DeleteAllLogs");
}

fs::path fixtureStore() {
    return fs::path(SLOWLENS_SOURCE_DIR) / "tests" / "fixtures" / "store-v0.mdb";
}

TEST(RunSummary, EarlierStoreGivesTheStatementsResult) {
    TempDir dir;
    fs::copy_file(fixtureStore(), dir / "log.mdb");
    auto dat = datatest::openModule(dir / "log.mdb");
    EXPECT_EQ(datatest::scalar(dat->conn, "PRAGMA user_version"), store::newestSchemaVersion());
    expectSameThroughChanges(
        *dat, {
                  {{2015, 3, 30}, {2015, 3, 30}, "one day followed by runs at midnight"},
                  {{2015, 3, 29}, {2015, 3, 31}, "the generated log's days"},
                  {{2000, 1, 1}, {2030, 12, 31}, "everything"},
                  {{2019, 1, 1}, {2019, 12, 31}, "one year"},
                  {{1990, 1, 1}, {1990, 1, 2}, "before the data"},
              });
}

// A log over four days with runs stamped at midnight, several accounts and
// fingerprints, and figures of every size.
std::vector<LogEntry> generatedEntries() {
    std::vector<LogEntry> entries;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* users[] = {"root", "app", "report", "Web"};
    for (int i = 0; i < 600; ++i) {
        const unsigned day = 24 + next(4);
        const bool midnight = next(10) == 0;
        char time[32];
        std::snprintf(time, sizeof time, "1503%02u %2u:%02u:%02u", day, midnight ? 0 : next(24),
                      midnight ? 0 : next(60), midnight ? 0 : next(60));
        LogEntry e;
        e.time = time;
        e.user = users[next(4)];
        e.host = "h" + std::to_string(next(3));
        e.queryTime = std::to_string(next(100000) / 1000.0);
        e.rowsSent = std::to_string(next(1000));
        e.rowsExamined = std::to_string(next(4) == 0 ? 4000000000ull + next(1000) : next(100000));
        e.sql = "select * from t" + std::to_string(next(20)) + " where id = " + std::to_string(i);
        entries.push_back(e);
    }
    return entries;
}

TEST(RunSummary, GeneratedStoreGivesTheStatementsResult) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    datatest::writeFile(dir / "a.log", datatest::logText(generatedEntries()));
    dat->addSlowLog((dir / "a.log").string());
    ASSERT_EQ(datatest::scalar(dat->conn, "select count(*) from log"), 600);
    ASSERT_GT(datatest::scalar(dat->conn, "select count(*) from log where exectime = 42089"), 0)
        << "runs at the midnight after 25 March";
    expectSameThroughChanges(*dat, {
                                       {{2015, 3, 25}, {2015, 3, 25}, "one day"},
                                       {{2015, 3, 24}, {2015, 3, 26}, "three days"},
                                       {{2015, 3, 26}, {2015, 3, 24}, "begin after end"},
                                       {{2015, 1, 1}, {2015, 12, 31}, "the year"},
                                   });
    // Imported again after the clearing: the import's own sums.
    dat->addSlowLog((dir / "a.log").string());
    expectAllSame(*dat, {{{2015, 3, 24}, {2015, 3, 27}, "all days"}}, "imported again");
}

// Runs whose figures no 64-bit sum holds: the specified statement fails with
// "integer overflow", the analysis gives the sums as floating point.
TEST(RunSummary, SumsBeyondSixtyFourBitsDoNotFail) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->queryCount(
        "insert into log (exectime, normid, accountid, querytime, rowssent, rowsexamined, squery)"
        " values (42088.5, 1, 1, 1, 9223372036854775807, 9223372036854775807, 'a'),"
        " (42088.6, 1, 1, 1, 9223372036854775807, 1, 'b')");
    EXPECT_THROW(dat->queryCount(store::mostTimeSQL({2015, 3, 25}, {2015, 3, 25}, std::nullopt)),
                 store::EngineError);
    dat->queryMostTime({{2015, 3, 25}, {2015, 3, 25}, std::nullopt});
    ASSERT_EQ(dat->qry.recordCount(), 1u);
    EXPECT_EQ(dat->qry.fieldByName("查询次数").asInt64(), 2);
    EXPECT_DOUBLE_EQ(dat->qry.fieldByName("总行数").asFloat(), 2 * 9223372036854775807.0);
    EXPECT_DOUBLE_EQ(dat->qry.fieldByName("平均行数").asFloat(), 9223372036854775807.0);
    EXPECT_DOUBLE_EQ(dat->qry.fieldByName("总检查行数").asFloat(), 9223372036854775808.0);
}

// The hostile log of two runs with the largest row count: the report and its
// export of that day work.
TEST(RunSummary, HostileRowCountsReportAndExport) {
    const fs::path log =
        fs::path(SLOWLENS_SHARED_DIR) / "fixtures" / "hostile" / "rows-sent-int64-max.log";
    REQUIRE_SHARED_FIXTURE(log);
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    dat->addSlowLog(log.string());
    ASSERT_NO_THROW(dat->queryMostTime({{2024, 1, 1}, {2024, 1, 1}, std::nullopt}));
    dat->qry.fetchAll();
    double rows = 0;
    for (dat->qry.first(); !dat->qry.eof(); dat->qry.next())
        rows += dat->qry.fieldByName("总行数").asFloat();
    EXPECT_DOUBLE_EQ(rows, 2 * 9223372036854775807.0);
    ASSERT_NO_THROW(dat->ExportXLS(dat->qry, nullptr, (dir / "r.xls").string(), "r", true, true));
    EXPECT_TRUE(fs::exists(dir / "r.xls"));
}

// The summary kept by the import and by the triggers is the one made from
// log anew.
TEST(RunSummary, ImportKeepsTheSummaryAsTheTriggersWould) {
    TempDir dir;
    auto dat = datatest::openModule(dir / "log.mdb");
    datatest::writeFile(dir / "a.log", datatest::logText(generatedEntries()));
    dat->addSlowLog((dir / "a.log").string());
    const char* fresh =
        "select count(*) from (select cast(exectime as integer) as day, normid, accountid,"
        " count(*) as runs, sum(rowsexamined) as re from log group by 1, 2, 3"
        " except select day, normid, accountid, runs, resum from logsummary)";
    EXPECT_EQ(datatest::scalar(dat->conn, fresh), 0);
    EXPECT_EQ(datatest::scalar(dat->conn, "select sum(runs) from logsummary"), 600);
    EXPECT_EQ(datatest::scalar(dat->conn,
                               "select count(*) from sqlite_schema where type ="
                               " 'trigger' and name like 'log_summary_%'"),
              13)
        << "the triggers the import holds off (the run summary's, the day profiles', the time"
           " per database's, the figure sums' insert) are back after the import";
    expectDaySummaryMatches(*dat, "after the import");
}

}  // namespace
