// Compressed logs: each format read as the log it holds (told by its first
// bytes, not its name), progress in compressed bytes, and damaged archives.
// The compressed files are made here with the command-line tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/slowlog/parse_support.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testfiles::TempDir;

// A log of n classic entries, each with its own statement.
std::string sampleLog(int n) {
    // A server header line, then n entries. Rows_examined equals i, so the last of 3000 entries
    // has 2999.
    std::string s = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";
    for (int i = 0; i < n; ++i) {
        // The minutes cycle through 10..59 by i % 50.
        s += "# Time: 150325 10:" + std::to_string(10 + i % 50) + ":00\n";
        s += "# User@Host: u" + std::to_string(i % 5) + "[u] @ host []\n";
        s += "# Query_time: 1.5  Lock_time: 0.1 Rows_sent: 1  Rows_examined: " + std::to_string(i) +
             "\n";
        // The table suffix i % 37 and the literal id i make each statement text different.
        s += "SET timestamp=1427277600;\nselect * from t" + std::to_string(i % 37) +
             " where id = " + std::to_string(i) + ";\n";
    }
    return s;
}

struct Tool {
    const char* name;
    const char* command;  // reads the file named after it, writes to standard output
};

// Absolute paths let compress test for the program before running it.
const Tool kTools[] = {
    {"gzip", "/usr/bin/gzip -c"},
    {"xz", "/usr/bin/xz -c"},
    {"zstd", "/usr/bin/zstd -q -c"},
    {"bzip2", "/usr/bin/bzip2 -c"},
};

// Compresses plain into out with the tool; false when the tool is missing.
bool compress(const Tool& tool, const fs::path& plain, const fs::path& out) {
    // The program is the command up to its first space: "/usr/bin/zstd -q -c" gives
    // "/usr/bin/zstd".
    const std::string exe =
        std::string(tool.command).substr(0, std::string(tool.command).find(' '));
    // A missing program gives false, so the caller skips the test instead of failing it.
    if (!fs::exists(exe)) return false;
    const std::string cmd =
        std::string(tool.command) + " '" + plain.string() + "' > '" + out.string() + "'";
    // True only when the shell exits with status 0.
    return std::system(cmd.c_str()) == 0;
}

TEST(CompressedLog, EachFormatGivesTheEntriesOfThePlainLog) {
    TempDir dir;
    const fs::path plain = dir / "slow.log";
    testfiles::writeFile(plain, sampleLog(3000));
    // The plain log parsed once is the reference for every format.
    const auto expected = testsupport::parseFile(plain.string()).entries;
    ASSERT_EQ(expected.size(), 3000u);
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        // Named like a plain log: the first bytes decide.
        const fs::path packed = dir / (std::string(tool.name) + "-packed.log");
        // GTEST_SKIP returns from the test, so the tools later in kTools are not checked either.
        if (!compress(tool, plain, packed)) GTEST_SKIP() << tool.name << " is not installed";
        const auto got = testsupport::parseFile(packed.string());
        ASSERT_EQ(got.entries.size(), expected.size());
        EXPECT_EQ(got.entries.front().sQuery, expected.front().sQuery);
        EXPECT_EQ(got.entries.back().sQuery, expected.back().sQuery);
        EXPECT_EQ(got.entries.back().rows_examined, 2999);
        // Progress counts the compressed file's bytes.
        const auto size = static_cast<std::int64_t>(fs::file_size(packed));
        // There must be at least a first report of type 0 and a last of type 2. Every nMax is the
        // compressed size, nPos never goes down, and the last nPos equals that size.
        ASSERT_GE(got.reports.size(), 2u);
        EXPECT_EQ(got.reports.front().nType, 0);
        EXPECT_EQ(got.reports.back().nType, 2);
        EXPECT_EQ(got.reports.back().nPos, size);
        std::int64_t last = 0;
        for (const auto& r : got.reports) {
            EXPECT_EQ(r.nMax, size);
            EXPECT_GE(r.nPos, last);
            last = r.nPos;
        }
    }
}

