// Indexes of log built after an import's rows (see deferred_indexes.h).
#include "store/deferred_indexes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "engine/connection.h"

namespace store {
namespace {

constexpr const char* kDrop =
    "DROP INDEX IF EXISTS log_normid; DROP INDEX IF EXISTS log_accountid;";
constexpr const char* kMake =
    "CREATE INDEX IF NOT EXISTS log_normid ON log (normid);"
    " CREATE INDEX IF NOT EXISTS log_accountid ON log (accountid);";

std::string lockPath(const std::filesystem::path& storeFile) {
    return storeFile.string() + "-indexing";
}

// The lock file's descriptor, locked; none when another process has it.
slowlens::UniqueFd takeLock(const std::filesystem::path& storeFile) {
    const std::string path = lockPath(storeFile);
    slowlens::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) fd.reset();
    return fd;
}

// Makes the indexes in a transaction of their own, then removes the lock
// file, while its lock is still held: whoever opens it next makes a new one.
void makeIndexes(Connection& conn, const std::string& lockFile) {
    conn.begin();
    try {
        conn.exec(kMake);
        conn.commit();
    } catch (...) {
        if (conn.inTransaction()) conn.rollback();
        throw;
    }
    ::unlink(lockFile.c_str());
}

}  // namespace

DeferredLogIndexes::DeferredLogIndexes(Connection& conn, const std::filesystem::path& storeFile)
    : conn_(conn), lockPath_(lockPath(storeFile)), lock_(takeLock(storeFile)) {
    if (lock_) conn_.exec(kDrop);
}

DeferredLogIndexes::~DeferredLogIndexes() = default;

void DeferredLogIndexes::restore() {
    if (!lock_) return;
    try {
        makeIndexes(conn_, lockPath_);
    } catch (...) {
        lock_.reset();
        throw;
    }
    lock_.reset();
}

void restoreLogIndexes(Connection& conn, const std::filesystem::path& storeFile) {
    Statement missing(conn,
                      "select count(*) from sqlite_master where type = 'index' and name in"
                      " ('log_normid', 'log_accountid')");
    if (!missing.step() || missing.columnInt64(0) == 2) return;
    missing.reset();
    const slowlens::UniqueFd lock = takeLock(storeFile);
    if (!lock) return;  // an import is making them
    makeIndexes(conn, lockPath(storeFile));
}

}  // namespace store
