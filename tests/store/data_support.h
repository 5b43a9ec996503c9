// Helpers of the data-module tests: a temporary folder, slow-log files written
// entry by entry, row counts and a counter of the lookup statements run.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "slowlog/uSlowLogImport.h"
#include "store/uData.h"
#include "tests/support/test_files.h"

namespace datatest {

using testfiles::readFile;
using testfiles::TempDir;
using testfiles::writeFile;

// One logged statement of a classic MySQL slow log (no account line when
// user and host are both empty).
struct LogEntry {
    std::string time;  // "yymmdd hh:mm:ss"
    std::string user;
    std::string host;
    std::string queryTime = "1.000000";
    std::string lockTime = "0.000000";
    std::string rowsSent = "0";
    std::string rowsExamined = "0";
    std::string sql;
};

inline std::string entryText(const LogEntry& e) {
    std::string s = "# Time: " + e.time + "\n";
    if (!e.user.empty() || !e.host.empty())
        s += "# User@Host: " + e.user + "[" + e.user + "] @ " + e.host + " []\n";
    s += "# Query_time: " + e.queryTime + "  Lock_time: " + e.lockTime +
         " Rows_sent: " + e.rowsSent + "  Rows_examined: " + e.rowsExamined + "\n";
    s += "SET timestamp=1427277600;\n" + e.sql + "\n";
    return s;
}

inline std::string logText(const std::vector<LogEntry>& entries) {
    std::string s = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";
    for (const auto& e : entries) s += entryText(e);
    return s;
}

// The data module on dbPath, created (the image written when missing).
inline std::unique_ptr<Tdat> openModule(const std::filesystem::path& dbPath) {
    auto dat = std::make_unique<Tdat>(dbPath);
    dat->DataModuleCreate();
    return dat;
}

// The first column of the first row of sql, as an integer.
inline std::int64_t scalar(store::Connection& conn, const std::string& sql) {
    store::Statement st(conn, sql);
    return st.step() ? st.columnInt64(0) : -1;
}

// Records the statements run on a connection (each run of a prepared
// statement once); one recorder per connection at a time.
class StatementLog {
  public:
    explicit StatementLog(store::Connection& conn) : db_(conn.handle()) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::onTrace, this);
    }
    ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // How many of the statements run contain `needle`.
    int count(std::string_view needle) const {
        int n = 0;
        for (const auto& s : run_) n += s.find(needle) != std::string::npos;
        return n;
    }
    void clear() {
        run_.clear();
        expanded_.clear();
    }
    // The statements run, in order, with their parameters' values written in.
    const std::vector<std::string>& expanded() const { return expanded_; }

  private:
    static int onTrace(unsigned, void* self, void* stmt, void* text) {
        // A trigger's start is traced with its name, "-- TRIGGER …".
        if (const char* t = static_cast<const char*>(text); t && t[0] == '-' && t[1] == '-')
            return 0;
        auto* log = static_cast<StatementLog*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        log->run_.emplace_back(sql ? sql : "");
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        log->expanded_.emplace_back(expanded ? expanded : log->run_.back());
        sqlite3_free(expanded);
        return 0;
    }
    sqlite3* db_;
    std::vector<std::string> run_;
    std::vector<std::string> expanded_;
};

}  // namespace datatest
