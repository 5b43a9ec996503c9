// The files of an export beside the workbook: what saves killed half-way
// left is removed by the next export once their process is gone, and the
// new workbook reaches the disk before it replaces the old one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// The id of a process that has ended.
pid_t goneProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<std::string> exportArgs(const fs::path& db, const fs::path& book) {
    return {"--db",       db.string(), "export",     book.string(), "--from",
            "2024-01-01", "--to",      "2024-01-01", "--sql",       "select 1 as n"};
}

TEST(ExportFiles, StaleSaveFilesOfTheWorkbookGoKeptOnesStay) {
    TempDir dir;
    const fs::path book = dir / "book.xls";
    const std::string dead = std::to_string(goneProcess());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"book.xls.~" + dead + "-0.tmp", true},  // its save was killed
        {"book.xls.~" + dead + "-12.tmp", true},
        {"book.xls.~1-0.tmp", false},              // its process still runs
        {".gsf-save-AbC123", true},                // open in no process
        {".gsf-save-Held12", false},               // open in this one
        {"other.xls.~" + dead + "-0.tmp", false},  // another workbook's
        {"book.xls.~" + dead + "-x.tmp", false},   // not a save's name
        {"notes.txt", false},
    };
    for (const auto& c : cases) testfiles::writeFile(dir / c.name, std::string(1000, 'x'));
    std::ifstream held(dir / ".gsf-save-Held12");
    const RunResult r = runCli(exportArgs(dir / "log.mdb", book), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(book));
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

TEST(ExportFiles, NewWorkbookIsOnDiskBeforeItReplacesTheOldOne) {
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    TempDir dir;
    const fs::path book = dir / "book.xls";
    std::vector<std::string> args = {"-f",
                                     "-y",
                                     "-e",
                                     "trace=fsync,fdatasync,rename,renameat,renameat2",
                                     "-o",
                                     (dir / "trace").string(),
                                     cliBinary().string()};
    for (const std::string& a : exportArgs(dir / "log.mdb", book)) args.push_back(a);
    // LeakSanitizer cannot run under ptrace: a sanitized child is traced without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string before = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    const RunResult r = runProgram(strace, args, dir.path());
    if (asan)
        ::setenv("ASAN_OPTIONS", before.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream trace(dir / "trace");
    int synced = -1, renamed = -1, n = 0;
    for (std::string line; std::getline(trace, line); ++n) {
        const bool temp = line.find("book.xls.~") != std::string::npos;
        if (temp && line.find("sync(") != std::string::npos && synced < 0) synced = n;
        if (temp && line.find("rename") != std::string::npos &&
            line.find("\"" + book.string() + "\"") != std::string::npos)
            renamed = n;
    }
    ASSERT_GE(renamed, 0) << readFile(dir / "trace");
    EXPECT_GE(synced, 0) << readFile(dir / "trace");
    EXPECT_LT(synced, renamed) << readFile(dir / "trace");
}

}  // namespace
