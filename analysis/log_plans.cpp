// Reading the plans kept from the log (see log_plans.h).
#include "analysis/log_plans.h"

#include <algorithm>
#include <cstdlib>

namespace store {
namespace {

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const std::size_t tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    return out;
}

int columnOf(const LogPlan& p, const char* name) {
    for (std::size_t i = 0; i < p.columns.size(); ++i)
        if (p.columns[i] == name) return static_cast<int>(i);
    return -1;
}

std::vector<LogPlan> readPlans(Connection& conn, const std::string& sql, std::int64_t id,
                               bool english) {
    Statement s(conn, sql);
    s.bindInt64(1, id);
    std::vector<LogPlan> out;
    while (s.step()) {
        LogPlan p;
        p.kind = static_cast<int>(s.columnInt64(0));
        p.runId = s.columnInt64(1);
        if (!s.columnIsNull(2)) p.exectime = s.columnDouble(2);
        p.queryTime = s.columnDouble(3);
        p.text = std::string(s.columnText(4));
        parsePlan(p.text, p, english);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// Clears the columns, rows and marks first so a plan can be parsed again into the same LogPlan.
// The first non-empty line becomes the column titles and every later non-empty line a row; blank
// lines, including a trailing newline, are skipped.
void parsePlan(const std::string& text, LogPlan& plan, bool english) {
    plan.columns.clear();
    plan.rows.clear();
    plan.marks.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (plan.columns.empty())
            plan.columns = splitTabs(line);
        else
            plan.rows.push_back(splitTabs(line));
    }
    // Each of these is -1 when the plan has no such column, and every use below checks for that
    // before indexing.
    const int type = columnOf(plan, "type");
    const int rows = columnOf(plan, "rows");
    const int rrows = columnOf(plan, "r_rows");
    const int extra = columnOf(plan, "Extra");
    for (auto& row : plan.rows) {
        // Pads short rows with empty fields and cuts long ones to the header's width, so the
        // column indexes above are always valid for every row.
        row.resize(plan.columns.size());
        std::string mark;
        const auto note = [&](const char* zh, const char* en) {
            if (!mark.empty()) mark += english ? ", " : "，";
            mark += english ? en : zh;
        };
        // The row count is the larger of rows and r_rows. strtod reads a non-numeric field such as
        // "NULL" or "" as 0, so such a row never reaches the full-scan threshold.
        double n = 0;
        for (const int c : {rows, rrows})
            if (c >= 0)
                n = std::max(n, std::strtod(row[static_cast<std::size_t>(c)].c_str(), nullptr));
        // A full scan is marked only on type ALL with at least kFullScanMarkRows rows; for
        // example, 999 rows gives no mark. Marks are joined with ", " in English or "，" otherwise,
        // and marks stays parallel to rows.
        if (type >= 0 && row[static_cast<std::size_t>(type)] == "ALL" && n >= kFullScanMarkRows)
            note("全表扫描", "full scan");
        if (extra >= 0) {
            const std::string& x = row[static_cast<std::size_t>(extra)];
            if (x.find("Using filesort") != std::string::npos) note("文件排序", "filesort");
            if (x.find("Using temporary") != std::string::npos) note("临时表", "temporary table");
        }
        plan.marks.push_back(mark);
    }
}

// Ordering by kind puts the slowest run's plan (kind 1) before the latest run's (kind 2).
std::vector<LogPlan> fingerprintPlans(Connection& conn, std::int64_t normId, bool english) {
    return readPlans(conn,
                     "select kind, logid, exectime, querytime, plan from normplan where normid = ?"
                     " order by kind",
                     normId, english);
}

// Only kind 1 plans are taken, one per fingerprint of the class, ordered by the run's query time
// with the slowest first.
std::vector<LogPlan> classPlans(Connection& conn, std::int64_t classId, bool english) {
    return readPlans(conn,
                     "select p.kind, p.logid, p.exectime, p.querytime, p.plan from normplan p join"
                     " normsql n on n.id = p.normid where n.classid = ? and p.kind = 1 order by"
                     " p.querytime desc",
                     classId, english);
}

}  // namespace store
