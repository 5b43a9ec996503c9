// The window of a query's fetched rows (engine.h, design note 4): the rows
// kept, up to a byte budget, around the rows being read; a row before the
// window is read again by running the statement again and stepping to it.
#include <algorithm>

#include "engine/query.h"
#include "engine/query_impl.h"

namespace store {
namespace {

std::size_t valueBytes(const Value& v) {
    const auto* s = std::get_if<std::string>(&v);
    return sizeof(Value) + (s ? s->size() : 0);
}

std::size_t rowBytes(const std::vector<Value>& row) {
    std::size_t n = 0;
    for (const Value& v : row) n += valueBytes(v);
    return n;
}

}  // namespace

std::size_t Query::keptRows() const {
    return impl_->rows.size();
}

std::size_t Query::keptBytes() const {
    return impl_->keptBytes;
}

// Steps d's cursor one row and keeps it in the window (keep), or leaves the
// window empty after it (a row before the ones wanted).  A row past the
// count is a new fetched row.  Returns false at the end of the result; on
// an error the cursor is gone and the window stays (design note 8).
bool Query::stepRow(Impl& d, bool keep) {
    const int rc = sqlite3_step(d.cursor.get());
    if (rc == SQLITE_ROW) {
        const bool fresh = d.pos >= d.count;
        if (keep || fresh) {
            Impl::Row row;
            row.reserve(d.fields.size());
            for (std::size_t i = 0; i < d.fields.size(); ++i)
                row.push_back(columnValue(d.cursor, static_cast<int>(i)));
            const std::size_t size = rowBytes(row);
            if (fresh) d.bytes += size;
            if (keep) {
                d.rows.push_back(std::move(row));
                d.keptBytes += size;
            }
        }
        ++d.pos;
        if (fresh) d.count = d.pos;
        if (keep) {
            evict(d);
        } else {
            d.rows.clear();
            d.keptBytes = 0;
            d.base = d.pos;
        }
        return true;
    }
    if (rc == SQLITE_DONE) {
        d.cursor.finalize();
        d.ended = true;
        d.presentEnd = d.pos;  // fewer than count when the result shrank since
        return false;
    }
    const EngineError error = sqlError(conn_.handle(), sql_);
    d.cursor.finalize();
    // Any other error ends the rows there; an interrupted read goes on from
    // here when next asked (design note 8).
    if (error.code() != SQLITE_INTERRUPT && d.pos >= d.count) d.ended = true;
    throw error;
}

// Drops rows from the front of the window while it is over its budget, down
// to three quarters of it; the last row stays.  A result sorted in memory
// keeps every row.
void Query::evict(Impl& d) {
    if (!d.order.empty() || d.keptBytes <= windowBudget_ || d.rows.size() <= 1) return;
    const std::size_t goal = windowBudget_ - windowBudget_ / 4;
    std::size_t drop = 0;
    while (drop + 1 < d.rows.size() && d.keptBytes > goal) d.keptBytes -= rowBytes(d.rows[drop++]);
    d.rows.erase(d.rows.begin(), d.rows.begin() + static_cast<std::ptrdiff_t>(drop));
    d.base += drop;
}

// Runs d's statement again and steps past its first skip rows.  The window
// stays when it ends there, else it is emptied.  Returns false when the
// statement now ends before (the result is then complete); on an error the
// window and the cursor stay as they were.
bool Query::restartCursor(Impl& d, std::size_t skip) {
    Stmt stmt = prepareQuery(conn_.handle(), d.runSQL, sql_);
    for (std::size_t i = 0; i < skip; ++i) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) {
            d.cursor.finalize();
            d.ended = true;
            d.presentEnd = i;
            return false;
        }
        if (rc != SQLITE_ROW) throw sqlError(conn_.handle(), sql_);
    }
    d.cursor = std::move(stmt);
    if (d.pos != skip) {
        d.rows.clear();
        d.keptBytes = 0;
        d.base = skip;
    }
    d.pos = skip;
    return true;
}

// Rows of the average fetched size that make up bytes, at least one.
std::size_t Query::rowsFor(const Impl& d, std::size_t bytes) const {
    const std::size_t average = d.count > 0 ? std::max<std::size_t>(1, d.bytes / d.count) : 1;
    return std::max<std::size_t>(1, bytes / average);
}

// Brings fetched row r (before the count, outside the window) into the
// window: a quarter of the budget before it and up to half after it.  From
// the cursor when it stands at or before r, else from a new run; when that
// fails, the window stays as it was (design note 8).
void Query::loadRow(Impl& d, std::size_t r) {
    const std::size_t from = r - std::min(r, rowsFor(d, windowBudget_ / 4));
    auto fill = [&] {
        while (d.pos <= r)
            if (!stepRow(d, d.pos >= from)) return;
        while (d.pos < d.count && d.keptBytes < windowBudget_ / 2)
            if (!stepRow(d, true)) return;
    };
    if (d.cursor && d.pos <= r) return fill();
    std::vector<Impl::Row> rows = std::move(d.rows);
    const std::size_t base = d.base, pos = d.pos, kept = d.keptBytes;
    auto restore = [&] {
        d.rows = std::move(rows);
        d.base = base;
        d.pos = pos;
        d.keptBytes = kept;
    };
    d.rows.clear();
    d.keptBytes = 0;
    d.base = d.pos;
    try {
        if (!restartCursor(d, from)) return restore();  // the statement ends before now
        fill();
    } catch (...) {
        // The cursor is gone, or the one before stands where the window ends.
        restore();
        throw;
    }
}

// Fetched row r (before the count): from the window, read again when it left
// it, a row of nulls when the statement no longer gives it.
const std::vector<Value>& Query::rowAt(std::size_t r) {
    Impl& d = *impl_;
    if (d.nullRow.size() != d.fields.size()) d.nullRow.assign(d.fields.size(), Value{});
    if (r < d.presentEnd && !d.inWindow(r)) {
        conn_.requireIdle();
        try {
            loadRow(d, r);
        } catch (...) {
            syncReader();
            throw;
        }
        syncReader();
    }
    return r < d.presentEnd && d.inWindow(r) ? d.rows[r - d.base] : d.nullRow;
}

const std::vector<Value>& Query::shownRow(std::size_t row) {
    const Impl& d = *impl_;
    return rowAt(d.order.empty() ? row : d.order[row]);
}

// The row the fields read: the pending one while inserting, else a copy of
// the shown row (so that the window can move on), none past the end.
const std::vector<Value>* Query::currentRow() {
    Impl& d = *impl_;
    if (d.mode != Impl::Mode::Browse) return &d.pending;
    if (d.cur >= d.count) return nullptr;
    if (d.curRowAt != d.cur) {
        d.curRow = shownRow(d.cur);
        d.curRowAt = d.cur;
    }
    return &d.curRow;
}

}  // namespace store
