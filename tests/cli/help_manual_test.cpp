// The help texts and the man page stay true to the command table, and both
// programs answer --help and --version without a display.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/arguments.h"
#include "cli/manual.h"
#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CliManual, TheBuiltPageNamesEveryCommandAndOption) {
    // The page is read from the build folder, so this test checks the man page as generated by the
    // build and not its source; an empty read means the file is missing.
    const std::string page = readFile(fs::path(SLOWLENS_BINARY_DIR) / "data" / "slowlens-cli.1");
    ASSERT_FALSE(page.empty());
    // The page must not still hold this placeholder text, which would mean that part of the built
    // page was never filled in.
    EXPECT_FALSE(contains(page, "@GENERATED_SECTIONS@"));
    for (const auto& def : cli::commandSpecs()) {
        // Each command must open a roff tagged paragraph: a ".TP" line, then its name in bold
        // between \fB and \fR, escaped by the same roffText the page uses. For example, the
        // command report must appear as "\n.TP\n\\fBreport\\fR".
        EXPECT_TRUE(contains(page, "\n.TP\n\\fB" + cli::roffText(def.name) + "\\fR")) << def.name;
        for (const auto& o : def.options) {
            // The option's heading is its name with two dashes, escaped and set in bold. For
            // example, from becomes "\fB\-\-from\fR".
            const std::string head = "\\fB" + cli::roffText("--" + std::string(o.name)) + "\\fR";
            // An optional option stands in brackets in the synopsis.
            EXPECT_TRUE(contains(page, o.required ? " " + head : "[" + head))
                << def.name << " --" << o.name;
        }
    }
    // These words may appear anywhere in the page, but in their roff form: "--version" with
    // escaped dashes, and FILE in italics between \fI and \fR.
    for (const char* word : {"gzip", "\\-\\-version", "\\fIFILE\\fR", "SLOWLENS_DB", "COLUMNS"})
        EXPECT_TRUE(contains(page, word)) << word;
}

TEST(CliManual, RoffTextEscapesWhatRoffWouldRead) {
    const struct {
        const char* text;
        const char* roff;
    } cases[] = {
        {"--from", "\\-\\-from"},
        {"a\\b", "a\\eb"},
        {".start\n'quote", "\\&.start\n\\&'quote"},
        {"mid.dle", "mid.dle"},
    };
    // The cases set roffText's rules. Each hyphen becomes \-, and a backslash becomes \e. A dot or
    // quote at the start of any line gets \& before it, so roff does not read it as a request. A
    // dot in mid-line is left as it is.
    for (const auto& c : cases) EXPECT_EQ(cli::roffText(c.text), c.roff) << c.text;
}

// Each command's --help must name the keys of its JSON output; the expected text is only the start
// of the list.
TEST(CliHelp, CommandHelpListsTheJsonKeys) {
    TempDir dir;
    const struct {
        const char* command;
        const char* keys;
    } cases[] = {
        {"report", "Keys: id, runs, total_time, avg_time,"},
        {"runs", "Keys: id, exectime, account, query_time,"},
        {"series", "Keys: bucket, runs, total_time"},
        {"compare", "Keys: id, state, runs_a, runs_b,"},
        {"summary", "one object: from, to, runs, total_time,"},
    };
    for (const auto& c : cases) {
        const RunResult r = runCli({c.command, "--help"}, dir.path());
        EXPECT_EQ(r.status, 0);
        std::string flat = r.out;
        // Newlines become spaces, so a key list that the help text wraps over two lines still
        // matches as one string.
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        EXPECT_TRUE(contains(flat, c.keys)) << r.out;
    }
}

TEST(Version, BothProgramsSayTheirVersionWithoutADisplay) {
    TempDir dir;
    const fs::path window = fs::path(SLOWLENS_BINARY_DIR) / "bin" / "slowlens";
    std::vector<std::pair<fs::path, std::string>> programs{{cliBinary(), "slowlens-cli "}};
    // The window program is checked only when the build made it.
    if (fs::exists(window)) programs.emplace_back(window, "slowlens ");
    for (const auto& [program, name] : programs) {
        // env -u removes DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM from the child's
        // environment, so --version must answer with no display at all.
        const RunResult r = runProgram("/usr/bin/env",
                                       {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                        "QT_QPA_PLATFORM", program.string(), "--version"},
                                       dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // An rfind at position 0 matches only at the start, so the output must begin with the
        // program's name, a space and "1.".
        EXPECT_EQ(r.out.rfind(name + "1.", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// Each case gives the window program's arguments and the status it must return, plus a text that
// stdout and a text that stderr must each contain; an empty text always matches.
TEST(Window, WithoutADisplayItHelpsOrPointsToTheCommandLine) {
    const fs::path window = fs::path(SLOWLENS_BINARY_DIR) / "bin" / "slowlens";
    if (!fs::exists(window)) GTEST_SKIP() << "no window built";
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "--db <FILE>", ""},
        {{}, 1, "", "no display found"},
        {{"--db", (dir / "log.mdb").string()}, 1, "", "slowlens-cli --help"},
        {{"--nonsense"}, 1, "", "nonsense"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-u", "DISPLAY",         "-u",           "WAYLAND_DISPLAY",
                                      "-u", "QT_QPA_PLATFORM", window.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runProgram("/usr/bin/env", args, dir.path());
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_TRUE(contains(r.out, c.out)) << what << ": " << r.out;
        EXPECT_TRUE(contains(r.err, c.err)) << what << ": " << r.err;
        // No case may write "Reinstalling" to stderr, whatever its status.
        EXPECT_FALSE(contains(r.err, "Reinstalling")) << what << ": " << r.err;
    }
    // The --db case names a store under dir, and that file must still not exist afterwards.
    EXPECT_FALSE(fs::exists(dir / "log.mdb")) << "no store without a window";
}

}  // namespace
