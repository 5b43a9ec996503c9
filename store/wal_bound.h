// A bound on the write-ahead log of an import while another program reads
// the store: a reader that keeps an old snapshot keeps every checkpoint from
// starting the log over, and the log would grow until the disk is full (and
// the reader's own checkpoint, when it closes last, would then take the
// store's last space).
//
// Design notes:
//  1. The bound is twice the pages that start an automatic checkpoint
//     (PRAGMA wal_autocheckpoint, which the import sets from its disk
//     reserve, disk_reserve.h), at least kMinWalBound bytes: without a reader
//     the log never gets that far.
//  2. Past the bound the import waits, through the connection's busy
//     handler (write_wait.h: it says that it waits, and the user may stop
//     it), until the readers let a checkpoint copy the whole log into the
//     store and truncate it.
//     Another connection's checkpoint under way makes the checkpoint busy at
//     once, past the busy handler: it is tried again for a few seconds.
//  3. The log's size is read through SQLite's own file object
//     (SQLITE_FCNTL_JOURNAL_POINTER), never through a descriptor of ours: a
//     close() of ours would drop SQLite's locks on the store.
#pragma once

#include <cstdint>

namespace store {

class Connection;

inline constexpr std::int64_t kMinWalBound = std::int64_t{1} << 20;

// The bytes of the write-ahead log of conn's store (0 when it has none).
std::int64_t walBytes(Connection& conn);

// After a commit: when the log is past its bound (note 1), waits for the
// readers and truncates it (note 2).  Throws EngineError when the checkpoint
// fails, or when the busy handler gives up.
void boundWalGrowth(Connection& conn);

}  // namespace store
