// Export benchmark: runs a statement over a store database and exports its
// result to a workbook, as the export button does; prints
//   rows=N seconds=S peak_rss_mb=M
// where seconds counts the export alone (the statement runs before the clock).
// Usage: export-bench DATABASE OUT.xls [--sql STATEMENT]   (OUT.xls is replaced)
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"
#include "store/uData.h"

namespace {

// 65,534 runs with their statement texts: the most a sheet takes below a header.
constexpr const char* kDefaultSQL =
    "select l.id, l.exectime as 执行时间, a.account as 执行账号, l.querytime as 用时,"
    " l.rowssent as 返回行数, l.rowsexamined as 检查行数, trim(l.squery) as execsql"
    " from log l left join account a on l.accountid = a.id order by l.id limit 65534";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--sql") == 0)) {
        std::fprintf(stderr, "usage: export-bench DATABASE OUT.xls [--sql STATEMENT]\n");
        return 2;
    }
    try {
        const std::filesystem::path db = argv[1];
        const std::string out = argv[2];
        if (!std::filesystem::exists(db)) throw std::runtime_error("no database " + db.string());
        std::filesystem::remove(out);
        Tdat dat(db);
        dat.DataModuleCreate();
        dat.qry.setSQL(argc == 5 ? argv[4] : kDefaultSQL);
        dat.qry.open();
        const bench::Timer timer;
        dat.ExportXLS(dat.qry, nullptr, out, "Slow_Report_bench", true, true);
        const double seconds = timer.seconds();
        std::printf("rows=%zu seconds=%.2f peak_rss_mb=%.1f\n", dat.qry.recordCount(), seconds,
                    bench::peakRssMiB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
