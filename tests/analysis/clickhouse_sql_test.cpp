// The text builders of the reports computed in ClickHouse: the escaping of
// the user's values, the numbers and the run filter.  That ClickHouse reads
// each literal back as the text is checked against a real server in
// tests/store/clickhouse_report_test.cpp.
#include "analysis/clickhouse_sql.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

using store::ch::identifier;
using store::ch::literal;
using store::ch::number;
using store::ch::RunFilter;
using store::ch::whereClause;

TEST(ClickHouseSql, LiteralEscapesQuotesBackslashesAndControls) {
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"", "''"},
        {"app@10.0.0.1", "'app@10.0.0.1'"},
        {"it's", "'it\\'s'"},
        {"a\\b", "'a\\\\b'"},
        {"\\'", "'\\\\\\''"},              // a backslash before a quote stays two characters
        {"x' OR 1 --", "'x\\' OR 1 --'"},  // no way out of the literal
        {"line\nnext\ttab\rcr", "'line\\nnext\\ttab\\rcr'"},
        {std::string("nul\0in", 6), "'nul\\0in'"},
        {"\x01\x7f", "'\\x01\\x7F'"},
        {"数据库", "'数据库'"},
    };
    for (const auto& c : cases) EXPECT_EQ(literal(c.text), c.quoted) << c.text;
}

TEST(ClickHouseSql, IdentifierEscapesBackquotes) {
    EXPECT_EQ(identifier("slowlens"), "`slowlens`");
    EXPECT_EQ(identifier("a`b\\c"), "`a\\`b\\\\c`");
}

TEST(ClickHouseSql, NumbersReadBackAsTheSameDouble) {
    for (const double v : {0.0, 1.0 / 3, 45000.041666666664, -693593.0, 2958466.0, 1e-300,
                           std::numeric_limits<double>::max()}) {
        const std::string text = number(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(number(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(ClickHouseSql, FilterNamesEachValueOnceEscaped) {
    RunFilter f;
    EXPECT_EQ(whereClause(f), "WHERE 1");
    f.account = "o'brien@%";
    f.database = "db\\1";
    f.server = "srv";
    f.bounds = std::make_pair(42000.0, 42001.0);
    const std::string w = whereClause(f);
    EXPECT_NE(w.find("AND account = 'o\\'brien@%'"), std::string::npos) << w;
    EXPECT_NE(w.find("AND dbname = 'db\\\\1'"), std::string::npos) << w;
    EXPECT_NE(w.find("AND server = 'srv'"), std::string::npos) << w;
    EXPECT_NE(w.find("exectime >= 42000 AND exectime <= 42001"), std::string::npos) << w;
    // The partition column narrows the parts with a day's margin each side.
    EXPECT_NE(w.find("day >= toDate('1970-01-01') + 16430"), std::string::npos) << w;
    EXPECT_NE(w.find("day <= toDate('1970-01-01') + 16433"), std::string::npos) << w;
}

TEST(ClickHouseSql, RangesOutsideTheDateTypeLeaveOutTheDayCondition) {
    RunFilter f;
    f.bounds = std::make_pair(-693593.0, 2958466.0);
    const std::string w = whereClause(f);
    EXPECT_EQ(w.find("day "), std::string::npos) << w;
    EXPECT_NE(w.find("exectime >= -693593 AND exectime <= 2958466"), std::string::npos) << w;
}

}  // namespace
