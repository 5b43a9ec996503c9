// Engine failures: the exception the SQL layers throw, and the words that
// name the store's file when SQLite fails on it (a full disk, a damaged file).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;

namespace store {

// An engine failure: SQLite's words, then the first line of the statement.
class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    EngineError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    // SQLite's primary result code (SQLITE_FULL, ...); 0 when not SQLite's.
    int code() const { return code_; }

  private:
    int code_ = 0;
};

// The first non-blank line of a statement, without trailing blanks.
std::string firstLine(std::string_view sql);

// The failure of the last call on db for a statement: its words name the file
// (storeFailureWords), then the statement's first line; the statement is not
// shown for a full disk, which is no fault of the statement.
EngineError sqlError(sqlite3* db, std::string_view sql);

// "the path is too long for SQLite (N bytes; at most M)" when SQLite cannot
// open a store at path with its journal files beside it (the path as SQLite
// sees it: absolute, links resolved), else nothing.
std::string overlongPathWords(const std::filesystem::path& path);

// "no space left on the disk holding FOLDER" when the disk of path has no
// room left, else nothing.
std::string noSpaceWords(const std::filesystem::path& path);

// An engine failure of the store's file, with the file named: for a full
// disk "FILE: no space left on the disk holding FOLDER (WORDS)", for a
// damaged or unreadable file "FILE: WORDS"; other failures keep their
// words.  code is SQLite's (extended) result code.
std::string storeFailureWords(const std::string& file, int code, const std::string& words);

}  // namespace store
