// The command line: what a valid one parses into, and the usage error of a
// wrong one (before any database is touched).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"

namespace {

using Args = std::vector<std::string>;

// Options may come before or after the command, in --name value or --name=value form, and a value
// that starts with a dash is still taken as the value.
TEST(ParseArguments, ReadsDatabaseCommandArgumentsAndOptionsAnywhere) {
    const cli::Invocation a = cli::parseArguments(
        {"--db", "x.mdb", "report", "--from", "2024-01-01", "--to=2024-01-31", "--account", "-x"});
    ASSERT_NE(a.command, nullptr);
    EXPECT_EQ(a.command->name, "report");
    EXPECT_EQ(a.db.value_or(""), "x.mdb");
    EXPECT_EQ(a.value("from"), "2024-01-01");
    EXPECT_EQ(a.value("to"), "2024-01-31");
    EXPECT_EQ(a.value("account"), "-x");  // a value is taken as it is

    const cli::Invocation b =
        cli::parseArguments({"runs", "7", "--sort", "b", "--from", "2024-01-01", "--db=y",
                             "--sort=a", "--to", "2024-01-02"});
    EXPECT_EQ(b.db.value_or(""), "y");
    EXPECT_EQ(b.args, Args{"7"});
    EXPECT_EQ(b.values("sort"), (Args{"b", "a"}));  // in the order given

    // After "--" every word is a positional argument, even one that looks like an option.
    const cli::Invocation c = cli::parseArguments({"sql", "--", "--not-an-option"});
    EXPECT_EQ(c.args, Args{"--not-an-option"});

    const cli::Invocation d = cli::parseArguments({"import", "a.log", "b.log", "c.log"});
    EXPECT_EQ(d.args, (Args{"a.log", "b.log", "c.log"}));
    // Without --db the optional stays empty rather than holding an empty path.
    EXPECT_FALSE(d.db.has_value());
}

// Each case must set help, and the command is given only when one is named; the required-option
// and confirmation checks of that command are not applied.
TEST(ParseArguments, HelpSkipsTheChecksOfTheCommand) {
    const struct {
        Args argv;
        const char* command;  // nullptr: the general help
    } cases[] = {
        {{"--help"}, nullptr},
        {{"-h"}, nullptr},
        {{"help"}, nullptr},
        {{"help", "runs"}, "runs"},
        {{"report", "--help"}, "report"},  // --from and --to are not asked for
        {{"clear", "-h"}, "clear"},
    };
    for (const auto& c : cases) {
        const cli::Invocation inv = cli::parseArguments(c.argv);
        EXPECT_TRUE(inv.help) << c.argv[0];
        if (c.command) {
            ASSERT_NE(inv.command, nullptr);
            EXPECT_EQ(inv.command->name, c.command);
        } else {
            EXPECT_EQ(inv.command, nullptr);
        }
    }
}

// Messages are compared whole; errors inside a command carry the command's name as a prefix, and
// errors before any command carry none.
TEST(ParseArguments, RefusesWrongCommandLinesWithAMessage) {
    const struct {
        Args argv;
        const char* message;
    } cases[] = {
        {{"nosuch"}, "unknown command 'nosuch'"},
        {{"--nope", "report"}, "unknown option '--nope'"},
        {{"help", "nosuch"}, "unknown command 'nosuch'"},
        {{"import"}, "import: missing LOG..."},
        {{"runs", "--from", "2024-01-01", "--to", "2024-01-01"}, "runs: missing ID"},
        {{"sql", "a", "b"}, "sql: unexpected argument 'b'"},
        {{"report", "--from", "2024-01-01"}, "report: --to YYYY-MM-DD is required"},
        {{"report", "--bogus"}, "report: unknown option '--bogus'"},
        {{"report", "-x"}, "report: unknown option '-x'"},
        {{"report", "--to"}, "report: --to YYYY-MM-DD needs a value"},
        {{"sql", "x", "--format", "a", "--format", "b"}, "sql: --format given twice"},
        {{"clear"},
         "clear: this deletes every stored run, account and fingerprint; confirm with --yes"},
        {{"clear", "--yes=1"}, "clear: --yes takes no value"},
        {{"--db"}, "--db needs a value"},
    };
    // A case that parses without throwing is recorded as a failure and the loop goes on to the
    // next case.
    for (const auto& c : cases) {
        try {
            cli::parseArguments(c.argv);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Days are counted with 1899-12-31 as day 1, so 2024-02-29 is 59 days (31 in January plus 28)
// after 2024-01-01's 45292.
TEST(ParseDay, TakesOnlyRealCalendarDaysOfTheFormYYYYMMDD) {
    EXPECT_DOUBLE_EQ(cli::parseDay("--from", "1899-12-31"), 1.0);
    EXPECT_DOUBLE_EQ(cli::parseDay("--from", "2024-01-01"), 45292.0);
    EXPECT_DOUBLE_EQ(cli::parseDay("--from", "2024-02-29"), 45351.0);
    // The refused texts cover a missing leap day, months 0 and 13, April 31, unpadded fields, a
    // two-digit year, other separators, trailing text, the empty string and full-width digits.
    // Each message quotes both the option and the text.
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-04-31", "2024-00-10", "2024-1-01", "24-01-01",
          "2024/01/01", "2024-01-01 ", "2024-01-01T00:00", "", "２０２４-01-01"}) {
        try {
            cli::parseDay("--to", bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("--to '") + bad +
                                                 "' is not a calendar day of the form YYYY-MM-DD");
        }
    }
}

// A leading minus is accepted, while spaces, decimals, trailing letters, empty text and the
// eleven-digit value are all refused.
TEST(ParseId, TakesWholeNumbersOnly) {
    EXPECT_EQ(cli::parseId("42"), 42);
    EXPECT_EQ(cli::parseId("0"), 0);
    EXPECT_EQ(cli::parseId("-3"), -3);
    for (const char* bad : {"abc", "4x", "", " 4", "4.0", "99999999999"})
        EXPECT_THROW(cli::parseId(bad), cli::UsageError) << bad;
}

// Every argv here passes parseArguments; only resolveRequest judges the values, and equal --from
// and --to days are allowed.
TEST(ResolveRequest, ChecksTheValuesOfACommand) {
    const struct {
        Args argv;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {{"report", "--from", "2024-01-02", "--to", "2024-01-02"}, nullptr},
        {{"report", "--from", "2024-01-03", "--to", "2024-01-02"},
         "--from 2024-01-03 is after --to 2024-01-02"},
        {{"report", "--from", "2024-01-01", "--to", "2024-01-02", "--format", "xml"},
         "--format 'xml' is not one of table, tsv, csv, json"},
        {{"runs", "x1", "--from", "2024-01-01", "--to", "2024-01-02"},
         "runs: ID 'x1' is not a whole number"},
        {{"export", "f", "--from", "2024-01-01", "--to", "2024-01-02", "--sql", "select 1",
          "--account", "a@b"},
         "export: --account applies to the report; with --sql leave it out"},
        {{"export", "f", "--from", "2024-01-01", "--to", "2024-01-02", "--sql="},
         "export: --sql is empty"},
    };
    for (const auto& c : cases) {
        const cli::Invocation inv = cli::parseArguments(c.argv);
        // A null message means resolveRequest must return without throwing.
        if (!c.message) {
            EXPECT_NO_THROW(cli::resolveRequest(inv));
            continue;
        }
        try {
            cli::resolveRequest(inv);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The sorts keep their order even for a non-ASCII name; 2024-01-31 is day 45322, 30 days after
// 2024-01-01's 45292.
TEST(ResolveRequest, KeepsTheSortsInOrderAndTheFormat) {
    const cli::Request r = cli::resolveRequest(cli::parseArguments(
        {"runs", "12", "--from", "2024-01-01", "--to", "2024-01-31", "--sort", "用时", "--sort",
         "id", "--format", "json", "--account", "root@localhost"}));
    EXPECT_EQ(r.runsId, 12);
    EXPECT_EQ(r.sorts, (Args{"用时", "id"}));
    EXPECT_EQ(r.format, cli::Format::Json);
    EXPECT_EQ(r.account, "root@localhost");
    EXPECT_DOUBLE_EQ(r.from.value_or(0), 45292.0);
    EXPECT_DOUBLE_EQ(r.to.value_or(0), 45322.0);
}

}  // namespace
