// Ctrl-C during a command that reads the store: the statement stops, the
// program ends with status 130, and a workbook being exported is left as it
// was (no file, or the old one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"

namespace {

using namespace clitest;

// Counts without end: only a stop ends it.
const std::string kEndless =
    "with recursive c(n) as (select 1 union all select n + 1 from c) select count(*) from c";

// Whether process pid catches SIGINT now (its SigCgt mask in /proc).
bool catchesInterrupt(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
    return false;
}

// Runs the command line in dir, sends SIGINT once the program catches it
// (that is, once its statement runs) and a little later, and waits for it.
RunResult interruptCli(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> argv{cliBinary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const fs::path outFile = dir / ".child-out", errFile = dir / ".child-err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    RunResult r;
    if (pid < 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!catchesInterrupt(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) != pid) return r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

// The names in dir, except the store's files and the captured output.
std::vector<std::string> otherFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("log.mdb", 0) != 0 && name.rfind(".child-", 0) != 0) names.push_back(name);
    }
    return names;
}

TEST(InterruptCli, CtrlCStopsTheStatementWithStatus130AndWritesNothingHalf) {
    const struct {
        const char* what;
        bool oldBook;  // a workbook is there before the export
        bool sql;      // the sql command, else export --sql
    } cases[] = {
        {"sql", false, true},
        {"export to a new workbook", false, false},
        {"export onto a workbook", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string db = (dir / "log.mdb").string(), book = (dir / "book.xls").string();
        const std::vector<std::string> exportArgs = {
            "--db", db, "export", book, "--from", "2024-01-01", "--to", "2024-01-01", "--sql"};
        std::string before;
        if (c.oldBook) {
            std::vector<std::string> args = exportArgs;
            args.push_back("select 1 as n");
            ASSERT_EQ(runCli(args, dir.path()).status, 0);
            before = readFile(book);
            ASSERT_FALSE(before.empty());
        } else {
            ASSERT_EQ(runCli({"--db", db, "sql", "select 1"}, dir.path()).status, 0);
        }
        std::vector<std::string> args = exportArgs;
        args.push_back(kEndless);
        if (c.sql) args = {"--db", db, "sql", kEndless};
        const RunResult r = interruptCli(args, dir.path());
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.oldBook) {
            EXPECT_EQ(readFile(book), before);
            EXPECT_EQ(otherFiles(dir.path()), std::vector<std::string>{"book.xls"});
        } else {
            EXPECT_EQ(otherFiles(dir.path()), std::vector<std::string>{});
        }
        // The store goes on working.
        const RunResult after = runCli({"--db", db, "sql", "select 7 as n"}, dir.path());
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_EQ(after.out, "n\n7\n");
    }
}

}  // namespace
