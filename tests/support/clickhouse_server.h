// A private ClickHouse server for tests: started from Debian's
// clickhouse-server (or ClickHouse's own `clickhouse server`) with a config
// of its own in a temporary folder, on 127.0.0.1 and free ports, and stopped
// (then removed) when the object goes, also when a test fails.
//
// Design notes:
//  1. The server reads only the generated config.xml and users.xml; its
//     data, temporary files and logs stay in the folder, so nothing of the
//     machine's own server, if any, is touched.  It listens on 127.0.0.1
//     only.
//  2. Two users: `default` without a password, and `team` (kTeamUser) with
//     kTeamPassword, given to the server as its SHA-256 only.  Both reach
//     the server from 127.0.0.1 only.
//  3. The server runs as the user running the test, root included (CI runs
//     as root); it is its own process group, so SIGTERM (then SIGKILL after
//     30 s) reaches a watchdog and its server alike.
//  4. The constructor returns once /ping answers "Ok."; a server that stops
//     or does not answer within 60 s throws with its own log.
//  5. The <yandex> root and the settings used are read by 18.16 and by
//     current versions alike.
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

#include "tests/support/fixtures.h"
#include "tests/support/mariadb_server.h"  // testdb::freeTcpPort
#include "tests/support/server_process.h"
#include "tests/support/test_files.h"

namespace testdb {

inline constexpr const char* kTeamUser = "team";
inline constexpr const char* kTeamPassword = "slowlens-team-test";
// SHA-256 of kTeamPassword, as users.xml takes it.
inline constexpr const char* kTeamPasswordSha256 =
    "57ab69cd3acdca045c54960a2d1a36057cb4dd72c8390eaf6870604c5462e8c3";

// The command that starts a server with a config file: Debian's
// clickhouse-server, else ClickHouse's single binary; empty when neither is
// installed.
inline std::vector<std::string> clickhouseCommand() {
    for (const char* p : {"/usr/sbin/clickhouse-server", "/usr/bin/clickhouse-server"})
        if (std::filesystem::exists(p)) return {p};
    for (const char* p : {"/usr/bin/clickhouse", "/usr/local/bin/clickhouse"})
        if (std::filesystem::exists(p)) return {p, "server"};
    return {};
}

inline bool clickhouseInstalled() {
    return !clickhouseCommand().empty();
}

// True when an HTTP GET of path on 127.0.0.1:port answers with a body that
// holds `expect`.
inline bool httpAnswers(unsigned port, const std::string& path, const std::string& expect) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buf[512];
            ssize_t n = 0;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, std::size_t(n));
        }
    }
    ::close(fd);
    return got.find(expect) != std::string::npos;
}

class ClickHouseServer {
  public:
    // Writes the config and starts the server; throws std::runtime_error
    // with the server's log when it does not come up (design note 4).
    ClickHouseServer() : dir_("slowlens-clickhouse") {
        const auto command = clickhouseCommand();
        if (command.empty()) throw std::runtime_error("clickhouse-server is not installed");
        httpPort_ = freeTcpPort();
        do tcpPort_ = freeTcpPort();
        while (tcpPort_ == httpPort_);
        writeConfig();
        std::vector<std::string> argv = command;
        argv.push_back("--config-file=" + (dir_ / "config.xml").string());
        process_.start(
            argv, dir_ / "console.log", dir_.path(), "clickhouse-server", "did not answer /ping",
            [this] { return httpAnswers(httpPort_, "/ping", "Ok."); }, [this] { return log(); });
    }
    ~ClickHouseServer() { stop(); }
    ClickHouseServer(const ClickHouseServer&) = delete;
    ClickHouseServer& operator=(const ClickHouseServer&) = delete;

    // http://127.0.0.1:PORT, the address of the HTTP interface.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
    unsigned httpPort() const { return httpPort_; }
    unsigned tcpPort() const { return tcpPort_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    // What the server wrote: its console, its log and its error log.
    std::string log() const {
        return testfiles::readFile(dir_ / "console.log") +
               testfiles::readFile(dir_ / "server.log") + testfiles::readFile(dir_ / "error.log");
    }

    // Stops the server (design note 3) and waits for it.
    void stop() { process_.stop(); }

  private:
    void writeConfig() const {
        const std::string d = dir_.path().string();
        testfiles::writeFile(dir_ / "config.xml",
                             "<?xml version=\"1.0\"?>\n<yandex>\n"
                             "  <logger><level>warning</level><log>" +
                                 d + "/server.log</log><errorlog>" + d +
                                 "/error.log</errorlog><console>0</console></logger>\n"
                                 "  <listen_host>127.0.0.1</listen_host>\n"
                                 "  <http_port>" +
                                 std::to_string(httpPort_) + "</http_port>\n  <tcp_port>" +
                                 std::to_string(tcpPort_) +
                                 "</tcp_port>\n"
                                 "  <path>" +
                                 d + "/data/</path>\n  <tmp_path>" + d +
                                 "/tmp/</tmp_path>\n  <user_files_path>" + d +
                                 "/user_files/</user_files_path>\n  <format_schema_path>" + d +
                                 "/format_schemas/</format_schema_path>\n  <users_config>" + d +
                                 "/users.xml</users_config>\n"
                                 "  <default_profile>default</default_profile>\n"
                                 "  <default_database>default</default_database>\n"
                                 "  <mark_cache_size>67108864</mark_cache_size>\n"
                                 "  <uncompressed_cache_size>67108864</uncompressed_cache_size>\n"
                                 "  <max_concurrent_queries>50</max_concurrent_queries>\n"
                                 "</yandex>\n");
        const std::string local =
            "<networks><ip>127.0.0.1</ip><ip>::1</ip></networks><profile>default</profile>"
            "<quota>default</quota>";
        testfiles::writeFile(
            dir_ / "users.xml",
            "<?xml version=\"1.0\"?>\n<yandex>\n"
            "  <profiles><default><max_memory_usage>4000000000</max_memory_usage></default>"
            "</profiles>\n"
            "  <users>\n"
            "    <default><password></password>" +
                local +
                "</default>\n"
                "    <" +
                std::string(kTeamUser) + "><password_sha256_hex>" + kTeamPasswordSha256 +
                "</password_sha256_hex>" + local + "</" + kTeamUser +
                ">\n"
                "  </users>\n"
                "  <quotas><default></default></quotas>\n"
                "</yandex>\n");
    }

    testfiles::TempDir dir_;
    ServerProcess process_;  // after dir_: stopped before the folder goes
    unsigned httpPort_ = 0;
    unsigned tcpPort_ = 0;
};

}  // namespace testdb

// Leaves the test when ClickHouse is not installed: a failure under CI
// (scripts/deps.sh installs it), a skip elsewhere.
#define REQUIRE_CLICKHOUSE()                                                             \
    do {                                                                                 \
        if (!::testdb::clickhouseInstalled()) {                                          \
            if (::fixtures::underCI()) FAIL() << "clickhouse-server is not installed";   \
            GTEST_SKIP() << "clickhouse-server is not installed (bash scripts/deps.sh)"; \
        }                                                                                \
    } while (0)
