// The reading thread of an import (see import_pipeline.h).
#include "store/import_pipeline.h"

#include <pthread.h>

#include "slowlog/long_statement.h"
#include "slowlog/uSlowLogImport.h"
#include "store/id_cache.h"

namespace store {
namespace {

constexpr std::size_t kQueueBatches = 4;
constexpr std::size_t kMaxBatches = kQueueBatches + 2;  // the queue, one filled, one written
constexpr std::size_t kBatchRows = 1024;
constexpr std::size_t kBatchBytes = 8u << 20;  // statement text of one batch
constexpr std::size_t kBatchSteps = 1u << 16;  // lines of one batch
constexpr std::size_t kKeptStringRoom = 4096;  // bytes a reused string may keep

// The text without the characters of code 32 and below at both ends.
std::string_view trimmedText(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

}  // namespace

namespace {

// Start and End in the display zone, in the zone of the entry's time.
void convertMoments(const SlowLogEntry& entry, slowlens::RunFigures& f,
                    slowlens::TimeConverter& times) {
    if (f.present.none()) return;
    const auto known = slowlens::knownFigures();
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i].kind != slowlens::FigureKind::Moment || !f.present.test(i)) continue;
        if (const auto v = times.moment(f.value[i], entry.sTime, entry.timeOffset))
            f.value[i] = *v;
        else
            f.present.reset(i);  // beyond the calendar: left out
    }
}

// Everything but the statement text; returns the text to store instead of
// the statement when it is a long INSERT or was read only in part.
std::optional<std::string> prepareFields(const SlowLogEntry& entry, PreparedRow& row,
                                         SeenFingerprints* seen, slowlens::TimeConverter* times) {
    row.exectime = times ? times->dateTime(entry.sTime, entry.timeOffset)
                         : TSlowLogImport::getDateTime(entry.sTime);
    std::optional<std::string> cut = slowlens::cutLongInsert(entry.sQuery, entry.cutUnits);
    row.cut = cut.has_value() || entry.bCut;
    row.readInPart = !cut && entry.cutUnits > 0;
    if (row.readInPart) cut = slowlens::withCutMark(entry.sQuery, entry.cutUnits);
    const std::string_view statement = cut ? std::string_view(*cut) : entry.sQuery;
    row.normSQL = TSlowLogImport::normSQL(statement);
    row.normKey = TSlowLogImport::getMD5(row.normSQL);
    row.sqlType = TSlowLogImport::getSQLType(row.normSQL);
    row.accountKey.assign(entry.sAcc).append("@").append(entry.sHost);
    IdCache::fold(row.normKey, row.normFolded);
    IdCache::fold(row.accountKey, row.accountFolded);
    row.queryTime = entry.query_time;
    row.lockTime = entry.lock_time;
    row.rowsSent = entry.rows_sent;
    row.rowsExamined = entry.rows_examined;
    row.figuresZeroed = entry.figures_zeroed > 0;
    row.dbname.assign(entry.sDb);
    row.extra = entry.extra;
    if (times) convertMoments(entry, row.extra, *times);
    // A new fingerprint's class comes from its whole statement (an empty one
    // is classed by its fingerprint, as the store does).
    row.hasClass = seen ? seen->insert(row.normKey).second : cut.has_value();
    if (row.hasClass) {
        const bool blank = trimmedText(entry.sQuery).empty();
        row.statementClass = slowlens::statementClass(blank ? row.normSQL : entry.sQuery);
    }
    return cut;
}

}  // namespace

void prepareRow(const SlowLogEntry& entry, PreparedRow& row, SeenFingerprints* seen,
                slowlens::TimeConverter* times) {
    const std::optional<std::string> cut = prepareFields(entry, row, seen, times);
    row.squery.assign(trimmedText(cut ? std::string_view(*cut) : entry.sQuery));
}

void prepareRow(SlowLogEntry& entry, PreparedRow& row, SeenFingerprints* seen,
                slowlens::TimeConverter* times) {
    const std::optional<std::string> cut = prepareFields(entry, row, seen, times);
    if (cut) {
        row.squery.assign(trimmedText(*cut));
    } else if (trimmedText(entry.sQuery).size() == entry.sQuery.size()) {
        row.squery.swap(entry.sQuery);  // no copy of a statement of any length
    } else {
        row.squery.assign(trimmedText(entry.sQuery));
    }
}

