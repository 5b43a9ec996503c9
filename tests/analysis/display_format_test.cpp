// The display form of result figures: seconds with six decimals, shares with
// a % sign, the kind of a column by its name.
#include <gtest/gtest.h>

#include <limits>

#include "analysis/display_format.h"

namespace {

using store::ColumnKind;
using store::Value;

// One value with the three forms it must take: in the window, as exported text, and as a number
// cell.
struct FigureCase {
    Value value;
    const char* shown;     // in the window
    const char* exported;  // in a workbook's text cell
    double rounded;        // in a workbook's number cell
};

TEST(DisplayFormat, SecondsReadWithSixDecimalsAndNoNoise) {
    const FigureCase cases[] = {
        {8.44e-06, "0.000008", "0.000008", 0.000008},
        {41.7470680000005, "41.747068", "41.747068", 41.747068},
        {1e-07, "0.000000", "0", 0},
        {-1e-09, "0.000000", "0", 0},
        {0.0, "0.000000", "0", 0},
        {std::int64_t{12}, "12.000000", "12", 12},
        {12345.678901, "12345.678901", "12345.678901", 12345.678901},
        {1.5, "1.500000", "1.5", 1.5},
        {Value{}, "", "", 0},
    };
    for (const FigureCase& c : cases) {
        EXPECT_EQ(store::displayText(c.value, ColumnKind::Seconds), c.shown) << c.shown;
        EXPECT_EQ(store::exportText(c.value, ColumnKind::Seconds), c.exported) << c.shown;
        // Only double values check roundedSeconds. For the integer and empty cases, the rounded
        // field goes unread.
        if (const auto* d = std::get_if<double>(&c.value)) {
            EXPECT_DOUBLE_EQ(store::roundedSeconds(*d), c.rounded) << c.shown;
        }
    }
    // A non-finite second count is shown as "inf" rather than rounded.
    EXPECT_EQ(store::displayText(std::numeric_limits<double>::infinity(), ColumnKind::Seconds),
              "inf");
    // Averages of counts: two decimals; a whole count stays whole.
    EXPECT_EQ(store::displayText(314.326848249027, ColumnKind::AverageCount), "314.33");
    EXPECT_EQ(store::displayText(std::int64_t{31}, ColumnKind::AverageCount), "31");
}

// A percent keeps its % sign and two decimals only in the window, and exports as the bare number.
// Text is left as is even in a Seconds column, and DateTime display is formatValue with true.
TEST(DisplayFormat, SharesArePercentagesAndOtherColumnsKeepTheirForm) {
    EXPECT_EQ(store::displayText(12.5, ColumnKind::Percent), "12.50%");
    EXPECT_EQ(store::displayText(Value{}, ColumnKind::Percent), "");
    EXPECT_EQ(store::displayText(std::int64_t{36424}, ColumnKind::Plain), "36424");
    EXPECT_EQ(store::displayText(0.25, ColumnKind::Plain), "0.25");
    EXPECT_EQ(store::displayText(std::string("abc"), ColumnKind::Seconds), "abc");
    EXPECT_EQ(store::exportText(12.5, ColumnKind::Percent), "12.5");
    EXPECT_EQ(store::displayText(45413.5, ColumnKind::DateTime), store::formatValue(45413.5, true));
}

// The kind depends on the name and the dateTime flag. Names that extend a Seconds name can still
// be Plain or Percent, so the cases cover longer names as well as shorter ones.
TEST(DisplayFormat, ColumnKindFollowsTheName) {
    const struct {
        const char* name;
        bool dateTime;
        ColumnKind kind;
    } cases[] = {
        {"总用时", false, ColumnKind::Seconds},
        {"平均用时", false, ColumnKind::Seconds},
        {"95%用时", false, ColumnKind::Seconds},
        {"锁表用时", false, ColumnKind::Seconds},
        {"总用时变化", false, ColumnKind::Seconds},
        {"对比日均用时", false, ColumnKind::Seconds},
        {"sum(querytime)", false, ColumnKind::Seconds},
        {"LockTime", false, ColumnKind::Seconds},
        {"total_time", false, ColumnKind::Seconds},
        {"平均用时比", false, ColumnKind::Plain},
        {"时间占比", false, ColumnKind::Percent},
        {"前10组用时占比", false, ColumnKind::Percent},
        {"查询次数", false, ColumnKind::Plain},
        {"总检查行数", false, ColumnKind::Plain},
        {"平均行数", false, ColumnKind::AverageCount},
        {"平均检查行数", false, ColumnKind::AverageCount},
        {"执行时间", true, ColumnKind::DateTime},
        {"首次执行", true, ColumnKind::DateTime},
    };
    for (const auto& c : cases) EXPECT_EQ(store::columnKind(c.name, c.dateTime), c.kind) << c.name;
}

}  // namespace
