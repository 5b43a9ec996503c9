// A store file the process may read but not write is refused at connect with
// one message naming the file; the handle is closed once and never used after.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/engine/engine_test_db.h"
#include "tests/store/data_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWords = "cannot be written";

// The message of connecting to path, "" when the connect succeeded.
std::string connectMessage(const std::string& path) {
    store::Connection conn;
    try {
        conn.open(path);
    } catch (const store::EngineError& e) {
        EXPECT_FALSE(conn.connected());
        return e.what();
    }
    return {};
}

// The message of creating the data module on an existing store at path.
std::string moduleMessage(const std::string& path) {
    try {
        datatest::openModule(path);
    } catch (const store::EngineError& e) {
        return e.what();
    }
    return {};
}

// connect() run in a child process as an ordinary user (root writes
// every file); nothing when the user cannot be changed here.
template <typename F>
std::optional<std::string> asOrdinaryUser(F connect) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        const std::string msg = connect();
        const bool written = write(fds[1], msg.data(), msg.size()) == ssize_t(msg.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string msg;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) msg.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return msg;
}

void expectRefusal(const std::string& msg, const std::string& path) {
    EXPECT_EQ(msg.rfind(path + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(kWords), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
}

// A file in a folder everyone may write, the file itself writable by its
// owner only: an ordinary user can read it but not write it.
TEST(EngineReadOnlyFile, OrdinaryUserIsRefusedNamingTheFile) {
    testfiles::TempDir dir("slowlens-readonly-file");
    fs::permissions(dir.path(), fs::perms::all);
    const auto file = dir / "log.mdb";
    engine_test::createEmptyFile(file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto msg = asOrdinaryUser([&] { return connectMessage(file.string()); });
    if (!msg) GTEST_SKIP() << "cannot run as an ordinary user here";
    expectRefusal(*msg, file.string());
    EXPECT_FALSE(fs::exists(dir / "log.mdb-wal"));
}

// The data module says the same of a store it cannot write, rather than
// taking the file for one it has to create.
TEST(EngineReadOnlyFile, DataModuleRefusesAStoreItCannotWrite) {
    testfiles::TempDir dir("slowlens-readonly-store");
    fs::permissions(dir.path(), fs::perms::all);
    const auto file = dir / "log.mdb";
    datatest::openModule(file).reset();  // a real store, written by root
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = testfiles::readFile(file);
    const auto msg = asOrdinaryUser([&] { return moduleMessage(file.string()); });
    if (!msg) GTEST_SKIP() << "cannot run as an ordinary user here";
    expectRefusal(*msg, file.string());
    EXPECT_EQ(testfiles::readFile(file), before);
}

// SQLite's own read-only open (a URI with mode=ro) takes the same path in
// this process, also for root.
TEST(EngineReadOnlyFile, ReadOnlyOpenIsRefusedAndTheConnectionStaysUsable) {
    testfiles::TempDir dir("slowlens-readonly-uri");
    const auto file = dir / "log.mdb";
    engine_test::createEmptyFile(file);
    const std::string uri = "file:" + file.string() + "?mode=ro";
    store::Connection conn;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string msg;
        try {
            conn.open(uri);
        } catch (const store::EngineError& e) {
            msg = e.what();
        }
        expectRefusal(msg, uri);
        EXPECT_FALSE(conn.connected());
    }
    conn.open(file.string());  // the same object connects to a writable file
    EXPECT_TRUE(conn.connected());
    conn.exec("CREATE TABLE t (x)");
}

}  // namespace
