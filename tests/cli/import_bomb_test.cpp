// A decompression bomb: a small gzip file whose text holds a line of
// hundreds of megabytes and a statement of a hundred thousand lines.  The
// import runs in a child process whose peak memory is measured.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "tests/cli/cli_support.h"
#include "tests/support/store_check.h"

// AddressSanitizer keeps freed memory in quarantine (256 MiB by default), so
// a sanitized build's peak says nothing about the program's own.
#if defined(__SANITIZE_ADDRESS__)
#define SLOWLENS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOWLENS_ASAN 1
#endif
#endif

namespace {

using namespace clitest;

constexpr std::int64_t kLongLine = std::int64_t{320} << 20;  // bytes of one line
constexpr int kManyLines = 100000;                           // lines of one statement
constexpr int kLineBytes = 1000;                             // bytes of each of those
constexpr std::int64_t kKept = std::int64_t{4} << 20;        // what an import keeps

std::string header(int second) {
    return "# Time: 150325 10:00:0" + std::to_string(second) +
           "\n# User@Host: u[u] @ host []\n"
           "# Query_time: 1.5  Lock_time: 0.1 Rows_sent: 1  Rows_examined: 2\n";
}

// Writes the bomb with zlib; returns the UTF-16 units of its two long
// statements (all ASCII, one unit a byte).
void writeBomb(const fs::path& path, std::int64_t& longLineUnits, std::int64_t& manyLinesUnits) {
    gzFile f = gzopen(path.c_str(), "wb1");
    ASSERT_NE(f, nullptr);
    auto put = [f](const std::string& s) {
        ASSERT_EQ(gzwrite(f, s.data(), static_cast<unsigned>(s.size())),
                  static_cast<int>(s.size()));
    };
    put("/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n" + header(1) + "select '");
    const std::string chunk(1 << 20, 'x');
    for (std::int64_t done = 0; done < kLongLine; done += static_cast<std::int64_t>(chunk.size()))
        put(chunk);
    put("';\n" + header(2) + "select 1\n");
    const std::string line = "+" + std::string(kLineBytes - 1, 'y') + "\n";
    for (int i = 0; i < kManyLines; ++i) put(line);
    put(header(3) + "select 3;\n");
    ASSERT_EQ(gzclose(f), Z_OK);
    longLineUnits = 8 + kLongLine + 2;
    manyLinesUnits = 8 + std::int64_t{kManyLines} * (2 + kLineBytes);  // CR LF between lines
}

TEST(CliImportBomb, MemoryStaysBoundedAndTheLongStatementsAreStoredCut) {
    TempDir dir;
    const fs::path bomb = dir / "bomb.log.gz";
    std::int64_t longLineUnits = 0, manyLinesUnits = 0;
    writeBomb(bomb, longLineUnits, manyLinesUnits);
    ASSERT_LT(fs::file_size(bomb), 8u << 20);
    const fs::path db = dir / "log.mdb";
    const RunResult r = runCli({"--db", db.string(), "import", bomb.string()}, dir.path());
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
#ifndef SLOWLENS_ASAN
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak of the import in KiB";
#endif
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 runs added; 2 statements longer than 4 MiB stored cut to 4 MiB"),
              std::string::npos)
        << r.out;
    store::Connection conn;
    conn.open(db.string());
    auto text = [&conn](const std::string& sql) { return storecheck::scalarText(conn, sql); };
    const std::string mark = " \xE2\x80\xA6 (";
    EXPECT_EQ(text("select substr(squery, " + std::to_string(kKept + 1) +
                   ", 100) from log where exectime = (select min(exectime) from log)"),
              mark + std::to_string(longLineUnits - kKept) + " more characters)");
    const std::string second = text("select substr(squery, 1, " + std::to_string(kKept + 100) +
                                    ") from log order by exectime limit 1 offset 1");
    ASSERT_GT(second.size(), mark.size());
    EXPECT_LE(second.size(), static_cast<std::size_t>(kKept) + 40);
    const std::size_t at = second.rfind(mark);
    ASSERT_NE(at, std::string::npos);
    const std::int64_t keptUnits = static_cast<std::int64_t>(at);
    EXPECT_EQ(second.substr(at),
              mark + std::to_string(manyLinesUnits - keptUnits) + " more characters)");
    EXPECT_EQ(text("select squery from log order by exectime desc limit 1"), "select 3;");
    EXPECT_STORE_SOUND(db);
}

}  // namespace
