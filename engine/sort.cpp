// Sorting a query's result: in memory while it is small, by the engine once
// it is large (engine.h, design note 6).
#include <algorithm>
#include <cctype>
#include <numeric>

#include "base/text.h"
#include "engine/query.h"
#include "engine/query_impl.h"
#include "sql/collation.h"

namespace store {

SortSpec parseSort(std::string_view order) {
    using slowlens::equalsNoCase;
    order = slowlens::trimmed(order);
    SortSpec s;
    const auto blank = order.rfind(' ');
    if (blank != std::string_view::npos) {
        const auto dir = order.substr(blank + 1);
        if (equalsNoCase(dir, "ASC") || equalsNoCase(dir, "DESC")) {
            s.descending = equalsNoCase(dir, "DESC");
            order = slowlens::trimmed(order.substr(0, blank));
        }
    }
    s.field = std::string(order);
    return s;
}

namespace {

// Storage-class rank as SQLite orders values: null, numbers, text.
int rank(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 2;
    return 1;
}

int compareNumbers(const Value& a, const Value& b) {
    if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b)) {
        const auto x = std::get<std::int64_t>(a), y = std::get<std::int64_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    auto asDouble = [](const Value& v) {
        return std::holds_alternative<double>(v) ? std::get<double>(v)
                                                 : static_cast<double>(std::get<std::int64_t>(v));
    };
    const double x = asDouble(a), y = asDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Sort keys of a column's text values (empty for other values).
std::vector<std::string> textKeys(const std::vector<std::vector<Value>>& rows, std::size_t col) {
    std::vector<std::string> keys(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (const auto* s = std::get_if<std::string>(&rows[r][col])) keys[r] = sortKey(*s);
    return keys;
}

// The fetched rows' order by one column, stable, as SQLite orders values.
std::vector<std::size_t> sortedOrder(const std::vector<std::vector<Value>>& rows, std::size_t col,
                                     const std::vector<std::string>& keys, bool descending) {
    auto compare = [&](std::size_t a, std::size_t b) {
        const Value& x = rows[a][col];
        const Value& y = rows[b][col];
        const int rx = rank(x), ry = rank(y);
        if (rx != ry) return rx < ry ? -1 : 1;
        if (rx == 1) return compareNumbers(x, y);
        if (rx == 2) return keys[a].compare(keys[b]);
        return 0;
    };
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare(a, b);
        return descending ? c > 0 : c < 0;
    });
    return order;
}

}  // namespace

void Query::setSort(const std::string& order) {
    if (!active_) throw EngineError("Cannot sort: the query has no open result.");
    const SortSpec s = parseSort(order);
    Field* f = s.field.empty() ? nullptr : findField(s.field);
    if (!s.field.empty() && f == nullptr)
        throw EngineError("Sort field '" + s.field + "' not found.");
    if (f != nullptr)
        while (!impl_->complete() && impl_->bytes < inMemorySortLimit_) fetchRows(kChunkRows);
    // In memory only with every row at hand (design note 6).
    if ((f != nullptr && !(impl_->complete() && impl_->whole())) || impl_->engineSorted) {
        engineSort(
            f ? std::optional<std::size_t>(static_cast<std::size_t>(f->index())) : std::nullopt,
            s.descending);
    } else if (f == nullptr) {
        impl_->order.clear();
    } else {
        Impl& d = *impl_;
        const auto col = static_cast<std::size_t>(f->index());
        auto& keys = d.sortKeys[col];
        if (keys.empty()) keys = textKeys(d.rows, col);
        d.order = sortedOrder(d.rows, col, keys, s.descending);
    }
    Impl& d = *impl_;
    sort_ = order;
    d.mode = Impl::Mode::Browse;
    d.cur = 0;
    d.curRowAt = Impl::kNone;
    notify(DataEvent::Sorted);
}

// The result again from the engine, ordered by column col (from 0) with the
// order rules of the client-side sort, or in the statement's own order
// (design note 6).
void Query::engineSort(std::optional<std::size_t> col, bool descending) {
    Impl& old = *impl_;
    std::string sql = old.runSQL;
    if (old.engineSorted) sql = old.unsortedSQL;
    const std::string unsorted = sql;
    if (col) {
        std::string inner = sql;
        while (!inner.empty() &&
               (std::isspace(static_cast<unsigned char>(inner.back())) || inner.back() == ';'))
            inner.pop_back();
        sql = "select * from (\n" + inner + "\n) order by " + std::to_string(*col + 1) +
              " collate ZHCI" + (descending ? " desc" : "");
    }
    Stmt stmt = prepareQuery(conn_.handle(), sql, sql_);
    auto fresh = std::make_unique<Impl>();
    fresh->fields = old.fields;
    fresh->database = old.database;
    fresh->table = old.table;
    fresh->origin = old.origin;
    fresh->runSQL = sql;
    fresh->unsortedSQL = unsorted;
    fresh->engineSorted = col.has_value();
    fresh->cursor = std::move(stmt);
    fetchOpening(*fresh);  // design note 8: the shown order stays until it is read
    impl_ = std::move(fresh);
    syncReader();
}

}  // namespace store
