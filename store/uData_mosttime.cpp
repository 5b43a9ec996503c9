// The most-time analysis of the data module (see uData.h, analysis/summary.h).
#include "store/uData.h"

void Tdat::queryMostTime(const store::MostTimeRequest& request) {
    runStatement(qry,
                 store::summaryAnswers(request) ? store::mostTimeSummarySQL(request)
                                                : store::mostTimeScanSQL(request),
                 true);
}
