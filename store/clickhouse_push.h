// The push of a store's runs into a team store in ClickHouse (the tables of
// clickhouse_layout.h): what ClickHouse does not hold yet, in blocks.
//
// Design notes:
//  1. The store is known in ClickHouse by its id, a random UUID kept in
//     storeoption 'storeid' and made by its first push.  A copy of the
//     store file pushes as the same store.
//  2. What was sent is read from ClickHouse at the start: per table, the
//     largest id it holds for this store.  Rows above it are sent in id
//     order; ids are never reused (schema.sql note 1), so a push sends
//     every run once.  Runs changed or deleted in the store after their
//     push are not sent again, nor removed from ClickHouse.
//  3. A block is one INSERT of up to blockRuns runs (and one of their
//     figures), which ClickHouse applies whole.  Before a block's runs, the
//     statements, classes, accounts and servers it names are sent (every
//     one above what was sent), so a run in ClickHouse always finds its
//     names there.  A run that names a row added after the names were read
//     (another program's import) makes the push read them again first.
//  4. A stop (stopRequested, or an interrupted request) ends the push
//     between blocks or aborts the INSERT under way, which ClickHouse then
//     drops whole; the next push goes on from max(id).  A stop is no error:
//     the report says how far the push got.
//  5. Bodies are RowBinary (clickhouse_rowbinary.h): exact doubles, no
//     escaping.  The next block is read from the store while ClickHouse
//     takes the one before it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace store {

class Connection;
class ClickHouseClient;

struct PushProgress {
    std::int64_t runsSent = 0;   // by this push so far
    std::int64_t runsTotal = 0;  // to send at the start of this push
};

struct PushOptions {
    std::int64_t blockRuns = 100000;
    // Called after each block with how far the push got.
    std::function<void(const PushProgress&)> onBlock;
    // Asked between blocks and while a request runs; true stops the push
    // (design note 4).  Must not use the store.
    std::function<bool()> stopRequested;
};

struct PushReport {
    std::string storeId;
    std::int64_t runs = 0;     // sent by this push
    std::int64_t figures = 0;  // runs whose other figures were sent
    std::int64_t statements = 0;
    std::int64_t classes = 0;
    std::int64_t accounts = 0;
    std::int64_t servers = 0;
    std::int64_t blocks = 0;
    std::int64_t runsLeft = 0;  // not sent because the push was stopped
    bool stopped = false;
};

// The store's id (design note 1), made and kept when it has none.
std::string teamStoreId(Connection& conn);

// Creates the team tables when missing, then pushes what ClickHouse does not
// hold yet.  Throws ClickHouseError (ClickHouse's words) or EngineError
// (the store's); what was sent before stays sent.
PushReport pushToClickHouse(Connection& conn, ClickHouseClient& client,
                            const PushOptions& options = {});

}  // namespace store
