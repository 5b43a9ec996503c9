// Why a statement is slow, through the data module (see uData.h): the
// diagnostic columns and problem views of the report, who runs a group, and
// the plans the log kept.
#include "engine/connection.h"
#include "store/uData.h"

std::string Tdat::prepareMetricsReport(const store::GroupReportRequest& request,
                                       const std::optional<store::ProblemFilter>& problem) {
    store::MetricsRequest m{request.by, request.range, request.accountId, request.database,
                            request.server};
    const bool plain = request.by == store::GroupBy::Fingerprint && !request.wide &&
                       !request.reviews && !request.unreviewedOnly && !request.newSince;
    std::string inner;
    if (plain && request.range && !request.range->hasMoments() && request.database.empty() &&
        !request.server) {
        // The most-time analysis of the summary, as the report without the columns.
        inner = store::mostTimeSummarySQL(
            {request.range->begin, request.range->end, request.accountId, request.database});
    } else if (plain && !request.range) {
        inner = store::mostTimeEveryRunSQL(request.accountId, request.database, request.server);
    } else {
        inner = prepareGroupReport(request);
    }
    return store::withMetricColumns(conn, inner, m, problem);
}

std::vector<store::BreakdownRow> Tdat::groupBreakdown(store::GroupBy by, std::int64_t id,
                                                      const std::optional<store::DayRange>& range,
                                                      std::optional<int> accountId,
                                                      const std::string& database,
                                                      const store::ServerFilter& server) {
    return store::groupBreakdown(conn, by, id, range, accountId, database, server);
}

std::vector<store::LogPlan> Tdat::logPlans(store::GroupBy by, std::int64_t id, bool english) {
    return by == store::GroupBy::Class ? store::classPlans(conn, id, english)
                                       : store::fingerprintPlans(conn, id, english);
}
