// The statements of the reports computed in ClickHouse (see clickhouse_sql.h).
#include "analysis/clickhouse_sql.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace store::ch {

namespace {

// The stored dates: 0001-01-01 up to (without) 10000-01-01 as date-time values.
constexpr const char* kInYears = "et >= -693593 AND et < 2958466";

// A run has a time (the push keeps a marker for those without).
constexpr const char* kTimed = "hastime = 1";
// A run's query time as the local scans read it: null as 0.
constexpr const char* kTime = "ifNull(querytime, 0)";

// The nearest-rank element of `sorted` for p percent of `n` values (note 2).
std::string rankOf(const char* sorted, int p, const char* n) {
    return std::string(sorted) + "[toUInt64(greatest(1, intDiv(" + std::to_string(p) + " * " + n +
           " + 99, 100)))]";
}

std::string table(const std::string& db, const char* name) {
    return identifier(db) + "." + name;
}

// The class key of each fingerprint (one row per normmd5; a fingerprint of no
// class has the key "", as a run whose fingerprint was not pushed).
std::string classOfFingerprint(const std::string& db) {
    return "SELECT normmd5, min(classmd5) AS classkey FROM " + table(db, "statements") +
           " GROUP BY normmd5";
}

// The runs that pass the filter, with their group key as `key` and the
// columns as named (note 4): by class the class of each fingerprint joined
// in.  Each column is "expression AS name", the name none of runs' columns.
std::string keyedRuns(const std::string& db, bool byClass, const RunFilter& filter,
                      const std::vector<std::string>& columns) {
    std::string inner, outer;
    for (const std::string& c : columns) {
        inner += ", " + c;
        outer += ", " + c.substr(c.rfind(" AS ") + 4);
    }
    if (!byClass)
        return "SELECT normmd5 AS key" + inner + " FROM " + table(db, "runs") + " " +
               whereClause(filter);
    return "SELECT classkey AS key" + outer + " FROM (SELECT normmd5" + inner + " FROM " +
           table(db, "runs") + " " + whereClause(filter) + ") ANY LEFT JOIN (" +
           classOfFingerprint(db) + ") USING normmd5";
}

// A run's query time as the local scans read it (null as 0), named q.
const std::string kTimeAsQ = std::string(kTime) + " AS q";

}  // namespace

std::string literal(std::string_view text) {
    std::string out = "'";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "'";
}

std::string identifier(std::string_view name) {
    std::string out = "`";
    for (const char c : name) {
        if (c == '\0') {
            out += "\\0";
            continue;
        }
        if (c == '`' || c == '\\') out += '\\';
        out += c;
    }
    return out + "`";
}

std::string number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

std::string whereClause(const RunFilter& f) {
    std::string w = "WHERE 1";
    if (f.bounds) {
        const auto [lo, hi] = *f.bounds;
        // The partition key first (note 3), a day's margin each side, where
        // both days are within ClickHouse's Date (1970-01-01 to 2149-06-06).
        constexpr double kUnixDay = 25569;  // 1970-01-01 as a date-time value
        const double first = std::floor(lo) - kUnixDay - 1, last = std::floor(hi) - kUnixDay + 1;
        if (first >= 0 && last < 65535)
            w += " AND day >= toDate('1970-01-01') + " + std::to_string(static_cast<long>(first)) +
                 " AND day <= toDate('1970-01-01') + " + std::to_string(static_cast<long>(last));
        w += std::string(" AND ") + kTimed + " AND exectime >= " + number(lo) +
             " AND exectime <= " + number(hi);
    }
    if (!f.account.empty()) w += " AND account = " + literal(f.account);
    if (!f.database.empty()) w += " AND dbname = " + literal(f.database);
    if (f.server) w += " AND server = " + literal(*f.server);
    return w;
}

std::string groupKey(bool byClass) {
    return byClass ? "classkey" : "normmd5";
}

std::string reportSQL(const std::string& db, bool byClass, const RunFilter& filter,
                      bool distributions) {
    const std::string runs = keyedRuns(db, byClass, filter,
                                       {"querytime AS q", "locktime AS lt", "rowssent AS rs",
                                        "rowsexamined AS re", "exectime AS et", "hastime AS ht"});
    // Null figures are skipped by every aggregate, as SQLite's do.  The
    // sorted times only where the percentiles are asked for.
    const std::string inner =
        "SELECT key, count() AS n, count(q) AS nq, ifNull(sumKahan(q), 0) AS total,"
        " ifNull(sum(rs), 0) AS sent, count(rs) AS nsent,"
        " ifNull(sum(re), 0) AS examined, count(re) AS nexamined, ifNull(min(q), 0) AS low,"
        " ifNull(max(q), 0) AS high, " +
        std::string(distributions ? "arraySort(groupArray(q))" : "emptyArrayFloat64()") +
        " AS sorted, ifNull(sumKahan(lt), 0) AS lock, minIf(et, ht = 1) AS first,"
        " maxIf(et, ht = 1) AS last, countIf(ht = 1) AS timedruns FROM (" +
        runs + ") GROUP BY key";
    return "SELECT key, n, nq, total, sent, nsent, examined, nexamined, low, " +
           rankOf("sorted", 50, "length(sorted)") + ", " + rankOf("sorted", 95, "length(sorted)") +
           ", " + rankOf("sorted", 99, "length(sorted)") +
           ", high, lock, timedruns, if(timedruns > 0, first, 0), if(timedruns > 0, last, 0)"
           " FROM (" +
           inner + ") ORDER BY key";
}

