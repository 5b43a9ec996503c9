// Helpers of the workbook tests: temporary folders, whole-file reads, and the
// independent reader (Debian's python3-xlrd) whose view of a file is parsed
// into sheets of cells.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace xls_test {

namespace fs = std::filesystem;

// A temporary folder removed with the test.
class TempDir : public ::testing::Test {
  protected:
    // SetUp runs before each test of a fixture derived from this class, so every test gets its own
    // fresh folder; makeTempFolder throws when mkdtemp fails, which fails that test before its
    // body runs.
    void SetUp() override { dir_ = testfiles::makeTempFolder("slowlens-xls"); }
    // Errors of the removal go into ec and are dropped, so a folder already removed or partly
    // undeletable never fails the test at teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

using testfiles::readFile;
using testfiles::writeFile;

// Joins rel to the string macro SLOWLENS_SHARED_DIR with one slash, so "bench/x" gives
// SLOWLENS_SHARED_DIR + "/bench/x"; whether the file exists is left to the caller.
inline std::string sharedFile(const std::string& rel) {
    return std::string(SLOWLENS_SHARED_DIR) + "/" + rel;
}

inline const char* kPython = "/usr/bin/python3";

// False at once when the interpreter file is absent; otherwise the shell runs python3 -c 'import
// module' with all output discarded, and only an exit status of 0 counts as having the module.
inline bool pythonHas(const std::string& module) {
    if (!fs::exists(kPython)) return false;
    const std::string cmd = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a python script with the given arguments; returns its standard output
// and fails the test when it exits with an error.
inline std::string runPython(const fs::path& dir, const std::string& script,
                             const std::vector<std::string>& args) {
    // The script always goes to dir/script.py and overwrites any earlier one, so each call in the
    // same folder reuses that name.
    const fs::path file = dir / "script.py";
    writeFile(file.string(), script);
    std::string cmd = std::string(kPython) + " " + file.string();
    // Each argument is wrapped in single quotes so that a path with spaces stays one argument for
    // the shell.
    for (const auto& a : args) cmd += " '" + a + "'";
    // Errors are merged into the captured text, so a Python traceback shows in the failure message
    // and also reaches the caller's parser.
    cmd += " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // ADD_FAILURE and EXPECT_EQ do not abort, so the caller still gets the output; pclose gives
    // the shell's wait status, which is 0 only on a clean exit.
    const int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << cmd << "\n" << out;
    return out;
}

// What xlrd reads: per sheet its name and its non-empty cells, each as a
// kind ("text", "number", "bool", "error") and a text (numbers in repr form).
struct XlrdSheet {
    std::string name;
    // Keyed by zero-based (row, column) as xlrd numbers them; the value is (kind, text). rows and
    // cols are xlrd's nrows and ncols.
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> cells;
    int rows = 0;
    int cols = 0;
    std::string text(int r, int c) const {
        auto it = cells.find({r, c});
        return it == cells.end() ? std::string() : it->second.second;
    }
    // A cell that is not in the map reads as kind "empty" and, in text(), as "", so tests can
    // check blanks directly.
    std::string kind(int r, int c) const {
        auto it = cells.find({r, c});
        return it == cells.end() ? std::string("empty") : it->second.first;
    }
};

// One tab-separated line per sheet (S, hex name, nrows, ncols) and one per typed cell (C, row,
// col, kind, hex text); hex keeps tabs, newlines and non-ASCII out of the fields so the C++ side
// can split on whitespace. Cell types missing from kinds are skipped, and dates (type 3) are
// reported as numbers.
inline const char* kXlrdScript = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
out = sys.stdout.buffer
kinds = {1: "text", 2: "number", 3: "number", 4: "bool", 5: "error"}
for sh in book.sheets():
    out.write(b"S\t" + sh.name.encode("utf-8").hex().encode() +
              ("\t%d\t%d\n" % (sh.nrows, sh.ncols)).encode())
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype not in kinds:
                continue
            v = cell.value
            text = v if cell.ctype == 1 else repr(v)
            out.write(("C\t%d\t%d\t%s\t" % (r, c, kinds[cell.ctype])).encode() +
                      text.encode("utf-8").hex().encode() + b"\n")
)PY";

// Two hex digits make one byte, so "6869" gives "hi"; a lone trailing digit is dropped by the i +
// 1 < size test, and a non-hex pair makes std::stoi throw.
inline std::string unhex(const std::string& h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        s.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return s;
}

// Cell lines attach to the last sheet line seen; a cell line before any sheet, or any other line
// such as a traceback, is recorded as a test failure while parsing goes on.
inline std::vector<XlrdSheet> readWithXlrd(const fs::path& dir, const std::string& file) {
    std::vector<XlrdSheet> sheets;
    std::istringstream lines(runPython(dir, kXlrdScript, {file}));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string tag;
        f >> tag;
        if (tag == "S") {
            XlrdSheet s;
            std::string name;
            f >> name >> s.rows >> s.cols;
            s.name = unhex(name);
            sheets.push_back(std::move(s));
        } else if (tag == "C" && !sheets.empty()) {
            int r, c;
            std::string kind, value;
            f >> r >> c >> kind >> value;
            sheets.back().cells[{r, c}] = {kind, unhex(value)};
        } else {
            ADD_FAILURE() << "xlrd: " << line;
        }
    }
    return sheets;
}

// GTEST_SKIP returns from the enclosing function, so this belongs in the test body itself and ends
// the test there when python3 or xlrd is absent.
#define REQUIRE_XLRD()                                                             \
    do {                                                                           \
        if (!::xls_test::pythonHas("xlrd")) GTEST_SKIP() << "python3-xlrd absent"; \
    } while (0)

}  // namespace xls_test
