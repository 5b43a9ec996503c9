// A bound on the write-ahead log of an import (see wal_bound.h).
#include "store/wal_bound.h"

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "store/store_file.h"

namespace store {
namespace {

// Tries of a checkpoint that another checkpoint kept busy, 50 ms apart.
constexpr int kCheckpointAttempts = 100;

std::int64_t pragmaNumber(Connection& conn, const char* sql) {
    Statement s(conn, sql);
    return s.step() ? s.columnInt64(0) : 0;
}

}  // namespace

std::int64_t walBytes(Connection& conn) {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) !=
            SQLITE_OK ||
        wal == nullptr || wal->pMethods == nullptr)
        return 0;
    sqlite3_int64 size = 0;
    return wal->pMethods->xFileSize(wal, &size) == SQLITE_OK ? size : 0;
}

void boundWalGrowth(Connection& conn) {
    const std::int64_t bound =
        std::max(kMinWalBound, 2 * pragmaNumber(conn, "PRAGMA wal_autocheckpoint") *
                                   pragmaNumber(conn, "PRAGMA page_size"));
    if (walBytes(conn) <= bound) return;
    sqlite3* db = conn.handle();
    // Another connection's checkpoint under way makes this one busy at once,
    // without the busy handler: it ends soon, so this one tries again.
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kCheckpointAttempts; ++attempt) {
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc != SQLITE_BUSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (rc == SQLITE_OK) return;
    const char* file = sqlite3_db_filename(db, "main");
    throw EngineError(
        storeFailureWords(file ? file : "", sqlite3_extended_errcode(db), sqlite3_errmsg(db)) +
            " (while copying the write-ahead log into the store)",
        rc & 0xff);
}

}  // namespace store
