// The connection to a live server (see live_server.h).
#include "store/live_server.h"

#include <mysql.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "store/explain_guard.h"

namespace live {
namespace {

// Forwards to zeroString, which wipes a string's whole buffer and then empties it.
void zero(std::string& s) {
    zeroString(s);
}

// Each character is tested as unsigned char, so bytes above 127 never reach isspace as negative
// values; an all-blank string gives an empty one.
std::string trim(std::string s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// An option file's value: quotes removed, escapes of a quoted value read.
std::string optionValue(std::string v) {
    v = trim(std::move(v));
    // A value counts as quoted only when its first and last characters are the same quote, as in
    // "a b"; a lone or mismatched quote stays part of the text.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        std::string out;
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            // \n gives a newline, \t a tab, and any other escaped character stands for itself; a
            // backslash just before the closing quote is kept as it is.
            if (v[i] == '\\' && i + 2 < v.size()) {
                const char e = v[++i];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                out += v[i];
            }
        }
        // The quoted original is wiped before returning, because it may be a password.
        zero(v);
        return out;
    }
    // An unquoted value ends at a '#' comment.
    if (const auto hash = v.find('#'); hash != std::string::npos) v = trim(v.substr(0, hash));
    return v;
}

// Connector/C must be set up before the first mysql_init; call_once does this exactly once, even
// when several threads connect at the same time.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

}  // namespace

// The deleter of MysqlHandle: mysql_close also frees the handle that mysql_init made.
void MysqlCloser::operator()(st_mysql* m) const {
    mysql_close(m);
}

// The deleter of ResultHandle, used for every result that query and execute fetch.
void ResultFreer::operator()(st_mysql_res* r) const {
    mysql_free_result(r);
}

void zeroString(std::string& s) {
    // Growing to the capacity overwrites the bytes past the end (a short
    // string's own buffer too) without a new allocation.
    s.resize(s.capacity());
    // The size is zero only when the capacity is zero, and then there is nothing to wipe;
    // explicit_bzero is not removed by the optimiser even though the bytes are about to be
    // cleared.
    if (!s.empty()) ::explicit_bzero(s.data(), s.size());
    s.clear();
}

// Self-assignment is skipped, because clearing first would wipe the value being kept; otherwise
// the old value is wiped before it is replaced, and the moved-from string is wiped and emptied.
Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        clear();
        value_ = std::move(other.value_);
        other.clear();
    }
    return *this;
}

void Secret::clear() {
    zero(value_);
}

// A socket takes precedence over host and port, as in the connect; an empty host and port 0 give
// localhost:3306.
std::string describeServer(const ServerAddress& a) {
    if (!a.socket.empty()) return "socket " + a.socket;
    return (a.host.empty() ? std::string("localhost") : a.host) + ":" +
           std::to_string(a.port ? a.port : 3306);
}

// The lengths must be equal before strncasecmp runs, so Key matches key but not key_len.
int ResultGrid::column(std::string_view name) const {
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].size() == name.size() &&
            ::strncasecmp(columns[c].data(), name.data(), name.size()) == 0)
            return static_cast<int>(c);
    return -1;
}

