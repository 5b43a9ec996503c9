// Schema step 4: the view log_iso (see 04_log_iso.h).
//
// Design notes:
//  1. exectime counts days since 1899-12-30, which is Julian day 2415018.5;
//     SQLite's strftime turns the sum into "YYYY-MM-DD HH:MM:SS", with
//     ".SSS" only when the time has a fraction of a second.  A null
//     exectime stays null.
//  2. The view uses only SQLite's own functions and gives squery the BINARY
//     collation, so any SQLite tool reads it without the program's extension
//     (a column of the collation ZHCI would need it).  squery therefore
//     compares byte by byte here; like() still ignores case.
#include "schema/04_log_iso.h"

#include "schema/migrations.h"

namespace store {

void createLogIsoView(sqlite3* db) {
    execSchemaSQL(db, R"(
CREATE VIEW log_iso AS
SELECT id,
       strftime(CASE WHEN substr(strftime('%f', exectime + 2415018.5), 4) = '000'
                     THEN '%Y-%m-%d %H:%M:%S' ELSE '%Y-%m-%d %H:%M:%f' END,
                exectime + 2415018.5) AS exectime,
       normid, accountid, querytime, locktime, rowssent, rowsexamined,
       squery COLLATE BINARY AS squery
FROM log;
)");
}

}  // namespace store
