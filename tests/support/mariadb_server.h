// A private MariaDB server for tests: made in a temporary folder from
// Debian's mariadb-server, reached on a Unix socket only, and stopped (then
// removed) when the object goes, also when a test fails.
//
// Design notes:
//  1. The server reads no option file (--no-defaults) and listens on no TCP
//     port (--skip-networking): nothing of the machine's own server, if any,
//     is touched, and nothing outside can reach this one.
//  2. root@localhost has no password and is reached over the socket as the
//     user running the test; no password is written anywhere.
//  3. The slow log records every statement (long_query_time=0) with the
//     plan and the engine's figures (log_slow_verbosity), so a workload's
//     log shows what a busy server writes.
//  4. The statements of a workload go through Debian's mariadb client, one
//     process per call, with the text on standard input.
//  5. Asked for (tcp), the server listens on 127.0.0.1 too, on a free port
//     of the moment; by default it listens on no TCP port (note 1).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/server_process.h"
#include "tests/support/test_files.h"

namespace testdb {

inline const std::filesystem::path kServer = "/usr/sbin/mariadbd";
inline const std::filesystem::path kInstallDb = "/usr/bin/mariadb-install-db";
inline const std::filesystem::path kClient = "/usr/bin/mariadb";

// True when Debian's server and client are installed (scripts/deps.sh).
inline bool mariadbInstalled() {
    return std::filesystem::exists(kServer) && std::filesystem::exists(kInstallDb) &&
           std::filesystem::exists(kClient);
}

// A TCP port of 127.0.0.1 that nothing listens on at the moment.
inline unsigned freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("cannot make a socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot find a free TCP port");
    return ntohs(a.sin_port);
}

class MariaDbServer {
  public:
    struct Options {
        bool tcp = false;  // listen on 127.0.0.1 too (design note 5)
    };

    // Makes the data folder and starts the server; throws std::runtime_error
    // with the server's own words when it does not come up.
    MariaDbServer() : MariaDbServer(Options{}) {}
    explicit MariaDbServer(Options options) : dir_("slowlens-mariadb") {
        const std::string data = (dir_ / "data").string();
        const bool root = ::geteuid() == 0;
        // The bootstrap server gets the small InnoDB files of the server
        // below, so that tests running side by side stay light.
        std::vector<std::string> install{kInstallDb.string(),
                                         "--no-defaults",
                                         "--datadir=" + data,
                                         "--auth-root-authentication-method=normal",
                                         "--skip-test-db",
                                         "--skip-networking",
                                         "--innodb-buffer-pool-size=16M",
                                         "--innodb-log-file-size=8M"};
        if (root) install.push_back("--user=root");
        auto made = testfiles::runChild(install, "", dir_.path());
        if (made.status != 0) {
            // Once more from an empty folder: a machine busy with other tests
            // may have let the bootstrap time out.
            std::error_code ec;
            std::filesystem::remove_all(data, ec);
            made = testfiles::runChild(install, "", dir_.path());
        }
        if (made.status != 0)
            throw std::runtime_error("mariadb-install-db failed: " + made.out + made.err);
        std::vector<std::string> argv{kServer.string(),
                                      "--no-defaults",
                                      "--datadir=" + data,
                                      "--socket=" + socket(),
                                      "--pid-file=" + (dir_ / "mariadbd.pid").string(),
                                      "--log-error=" + (dir_ / "error.log").string(),
                                      "--slow-query-log=1",
                                      "--slow-query-log-file=" + slowLog().string(),
                                      "--long-query-time=0",
                                      "--log-slow-verbosity=query_plan,explain,innodb",
                                      "--skip-log-bin",
                                      "--innodb-buffer-pool-size=16M",
                                      "--innodb-log-file-size=8M"};
        if (options.tcp) {
            port_ = freeTcpPort();
            argv.push_back("--port=" + std::to_string(port_));
            argv.push_back("--bind-address=127.0.0.1");
        } else {
            argv.push_back("--skip-networking");
        }
        if (root) argv.push_back("--user=root");
        // What the server says before its error log is open goes there too.
        process_.start(
            argv, dir_ / "error.log", dir_.path(), "mariadbd", "did not open its socket",
            [this] { return std::filesystem::exists(socket()); }, [this] { return errorLog(); });
    }
    ~MariaDbServer() { stop(); }
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    std::string socket() const { return (dir_ / "mariadbd.sock").string(); }
    unsigned tcpPort() const { return port_; }  // 0 unless asked for
    std::filesystem::path slowLog() const { return dir_ / "slow.log"; }
    std::string errorLog() const { return testfiles::readFile(dir_ / "error.log"); }

    // Runs statements (one or more, ';'-separated) as root; the client's
    // result.  With `force` the client goes on after a failing statement.
    testfiles::ChildResult run(const std::string& statements, bool force = false) const {
        std::vector<std::string> argv{kClient.string(), "--no-defaults", "--socket=" + socket(),
                                      "--user=root", "--batch"};
        if (force) argv.push_back("--force");
        return testfiles::runChild(argv, statements, dir_.path());
    }

    // Stops the server (SIGTERM, then SIGKILL after 30 s) and waits for it.
    void stop() { process_.stop(); }

  private:
    testfiles::TempDir dir_;
    ServerProcess process_;  // after dir_: stopped before the folder goes
    unsigned port_ = 0;
};

}  // namespace testdb

// Leaves the test when Debian's MariaDB server is not installed: a failure
// under CI (scripts/deps.sh installs it), a skip elsewhere.
#define REQUIRE_MARIADB()                                                             \
    do {                                                                              \
        if (!::testdb::mariadbInstalled()) {                                          \
            if (::fixtures::underCI()) FAIL() << "mariadb-server is not installed";   \
            GTEST_SKIP() << "mariadb-server is not installed (bash scripts/deps.sh)"; \
        }                                                                             \
    } while (0)
