// The commands of slowlens-cli (see commands.h).
#include "commands.h"

#include <charconv>
#include <functional>
#include <stdexcept>

#include "datetime.h"
#include "progress.h"
#include "statements.h"
#include "uData.h"
#include "xls/report_names.h"

namespace cli {

namespace {

bool isDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

int toInt(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

void resolveRange(const Invocation& inv, Request& req) {
    req.from = parseDay("--from", inv.value("from"));
    req.to = parseDay("--to", inv.value("to"));
    if (*req.from > *req.to)
        throw UsageError("--from " + inv.value("from") + " is after --to " + inv.value("to"));
}

// Nothing for an empty account text; else its stored id, 0 when unknown.
std::optional<int> accountId(Tdat& dat, const Request& req) {
    if (req.account.empty()) return std::nullopt;
    return dat.getAccountID(req.account);
}

void queryMostTime(Tdat& dat, const Request& req) {
    dat.queryMostTime(
        {store::civilDate(*req.from), store::civilDate(*req.to), accountId(dat, req)});
}

void applySorts(Tdat& dat, store::Query& q, const Request& req) {
    for (const auto& field : req.sorts) dat.querySort(q, field);
}

void show(Tdat& dat, store::Query& q, const Request& req, Streams& io) {
    applySorts(dat, q, req);
    writeResult(q, req.format.value_or(io.outIsTerminal ? Format::Table : Format::Tsv), io.out);
}

std::int64_t storedRuns(Tdat& dat) {
    store::Statement count(dat.conn, "select count(*) from log");
    count.step();
    return count.columnInt64(0);
}

// Leaves the data module without a progress listener when it goes.
struct ProgressListenerReset {
    Tdat& dat;
    ~ProgressListenerReset() { dat.OnProgress = nullptr; }
};

void importOne(Tdat& dat, const std::string& file, Streams& io) {
    std::optional<ProgressLine> line;
    ProgressListenerReset reset{dat};
    if (io.errIsTerminal) {
        line.emplace(io.err, file);
        dat.OnProgress = [&line](TSlowLogImport&, int nType, std::int64_t nMax, std::int64_t nPos) {
            line->report(nType, nMax, nPos);
        };
    }
    try {
        dat.addSlowLog(file);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        if (what.find(file) != std::string::npos) throw;
        throw std::runtime_error(file + ": " + what);
    }
}

void runImport(const Invocation& inv, Tdat& dat, Streams& io) {
    const std::int64_t before = storedRuns(dat);
    for (const auto& file : inv.args) importOne(dat, file, io);
    const std::int64_t runs = storedRuns(dat) - before;
    io.out << "imported " << runs << (runs == 1 ? " run" : " runs") << " from " << inv.args.size()
           << (inv.args.size() == 1 ? " file" : " files") << " into " << dat.databasePath().string()
           << '\n';
}

void runExport(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const std::string& file = inv.args[0];
    if (req.statement.empty())
        queryMostTime(dat, req);
    else
        dat.queryCount(req.statement);
    applySorts(dat, dat.qry, req);
    const std::size_t cut =
        dat.ExportXLS(dat.qry, nullptr, file, xls::reportTitle(*req.from, *req.to), true, true);
    io.out << xls::xlsFileName(file) << '\n';
    if (cut > 0)
        io.err << "slowlens-cli: note: cut the text of " << cut << (cut == 1 ? " cell" : " cells")
               << " to 32767 characters, the most a worksheet cell holds\n";
}

}  // namespace

double parseDay(const std::string& option, const std::string& text) {
    const std::string_view s = text;
    const bool shaped = s.size() == 10 && s[4] == '-' && s[7] == '-' && isDigits(s.substr(0, 4)) &&
                        isDigits(s.substr(5, 2)) && isDigits(s.substr(8, 2));
    slowlens::DateTimeParts p;
    if (shaped) {
        p.year = toInt(s.substr(0, 4));
        p.month = toInt(s.substr(5, 2));
        p.day = toInt(s.substr(8, 2));
    }
    if (!shaped || !slowlens::validParts(p))
        throw UsageError(option + " '" + text + "' is not a calendar day of the form YYYY-MM-DD");
    return slowlens::toDateTime(p);
}

int parseId(const std::string& text) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError("runs: ID '" + text + "' is not a whole number");
    return v;
}

Request resolveRequest(const Invocation& inv) {
    Request req;
    const std::string_view cmd = inv.command->name;
    if (inv.has("from")) resolveRange(inv, req);
    req.account = inv.value("account");
    req.sorts = inv.values("sort");
    if (inv.has("format")) {
        req.format = formatByName(inv.value("format"));
        if (!req.format)
            throw UsageError("--format '" + inv.value("format") +
                             "' is not one of table, tsv, csv, json");
    }
    if (cmd == "runs") req.runsId = parseId(inv.args[0]);
    if (cmd == "sql") req.statement = inv.args[0];
    if (cmd == "export") {
        req.statement = inv.value("sql");
        if (inv.has("sql") && req.statement.empty()) throw UsageError("export: --sql is empty");
        if (inv.has("sql") && inv.has("account"))
            throw UsageError("export: --account applies to the report; with --sql leave it out");
    }
    return req;
}

void runCommand(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const std::string_view cmd = inv.command->name;
    if (cmd == "import") {
        runImport(inv, dat, io);
    } else if (cmd == "report") {
        queryMostTime(dat, req);
        show(dat, dat.qry, req, io);
    } else if (cmd == "runs") {
        dat.queryLog(store::runsSQL(*req.from, *req.to, accountId(dat, req), req.runsId));
        show(dat, dat.qryLog, req, io);
    } else if (cmd == "sql") {
        dat.queryCount(req.statement);
        show(dat, dat.qry, req, io);
    } else if (cmd == "export") {
        runExport(inv, req, dat, io);
    } else if (cmd == "clear") {
        dat.DeleteAllLogs();
        io.out << "deleted every stored log from " << dat.databasePath().string() << '\n';
    }
}

}  // namespace cli