// Compressing zero bytes still gives a non-empty gzip file; it must parse to no entries without an
// error.
TEST(CompressedLog, AnEmptyCompressedFileIsAnEmptyLog) {
    TempDir dir;
    const fs::path plain = dir / "empty.log";
    testfiles::writeFile(plain, "");
    const fs::path packed = dir / "empty.log.gz";
    if (!compress(kTools[0], plain, packed)) GTEST_SKIP() << "gzip is not installed";
    EXPECT_TRUE(testsupport::parseFile(packed.string()).entries.empty());
}

// Two gzip members joined give 3 + 4 = 7 entries only if reading goes on past the end of the first
// member.
TEST(CompressedLog, GzipMembersOneAfterTheOtherAreOneText) {
    TempDir dir;
    const fs::path a = dir / "a.log", b = dir / "b.log";
    testfiles::writeFile(a, sampleLog(3));
    testfiles::writeFile(b, sampleLog(4));
    if (!compress(kTools[0], a, dir / "a.gz") || !compress(kTools[0], b, dir / "b.gz"))
        GTEST_SKIP() << "gzip is not installed";
    const fs::path both = dir / "both.gz";
    testfiles::writeFile(both,
                         testfiles::readFile(dir / "a.gz") + testfiles::readFile(dir / "b.gz"));
    EXPECT_EQ(testsupport::parseFile(both.string()).entries.size(), 7u);
}

// The file's first bytes are plain text, so the .gz name does not make it be read as compressed.
TEST(CompressedLog, APlainFileNamedGzIsReadAsItIs) {
    TempDir dir;
    const fs::path plain = dir / "slow.log.gz";
    testfiles::writeFile(plain, sampleLog(3));
    EXPECT_EQ(testsupport::parseFile(plain.string()).entries.size(), 3u);
}

// The last entry of the intact first member ends where the next entry
// begins, in the damaged member: no entry of that member comes out.
TEST(CompressedLog, ADamagedMemberEndsWithAnErrorNamingTheFileAfterTheEntriesOfTheMembersBefore) {
    TempDir dir;
    const fs::path plain = dir / "slow.log", before = dir / "before.log";
    // The 300-entry file becomes the intact first member; the 20000-entry file is the one that
    // gets damaged.
    testfiles::writeFile(plain, sampleLog(20000));
    testfiles::writeFile(before, sampleLog(300));
    const fs::path packed = dir / "slow.log.gz", packedBefore = dir / "before.log.gz";
    if (!compress(kTools[0], plain, packed) || !compress(kTools[0], before, packedBefore))
        GTEST_SKIP() << "gzip is not installed";
    const std::string first = testfiles::readFile(packedBefore);
    const std::string whole = testfiles::readFile(packed);
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string flipped = whole;
    // XOR with the nonzero 0x5A changes each of the 64 bytes from the middle on.
    for (std::size_t i = whole.size() / 2; i < whole.size() / 2 + 64; ++i) flipped[i] ^= 0x5A;
    const Damage damages[] = {
        {"cut in the middle", first + whole.substr(0, whole.size() / 2)},
        {"bytes changed in the middle", first + flipped},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const fs::path damaged = dir / "damaged.log.gz";
        testfiles::writeFile(damaged, d.bytes);
        std::vector<SlowLogEntry> entries;
        TSlowLogImport parser;
        // Entries are collected as they come, so the count survives the exception.
        parser.OnAddLog = [&](TSlowLogImport&, const SlowLogEntry& e) { entries.push_back(e); };
        try {
            parser.parseSlowLogFile(damaged.string());
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            // The error message must contain the damaged file's path.
            EXPECT_NE(std::string(e.what()).find(damaged.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(entries.size(), 299u);
    }
}

}  // namespace
