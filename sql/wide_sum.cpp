// wide_sum(X): sum() of integers in 128 bits (see wide_sum.h).
#include "sql/wide_sum.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace store {
namespace {

struct WideSum {
    WideInt integer = 0;
    double real = 0;
    bool any = false;
    bool approx = false;  // a value that is not an integer was added
};

// SQLite's aggregate context is aligned for 8 bytes, a 128-bit integer wants
// 16: the state is copied in and out (all zero bytes is the empty state).
WideSum loadSum(const void* p) {
    WideSum s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

void wideSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    void* state = sqlite3_aggregate_context(ctx, sizeof(WideSum));
    if (state == nullptr) return sqlite3_result_error_nomem(ctx);
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL) return;
    WideSum s = loadSum(state);
    s.any = true;
    if (type == SQLITE_INTEGER) {
        s.integer += sqlite3_value_int64(argv[0]);
    } else {
        s.approx = true;
        s.real += sqlite3_value_double(argv[0]);
    }
    std::memcpy(state, &s, sizeof s);
}

void wideSumFinal(sqlite3_context* ctx) {
    const void* state = sqlite3_aggregate_context(ctx, 0);
    if (state == nullptr) return sqlite3_result_null(ctx);
    const WideSum sum = loadSum(state);
    const WideSum* s = &sum;
    if (!s->any) return sqlite3_result_null(ctx);
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (!s->approx && s->integer >= lo && s->integer <= hi)
        return sqlite3_result_int64(ctx, static_cast<std::int64_t>(s->integer));
    sqlite3_result_double(ctx, static_cast<double>(s->integer) + s->real);
}

}  // namespace

void registerWideSum(sqlite3* db) {
    sqlite3_create_function_v2(db, "wide_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               nullptr, wideSumStep, wideSumFinal, nullptr);
}

}  // namespace store
