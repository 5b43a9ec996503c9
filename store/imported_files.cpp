// The table of imported log files (see imported_files.h).
#include "store/imported_files.h"

#include <sqlite3.h>

#include <map>
#include <vector>

#include "base/md5.h"

namespace store {
namespace {

// Returns the string a Value holds, or an empty string for any other kind (a NULL column
// included), so recordOf turns a NULL text column into "" and never throws for it.
std::string text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// recordOf reads these columns by position, so their order here must stay in step with its
// indexes; byId appends its where clause to this text.
constexpr const char* kColumns =
    "select id, path, size, headmd5, headsize, endoffset, lasttime, lastdb, runs, tailmd5,"
    " tailsize from logfile";

// The record of the current row of a statement over kColumns.
LogFileRecord recordOf(Statement& s) {
    LogFileRecord r;
    r.id = s.columnInt64(0);
    r.path = text(s.column(1));
    r.size = s.columnInt64(2);
    r.headMd5 = text(s.column(3));
    r.headSize = s.columnInt64(4);
    r.endOffset = s.columnInt64(5);
    r.lastTime = text(s.column(6));
    r.lastDb = text(s.column(7));
    r.runs = s.columnInt64(8);
    r.tailMd5 = text(s.column(9));
    r.tailSize = s.columnInt64(10);
    return r;
}

// True when a is a better match than b for path (design note 2).
bool better(const LogFileRecord& a, const LogFileRecord& b, const std::string& path) {
    // A path match beats any offset, else the larger endOffset wins. Equal offsets return false,
    // so the record met first stays best.
    if ((a.path == path) != (b.path == path)) return a.path == path;
    return a.endOffset > b.endOffset;
}

}  // namespace

std::string ImportedFiles::headKey(std::string_view head) {
    // Hex MD5 of exactly these bytes; match compares it with headMd5 as save stored it.
    return MD5DigestToHex(MD5Buffer(head.data(), head.size()));
}

std::optional<LogFileRecord> ImportedFiles::byId(std::int64_t id) {
    Statement one(conn_, std::string(kColumns) + " where id = ?");
    one.bind(1, id);
    if (!one.step()) return std::nullopt;
    return recordOf(one);
}

std::optional<LogFileRecord> ImportedFiles::match(const std::string& path, std::string_view head) {
    Statement all(conn_, kColumns);
    // Each distinct headSize is hashed once, however many records share it: ten records of
    // headSize 65536 cost one hash of 64 KiB.
    std::map<std::int64_t, std::string> keys;  // head length -> key of that much of head
    std::optional<LogFileRecord> best;
    while (all.step()) {
        LogFileRecord r = recordOf(all);
        // A record whose head is longer than the text given cannot be checked. With headSize 65536
        // and a head of 1000 bytes, the record is skipped.
        if (r.headSize > static_cast<std::int64_t>(head.size())) continue;
        if (r.headSize == 0) continue;  // an empty file's record matches nothing
        auto it = keys.find(r.headSize);
        if (it == keys.end())
            it = keys.emplace(r.headSize,
                              headKey(head.substr(0, static_cast<std::size_t>(r.headSize))))
                     .first;
        if (it->second != r.headMd5) continue;
        if (!best || better(r, *best, path)) best = std::move(r);
    }
    return best;
}

void ImportedFiles::save(LogFileRecord& r) {
    // An id of 0 means the record is not in the table yet: it is inserted, and its id is taken
    // from the connection's last inserted rowid.
    const bool added = r.id == 0;
    Statement s(conn_, added ? "insert into logfile (path, size, headmd5, headsize, endoffset,"
                               " lasttime, lastdb, runs, tailmd5, tailsize)"
                               " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                             : "update logfile set path = ?, size = ?, headmd5 = ?, headsize = ?,"
                               " endoffset = ?, lasttime = ?, lastdb = ?, runs = ?, tailmd5 = ?,"
                               " tailsize = ? where id = ?");
    s.bind(1, r.path);
    s.bind(2, r.size);
    s.bind(3, r.headMd5);
    s.bind(4, r.headSize);
    s.bind(5, r.endOffset);
    s.bind(6, r.lastTime);
    s.bind(7, r.lastDb);
    s.bind(8, r.runs);
    s.bind(9, r.tailMd5);
    s.bind(10, r.tailSize);
    // The update's where clause is its eleventh placeholder; the insert has only ten.
    if (!added) s.bind(11, r.id);
    s.step();
    if (added) r.id = sqlite3_last_insert_rowid(conn_.handle());
}

void ImportedFiles::forgetAll() {
    // Both tables are emptied by one call, so the list of databases met goes with the file
    // records.
    conn_.exec("delete from logfile; delete from logdb");
}

void ImportedFiles::noteDatabase(const std::string& name) {
    // "or ignore" makes a conflicting insert do nothing rather than fail.
    Statement add(conn_, "insert or ignore into logdb (name) values (?)");
    add.bindText(1, name);
    add.step();
}

}  // namespace store
