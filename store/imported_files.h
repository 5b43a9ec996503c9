// The store's memory of the log files it has read (table logfile): which
// file a log is, and where its next import goes on.
//
// Design notes:
//  1. A file is recognised by the MD5 of its first 64 KiB of text, not by
//     its name: a rotated copy (slow.log -> slow.log.1, also compressed) is
//     the file read before, and a file whose head changed is a new one.  A
//     head recorded shorter than 64 KiB (a young log) is compared over that
//     length, so a log that grew is still the same file.
//  2. Among several matches, the one of the same path wins, else the one
//     read furthest.
//  3. The head says which file a log is; its tail (file_tail.h) says whether
//     the text up to where its import stopped is still the text read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace store {

inline constexpr std::size_t kHeadBytes = 64 * 1024;

struct LogFileRecord {
    std::int64_t id = 0;
    std::string path;
    std::int64_t size = 0;
    std::string headMd5;
    std::int64_t headSize = 0;
    std::int64_t endOffset = 0;
    std::string lastTime;
    std::string lastDb;
    std::int64_t runs = 0;
    std::string tailMd5;  // of the tailSize bytes of text before endOffset (file_tail.h)
    std::int64_t tailSize = 0;
};

class ImportedFiles {
  public:
    explicit ImportedFiles(Connection& conn) : conn_(conn) {}

    // The record of the file at path whose text begins with head (at most
    // kHeadBytes), or nothing.
    std::optional<LogFileRecord> match(const std::string& path, std::string_view head);
    // The record of that id, or nothing when there is none (any more).
    std::optional<LogFileRecord> byId(std::int64_t id);
    // Stores a new record (its id is set) or updates an existing one.
    void save(LogFileRecord& rec);
    // Adds a database to the list of those met (table logdb), once.
    void noteDatabase(const std::string& name);
    // Forgets every file and every database met.
    void forgetAll();

    // The MD5 key of a piece of text (the head, the tail), as recorded.
    static std::string headKey(std::string_view head);

  private:
    Connection& conn_;
};

}  // namespace store