void RowBatch::clear() {
    // A slot keeps its strings' room for the next batch, unless a long
    // statement made it large (memory stays flat, design note 2).
    for (std::size_t i = 0; i < count; ++i) {
        PreparedRow& row = rows[i];
        for (std::string* s : {&row.squery, &row.normSQL, &row.statementClass.text})
            if (s->capacity() > kKeptStringRoom) std::string().swap(*s);
    }
    count = 0;
    contexts.clear();
    steps.clear();
    last = false;
    end = {};
    error = nullptr;
}

// Fills batches from the parse and hands them over when full.
class ImportPipeline::Sink : public slowlens::ParseSink {
  public:
    Sink(ImportPipeline& p, std::optional<slowlens::TimeConverter>& times)
        : p_(p), times_(times ? &*times : nullptr) {}

    void entry(SlowLogEntry& e, const slowlens::ParseContext& after) override {
        RowBatch& b = batch();
        if (b.count == b.rows.size()) b.rows.emplace_back();
        PreparedRow& row = b.rows[b.count];
        prepareRow(e, row, &seen_, times_);
        row.afterOffset = after.offset;
        if (b.contexts.empty() || b.contexts.back().lastTime != after.lastTime ||
            b.contexts.back().database != after.database)
            b.contexts.push_back({0, after.lastTime, after.database});
        row.context = b.contexts.size() - 1;
        row.stepsBefore = b.steps.size();
        ++b.count;
        bytes_ += row.squery.size() + row.normSQL.size();
        if (b.count >= kBatchRows || bytes_ >= kBatchBytes) flush();
    }

    void progress(int nType, std::int64_t nMax, std::int64_t nPos) override {
        RowBatch& b = batch();
        b.progressMax = nMax;
        if (nType != 1) return;
        b.steps.push_back(nPos);
        if (b.steps.size() >= kBatchSteps) flush();
    }

    // The last batch: the end of the parse, or its error.
    void finish(const slowlens::ParseEnd& end, std::exception_ptr error) {
        RowBatch& b = batch();
        b.last = true;
        b.end = end;
        b.error = error;
        flush();
    }

  private:
    RowBatch& batch() {
        if (!current_) current_ = p_.takeFree();
        return *current_;
    }
    void flush() {
        bytes_ = 0;
        p_.hand(std::move(current_));
    }

    ImportPipeline& p_;
    slowlens::TimeConverter* times_;
    std::unique_ptr<RowBatch> current_;
    std::size_t bytes_ = 0;
    SeenFingerprints seen_;
};

ImportPipeline::ImportPipeline(slowlens::LineReader& reader, const std::string& fileName,
                               const slowlens::ParseContext& start, bool holdTail,
                               std::optional<slowlens::TimeConverter> times)
    : thread_([this, &reader, fileName, start, holdTail, times = std::move(times)]() mutable {
          produce(reader, fileName, start, holdTail, std::move(times));
      }) {}

ImportPipeline::~ImportPipeline() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void ImportPipeline::produce(slowlens::LineReader& reader, const std::string& fileName,
                             const slowlens::ParseContext& start, bool holdTail,
                             std::optional<slowlens::TimeConverter> times) {
    pthread_setname_np(pthread_self(), "slowlens-read");
    Sink sink(*this, times);
    try {
        slowlens::ParseRun run(sink, reader, fileName, start, holdTail);
        const slowlens::ParseEnd end = run.run();
        sink.finish(end, nullptr);
    } catch (const Stopped&) {
        return;
    } catch (...) {
        try {
            sink.finish({}, std::current_exception());
        } catch (const Stopped&) {
        } catch (...) {
            // No room for the error: the store's side stops without it.
            stop();
        }
    }
}

std::unique_ptr<RowBatch> ImportPipeline::takeFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || !free_.empty() || batches_ < kMaxBatches; });
    if (stopping_) throw Stopped{};
    if (free_.empty()) {
        ++batches_;
        return std::make_unique<RowBatch>();
    }
    auto b = std::move(free_.back());
    free_.pop_back();
    return b;
}

void ImportPipeline::hand(std::unique_ptr<RowBatch> batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || full_.size() < kQueueBatches; });
    if (stopping_) throw Stopped{};
    full_.push_back(std::move(batch));
    changed_.notify_all();
}

std::unique_ptr<RowBatch> ImportPipeline::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty() || stopping_; });
    if (full_.empty()) return nullptr;
    auto b = std::move(full_.front());
    full_.pop_front();
    changed_.notify_all();
    return b;
}

void ImportPipeline::recycle(std::unique_ptr<RowBatch> batch) {
    batch->clear();
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(batch));
    changed_.notify_all();
}

void ImportPipeline::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

}  // namespace store
