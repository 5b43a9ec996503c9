// The sheet title of a date range and the .xls file name rule.
#include <gtest/gtest.h>

#include "base/datetime.h"
#include "xls/report_names.h"

namespace {

// Seconds and smaller parts are left at their defaults.
double day(int y, int m, int d, int hh = 0, int mm = 0) {
    slowlens::DateTimeParts p;
    p.year = y, p.month = m, p.day = d, p.hour = hh, p.minute = mm;
    return slowlens::toDateTime(p);
}

// Each title is "Slow_Report_" and the begin and end days as YYYYMMDD joined by "_"; the hour and
// minute never show, as the second case with ranges crossing midnight proves.
TEST(ReportTitle, NamesBothDaysOfTheRange) {
    struct Case {
        double begin, end;
        const char* title;
    } cases[] = {
        {day(2015, 3, 1), day(2015, 3, 31), "Slow_Report_20150301_20150331"},
        {day(2024, 12, 31, 23, 59), day(2025, 1, 1, 0, 1), "Slow_Report_20241231_20250101"},
        {day(2024, 2, 29, 12), day(2024, 2, 29, 12), "Slow_Report_20240229_20240229"},
        {day(1999, 7, 4), day(2000, 1, 9), "Slow_Report_19990704_20000109"},
    };
    for (const Case& c : cases) EXPECT_EQ(xls::reportTitle(c.begin, c.end), c.title);
    // 12 for the prefix, 8 and 8 for the days and 1 for the separator give 29.
    EXPECT_EQ(xls::reportTitle(day(2015, 3, 1), day(2015, 3, 31)).size(), 29u);
}

TEST(XlsFileName, ReplacesTheExtensionOfTheLastPathPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"report", "report.xls"},
        {"report.txt", "report.xls"},
        {"report.xls", "report.xls"},
        {"report.XLS", "report.xls"},
        {"a.b.c", "a.b.xls"},
        {"/tmp/dir.v2/report", "/tmp/dir.v2/report.xls"},
        {"/tmp/dir.v2/report.csv", "/tmp/dir.v2/report.xls"},
        {"报表.数据", "报表.xls"},
        {"report.", "report.xls"},
    };
    // Only a dot in the last path part counts; a trailing dot or an upper-case .XLS is replaced by
    // .xls, and a name without a dot gains it.
    for (const auto& [in, out] : cases) EXPECT_EQ(xls::xlsFileName(in), out) << in;
}

}  // namespace
