// The reading side of an import on a thread of its own: the log is read,
// parsed and fingerprinted there, and handed to the store's thread in
// batches through a bounded queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "slowlog/parse_run.h"
#include "slowlog/run_figures.h"
#include "slowlog/statement_class.h"
#include "slowlog/zone_time.h"

namespace store {

// One entry, ready to be written: everything the store needs that does not
// depend on the store.
struct PreparedRow {
    std::optional<double> exectime;
    std::string normKey;     // MD5 key of the normalised statement
    std::string normFolded;  // the key folded for the id cache (IdCache::fold)
    std::string normSQL;
    std::string sqlType;
    std::string accountKey;  // user "@" host
    std::string accountFolded;
    double queryTime = 0, lockTime = 0;
    std::int64_t rowsSent = 0, rowsExamined = 0;
    std::string squery;  // the statement, trimmed (cut when a long INSERT)
    // The class of the whole statement, made when the reading side met the
    // fingerprint first (hasClass); the store needs it only for a new one.
    slowlens::StatementClass statementClass;
    bool hasClass = false;
    std::string dbname;
    slowlens::RunFigures extra;    // the other figures and the plan lines
    bool cut = false;              // a long INSERT, its text cut
    bool readInPart = false;       // longer than a parse keeps: its head and a count
    bool figuresZeroed = false;    // a figure outside 0 ... 2^63 - 1 became 0
    std::int64_t afterOffset = 0;  // where the text goes on after this entry
    std::size_t context = 0;       // index of the batch's context after this entry
    std::size_t stepsBefore = 0;   // progress steps read before this entry was complete
};

// Fingerprint keys whose class the reading side has made already.
using SeenFingerprints = std::unordered_set<std::string>;

// Turns a parsed entry into a row; throws what getDateTime throws for a time
// text that is no valid moment.  With a converter, the run's times (its
// time and its moment figures) are stored in the display zone (zone_time.h);
// without one, as written.  The class is made when the fingerprint is
// not in `seen` (and added to it), and always for a cut statement when
// `seen` is null (its cut text would lose the VALUES rows).  The second form
// takes the entry's statement text instead of copying it (a statement may be
// hundreds of megabytes).
void prepareRow(const SlowLogEntry& entry, PreparedRow& row, SeenFingerprints* seen = nullptr,
                slowlens::TimeConverter* times = nullptr);
void prepareRow(SlowLogEntry& entry, PreparedRow& row, SeenFingerprints* seen = nullptr,
                slowlens::TimeConverter* times = nullptr);

// Entries and progress steps in file order, or the end of the parse.
struct RowBatch {
    std::vector<PreparedRow> rows;  // the first `count` are this batch's
    std::size_t count = 0;
    std::vector<slowlens::ParseContext> contexts;  // lastTime and database after rows
    std::vector<std::int64_t> steps;               // progress position of each line read
    std::int64_t progressMax = 0;
    bool last = false;         // the parse is over: end or error says how
    slowlens::ParseEnd end;    // when last and no error
    std::exception_ptr error;  // the error that ended the parse, after the rows before it

    void clear();
};

// Runs the parse of one text on its own thread.
//
// Design notes:
//  1. At most kQueueBatches batches wait in the queue; the reading thread
//     waits when it is full, so memory stays flat whatever the log's size.
//  2. Batches are handed back with recycle() and reused, their strings with
//     their room.
//  3. An error of the reading side (a read error, a time text that is no
//     moment) travels in the batch after the rows read before it: the store
//     writes them, then raises it.
//  4. stop() (and the destructor) make the reading thread leave at its next
//     batch; nothing it has not handed over is written.
//  5. The time converter belongs to the reading thread from construction on.
class ImportPipeline {
  public:
    // times: the zones of the file's times, or nothing to store them as written.
    ImportPipeline(slowlens::LineReader& reader, const std::string& fileName,
                   const slowlens::ParseContext& start, bool holdTail,
                   std::optional<slowlens::TimeConverter> times = std::nullopt);
    ~ImportPipeline();
    ImportPipeline(const ImportPipeline&) = delete;
    ImportPipeline& operator=(const ImportPipeline&) = delete;

    // The next batch in file order; waits for it.
    std::unique_ptr<RowBatch> next();
    void recycle(std::unique_ptr<RowBatch> batch);
    void stop();

  private:
    class Sink;
    struct Stopped {};

    void produce(slowlens::LineReader& reader, const std::string& fileName,
                 const slowlens::ParseContext& start, bool holdTail,
                 std::optional<slowlens::TimeConverter> times);
    std::unique_ptr<RowBatch> takeFree();        // waits for room (throws Stopped)
    void hand(std::unique_ptr<RowBatch> batch);  // waits for room (throws Stopped)

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<RowBatch>> full_;
    std::vector<std::unique_ptr<RowBatch>> free_;
    std::size_t batches_ = 0;  // made so far
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace store
