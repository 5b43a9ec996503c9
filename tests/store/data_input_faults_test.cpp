// Imports of hostile input: a gzip member whose check fails, zeros or other
// bytes after the last member, and a log rewritten in place with the same
// head.  Every case ends with the whole-store check.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/store/data_support.h"
#include "tests/support/store_check.h"

namespace {

namespace fs = std::filesystem;
using datatest::TempDir;

const std::string kBanner = "/usr/sbin/mysqld, Version: 5.5.53-log. started with:\n";

// Entries from..to of a classic log, each its own statement "select i;" with
// rows sent i.
std::string entries(int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) {
        s += "# Time: 150325 10:" + std::to_string(10 + i / 60 % 50) + ":" +
             std::to_string(10 + i % 50) + "\n# User@Host: u[u] @ host []\n";
        s += "# Query_time: 1.000000  Lock_time: 0.000300 Rows_sent: " + std::to_string(i) +
             "  Rows_examined: 1\nSET timestamp=1427277600;\nselect " + std::to_string(i) + ";\n";
    }
    return s;
}

// One gzip member holding text.
std::string gzipMember(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct InputFaults : ::testing::Test {
    TempDir dir;
    fs::path dbPath = dir / "log.mdb";
    std::unique_ptr<Tdat> dat = datatest::openModule(dbPath);

    std::int64_t runs() { return datatest::scalar(dat->conn, "select count(*) from log"); }
    std::int64_t count(const std::string& where) {
        return datatest::scalar(dat->conn, "select count(*) from log where " + where);
    }
};

// The first member holds entries 0..1000, the second 1000..2000.  The last
// entry of the first member ends only where the next entry begins, in the
// second member: it goes with that.
TEST_F(InputFaults, NoRunOfAGzipMemberWhoseCheckFailsIsKept) {
    const std::string whole = gzipMember(kBanner + entries(0, 2000));
    const std::string first = gzipMember(kBanner + entries(0, 1000));
    const std::string second = gzipMember(entries(1000, 2000));
    auto flipped = [](std::string bytes, std::size_t fromEnd, char bits) {
        bytes[bytes.size() - fromEnd] ^= bits;
        return bytes;
    };
    const struct Case {
        const char* what;
        std::string damaged;
        std::string intact;
        std::int64_t kept;  // runs before the damaged member
    } cases[] = {
        {"one member, a byte changed near its end", flipped(whole, 20, 0x01), whole, 0},
        {"second member, a byte changed near its end", first + flipped(second, 20, 0x01),
         first + second, 999},
        {"second member, its CRC changed", first + flipped(second, 6, 0x40), first + second, 999},
        {"second member cut in the middle", first + second.substr(0, second.size() / 2),
         first + second, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dat->DeleteAllLogs();
        const fs::path gz = dir / "slow.log.gz";
        datatest::writeFile(gz, c.damaged);
        try {
            dat->importSlowLog(gz.string());
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(gz.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(runs(), c.kept);
        EXPECT_EQ(count("rowssent >= " + std::to_string(c.kept)), 0);
        EXPECT_STORE_SOUND(dbPath);
        // The intact copy then gives exactly the runs of a clean import.
        datatest::writeFile(gz, c.intact);
        dat->importSlowLog(gz.string());
        EXPECT_EQ(runs(), 2000);
        EXPECT_EQ(count("rowssent = cast(substr(squery, 8) as integer)"), 2000);
        EXPECT_EQ(count("abs(locktime - 0.0003) < 1e-9"), 2000);
        EXPECT_STORE_SOUND(dbPath);
    }
}

TEST_F(InputFaults, BytesAfterTheLastGzipMember) {
    // More than the 64 KiB of text read first, so that an error comes after runs.
    const std::string first = gzipMember(kBanner + entries(0, 1000));
    const struct Case {
        const char* what;
        std::string after;
        bool fails;
        std::int64_t runs;
    } cases[] = {
        {"one zero", std::string(1, '\0'), false, 1000},
        {"512 zeros", std::string(512, '\0'), false, 1000},
        {"300000 zeros", std::string(300000, '\0'), false, 1000},
        {"a second member", gzipMember(entries(1000, 1010)), false, 1010},
        {"a second member, then zeros", gzipMember(entries(1000, 1010)) + std::string(700, '\0'),
         false, 1010},
        {"other bytes", "garbage\n", true, 999},
        {"zeros, then other bytes", std::string(100, '\0') + "x", true, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dat->DeleteAllLogs();
        const fs::path gz = dir / "padded.log.gz";
        datatest::writeFile(gz, first + c.after);
        if (c.fails) {
            EXPECT_THROW(dat->importSlowLog(gz.string()), std::runtime_error);
        } else {
            EXPECT_EQ(dat->importSlowLog(gz.string()).added, c.runs);
        }
        // The last entry is delivered at the end of the text: only a clean end stores it.
        EXPECT_EQ(runs(), c.runs);
        EXPECT_STORE_SOUND(dbPath);
    }
}

// The first file is 2,000 entries (well over 64 KiB); the rewrites keep its
// first 1,000 and go on with other entries.
TEST_F(InputFaults, ALogRewrittenWithTheSameHeadIsReportedNotRead) {
    const fs::path log = dir / "slow.log";
    const std::string original = kBanner + entries(0, 2000);
    ASSERT_GT(kBanner.size() + entries(0, 1000).size(), 64u * 1024);
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"rewritten longer", kBanner + entries(0, 1000) + entries(5000, 8000)},
        {"rewritten shorter", kBanner + entries(0, 1000) + entries(5000, 5500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dat->DeleteAllLogs();
        datatest::writeFile(log, original);
        ASSERT_EQ(dat->importSlowLog(log.string()).added, 2000);
        datatest::writeFile(log, c.text);
        const FileImportReport r = dat->importSlowLog(log.string());
        EXPECT_EQ(r.outcome, ImportOutcome::Rewritten);
        EXPECT_EQ(r.added, 0);
        EXPECT_EQ(r.alreadyStored, 2000);
        EXPECT_EQ(runs(), 2000);
        EXPECT_STORE_SOUND(dbPath);
        // Asked for, the file is read whole; then it is known as it is now.
        const FileImportReport again = dat->importSlowLog(log.string(), true);
        EXPECT_EQ(again.outcome, ImportOutcome::Again);
        EXPECT_EQ(count("squery = 'select 5000;'"), 1);
        EXPECT_EQ(dat->importSlowLog(log.string()).outcome, ImportOutcome::NothingNew);
        EXPECT_STORE_SOUND(dbPath);
    }
}

TEST_F(InputFaults, AGrownLogAndItsCompressedCopyGoOnAfterTheirTail) {
    const fs::path log = dir / "slow.log";
    datatest::writeFile(log, kBanner + entries(0, 2000));
    dat->importSlowLog(log.string());
    datatest::writeFile(log, kBanner + entries(0, 2500));
    EXPECT_EQ(dat->importSlowLog(log.string()).outcome, ImportOutcome::Continued);
    const fs::path gz = dir / "slow.log.1.gz";
    datatest::writeFile(gz, gzipMember(kBanner + entries(0, 3000)));
    const FileImportReport r = dat->importSlowLog(gz.string());
    EXPECT_EQ(r.outcome, ImportOutcome::Continued);
    EXPECT_EQ(r.added, 500);
    // The compressed copy's tail is recorded at its end: a plain rewrite after it is noticed.
    datatest::writeFile(log, kBanner + entries(0, 1000) + entries(7000, 9000));
    EXPECT_EQ(dat->importSlowLog(log.string()).outcome, ImportOutcome::Rewritten);
    EXPECT_EQ(runs(), 3000);
    EXPECT_STORE_SOUND(dbPath);
}

}  // namespace
