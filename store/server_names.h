// The servers of imports (schema step 10): the name a file's runs are
// stored under when the import names none, the ids of the server table, and
// the server a file was imported with.
//
// Design notes:
//  1. The default name of a file's server is taken from the file's name:
//     the start-up banner that MySQL, MariaDB and Percona Server write
//     ("/usr/sbin/mysqld, Version: ... started with:", the port and socket
//     line, the column line) names the program, version, port and socket but
//     no host, so the banner gives no server and none is made up from it.
//  2. From the file's name (no directories): compression suffixes are
//     dropped (.gz .xz .zst .zstd .bz2 .lz4 .lzma .zip .z), then rotation
//     suffixes (".N" of digits, logrotate's "-YYYYMMDD" of eight digits or
//     more), then ".log", each case ignored and as often as they repeat in
//     that order: "db1-slow.log.2.gz" is "db1-slow", "slow.log-20240101" is
//     "slow".  When nothing would remain, the whole name is the server.
//  3. The server "" is no row: its runs have a null serverid.  Every other
//     name has one row (ZHCI: case ignored), made by the first import that
//     names it.
//  4. ServerIds caches the id of the last name asked for; like the other id
//     caches of an import it is emptied whenever its rows may be gone (a
//     rollback, another program's commit, a clearing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "store/import_report.h"

namespace store {

// The server a file's name gives (note 2).
std::string serverFromFileName(std::string_view path);

// A server name as given by a user: blanks at either end dropped.
std::string cleanServerName(std::string_view name);

// Ids of the server table (notes 3 and 4).
class ServerIds {
  public:
    explicit ServerIds(Connection& conn);
    // The id of the named server, its row made when missing; nothing for "".
    std::optional<std::int64_t> idOf(const std::string& name);
    void clear() { known_ = false; }

  private:
    Connection& conn_;
    Statement find_;
    Statement add_;
    bool known_ = false;
    std::string name_;  // the name whose id id_ is, when known_
    std::optional<std::int64_t> id_;
};

// The server the file of that record was last imported with; nothing when
// it was recorded before servers were kept (null) or no record has that id.
std::optional<std::string> recordedServer(Connection& conn, std::int64_t fileId);
// The server a file's runs go to: the one the options name, else the one
// its record (recordId, 0 for a new file) says it was imported with (""
// for a record made before servers were kept, whose runs have none), else
// the one its name gives (note 2).
std::string importServer(Connection& conn, const ImportOptions& options, std::int64_t recordId,
                         const std::string& path);
// Records the server of a file's import in its record.
void recordServer(Connection& conn, std::int64_t fileId, const std::string& name);

}  // namespace store
