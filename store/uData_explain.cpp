// Live EXPLAIN of the data module (see uData.h, store/explain_run.h and
// store/live_explain.h): the run is picked in the store, the plan asked of
// the server with the run's own text.
#include <stdexcept>

#include "engine/connection.h"
#include "store/explain_guard.h"
#include "store/uData.h"

namespace {

std::string groupName(const store::ExplainRunRequest& r) {
    return std::string(r.byClass ? "class " : "fingerprint ") + std::to_string(r.groupId);
}

}  // namespace

std::optional<std::string> Tdat::runDatabase(std::int64_t runId) const {
    // Filled in once runs keep their database.
    (void)runId;
    return std::nullopt;
}

store::ExplainRun Tdat::chooseExplainRun(const store::ExplainRunRequest& request) {
    std::string sql =
        "select l.id, l.normid, l.querytime, l.exectime, trim(l.squery) from log l"
        " join normsql n on n.id = l.normid where ";
    sql += request.byClass ? "n.classid = ?1" : "l.normid = ?1";
    if (request.runId) sql += " and l.id = ?2";
    if (request.range) sql += " and l.exectime >= ?3 and l.exectime <= ?4";
    if (request.accountId) sql += " and l.accountid = ?5";
    sql += " order by l.querytime desc, l.id limit 1";
    store::Statement s(conn, sql);
    s.bindInt64(1, request.groupId);
    if (request.runId) s.bindInt64(2, *request.runId);
    if (request.range) {
        // The runs list's rule: the first day's start through the closing
        // midnight after the last day, or the moments when given.
        const auto [from, through] = store::rangeBounds(*request.range);
        s.bindDouble(3, from);
        s.bindDouble(4, through);
    }
    if (request.accountId) s.bindInt64(5, *request.accountId);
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
    live::LiveConnection server(std::move(address), std::move(password));
    return live::explainStatement(server, run.statement);
}
