// Schema step 2: statement classes (see 02_statement_classes.h).
#include "schema/02_statement_classes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "schema/class_ids.h"
#include "schema/migrations.h"
#include "sql/handle.h"

namespace store {
namespace {

constexpr const char* kSchema = R"(
CREATE TABLE sqlclass (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sqltype VARCHAR(10) COLLATE ZHCI,  -- SQL类别的类型，如SELECT,INSERT
    classmd5 VARCHAR(32) COLLATE ZHCI,  -- SQL类别文本的MD5值
    classsql TEXT COLLATE ZHCI  -- SQL类别：规则化SQL再合并空白、大小写、注释、IN列表和多行VALUES
);
CREATE UNIQUE INDEX sqlclass_classmd5 ON sqlclass (classmd5);
ALTER TABLE normsql ADD COLUMN classid INTEGER;  -- SQL类别（sqlclass的id）
CREATE INDEX normsql_classid ON normsql (classid);
CREATE INDEX log_stats ON log (exectime, normid, accountid, querytime, locktime, rowssent,
                               rowsexamined);
)";

}  // namespace

void addStatementClasses(sqlite3* db) {
    execSchemaSQL(db, kSchema);
    // Fingerprints are read completely before any update, so the scan of normsql never runs while
    // normsql rows are being changed.
    std::vector<std::pair<std::int64_t, std::string>> fingerprints;
    {
        // The inner scope finalizes the scan before the update statements run.
        Stmt rows(db, "select id, normsql from normsql");
        while (rows.step()) fingerprints.emplace_back(rows.columnInt64(0), rows.columnText(1));
    }
    ClassIds classes(db);
    // The first run is the lowest log id of the fingerprint.
    Stmt firstRun(db, "select squery from log where normid = ? order by id limit 1", true);
    Stmt set(db, "update normsql set classid = ? where id = ?", true);
    for (auto& [normId, text] : fingerprints) {
        firstRun.bindInt64(1, normId);
        // A fingerprint with a non-null first-run text is classed by that text; one without runs,
        // or whose first run's text is null, keeps its own fingerprint text.
        if (firstRun.step() && !firstRun.columnIsNull(0)) text = firstRun.columnText(0);
        // Reset lets the same prepared statements be bound again for the next fingerprint.
        firstRun.reset();
        // The class id comes from classes for the chosen text and is written to the fingerprint's
        // classid.
        set.bindInt64(1, classes.idOf(text));
        set.bindInt64(2, normId);
        set.step();
        set.reset();
    }
}

}  // namespace store