OptionFileValues readOptionFile(const std::filesystem::path& file, bool required) {
    OptionFileValues values;
    std::ifstream in(file);
    // A missing or unreadable file is an error only when required; otherwise every field of the
    // result stays empty, as for a file without a [client] section.
    if (!in) {
        if (required)
            throw std::runtime_error("Cannot read the option file \"" + file.string() +
                                     "\": " + std::strerror(errno));
        return values;
    }
    std::string line;
    bool inClient = false;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string t = trim(line);
        // Blank lines and lines starting with #, ; or ! (such as !include) are skipped, so
        // included files are never followed.
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '!') {
            zero(line);
            continue;
        }
        // A header turns reading on only for [client]; any other header, or one without ], turns
        // it off until the next header.
        if (t[0] == '[') {
            const auto close = t.find(']');
            inClient = close != std::string::npos && trim(t.substr(1, close - 1)) == "client";
            continue;
        }
        if (!inClient) {
            zero(line);
            continue;
        }
        const auto eq = t.find('=');
        std::string key = trim(t.substr(0, eq));
        // Keys are matched after lowering case and turning - into _, so Password and PASSWORD both
        // match; unknown keys are read and ignored, and a key without = gets an empty value.
        for (char& c : key) c = c == '-' ? '_' : static_cast<char>(std::tolower(c));
        std::string value = eq == std::string::npos ? std::string() : optionValue(t.substr(eq + 1));
        if (key == "user") {
            values.user = value;
        } else if (key == "password") {
            // The Secret is built from the bytes so that it holds the only lasting copy; value
            // itself is wiped below.
            values.password = Secret(value.data(), value.size());
        } else if (key == "host") {
            values.host = value;
        } else if (key == "socket") {
            values.socket = value;
        } else if (key == "database") {
            values.database = value;
        } else if (key == "port") {
            // The whole value must be decimal and within 1..65535: 3306 passes, while 3306x, 0,
            // 70000 and an empty value throw with the line number.
            char* end = nullptr;
            const unsigned long p = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || p == 0 || p > 65535)
                throw std::runtime_error("The option file \"" + file.string() + "\", line " +
                                         std::to_string(lineNo) + ": port '" + value +
                                         "' is no port number");
            values.port = static_cast<unsigned>(p);
        }
        // Every value and line is wiped before the next read, whichever key it carried.
        zero(value);
        zero(line);
    }
    return values;
}

std::optional<std::filesystem::path> userOptionFile() {
    // An unset or empty HOME falls back to the home directory in the password database.
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        if (!pw || !pw->pw_dir) return std::nullopt;
        home = pw->pw_dir;
    }
    const std::filesystem::path file = std::filesystem::path(home) / ".my.cnf";
    std::error_code ec;
    // The error_code overload keeps a missing or inaccessible path from throwing; anything that is
    // not a regular file gives nothing.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

bool sendable(std::string_view sql) {
    std::size_t b = 0;
    while (b < sql.size() && std::isspace(static_cast<unsigned char>(sql[b]))) ++b;
    const std::string_view s = sql.substr(b);
    // A keyword matches, ignoring case, only as a whole word: EXPLAIN must be followed by
    // whitespace or end the text, so EXPLAINED is refused; a head ending in a space, such as SET
    // SESSION, carries its own separator.
    auto startsWith = [&](std::string_view head) {
        if (s.size() < head.size() || ::strncasecmp(s.data(), head.data(), head.size()) != 0)
            return false;
        return s.size() == head.size() ||
               std::isspace(static_cast<unsigned char>(s[head.size()])) || head.back() == ' ';
    };
    // These three must be the whole remaining text with nothing after them, so START TRANSACTION
    // WITH CONSISTENT SNAPSHOT is refused.
    auto whole = [&](std::string_view text) {
        return s.size() == text.size() && ::strncasecmp(s.data(), text.data(), text.size()) == 0;
    };
    return startsWith("EXPLAIN") || startsWith("SHOW") || startsWith("SET SESSION ") ||
           whole("START TRANSACTION READ ONLY") || whole("START TRANSACTION") || whole("ROLLBACK");
}

