// Import benchmark: imports one slow log (plain or compressed) into a fresh
// database and prints
//   entries=N rows=N seconds=S MBps=R peak_rss_mb=M
// where entries counts the runs the import reported and MBps the file's bytes
// (compressed bytes for a compressed log) per second.
// Usage: import-bench LOG DBPATH   (DBPATH is deleted first)
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/bench_util.h"
#include "store/uData.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: import-bench LOG DBPATH\n");
        return 2;
    }
    try {
        const std::filesystem::path log = argv[1], db = argv[2];
        bench::removeDatabase(db);
        const bench::Timer timer;
        long long entries = 0;
        std::int64_t rows = 0;
        {
            Tdat dat(db);
            dat.DataModuleCreate();
            const FileImportReport report = dat.importSlowLog(log.string());
            if (report.outcome == ImportOutcome::Refused) throw std::runtime_error(report.refusal);
            entries = report.added;
            store::Statement count(dat.conn, "select count(*) from log");
            count.step();
            rows = count.columnInt64(0);
        }  // closing the store (its last checkpoint) is part of the time
        const double seconds = timer.seconds();
        const auto bytes = static_cast<double>(std::filesystem::file_size(log));
        std::printf("entries=%lld rows=%lld seconds=%.2f MBps=%.1f peak_rss_mb=%.1f\n", entries,
                    static_cast<long long>(rows), seconds, bench::mibPerSecond(bytes, seconds),
                    bench::peakRssMiB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
