// Test helpers: write a log to a temporary file, parse it, keep what the
// listeners received.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "slowlog/uSlowLogImport.h"

namespace testsupport {

// The three arguments of one OnProgress call, in the order they are passed.
struct ProgressReport {
    int nType;
    std::int64_t nMax, nPos;
};

// Everything both listeners received during one parse, in arrival order.
struct ParseResult {
    std::vector<SlowLogEntry> entries;
    std::vector<ProgressReport> reports;
};

// A file in the system's temporary folder, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& content, const std::string& name = "log") {
        // The process id keeps names apart between test processes and the counter within one; name
        // is only a suffix.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("slowlens-import-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                 "-" + name);
        // Binary mode writes "\r\n" and "\r" exactly as given.
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    // The error_code form keeps the destructor from throwing when the file is already gone.
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// Collects copies of every delivered entry and every progress report. Anything parseSlowLogFile
// throws reaches the caller.
inline ParseResult parseFile(const std::string& path) {
    ParseResult r;
    TSlowLogImport parser;
    parser.OnAddLog = [&r](TSlowLogImport&, const SlowLogEntry& e) { r.entries.push_back(e); };
    parser.OnProgress = [&r](TSlowLogImport&, int t, std::int64_t m, std::int64_t p) {
        r.reports.push_back({t, m, p});
    };
    parser.parseSlowLogFile(path);
    return r;
}

inline ParseResult parseText(const std::string& content) {
    // The file lives until parseFile has returned its result, then is removed.
    TempFile file(content);
    return parseFile(file.path());
}

}  // namespace testsupport
