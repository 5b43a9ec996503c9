// The account line, the figures line and entry time texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <stdexcept>

#include "base/datetime.h"
#include "slowlog/uSlowLogImport.h"

namespace {

// One parseHost case: the whole account line and the account and host it must yield.
struct HostCase {
    const char* line;
    const char* acc;
    const char* host;
};

// Rows show the bracket rule. The account is the name before '[' or, when that is empty, the
// bracketed name. The host is the bracketed address when it is not empty, otherwise the name
// before it, and text after the brackets is ignored. A line without brackets gives all its text as
// host.
const HostCase kHostCases[] = {
    {"# User@Host: root[root] @ localhost []", "root", "localhost"},
    {"# User@Host: root[root] @ localhost []  Id: 3", "root", "localhost"},
    {"# User@Host: app[app] @  [10.0.0.5]", "app", "10.0.0.5"},
    {"# User@Host: app[] @ db1 [10.0.0.5]", "app", "10.0.0.5"},
    {"# User@Host: [SQL_SLAVE] @  []", "SQL_SLAVE", ""},
    {"# User@Host: skip-grants user[] @  []", "skip-grants user", ""},
    {"# User@Host: bob @ host1 [bob]", "bob", "bob"},
    {"# User@Host: root[root] @ localhost [127.0.0.1]  Id:    14", "root", "127.0.0.1"},
    {"# User@Host: no account here", "", "no account here"},
    {"# User@Host:", "", ""},
};

TEST(ParseHost, BracketRule) {
    for (const auto& c : kHostCases) {
        // Seeding with "old" shows that both outputs are overwritten, also where the expected
        // value is "".
        std::string acc = "old", host = "old";
        TSlowLogImport::parseHost(c.line, acc, host);
        EXPECT_EQ(acc, c.acc) << c.line;
        EXPECT_EQ(host, c.host) << c.line;
    }
}

struct InfoCase {
    const char* line;
    double query, lock;
    std::int64_t sent, examined;
};

// Fields after Rows_examined are ignored. Row counts above 32 bits must survive, and a label
// without a readable number gives 0.
const InfoCase kInfoCases[] = {
    {"# Query_time: 2.000123  Lock_time: 0.000045 Rows_sent: 1  Rows_examined: 10", 2.000123,
     0.000045, 1, 10},
    {"# Query_time: 2  Lock_time: 0  Rows_sent: 7  Rows_examined: 8", 2, 0, 7, 8},
    {"# Query_time: 0.1 Lock_time: 0.2 Rows_sent: 1 Rows_examined: 1 Rows_affected: 0", 0.1, 0.2, 1,
     1},
    {"# Query_time: 5.0  Lock_time: 0.1 Rows_sent: 3  Rows_examined: 3145718 Thread_id: 16 "
     "Errno: 0 Killed: 0 Bytes_received: 0 Bytes_sent: 312 Start: 2019-03-24T14:04:51.082107Z",
     5.0, 0.1, 3, 3145718},
    {"# Query_time: 1.5  Lock_time: 0.5  Rows_sent: 5000000000  Rows_examined: 9000000000", 1.5,
     0.5, 5000000000LL, 9000000000LL},
    {"# Query_time: x  Lock_time:  Rows_sent: -", 0, 0, 0, 0},
    {"# Query_time:", 0, 0, 0, 0},
};

TEST(ParseInfo, NumberAfterEachLabel) {
    for (const auto& c : kInfoCases) {
        // The -1 seeds show that each output is written even when its label has no number.
        double q = -1, l = -1;
        std::int64_t s = -1, e = -1;
        TSlowLogImport::parseInfo(c.line, q, l, s, e);
        EXPECT_DOUBLE_EQ(q, c.query) << c.line;
        EXPECT_DOUBLE_EQ(l, c.lock) << c.line;
        EXPECT_EQ(s, c.sent) << c.line;
        EXPECT_EQ(e, c.examined) << c.line;
    }
}

// A numpunct with a decimal comma and dot thousands grouping, so a locale-aware reader would
// misread "2.5" or "0.25".
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ParseInfo, FullStopWhateverTheLocale) {
    // The C++ global locale always gets a decimal comma; the C locale too
    // when such a locale is installed.
    const std::locale before =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // The first installed locale name wins; if none is installed, only the C++ locale is changed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) break;
    double q = 0, l = 0;
    std::int64_t s = 0, e = 0;
    TSlowLogImport::parseInfo(
        "# Query_time: 2.5  Lock_time: 0.25 Rows_sent: 1000  Rows_examined: 2", q, l, s, e);
    // Both locales are reset before the checks, so other tests run under the defaults whatever
    // these checks report.
    std::setlocale(LC_ALL, "C");
    std::locale::global(before);
    EXPECT_DOUBLE_EQ(q, 2.5);
    EXPECT_DOUBLE_EQ(l, 0.25);
    EXPECT_EQ(s, 1000);
}

struct TimeCase {
    const char* text;
    const char* moment;  // as slowlens::parseDateTime reads it
};

// Six-digit dates are YYMMDD with a two-digit year, and the hour may be one digit padded by a
// space. Fractions keep six digits, so .0000084924 gives .000008. An ISO zone suffix, Z or +08:00,
// is dropped and the wall clock stays as written.
const TimeCase kTimeCases[] = {
    {"150330 10:01:02", "2015-03-30 10:01:02"},
    {"150330  9:05:07", "2015-03-30 09:05:07"},
    {"081127 8:51:20", "2008-11-27 08:51:20"},
    {"120810 2:52:44.0000084924", "2012-08-10 02:52:44.000008"},
    {"2015-03-30T10:01:02.123456Z", "2015-03-30 10:01:02.123456"},
    {"2018-08-07T16:27:47.169604+08:00", "2018-08-07 16:27:47.169604"},
    {"2015-03-30T10:01:02Z", "2015-03-30 10:01:02"},
    {"2015-03-30T10:01:02", "2015-03-30 10:01:02"},
};

TEST(GetDateTime, WallClockAsWritten) {
    for (const auto& c : kTimeCases) {
        const auto value = TSlowLogImport::getDateTime(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        // The value must equal what parseDateTime gives for the expected moment and must format
        // back to that text.
        EXPECT_NEAR(*value, *slowlens::parseDateTime(c.moment), 1e-10) << c.text;
        EXPECT_EQ(slowlens::formatDateTime(*value), c.moment) << c.text;
    }
}

TEST(GetDateTime, EmptyZeroAndErrors) {
    EXPECT_FALSE(TSlowLogImport::getDateTime("").has_value());
    // An eight-digit date is not an error; the test expects the value 0.
    EXPECT_EQ(TSlowLogImport::getDateTime("20150330 10:01:02"), 0.0);
    // Month 13, no clock, a word, 30 February, hour 25 and trailing text each must throw
    // invalid_argument whose message quotes the input.
    for (const char* bad : {"151330 10:01:02", "150330", "yesterday", "150230 10:01:02",
                            "2015-03-30T25:01:02Z", "150330 10:01:02 extra"}) {
        try {
            TSlowLogImport::getDateTime(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
}

}  // namespace