std::string groupNamesSQL(const std::string& db, bool byClass) {
    // A plain scan in RowBinary: the texts are most of what a report moves,
    // and neither grouping them nor escaping them is needed (the caller
    // keeps one row of each key).
    if (byClass)
        return "SELECT classmd5, classid, classsql, sqltype FROM " + table(db, "classes") +
               " FORMAT RowBinary";
    return "SELECT normmd5, normid, normsql, sqltype FROM " + table(db, "statements") +
           " FORMAT RowBinary";
}

std::string compareSQL(const std::string& db, bool byClass, const RunFilter& base,
                       const RunFilter& current) {
    const auto side = [&](int n, const RunFilter& f) {
        return "SELECT key, " + std::to_string(n) +
               " AS side, count() AS runs, sumKahan(q) AS total, arraySort(groupArray(q)) AS sorted"
               " FROM (" +
               keyedRuns(db, byClass, f, {kTimeAsQ}) + ") GROUP BY key";
    };
    return "SELECT key, side, runs, total, " + rankOf("sorted", 95, "runs") + " FROM (" +
           side(0, base) + " UNION ALL " + side(1, current) + ")";
}

std::string summaryTotalsSQL(const std::string& db, bool byClass, const RunFilter& filter) {
    return "SELECT count(), sumKahan(q), uniqExact(key), countIf(ht = 1), minIf(et, ht = 1),"
           " maxIf(et, ht = 1) FROM (" +
           keyedRuns(db, byClass, filter, {kTimeAsQ, "exectime AS et", "hastime AS ht"}) + ")";
}

std::string summaryAccountsSQL(const std::string& db, const RunFilter& filter) {
    return "SELECT account, sumKahan(" + std::string(kTime) + ") FROM " + table(db, "runs") + " " +
           whereClause(filter) + " GROUP BY account";
}

std::string summaryDatabasesSQL(const std::string& db, const RunFilter& filter) {
    // A run without a database has "" there.
    return "SELECT dbname, sumKahan(" + std::string(kTime) + ") FROM " + table(db, "runs") + " " +
           whereClause(filter) + " AND dbname != '' GROUP BY dbname";
}

std::string summaryTopGroupsSQL(const std::string& db, bool byClass, const RunFilter& filter) {
    return "SELECT sumKahan(t) FROM (SELECT sumKahan(q) AS t FROM (" +
           keyedRuns(db, byClass, filter, {kTimeAsQ}) + ") GROUP BY key ORDER BY t DESC LIMIT 10)";
}

std::string groupByIdSQL(const std::string& db, bool byClass, long long id) {
    // The group whose report id is `id` (note 4).
    if (byClass)
        return "SELECT classmd5 FROM " + table(db, "classes") +
               " GROUP BY classmd5 HAVING min(classid) = " + std::to_string(id);
    return "SELECT normmd5 FROM " + table(db, "statements") +
           " GROUP BY normmd5 HAVING min(normid) = " + std::to_string(id);
}

namespace {

std::string groupRuns(const std::string& db, bool byClass, const std::string& key,
                      const RunFilter& filter) {
    std::string sql = "SELECT exectime AS et, " + kTimeAsQ + ", hastime AS ht FROM " +
                      table(db, "runs") + " " + whereClause(filter) + " AND normmd5 ";
    if (byClass)
        return sql + "IN (SELECT normmd5 FROM " + table(db, "statements") +
               " WHERE classmd5 = " + literal(key) + ")";
    return sql + "= " + literal(key);
}

}  // namespace

std::string trendFactsSQL(const std::string& db, bool byClass, const std::string& key,
                          const RunFilter& filter) {
    std::string sql = "SELECT count()";
    // Bar i counts the times in [10^(i-6), 10^(i-5)) s, the ends open.
    for (int bar = 0; bar < 9; ++bar) {
        const std::string b = "least(greatest(toInt64(floor(log10(q))) + 6, 0), 8)";
        sql += bar == 0 ? ", countIf(NOT (q >= 1e-6) OR " + b + " = 0)"
                        : ", countIf(q >= 1e-6 AND " + b + " = " + std::to_string(bar) + ")";
    }
    sql += std::string(", countIf(ht = 1 AND NOT (") + kInYears + "))";
    // 0 / 0: NaN, when no run has a time of the stored dates.
    sql += std::string(", if(countIf(ht = 1 AND ") + kInYears + ") > 0, minIf(et, ht = 1 AND " +
           kInYears + "), 0 / 0)";
    sql += std::string(", if(countIf(ht = 1 AND ") + kInYears + ") > 0, maxIf(et, ht = 1 AND " +
           kInYears + "), 0 / 0)";
    return sql + " FROM (" + groupRuns(db, byClass, key, filter) + ")";
}

std::string trendBucketsSQL(const std::string& db, bool byClass, const std::string& key,
                            const RunFilter& filter, double width) {
    return "SELECT toInt64(floor(et / " + number(width) +
           " + 1e-9)) AS slot, count(), sumKahan(q) FROM (" + groupRuns(db, byClass, key, filter) +
           ") WHERE ht = 1 AND " + kInYears + " GROUP BY slot ORDER BY slot";
}

}  // namespace store::ch
