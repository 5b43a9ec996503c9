// Live EXPLAIN of the data module (see uData.h, store/explain_run.h and
// store/live_explain.h): the run is picked in the store, the plan asked of
// the server with the run's own text.
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "analysis/compare_table.h"
#include "engine/connection.h"
#include "store/explain_guard.h"
#include "store/store_file.h"
#include "store/uData.h"
#include "xls/save_files.h"

namespace {

std::string groupName(const store::ExplainRunRequest& r) {
    return std::string(r.byClass ? "class " : "fingerprint ") + std::to_string(r.groupId);
}

}  // namespace

std::optional<std::string> Tdat::runDatabase(std::int64_t runId) {
    // The run's "Schema:" or its last "use" (log.dbname); empty is unknown.
    store::Statement s(conn, "select dbname from log where id = ?");
    s.bindInt64(1, runId);
    if (!s.step() || s.columnIsNull(0) || s.columnText(0).empty()) return std::nullopt;
    return std::string(s.columnText(0));
}

store::ExplainRun Tdat::chooseExplainRun(const store::ExplainRunRequest& request) {
    std::string sql =
        "select l.id, l.normid, l.querytime, l.exectime, trim(l.squery) from log l"
        " join normsql n on n.id = l.normid where 1 = 1";
    // A run asked for by its id alone (groupId 0) is taken from any group.
    if (request.groupId != 0 || !request.runId)
        sql += request.byClass ? " and n.classid = ?1" : " and l.normid = ?1";
    if (request.runId) sql += " and l.id = ?2";
    if (request.range) sql += " and l.exectime >= ?3 and l.exectime <= ?4";
    if (request.accountId) sql += " and l.accountid = ?5";
    if (!request.database.empty()) sql += " and l.dbname = ?6";
    sql += store::serverCondition(request.server, "l.serverid");
    sql += " order by l.querytime desc, l.id limit 1";
    store::Statement s(conn, sql);
    if (request.groupId != 0 || !request.runId) s.bindInt64(1, request.groupId);
    if (request.runId) s.bindInt64(2, *request.runId);
    if (request.range) {
        // The runs list's rule: the first day's start through the closing
        // midnight after the last day, or the moments when given.
        const auto [from, through] = store::rangeBounds(*request.range);
        s.bindDouble(3, from);
        s.bindDouble(4, through);
    }
    if (request.accountId) s.bindInt64(5, *request.accountId);
    if (!request.database.empty()) s.bindText(6, request.database);
    if (!s.step()) {
        if (request.runId)
            throw std::runtime_error("Run " + std::to_string(*request.runId) + " is not a run of " +
                                     groupName(request) + (request.range ? " in the range" : ""));
        throw std::runtime_error("No run of " + groupName(request) +
                                 (request.range ? " in the range" : " is stored"));
    }
    store::ExplainRun run;
    run.runId = s.columnInt64(0);
    run.normId = s.columnInt64(1);
    run.queryTime = s.columnDouble(2);
    if (!s.columnIsNull(3)) run.execTime = s.columnDouble(3);
    run.statement = std::string(s.columnText(4));
    run.database = runDatabase(run.runId);
    if (run.statement.empty())
        throw std::runtime_error("Run " + std::to_string(run.runId) +
                                 " has no statement text: there is nothing to explain");
    if (live::hasCutMark(run.statement))
        throw std::runtime_error("Run " + std::to_string(run.runId) +
                                 " cannot be explained: its statement text was cut by the import "
                                 "(a long statement kept in part)");
    // The check without the server's version: a refused text is said before
    // any connection is asked for.
    const live::GuardVerdict verdict = live::checkExplainable(run.statement);
    if (!verdict.allowed)
        throw std::runtime_error("Run " + std::to_string(run.runId) + " is not explained (\"" +
                                 live::shortStatement(run.statement) + "\"): " + verdict.reason);
    return run;
}

live::ExplainResult Tdat::explainRun(const store::ExplainRun& run, live::ServerAddress address,
                                     live::Secret password) {
    if (run.database && !run.database->empty()) address.database = *run.database;
    // The guard first: a refused text never opens a connection.
    const live::GuardVerdict verdict = live::checkExplainable(run.statement);
    if (!verdict.allowed)
        throw live::ServerError("Run " + std::to_string(run.runId) + " is not explained (\"" +
                                live::shortStatement(run.statement) + "\"): " + verdict.reason);
    // A failed connect names the statement too: the message is all the user sees.
    std::optional<live::LiveConnection> server;
    try {
        server.emplace(std::move(address), std::move(password));
    } catch (const live::ServerError& e) {
        throw live::ServerError(std::string(e.what()) + " (to explain run " +
                                    std::to_string(run.runId) + ": \"" +
                                    live::shortStatement(run.statement) + "\")",
                                e.code());
    }
    return live::explainStatement(*server, run.statement);
}

std::size_t Tdat::exportPlanXLS(const live::ExplainResult& result, const std::string& sFile,
                                const std::string& sTitle) {
    // The grid goes through a temporary table, so that the workbook is
    // written as every other export is.
    const auto table = tempResult("slowlens_plan");
    std::vector<std::string> names = result.grid.columns;
    names.push_back("marks");
    std::vector<store::ResultColumn> columns;
    for (const std::string& n : names) columns.push_back({n.c_str(), n.c_str(), "TEXT"});
    table->create(columns);
    std::vector<std::vector<store::Value>> rows;
    for (std::size_t r = 0; r < result.grid.rows.size(); ++r) {
        std::vector<store::Value> row;
        for (const auto& cell : result.grid.rows[r])
            row.push_back(cell ? store::Value(*cell) : store::Value());
        std::string marks;
        for (const auto& m : result.marks)
            if (m.row == r) marks += (marks.empty() ? "" : "; ") + m.text;
        row.push_back(marks);
        rows.push_back(std::move(row));
    }
    table->insertAll(rows);
    store::Query q(conn);
    q.setSQL(table->selectSQL(false));
    q.open();
    return ExportXLS(q, nullptr, sFile, sTitle, true, true);
}

void Tdat::exportPlanText(const std::string& text, const std::string& sFileName) {
    if (store::isStoreFile(databasePath(), sFileName))
        throw std::runtime_error("Cannot write \"" + sFileName + "\": it is the store's own file");
    const std::string reason = xls::writeTextFile(sFileName, text);
    if (!reason.empty()) throw std::runtime_error("Cannot write \"" + sFileName + "\": " + reason);
}
