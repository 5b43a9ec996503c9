// Append benchmark: adds a small sheet (three records) to a copy of a
// workbook, as an export to an existing file does; prints
//   bytes_before=B bytes_after=A seconds=S peak_rss_mb=M
// where seconds counts the export alone.  Hostile workbooks (thousands of
// sheets, sheets sharing a substream) should cost what their size suggests.
// Usage: append-bench WORKBOOK.xls OUT.xls   (OUT.xls is replaced)
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"
#include "store/uData.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: append-bench WORKBOOK.xls OUT.xls\n");
        return 2;
    }
    namespace fs = std::filesystem;
    try {
        const std::string out = argv[2];
        fs::copy_file(argv[1], out, fs::copy_options::overwrite_existing);
        const auto before = fs::file_size(out);
        const fs::path db = fs::path(out).replace_extension(".bench.mdb");
        fs::remove(db);
        Tdat dat(db);
        dat.DataModuleCreate();
        dat.qry.setSQL(
            "select 1 as id, 'root@localhost' as account union all select 2, '应用'"
            " union all select 3, 'x'");
        dat.qry.open();
        const bench::Timer timer;
        dat.ExportXLS(dat.qry, nullptr, out, "Slow_Report_bench", true, true);
        const double seconds = timer.seconds();
        std::printf("bytes_before=%ju bytes_after=%ju seconds=%.3f peak_rss_mb=%.1f\n",
                    static_cast<std::uintmax_t>(before),
                    static_cast<std::uintmax_t>(fs::file_size(out)), seconds, bench::peakRssMiB());
        fs::remove(db);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "append-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
