// Insert benchmark: the cost of the store alone, without any reading.  The
// runs of a store made by an import are written again, in their order, into
// a fresh store through the import's own insert statement, committed every
// 40,000 rows (about what a fast import writes in its quarter of a second),
// with the summary triggers off as during an import.  Only the inserts and
// commits are timed (the runs are read 40,000 at a time between them), so
// the figure is the floor under the import's writing thread for the same log.  DROP=NAME,NAME... in
// the environment drops those indexes of table log first (DROP=all: every one), to show their
// share. Prints
//   rows=N seconds=S us_per_row=U
// Usage: insert-bench SOURCE DBPATH   (SOURCE: a store; DBPATH is deleted first)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "bench/bench_util.h"
#include "store/uData.h"

namespace {

constexpr std::size_t kBatch = 40000;

struct Run {
    std::optional<double> exectime;
    std::int64_t normid = 0, accountid = 0, rowssent = 0, rowsexamined = 0;
    double querytime = 0, locktime = 0;
    std::string squery, dbname;
};

// Drops the indexes of log named in `list` (comma-separated, or "all").
void dropLogIndexes(store::Connection& conn, const std::string& list) {
    for (const char* name : {"log_id", "log_exectime", "log_normid", "log_accountid", "log_stats"})
        if (list == "all" ||
            ("," + list + ",").find(std::string(",") + name + ",") != std::string::npos)
            conn.exec(std::string("drop index if exists ") + name);
}

double asDouble(const store::Value& v) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return 0;
}

std::string asText(const store::Value& v) {
    const std::string* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

// The next runs of the source, at most kBatch; false at the end.  A
// statement stepped again after its last row would start over: `done` keeps
// the end.
bool readBatch(store::Statement& source, std::vector<Run>& runs, bool& done) {
    runs.clear();
    while (!done && runs.size() < kBatch) {
        if (!source.step()) {
            done = true;
            break;
        }
        Run& r = runs.emplace_back();
        const store::Value t = source.column(0);
        if (!std::holds_alternative<std::monostate>(t)) r.exectime = asDouble(t);
        r.normid = source.columnInt64(1);
        r.accountid = source.columnInt64(2);
        r.querytime = asDouble(source.column(3));
        r.locktime = asDouble(source.column(4));
        r.rowssent = source.columnInt64(5);
        r.rowsexamined = source.columnInt64(6);
        r.squery = asText(source.column(7));
        r.dbname = asText(source.column(8));
    }
    return !runs.empty();
}

void insertBatch(store::Statement& add, const std::vector<Run>& runs) {
    for (const Run& r : runs) {
        add.reset();
        if (r.exectime) add.bindDouble(1, *r.exectime);
        add.bindInt64(2, r.normid);
        add.bindInt64(3, r.accountid);
        add.bindDouble(4, r.querytime);
        add.bindDouble(5, r.locktime);
        add.bindInt64(6, r.rowssent);
        add.bindInt64(7, r.rowsexamined);
        add.bindText(8, r.squery);
        if (!r.dbname.empty()) add.bindText(9, r.dbname);
        add.step();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: insert-bench SOURCE DBPATH\n");
        return 2;
    }
    try {
        const std::filesystem::path db = argv[2];
        bench::removeDatabase(db);
        Tdat source(argv[1]);
        source.DataModuleCreate();
        Tdat dat(db);
        dat.DataModuleCreate();
        if (const char* drop = std::getenv("DROP")) dropLogIndexes(dat.conn, drop);
        sqlite3_db_config(dat.conn.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        store::Statement read(source.conn,
                              "select exectime, normid, accountid, querytime, locktime, rowssent,"
                              " rowsexamined, squery, dbname from log order by id");
        store::Statement add(dat.conn,
                             "insert into log (exectime, normid, accountid, querytime, locktime,"
                             " rowssent, rowsexamined, squery, dbname) values (?, ?, ?, ?, ?, ?, ?,"
                             " ?, ?)");
        std::vector<Run> runs;
        double seconds = 0;
        long rows = 0;
        bool done = false;
        while (readBatch(read, runs, done)) {
            const bench::Timer timer;
            dat.conn.begin();
            insertBatch(add, runs);
            dat.conn.commit();
            seconds += timer.seconds();
            rows += static_cast<long>(runs.size());
        }
        std::printf("rows=%ld seconds=%.2f us_per_row=%.2f\n", rows, seconds,
                    rows > 0 ? seconds / static_cast<double>(rows) * 1e6 : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "insert-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
