// Schema step 5 (see 05_file_tail.h).
//
// Design notes:
//  1. tailmd5 is the MD5 of the tailsize bytes of text just before endoffset
//     (4 KiB, fewer when endoffset is smaller).  The head (headmd5) says
//     which file a log is; the tail says that the text up to endoffset is
//     still the text that was read, so the import may go on after it.
//  2. The step adds only the columns that are missing (execSchemaSQL,
//     migrations.h note 5), so that it also brings a file up to date that
//     has one of them already.
#include "schema/05_file_tail.h"

#include "schema/migrations.h"

namespace store {

void addFileTail(sqlite3* db) {
    execSchemaSQL(db,
                  "ALTER TABLE logfile ADD COLUMN tailmd5 VARCHAR(32);"
                  "  -- endoffset之前最后（最多4 KiB）文本的MD5值\n"
                  "ALTER TABLE logfile ADD COLUMN tailsize INTEGER DEFAULT 0;"
                  "  -- 计算tailmd5的字节数\n");
}

}  // namespace store
