// Schema step 5 (see 05_file_tail.h).
//
// Design notes:
//  1. tailmd5 is the MD5 of the tailsize bytes of text just before endoffset
//     (4 KiB, fewer when endoffset is smaller).  The head (headmd5) says
//     which file a log is; the tail says that the text up to endoffset is
//     still the text that was read, so the import may go on after it.
//  2. The step adds only the columns that are missing, so that it also
//     brings a file up to date that has one of them already.
#include "05_file_tail.h"

#include <stdexcept>
#include <string>

#include "migrations.h"

namespace store {
namespace {

bool hasColumn(sqlite3* db, const char* table, const char* column) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("PRAGMA table_info(") + table + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    bool found = false;
    while (!found && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        found = name && std::string(name) == column;
    }
    sqlite3_finalize(stmt);
    return found;
}

}  // namespace

void addFileTail(sqlite3* db) {
    if (!hasColumn(db, "logfile", "tailmd5"))
        execSchemaSQL(db,
                      "ALTER TABLE logfile ADD COLUMN tailmd5 VARCHAR(32);"
                      "  -- endoffset之前最后（最多4 KiB）文本的MD5值");
    if (!hasColumn(db, "logfile", "tailsize"))
        execSchemaSQL(db,
                      "ALTER TABLE logfile ADD COLUMN tailsize INTEGER DEFAULT 0;"
                      "  -- 计算tailmd5的字节数");
}

}  // namespace store
