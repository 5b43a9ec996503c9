// Push benchmark: pushes every run of a store into a team store in
// ClickHouse and prints
//   runs=N figures=N blocks=N seconds=S runs_per_s=R peak_rss_mb=M
// The database (default slowlens_bench) is dropped first, so every run is
// sent; give a database of its own, never the team's.
// Usage: push-bench STORE URL [DATABASE [USER [PASSWORD_FILE]]]
//        (the password is the first line of PASSWORD_FILE; none without it)
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "bench/bench_util.h"
#include "store/clickhouse_http.h"
#include "store/uData.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: push-bench STORE URL [DATABASE [USER [PASSWORD_FILE]]]\n");
        return 2;
    }
    try {
        store::ClickHouseAddress address;
        address.url = argv[2];
        address.database = argc > 3 ? argv[3] : "slowlens_bench";
        if (argc > 4) address.user = argv[4];
        if (argc > 5) {
            std::ifstream in(argv[5]);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[5]);
            std::getline(in, address.password);
        }
        store::ClickHouseClient client(address);
        client.queryServer("DROP DATABASE IF EXISTS " + store::quoteName(address.database));

        Tdat dat(argv[1]);
        dat.DataModuleCreate();
        const bench::Timer timer;
        const store::PushReport report = dat.pushToClickHouse(client);
        const double seconds = timer.seconds();
        std::printf(
            "runs=%lld figures=%lld blocks=%lld seconds=%.2f runs_per_s=%.0f "
            "peak_rss_mb=%.1f\n",
            static_cast<long long>(report.runs), static_cast<long long>(report.figures),
            static_cast<long long>(report.blocks), seconds,
            seconds > 0 ? static_cast<double>(report.runs) / seconds : 0.0, bench::peakRssMiB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "push-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
