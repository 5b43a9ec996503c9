// Schema step 3 (see 03_imported_files.h).
//
// Design notes:
//  1. logfile.path compares as bytes (BINARY), not with ZHCI: two paths that
//     differ in case are two files.
//  2. A file is known by its head: headmd5 is the MD5 of its first headsize
//     bytes of text (64 KiB, or the whole text when it was shorter).
//  3. endoffset is a position in the text (after decompression) just after
//     the last complete entry read; lasttime and lastdb are what the text
//     before it sets for the entries after it (the last "# Time:" and "use").
//  4. No index on log.dbname: the database filter runs with the range
//     condition on exectime, whose index narrows the rows first.
//  5. logdb lists the databases that imports have met (the choices of the
//     window's database box) without a scan of log; a name stays listed
//     after its runs were deleted by a statement of the user's own.
#include "schema/03_imported_files.h"

#include "schema/migrations.h"

namespace store {

void addImportedFiles(sqlite3* db) {
    execSchemaSQL(
        db,
        "CREATE TABLE logfile (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    path TEXT COLLATE BINARY,  -- 日志文件的路径\n"
        "    size BIGINT DEFAULT 0,  -- 上次导入时文件的大小\n"
        "    headmd5 VARCHAR(32),  -- 文件开头（最多64 KiB）的MD5值\n"
        "    headsize INTEGER DEFAULT 0,  -- 计算MD5的字节数\n"
        "    endoffset BIGINT DEFAULT 0,  -- 最后一个完整条目之后的位置\n"
        "    lasttime TEXT,  -- 该位置之前最后的时间行\n"
        "    lastdb TEXT,  -- 该位置之前最后的use数据库\n"
        "    runs BIGINT DEFAULT 0  -- 从该文件导入的记录数\n"
        ");\n"
        "CREATE INDEX logfile_headmd5 ON logfile (headmd5);\n"
        "CREATE TABLE logdb (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    name VARCHAR(64) COLLATE ZHCI UNIQUE  -- 导入的记录中出现过的数据库\n"
        ");\n"
        "ALTER TABLE log ADD COLUMN dbname VARCHAR(64) COLLATE ZHCI;  -- 执行SQL的数据库\n");
}

}  // namespace store
