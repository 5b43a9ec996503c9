// A client of ClickHouse's HTTP interface (the team store): statements sent
// as the body of a POST, results read as TabSeparated text, inserts with
// their rows as the body.  Also the escaping of texts for ClickHouse's SQL
// literals and for TabSeparated fields.
//
// Design notes:
//  1. The user and the password go in HTTP Basic authentication, never in
//     the URL; the URL that messages show never carries them (a user:pass@
//     part given in ClickHouseAddress::url is taken out and refused).
//  2. Errors are ClickHouseError: ClickHouse's own words (the body of its
//     error answer) with the URL, or curl's reason for a refused
//     connection, a timeout or a failed name lookup.  A refused login
//     (ClickHouse's codes 192, 193 and 516) names the user and says that the
//     password was refused; no message ever holds the password.
//  3. One CurlHandle owns the curl easy handle (RAII); the client reuses it,
//     so the connection is kept alive between statements.
//  4. A statement runs in address.database (the database parameter of the
//     HTTP interface) unless it names another; the database must exist
//     (create it with a statement naming it, which needs no database).
//  5. The body of an insert is sent as it is: the caller writes it in the
//     format named by the insert (TabSeparated, escaped with escapeTsv).
//  6. interrupt() (from any thread or a signal handler: it only sets a flag)
//     aborts the request under way at curl's next progress call; the request
//     then throws ClickHouseError with interrupted() true.  ClickHouse
//     applies an insert of one block whole or not at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace store {

struct ClickHouseAddress {
    std::string url = "http://127.0.0.1:8123";  // http://host:port, no credentials
    std::string database = "slowlens";
    std::string user = "default";
    std::string password;  // never logged, never in a message
};

class ClickHouseError : public std::runtime_error {
  public:
    enum class Kind : std::uint8_t {
        Server,          // ClickHouse answered with an error
        Authentication,  // the user is unknown or the password was refused
        Connection,      // no connection (refused, name unknown, unreachable)
        Timeout,         // no answer in time
        Interrupted,     // stopped by interrupt()
    };
    ClickHouseError(Kind kind, const std::string& message, int code = 0)
        : std::runtime_error(message), kind_(kind), code_(code) {}
    Kind kind() const { return kind_; }
    int code() const { return code_; }  // ClickHouse's error code; 0 when none
    bool interrupted() const { return kind_ == Kind::Interrupted; }

  private:
    Kind kind_;
    int code_;
};

class CurlHandle;

class ClickHouseClient {
  public:
    // Checks the URL (http:// or https://, no user:password@ part; throws
    // std::invalid_argument otherwise); connects at the first statement.
    explicit ClickHouseClient(ClickHouseAddress address);
    ~ClickHouseClient();
    ClickHouseClient(const ClickHouseClient&) = delete;
    ClickHouseClient& operator=(const ClickHouseClient&) = delete;

    // Runs one statement; its result as ClickHouse writes it (TabSeparated
    // unless the statement names a FORMAT; "" for a statement without rows).
    std::string query(const std::string& sql);
    // Runs one statement without a current database (design note 4), as
    // CREATE DATABASE needs before the database exists.
    std::string queryServer(const std::string& sql);
    // Runs "INSERT INTO t (...) FORMAT TabSeparated" with body as its rows.
    void insert(const std::string& insertSql, std::string_view body);

    // Seconds to connect, and for a whole statement (0: no limit).
    void setTimeouts(long connectSeconds, long totalSeconds);
    // Aborts the request under way (design note 6); stays set until
    // clearInterrupt().
    void interrupt() noexcept { interrupted_.store(true); }
    void clearInterrupt() noexcept { interrupted_.store(false); }
    // Also aborts a request when check() returns true; asked several times a
    // second while a request runs, on the thread that runs it.
    void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }
    // True when the request under way is to stop (interrupt() or the check).
    bool stopWanted() const { return interrupted_.load() || (stopCheck_ && stopCheck_()); }

    const ClickHouseAddress& address() const { return address_; }
    // The URL as messages show it: without credentials.
    const std::string& url() const { return address_.url; }

  private:
    std::string post(const std::string& query, std::string_view body, bool inDatabase);

    ClickHouseAddress address_;
    std::unique_ptr<CurlHandle> curl_;
    std::atomic<bool> interrupted_{false};
    std::function<bool()> stopCheck_;
    long connectTimeout_ = 10;
    long totalTimeout_ = 0;
};

// A text as a field of TabSeparated: backslash, tab, line feed, carriage
// return, NUL, backspace and form feed written as ClickHouse's escapes;
// every other byte (non-UTF-8 ones too) as it is.
std::string escapeTsv(std::string_view text);
// Appends escapeTsv(text) to out (no copy of the text).
void appendTsv(std::string& out, std::string_view text);
// The inverse of escapeTsv for one field of ClickHouse's TabSeparated output.
std::string unescapeTsv(std::string_view field);
// A text as a quoted SQL string literal of ClickHouse: 'it''s' with
// backslash escapes for backslash, quote and control bytes.
std::string quoteSql(std::string_view text);
// An identifier (database or table name) in backquotes, escaped.
std::string quoteName(std::string_view name);

}  // namespace store
