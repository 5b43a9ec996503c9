// Schema step 9 (see 09_seen_figures.h).
//
// Design notes:
//  1. Every summed figure with a column of figuresummary whose runs are more
//     than 0 on some row has a row in figureseen; a row may outlive the runs
//     that had it (a delete leaves it), so figureseen can only say more.
//     The import marks what it sums (store/figure_writer.h), the update
//     trigger of step 7 marks what it moves, and the step fills the table
//     anew from figuresummary, so a repair brings it right too.
//  2. The lock time is always seen: the insert trigger sums it for every run
//     without marking it, as it is kept small.
#include "schema/09_seen_figures.h"

#include "schema/07_run_figures.h"
#include "schema/migrations.h"

namespace store {

std::string markSeenFigures(const std::string& r) {
    std::string figures;
    for (const int f : summedFigures()) {
        if (f == kLockTimeFigure) continue;
        figures += figures.empty() ? "" : "\n UNION ALL ";
        figures += "SELECT " + std::to_string(f) + " FROM logfigures f WHERE f.id = " + r +
                   ".id AND (" + figureValue(f, r, "f") + ") IS NOT NULL";
    }
    return "INSERT OR IGNORE INTO figureseen (figure) " + figures + ";\n";
}

void addSeenFigures(sqlite3* db) {
    std::string fill =
        "CREATE TABLE IF NOT EXISTS figureseen (\n    figure INTEGER PRIMARY KEY  -- "
        "figuresummary中有值的数字\n);\nDELETE FROM figureseen;\n";
    fill += "INSERT INTO figureseen (figure) VALUES (" + std::to_string(kLockTimeFigure) + ");\n";
    for (const int f : summedFigures()) {
        if (f == kLockTimeFigure) continue;
        fill += "INSERT INTO figureseen (figure) SELECT " + std::to_string(f) +
                " WHERE EXISTS (SELECT 1 FROM figuresummary WHERE " + sumColumn('r', f) +
                " > 0);\n";
    }
    execSchemaSQL(db, fill.c_str());
    // The update trigger moves a run's sums: it marks what it adds.
    execSchemaSQL(db, ("DROP TRIGGER IF EXISTS log_figures_update_seen;\n"
                       "CREATE TRIGGER log_figures_update_seen AFTER UPDATE OF exectime, normid, "
                       "querytime, locktime ON log BEGIN\n" +
                       markSeenFigures("new") + "END;\n")
                          .c_str());
}

}  // namespace store
