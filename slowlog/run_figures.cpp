// Reading the figures of a run's header lines (see run_figures.h).
#include "slowlog/run_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "slowlog/log_time.h"

namespace slowlens {
namespace {

// Only ASCII letters are folded. Other bytes compare as they are, with no locale involved.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What a name is: a known figure's position, or one of these.
constexpr int kUnknownName = -1;
constexpr int kSkippedName = -2;   // no figure of this record (design note 4)
constexpr int kRateTypeName = -3;  // Log_slow_rate_type (design note 5)

// Names in lower case, each with what it is; found without an allocation.
class NameTable {
  public:
    // Known figures are added first. Because emplace keeps an existing key, a skipped name equal
    // to a known one would leave the known position in place.
    NameTable() {
        const auto known = knownFigures();
        for (std::size_t i = 0; i < known.size(); ++i) add(known[i].name, static_cast<int>(i));
        for (const char* s : {"Query_time", "Lock_time", "Rows_sent", "Rows_examined", "Schema",
                              "InnoDB_trx_id", "Time", "Id"})
            add(s, kSkippedName);
        add("Log_slow_rate_type", kRateTypeName);
    }
    // The name is lowered into a 40-byte stack buffer so the lookup allocates nothing. Any name
    // longer than 40 bytes is unknown.
    int find(std::string_view name) const {
        char buf[kLongest];
        if (name.size() > sizeof buf) return kUnknownName;
        for (std::size_t i = 0; i < name.size(); ++i) buf[i] = lower(name[i]);
        const auto it = names_.find(std::string_view(buf, name.size()));
        return it == names_.end() ? kUnknownName : it->second;
    }

  private:
    static constexpr std::size_t kLongest = 40;
    void add(const char* name, int what) {
        std::string& s = storage_.emplace_back(name);
        for (char& c : s) c = lower(c);
        // The map's keys are views into storage_. A deque's emplace_back leaves earlier elements
        // in place, so those views stay valid.
        names_.emplace(s, what);
    }
    std::deque<std::string> storage_;  // the keys' text, never moved
    std::unordered_map<std::string_view, int> names_;
};

const NameTable& nameTable() {
    static const NameTable table;
    return table;
}

// The value of a number token, or nothing when the token is not all number.
std::optional<double> numberOf(std::string_view token) {
    // A leading '+' is skipped because from_chars does not accept one. The whole token must be
    // consumed, and infinities and NaN are refused. "+3" gives 3, "12ms" gives nothing.
    if (token.empty()) return std::nullopt;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (*first == '+') ++first;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

void setKnown(RunFigures& f, int i, std::string_view token) {
    const KnownFigure& k = knownFigures()[static_cast<std::size_t>(i)];
    std::optional<double> v;
    if (k.kind == FigureKind::Moment) {
        try {
            v = entryDateTime(token);
        } catch (const std::invalid_argument&) {
            return;  // no moment: the pair is left out
        }
    } else if (sameName(token, "Yes")) {
        v = 1;
    } else if (sameName(token, "No")) {
        v = 0;
    } else {
        v = numberOf(token);
    }
    if (!v) return;
    f.value[static_cast<std::size_t>(i)] = *v;
    f.present.set(static_cast<std::size_t>(i));
}

}  // namespace

// Skipped names and Log_slow_rate_type map to -1 here, like unknown ones.
int knownFigureIndex(std::string_view name) {
    const int what = nameTable().find(name);
    return what >= 0 ? what : -1;
}

void RunFigures::clear() {
    present.reset();
    other.clear();
    rateType.clear();
    plan.clear();
}

std::int64_t RunFigures::sampledOneIn() const {
    constexpr int kLimit = 32;  // Log_slow_rate_limit
    // Sampling applies only with rate type "query" (any case) and a limit strictly between 1 and
    // 1e15. The value is truncated, so 2.9 gives 2.
    if (!has(kLimit) || !sameName(rateType, "query")) return 1;
    const double n = value[kLimit];
    return n > 1 && n < 1e15 ? static_cast<std::int64_t>(n) : 1;
}

void collectFigures(std::string_view line, RunFigures& f) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == '#' || isBlank(line[i]))) ++i;
    // Eight is the length of "explain:". Blanks after it and line ends are dropped, and each plan
    // line ends in "\n".
    if (line.substr(i).starts_with("explain:")) {
        std::string_view rest = line.substr(i + 8);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
        f.plan.append(rest).push_back('\n');
        return;
    }
    while (i < line.size()) {
        // A name is a run of name characters right before ':'.
        const std::size_t start = i;
        while (i < line.size() && isNameChar(line[i])) ++i;
        // A token that is not a name directly followed by ':' is skipped together with the blanks
        // after it.
        if (i == start || i >= line.size() || line[i] != ':') {
            while (i < line.size() && !isBlank(line[i])) ++i;
            while (i < line.size() && isBlank(line[i])) ++i;
            continue;
        }
        const std::string_view name = line.substr(start, i - start);
        ++i;
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t vstart = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        const std::string_view token = line.substr(vstart, i - vstart);
        while (i < line.size() && isBlank(line[i])) ++i;
        // In "A: B: 5", A's token "B:" is no value, so scanning rewinds to read B as the next name
        // with value 5.
        if (token.empty() || token.back() == ':') {
            i = vstart;  // no value: the token is the next name
            continue;
        }
        const int what = nameTable().find(name);
        if (what == kRateTypeName) {
            f.rateType.assign(token);
        } else if (what == kSkippedName) {
            continue;
        } else if (what >= 0) {
            setKnown(f, what, token);
        } else if (numberOf(token) || sameName(token, "Yes") || sameName(token, "No")) {
            f.other.append(name).push_back('\t');
            f.other.append(token).push_back('\n');
        }
    }
}

void collectAccountId(std::string_view accountLine, RunFigures& f) {
    std::size_t at = accountLine.rfind("Id:");
    // The last "Id:" is used, and only when it starts the line or follows a blank. Its number
    // fills position 0 only when that figure is not set yet.
    if (at == std::string_view::npos || (at > 0 && !isBlank(accountLine[at - 1]))) return;
    at += 3;
    while (at < accountLine.size() && isBlank(accountLine[at])) ++at;
    std::size_t end = at;
    while (end < accountLine.size() && !isBlank(accountLine[end])) ++end;
    if (const auto v = numberOf(accountLine.substr(at, end - at)); v && !f.has(0)) {
        f.value[0] = *v;
        f.present.set(0);
    }
}

}  // namespace slowlens
