// report --metrics / --problem / --breakdown and the command plan (see
// metrics_commands.h).
#include "cli/metrics_commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "analysis/compare_table.h"
#include "analysis/group_report.h"
#include "analysis/run_metrics.h"
#include "cli/table_fit.h"
#include "store/uData.h"

namespace cli {
namespace {

// Uses whole days only, through civilDate, and reads req.to whenever req.from is set.
std::optional<store::DayRange> rangeOf(const Request& req) {
    if (!req.from) return std::nullopt;
    return store::DayRange{store::civilDate(*req.from), store::civilDate(*req.to)};
}

// Without --format, a terminal gets a table sized to its width, and a pipe gets TSV with no width.
// Notes go to standard error.
Output outputFor(const Request& req, Streams& io, const FieldNames* names) {
    Output output;
    output.format = req.format.value_or(io.outIsTerminal ? Format::Table : Format::Tsv);
    output.jsonKeys = names;
    output.width = output.format == Format::Table ? terminalColumns(io.outIsTerminal) : 0;
    output.notes = &io.err;
    return output;
}

// A result of columns made at run time: titles and names kept alive here.
struct Table {
    // columns() hands out c_str pointers into these strings. Call it only after every add and
    // while the Table lives, since later push_backs may move the strings.
    std::vector<std::string> titles, names, types;
    std::vector<store::ResultColumn> columns() const {
        std::vector<store::ResultColumn> out;
        for (std::size_t i = 0; i < titles.size(); ++i)
            out.push_back({titles[i].c_str(), names[i].c_str(), types[i].c_str()});
        return out;
    }
    void add(std::string title, std::string name, std::string type) {
        titles.push_back(std::move(title));
        names.push_back(std::move(name));
        types.push_back(std::move(type));
    }
    // Pairs each JSON name with its title, for the output's key mapping.
    FieldNames fieldNames() const {
        FieldNames out;
        for (std::size_t i = 0; i < titles.size(); ++i) out.emplace_back(names[i], titles[i]);
        return out;
    }
};

// The rows are loaded into a temporary table, then selected into dat.qry, which writeResult
// prints. The select must run first, and `names` must outlive writeResult because the Output holds
// a pointer to it.
void writeTable(const Table& t, const std::vector<std::vector<store::Value>>& rows,
                const std::string& stem, const Request& req, Tdat& dat, Streams& io) {
    auto temp = dat.tempResult(stem);
    temp->create(t.columns());
    temp->insertAll(rows);
    dat.queryCount(temp->selectSQL(false));
    const FieldNames names = t.fieldNames();
    writeResult(dat.qry, outputFor(req, io, &names), io.out);
}

}  // namespace

CommandSpec planSpec() {
    return {"plan",
            "ID",
            1,
            1,
            "the plans MariaDB wrote into the log for a fingerprint or class",
            {{"by", "KIND", false, false,
              "fingerprint (default) or class: ID is a class id from 'report --by class'"},
             {"format", "FORMAT", false, false, "table, tsv, csv or json"}},
            "MariaDB writes the plan of a statement into its slow log when\n"
            "log_slow_verbosity has explain. The import keeps, per fingerprint, the plan of\n"
            "its slowest run and of its latest run; for a class, the slowest run's plan of\n"
            "each of its fingerprints. A row with type ALL on a table of 1000 rows or more,\n"
            "Using filesort or Using temporary is marked in the problem column."};
}

std::vector<OptionSpec> reportMetricOptions() {
    return {
        {"metrics", "", false, false,
         "add the diagnostic columns: shares of full scans, full joins, temporary tables (on "
         "disk), filesorts (on disk) and query cache hits, rows examined per row sent and per "
         "row affected, bytes sent per run, errors and kills, lock time as a share of query "
         "time, the estimated runs and time of sampled logs, and the sum and average of every "
         "other figure the log has (empty where the log does not have it)"},
        {"problem", "NAME", false, false,
         "only the groups of a problem view, with the diagnostic columns: full-scan, tmp-disk, "
         "filesort-disk, examined-ratio, errors or lock-wait"},
        {"min-ratio", "N", false, false,
         "--problem examined-ratio: rows examined per row sent above N (default 100)"},
        {"breakdown", "", false, false,
         "instead of the report, who runs each of its groups (the first 10 unless --top): the "
         "top five accounts, databases and client hosts, with runs and share of the time"},
    };
}

void resolveMetricOptions(const Invocation& inv, Request& req) {
    // --problem is resolved before --min-ratio so that the ratio can check which view it belongs
    // to. The view's ratio starts at 100.
    req.metrics = inv.has("metrics");
    req.breakdown = inv.has("breakdown");
    if (inv.has("problem")) {
        const auto view = store::problemViewByName(inv.value("problem"));
        if (!view) {
            std::string names;
            for (const auto& v : store::problemViews())
                names += (names.empty() ? "" : ", ") + std::string(v.name);
            throw UsageError("--problem '" + inv.value("problem") + "' is not one of " + names);
        }
        req.problem = store::ProblemFilter{*view, 100};
    }
    if (inv.has("min-ratio")) {
        const std::string text = inv.value("min-ratio");
        double v = 0;
        // The whole text must parse: "1e3" gives 1000, "-1" parses but fails v < 0, and "nan" or
        // "inf" fail isfinite. A leading '+' is rejected by from_chars itself.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
            !std::isfinite(v) || v < 0)
            throw UsageError("--min-ratio '" + text + "' is not a number of 0 or more");
        if (!req.problem || req.problem->view != store::ProblemView::ExaminedRatio)
            throw UsageError("--min-ratio goes with --problem examined-ratio");
        req.problem->minRatio = v;
    }
}

