// Schema step 10 (see 10_servers_zones.h).
//
// Design notes:
//  1. server lists the servers that imports have named, one row a name
//     (ZHCI: "DB1" and "db1" are one server); log.serverid links a run to
//     its row.  A run stored before this step, or by a writer that names no
//     server, has a null serverid: its server is "".
//  2. No index on log.serverid: like the database, the server filter runs
//     with the range condition on exectime, whose index narrows the rows
//     first.
//  3. logfile.server and logfile.timezone are what the file was imported
//     with, so that a later import of its new tail goes on with the same
//     server and zone unless told otherwise.  A file recorded before this
//     step has null in both.
//  4. storeoption holds the store's settings, one row a name.  "displayzone"
//     is the zone whose days the stored run times are (written by the first
//     import that converts times); a store without it keeps its times as
//     they were written, and no zone is guessed for them.
#include "schema/10_servers_zones.h"

#include "schema/migrations.h"

namespace store {

void addServersAndZones(sqlite3* db) {
    execSchemaSQL(db,
                  "CREATE TABLE server (\n"
                  "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                  "    name VARCHAR(255) COLLATE ZHCI UNIQUE  -- 导入时指定的服务器名\n"
                  ");\n"
                  "ALTER TABLE log ADD COLUMN serverid INTEGER;  -- 记录来自的服务器\n"
                  "ALTER TABLE logfile ADD COLUMN server TEXT COLLATE ZHCI;  -- 导入时的服务器名\n"
                  "ALTER TABLE logfile ADD COLUMN timezone TEXT;  -- 文件本地时间的时区\n"
                  "CREATE TABLE storeoption (\n"
                  "    name TEXT PRIMARY KEY,\n"
                  "    value TEXT  -- 存储的设置，例如displayzone\n"
                  ");\n");
}

}  // namespace store
