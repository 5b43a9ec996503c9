// Test support for slowlens-cli: a temporary folder, runs of the real binary
// with standard output and error captured, and readers of its tsv output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace clitest {

namespace fs = std::filesystem;

inline fs::path sharedDir() {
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

struct RunResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args`, standard input empty, output and error into
// files of `dir`.
inline RunResult runProgram(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& dir) {
    const fs::path outFile = dir / ".stdout", errFile = dir / ".stderr";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult r;
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

inline RunResult runCli(const std::vector<std::string>& args, const fs::path& dir) {
    return runProgram(cliBinary(), args, dir);
}

using Row = std::vector<std::string>;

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
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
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
