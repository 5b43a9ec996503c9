// Test support for slowlens-cli: a temporary folder, runs of the real binary
// with standard output and error captured, and readers of its tsv output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace clitest {

namespace fs = std::filesystem;

inline fs::path sharedDir() {
    // SLOWLENS_SHARED_DIR and SLOWLENS_BINARY_DIR come from the build as definitions.
    return SLOWLENS_SHARED_DIR;
}
inline fs::path slowLog(const std::string& name) {
    return sharedDir() / "fixtures" / "slowlogs" / name;
}
inline fs::path cliBinary() {
    return fs::path(SLOWLENS_BINARY_DIR) / "bin" / "slowlens-cli";
}

using testfiles::readFile;
using testfiles::TempDir;

using RunResult = testfiles::ChildResult;

// Runs `program` with `args`, standard input empty, output and error into
// files of `dir`.
inline RunResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& dir) {
    // The program path goes first as argv[0], then the arguments, and the child is given an empty
    // standard input.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testfiles::runChild(argv, "", dir);
}

inline RunResult runCli(const std::vector<std::string>& args, const fs::path& dir) {
    return runProgram(cliBinary(), args, dir);
}

using Row = std::vector<std::string>;

// Empty fields are kept: "a\t\tb" gives a, "", b, and an empty string gives one empty part. When
// no separator is left, end is npos and substr takes the rest.
inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = s.find(sep, start);
        parts.push_back(s.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

inline std::string unescapeTsv(const std::string& s) {
    return slowlens::tsvUnescaped(s);
}

// The rows of tsv output, header first, fields unescaped.
inline std::vector<Row> parseTsv(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Row row;
        for (const auto& f : split(line, '\t')) row.push_back(unescapeTsv(f));
        rows.push_back(row);
    }
    return rows;
}

// The rows of RFC 4180 text, header first.
inline std::vector<Row> parseCsv(const std::string& text) {
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

}  // namespace clitest
