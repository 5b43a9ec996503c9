// The servers of imports (see server_names.h).
#include "store/server_names.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace store {

namespace {

// ASCII case is ignored byte by byte; the cast to unsigned char keeps std::tolower defined for
// bytes above 127.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Drops one compression suffix; true when there was one.
bool dropCompression(std::string_view& name) {
    // The first suffix in this order that ends the name is dropped; because the name must be
    // longer than the suffix, a name such as ".gz" stays whole.
    static constexpr std::array<std::string_view, 10> kSuffixes = {
        ".gz", ".xz", ".zst", ".zstd", ".bz2", ".lz4", ".lzma", ".zip", ".z", ".7z"};
    for (const std::string_view s : kSuffixes)
        if (name.size() > s.size() && endsWithNoCase(name, s)) {
            name.remove_suffix(s.size());
            return true;
        }
    return false;
}

// Drops one rotation suffix (".N", "-YYYYMMDD"); true when there was one.
bool dropRotation(std::string_view& name) {
    // Counts the digits at the end: "slow.log-20240101" has 8 with '-' before them and loses nine
    // characters to become "slow.log", while "db-1" keeps its suffix because a '-' needs at least
    // 8 digits.
    std::size_t digits = 0;
    while (digits < name.size() &&
           std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits])))
        ++digits;
    // At least one character must stand before the mark, so ".5" or "1234" is left alone.
    if (digits == 0 || digits + 1 >= name.size()) return false;
    const char mark = name[name.size() - 1 - digits];
    if (mark == '.' || (mark == '-' && digits >= 8)) {
        name.remove_suffix(digits + 1);
        return true;
    }
    return false;
}

}  // namespace

std::string serverFromFileName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view whole = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string_view name = whole;
    // All compression suffixes go before any rotation suffix: "db1-slow.log.2.gz" becomes
    // "db1-slow.log.2", then "db1-slow.log", then "db1-slow" once ".log" is dropped below.
    while (dropCompression(name)) {
    }
    while (dropRotation(name)) {
    }
    if (name.size() > 4 && endsWithNoCase(name, ".log")) name.remove_suffix(4);
    return std::string(name.empty() ? whole : name);
}

std::string cleanServerName(std::string_view name) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    return std::string(name);
}

ServerIds::ServerIds(Connection& conn)
    : conn_(conn),
      find_(conn, "select id from server where name = ?"),
      add_(conn, "insert into server (name) values (?)") {}

std::optional<std::int64_t> ServerIds::idOf(const std::string& name) {
    // A repeat of the last name, "" included, is answered from the one-entry cache without a
    // query.
    if (known_ && name == name_) return id_;
    std::optional<std::int64_t> id;
    // "" has no row and gets nothing, yet it is cached like any other name.
    if (!name.empty()) {
        try {
            find_.bindText(1, name);
            if (find_.step()) id = find_.columnInt64(0);
            find_.reset();
            if (!id) {
                add_.bindText(1, name);
                add_.step();
                add_.reset();
                id = sqlite3_last_insert_rowid(conn_.handle());
            }
        } catch (...) {
            find_.reset();
            add_.reset();
            throw;
        }
    }
    known_ = true;
    name_ = name;
    id_ = id;
    return id;
}

std::optional<std::string> recordedServer(Connection& conn, std::int64_t fileId) {
    Statement s(conn, "select server from logfile where id = ?");
    s.bindInt64(1, fileId);
    if (!s.step() || s.columnIsNull(0)) return std::nullopt;
    return std::string(s.columnText(0));
}

std::string importServer(Connection& conn, const ImportOptions& options, std::int64_t recordId,
                         const std::string& path) {
    // A name of only blanks counts as none, so the record or the file name decides; a record wins
    // over the file's name even when its server is empty.
    if (std::string named = cleanServerName(options.server); !named.empty()) return named;
    if (recordId != 0) return recordedServer(conn, recordId).value_or(std::string());
    return serverFromFileName(path);
}

void recordServer(Connection& conn, std::int64_t fileId, const std::string& name) {
    Statement s(conn, "update logfile set server = ? where id = ?");
    s.bindText(1, name);
    s.bindInt64(2, fileId);
    s.step();
}

}  // namespace store

// Also true when the user explicitly named exactly the server that the file name would give.
bool serverGivenByFileName(const FileImportReport& report) {
    return report.server == store::serverFromFileName(report.file);
}
