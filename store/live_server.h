// A connection to a live MySQL or MariaDB server (MariaDB Connector/C),
// made only to ask it for plans and table definitions: the address, the
// password kept out of every file, the MySQL option file as this program
// reads it, and the owners of the library's handles.
//
// Design notes:
//  1. The connection is made without CLIENT_MULTI_STATEMENTS and without
//     LOAD DATA LOCAL; connect, read and write timeouts are 5 s unless set.
//  2. TLS is asked for on every TCP connection and used when the server
//     offers it; with requireTls a connection without it fails.  A Unix
//     socket is local and carries no TLS.
//  3. query() sends only statements that begin with EXPLAIN, SHOW or
//     SET SESSION, and START TRANSACTION [READ ONLY] and ROLLBACK as they
//     are: anything else is refused before it leaves the process, whatever
//     the caller built.
//  4. The password lives in a Secret, whose bytes are zeroed when it goes
//     and, once connected, in the library's copy too.  No message names it.
//  5. readOptionFile reads the [client] section of a MySQL option file with
//     this program's own parser (the library reads no option file), so
//     exactly user, password, host, port, socket and database are taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct st_mysql;
struct st_mysql_res;

namespace live {

// A password: its bytes are zeroed when it is cleared or destroyed.
// zeroString wipes a string's whole buffer (its capacity) and empties it.
void zeroString(std::string& s);
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string value) : value_(std::move(value)) {}
    // A copy of size bytes at data, with no string between (the caller
    // zeroes its own bytes).
    Secret(const char* data, std::size_t size) : value_(data, size) {}
    ~Secret() { clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.clear(); }
    Secret& operator=(Secret&& other) noexcept;

    const std::string& value() const { return value_; }
    bool empty() const { return value_.empty(); }
    void clear();

  private:
    std::string value_;
};

// Where the server is and who connects.
struct ServerAddress {
    std::string host;      // empty: localhost
    unsigned port = 0;     // 0: the library's default (3306)
    std::string socket;    // a Unix socket; used instead of host and port when set
    std::string user;      // empty: the login name
    std::string database;  // the default database; may be empty
    bool requireTls = false;
    unsigned timeoutSeconds = 5;
};

// "host:port", or "socket PATH": how messages name the server.
std::string describeServer(const ServerAddress& address);

// A failure to talk to the server: the message names the server and, for a
// statement, its first line; it holds the server's own words.
class ServerError : public std::runtime_error {
  public:
    ServerError(const std::string& message, unsigned code = 0)
        : std::runtime_error(message), code_(code) {}
    unsigned code() const { return code_; }  // the server's error number; 0 when none

  private:
    unsigned code_;
};

// What an option file's [client] section gave.
struct OptionFileValues {
    std::optional<std::string> user, host, socket, database;
    std::optional<unsigned> port;
    std::optional<Secret> password;
};

// Reads `file`'s [client] section (design note 5).  A file that cannot be
// read throws std::runtime_error naming it (and the line of a bad port)
// when `required`; else it gives nothing.
OptionFileValues readOptionFile(const std::filesystem::path& file, bool required);
// ~/.my.cnf of the user ($HOME), or nothing.
std::optional<std::filesystem::path> userOptionFile();

// A result set: column names and rows of texts (nothing for NULL).
struct ResultGrid {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;

    int column(std::string_view name) const;  // index by name (case-insensitive), -1 when none
};

// The owners of Connector/C's handles (MYSQL, MYSQL_RES), known here by
// name only: no header of the library reaches the windows.
struct MysqlCloser {
    void operator()(st_mysql* m) const;
};
struct ResultFreer {
    void operator()(st_mysql_res* r) const;
};
using MysqlHandle = std::unique_ptr<st_mysql, MysqlCloser>;
using ResultHandle = std::unique_ptr<st_mysql_res, ResultFreer>;

class LiveConnection {
  public:
    // Connects (design notes 1, 2, 4); throws ServerError naming the server.
    // The password is zeroed after the connect, also when it fails.
    LiveConnection(ServerAddress address, Secret password);
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;

    // Runs one statement allowed by design note 3 and reads its whole
    // result; throws ServerError with the server's words and the statement.
    ResultGrid query(const std::string& sql);
    // The same without a result (START TRANSACTION READ ONLY, ROLLBACK, SET).
    void execute(const std::string& sql);

    const ServerAddress& address() const { return address_; }
    std::string server() const { return describeServer(address_); }
    unsigned long serverVersion() const;  // 5.6.10 is 50610
    std::string serverInfo() const;       // the version text, e.g. 10.11.6-MariaDB
    bool isMariaDb() const;
    std::string tlsCipher() const;  // empty without TLS

  private:
    void send(const std::string& sql);
    ServerAddress address_;
    MysqlHandle handle_;
};

// True for the statements design note 3 lets through.
bool sendable(std::string_view sql);

}  // namespace live
