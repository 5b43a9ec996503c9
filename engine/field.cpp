// Fields of a query's result, read at its current row (see query.h).
#include <charconv>
#include <cmath>
#include <limits>

#include "base/datetime.h"
#include "engine/query.h"
#include "engine/query_impl.h"

namespace store {

namespace {

// A shared empty Value, so value() can return a reference when there is no row to read.
const Value& nullValue() {
    static const Value none;
    return none;
}

}  // namespace

const Value& Field::value() const {
    if (!q_->active_) return nullValue();
    const auto* row = q_->currentRow();
    return row ? (*row)[static_cast<std::size_t>(index_)] : nullValue();
}

bool Field::isNull() const {
    return store::isNull(value());
}

std::string Field::asString() const {
    return formatValue(value(), dateTime_);
}

namespace {

// The text must be a whole number after any leading spaces: "  3.5" gives 3.5, while "3.5 " or ""
// gives nothing.
std::optional<double> textNumber(const std::string& s) {
    const auto start = s.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    double d = 0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data() + start, end, d);
    if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
    return d;
}

}  // namespace

double Field::asFloat() const {
    const Value& v = value();
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (auto d = textNumber(*s)) return *d;
        throw EngineError("Field '" + name_ + "': '" + *s + "' is not a number.");
    }
    // Any other value reads as 0.
    return 0;
}

std::int64_t Field::asInt64() const {
    const Value& v = value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::int64_t n = 0;
        const char* end = s->data() + s->size();
        // Integer text is parsed exactly first, so "9007199254740993" keeps the last digit that a
        // double would lose. Text such as "3.7" falls through to asFloat and rounds to 4.
        const auto r = std::from_chars(s->data(), end, n);
        if (r.ec == std::errc{} && r.ptr == end) return n;
    }
    const double d = asFloat();
    // The negated test also catches NaN. Below 9.2e18, llround cannot overflow int64. Halves round
    // away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (!(std::fabs(d) < 9.2e18))
        throw EngineError("Field '" + name_ + "': " + formatValue(d, false) + " is out of range.");
    return std::llround(d);
}

int Field::asInteger() const {
    const std::int64_t n = asInt64();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw EngineError("Field '" + name_ + "': " + std::to_string(n) +
                          " is out of the 32-bit range.");
    return static_cast<int>(n);
}

double Field::asDateTime() const {
    const Value& v = value();
    if (const auto* s = std::get_if<std::string>(&v)) {
        // Text is parsed as a date-time. Numbers pass through asFloat as the stored date-time
        // double.
        if (auto d = slowlens::parseDateTime(*s)) return *d;
        throw EngineError("Field '" + name_ + "': '" + *s + "' is not a date-time.");
    }
    return asFloat();
}

void Field::setValue(Value v) {
    auto& d = *q_->impl_;
    // Only the pending row that append() made takes values.
    if (!q_->active_ || d.mode != Query::Impl::Mode::Inserting)
        throw EngineError("Field '" + name_ + "' can be set only on an appended row.");
    // origin is empty for an expression or for a column of another table, which the INSERT cannot
    // name.
    if (d.origin[static_cast<std::size_t>(index_)].empty())
        throw EngineError("Field '" + name_ + "' is not a column of table '" + d.table + "'.");
    d.pending[static_cast<std::size_t>(index_)] = std::move(v);
    // filled chooses the columns that post() names, so a field set to null is inserted as null,
    // unlike a field never set.
    d.filled[static_cast<std::size_t>(index_)] = true;
}

}  // namespace store