const FieldNames& reportMetricNames() {
    // Built once on the first call: the report's names followed by the metric names, in that
    // order.
    static const FieldNames names = [] {
        FieldNames out(store::reportFieldNames().begin(), store::reportFieldNames().end());
        for (const auto& n : store::metricFieldNames()) out.push_back(n);
        return out;
    }();
    return names;
}

std::string metricsReportSQL(const Request& req, Tdat& dat, std::optional<int> accountId) {
    return dat.prepareMetricsReport(groupReportRequest(req, accountId), req.problem);
}

void writeBreakdown(const Request& req, Tdat& dat, Streams& io, std::optional<int> accountId) {
    store::Query& q = dat.qry;
    // Every row is fetched so that recordCount covers the whole report before the ids are read.
    q.fetchAll();
    std::vector<std::int64_t> ids;
    const std::size_t limit = req.top.value_or(10);
    // The limit counts ids taken, not rows scanned; rows whose first column is not an integer are
    // skipped. With no --top, the first 10 ids are used.
    for (std::size_t row = 0; row < q.recordCount() && ids.size() < limit; ++row) {
        const store::Value& v = q.valueAt(row, 0);
        if (const auto* id = std::get_if<std::int64_t>(&v)) ids.push_back(*id);
    }
    const store::GroupBy by = req.byClass ? store::GroupBy::Class : store::GroupBy::Fingerprint;
    Table t;
    t.add("id", "id", "INTEGER");
    // The first argument is the display title and the second the JSON name.
    t.add("维度", "dimension", "TEXT");
    t.add("名称", "name", "TEXT");
    t.add("查询次数", "runs", "INTEGER");
    t.add("总用时", "total_time", "REAL");
    t.add("时间占比", "time_share", "REAL");
    std::vector<std::vector<store::Value>> rows;
    // All ids are read before any breakdown is written, because writeTable replaces the result in
    // dat.qry. Each group yields several rows, each tagged with its group id.
    for (const std::int64_t id : ids)
        for (const auto& b :
             dat.groupBreakdown(by, id, rangeOf(req), accountId, req.database, req.server))
            rows.push_back({id, std::string(store::breakdownTitle(b.by, true)), b.name, b.runs,
                            b.time, b.share});
    writeTable(t, rows, "breakdown", req, dat, io);
}

std::optional<int> runMetricsCommand(const Invocation& inv, const Request& req, Tdat& dat,
                                     Streams& io) {
    // Any command but plan returns nothing, so the caller can dispatch it elsewhere.
    if (inv.command->name != std::string_view("plan")) return std::nullopt;
    const int id = parseId("plan", inv.args[0]);
    std::string by = inv.has("by") ? inv.value("by") : "fingerprint";
    if (by != "fingerprint" && by != "class")
        throw UsageError("--by '" + by + "' is not one of fingerprint, class");
    auto plans =
        dat.logPlans(by == "class" ? store::GroupBy::Class : store::GroupBy::Fingerprint, id, true);
    // An empty result is not an error: the note goes to standard error and the exit status is 0.
    if (plans.empty()) {
        io.err << "slowlens-cli: note: the log holds no plan of " << by << ' ' << id
               << " (MariaDB writes plans when log_slow_verbosity has explain)\n";
        return 0;
    }
    // The columns of every plan, in the order first met.
    std::vector<std::string> planColumns;
    // Plans may list different columns, so their union is taken in first-seen order. For example,
    // [id, type] and [id, key] give [id, type, key].
    for (const auto& p : plans)
        for (const auto& c : p.columns)
            if (std::find(planColumns.begin(), planColumns.end(), c) == planColumns.end())
                planColumns.push_back(c);
    Table t;
    t.add("计划", "plan", "TEXT");
    t.add("运行", "run_id", "INTEGER");
    t.add("用时", "query_time", "REAL");
    for (const auto& c : planColumns) t.add(c, c, "TEXT");
    t.add("问题", "problem", "TEXT");
    std::vector<std::vector<store::Value>> rows;
    for (const auto& p : plans) {
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            // Plan kind 1 is labelled "slowest" and any other kind "latest".
            std::vector<store::Value> row{std::string(p.kind == 1 ? "slowest" : "latest"), p.runId,
                                          p.queryTime};
            for (const auto& c : planColumns) {
                const auto it = std::find(p.columns.begin(), p.columns.end(), c);
                // A column this plan lacks is written as a null value, not an empty string.
                row.push_back(
                    it == p.columns.end()
                        ? store::Value()
                        : store::Value(
                              p.rows[r][static_cast<std::size_t>(it - p.columns.begin())]));
            }
            // Only rows with a mark fill the problem column; the others stay null.
            row.push_back(p.marks[r].empty() ? store::Value() : store::Value(p.marks[r]));
            rows.push_back(std::move(row));
        }
    }
    writeTable(t, rows, "plan", req, dat, io);
    return 0;
}

}  // namespace cli
