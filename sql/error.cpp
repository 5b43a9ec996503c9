// Engine failures and the words that name the store's file (see error.h).
#include "sql/error.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

namespace store {
namespace {

// Free bytes below which a disk counts as full: less than a few pages.
constexpr unsigned long long kNoRoom = 64 * 1024;

}  // namespace

std::string firstLine(std::string_view sql) {
    const auto start = sql.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    sql.remove_prefix(start);
    const auto end = sql.find_first_of("\r\n");
    std::string line(sql.substr(0, end));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

EngineError sqlError(sqlite3* db, std::string_view sql) {
    const char* file = sqlite3_db_filename(db, "main");
    const int code = sqlite3_extended_errcode(db);
    const std::string words = storeFailureWords(file ? file : "", code, sqlite3_errmsg(db));
    return EngineError((code & 0xff) == SQLITE_FULL ? words : words + "\n" + firstLine(sql),
                       code & 0xff);
}

std::string overlongPathWords(const std::filesystem::path& path) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    // A name starting with "file:" here is a URI (storeFileName), which SQLite reads itself.
    if (vfs == nullptr || path.empty() || path.native().rfind("file:", 0) == 0) return {};
    // SQLite adds "-journal" (8 bytes) to the store's name and wants the
    // result below its longest path name.
    const std::size_t most = static_cast<std::size_t>(vfs->mxPathname) - 8;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(path, ec);
    if (ec) full = std::filesystem::absolute(path, ec);
    const std::size_t bytes = full.native().size();
    if (bytes <= most) return {};
    return "the path is too long for SQLite (" + std::to_string(bytes) + " bytes; at most " +
           std::to_string(most) + ")";
}

std::string noSpaceWords(const std::filesystem::path& path) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return {};
    const unsigned long long room = static_cast<unsigned long long>(vfs.f_bavail) *
                                    static_cast<unsigned long long>(vfs.f_frsize);
    if (room >= kNoRoom) return {};
    return "no space left on the disk holding " + folder.string();
}

std::string storeFailureWords(const std::string& file, int code, const std::string& words) {
    if (file.empty()) return words;
    switch (code & 0xff) {
        case SQLITE_FULL: {
            const std::string noSpace = noSpaceWords(file);
            return file + ": " + (noSpace.empty() ? words : noSpace + " (" + words + ")");
        }
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return file + ": " + words;
        default:
            return words;
    }
}

}  // namespace store