LiveConnection::LiveConnection(ServerAddress address, Secret password)
    : address_(std::move(address)) {
    initLibrary();
    handle_.reset(mysql_init(nullptr));
    if (!handle_) throw ServerError("Cannot connect to " + server() + ": out of memory");
    MYSQL* m = handle_.get();
    // A timeout of 0 means 5 seconds; the same value limits the connect, each read and each write.
    const unsigned timeout = address_.timeoutSeconds ? address_.timeoutSeconds : 5;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    const unsigned noLocal = 0;
    // LOAD DATA LOCAL is turned off, so the server cannot ask for a client file.
    mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &noLocal);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const bool useSocket = !address_.socket.empty();
    if (useSocket) {
        const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    } else {
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
        // All-null TLS settings ask for TLS without client certificates; enforce turns a server
        // without TLS into a failed connect, and certificate checking is turned off when TLS is
        // not required.
        mysql_ssl_set(m, nullptr, nullptr, nullptr, nullptr, nullptr);
        const my_bool enforce = address_.requireTls ? 1 : 0;
        mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &enforce);
        const my_bool verify = 0;
        if (!address_.requireTls) mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    }
    const std::string host = address_.host.empty() ? "localhost" : address_.host;
    // An empty user or database is passed as null, so the library falls back to its defaults.
    const char* user = address_.user.empty() ? nullptr : address_.user.c_str();
    const char* db = address_.database.empty() ? nullptr : address_.database.c_str();
    // With a socket the host is null and the socket path is passed; port 0 lets the library use
    // its default.
    MYSQL* connected =
        mysql_real_connect(m, useSocket ? nullptr : host.c_str(), user, password.value().c_str(),
                           db, address_.port, useSocket ? address_.socket.c_str() : nullptr, 0);
    // Both the Secret and the handle's own copy of the password are wiped before the result is
    // checked, so they are wiped on the failure path too.
    password.clear();
    if (m->passwd) ::explicit_bzero(m->passwd, std::strlen(m->passwd));
    if (!connected) {
        // The message and the error number are copied from the handle before the throw.
        const std::string words = mysql_error(m);
        const unsigned code = mysql_errno(m);
        throw ServerError("Cannot connect to " + server() + ": " + words, code);
    }
    // The live session must also report a cipher: a TCP connection without one is refused even
    // though the connect succeeded.
    if (address_.requireTls && !useSocket && tlsCipher().empty())
        throw ServerError("Cannot connect to " + server() +
                          ": TLS is required, and the server does not offer it");
}

void LiveConnection::send(const std::string& sql) {
    // Every statement passes sendable first, so a refused one never leaves the process.
    if (!sendable(sql))
        throw ServerError("Refused to send to " + server() +
                          " a statement that is not EXPLAIN or "
                          "SHOW: " +
                          shortStatement(sql));
    MYSQL* m = handle_.get();
    // The length is passed explicitly, so the text is not cut short at an embedded NUL; the
    // server's error number goes into the ServerError for code().
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
        const unsigned code = mysql_errno(m);
        throw ServerError(server() + " refused \"" + shortStatement(sql) + "\": " + mysql_error(m) +
                              " (error " + std::to_string(code) + ")",
                          code);
    }
}

ResultGrid LiveConnection::query(const std::string& sql) {
    send(sql);
    MYSQL* m = handle_.get();
    ResultGrid grid;
    // The whole result is buffered on the client; a null result with a field count of 0 is a
    // statement without rows (SET, START TRANSACTION) and gives an empty grid, while a nonzero
    // count means reading failed.
    ResultHandle result(mysql_store_result(m));
    if (!result) {
        if (mysql_field_count(m) != 0)
            throw ServerError(
                server() + " gave no result for \"" + shortStatement(sql) + "\": " + mysql_error(m),
                mysql_errno(m));
        return grid;
    }
    const unsigned columns = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    for (unsigned c = 0; c < columns; ++c) grid.columns.emplace_back(fields[c].name);
    // Lengths are read for each row, so a cell may hold NUL bytes; a null pointer in the row is
    // SQL NULL and becomes nullopt.
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::vector<std::optional<std::string>> cells;
        for (unsigned c = 0; c < columns; ++c) {
            if (row[c])
                cells.emplace_back(std::string(row[c], lengths[c]));
            else
                cells.emplace_back(std::nullopt);
        }
        grid.rows.push_back(std::move(cells));
    }
    return grid;
}

void LiveConnection::execute(const std::string& sql) {
    send(sql);
    // Any result is fetched and freed at once, which leaves the connection ready for the next
    // statement.
    ResultHandle result(mysql_store_result(handle_.get()));
}

unsigned long LiveConnection::serverVersion() const {
    return mysql_get_server_version(handle_.get());
}

std::string LiveConnection::serverInfo() const {
    const char* info = mysql_get_server_info(handle_.get());
    return info ? info : "";
}

// MariaDB is recognised by its version text, such as 10.11.6-MariaDB.
bool LiveConnection::isMariaDb() const {
    return serverInfo().find("MariaDB") != std::string::npos;
}

std::string LiveConnection::tlsCipher() const {
    // Null when the session has no TLS, as over a Unix socket.
    const char* cipher = mysql_get_ssl_cipher(handle_.get());
    return cipher ? cipher : "";
}

}  // namespace live
