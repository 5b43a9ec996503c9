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

std::string mostTime(Tdat& dat, const Request& req) {
    return store::mostTimeSQL(*req.from, *req.to, accountId(dat, req));
}

void applySorts(Tdat& dat, store::Query& q, const Request& req) {
    for (const auto& field : req.sorts) dat.querySort(q, field);
}

void show(Tdat& dat, store::Query& q, const Request& req, Streams& io) {
    applySorts(dat, q, req);
    writeResult(q, req.format.value_or(io.outIsTerminal ? Format::Table : Format::Tsv), io.out);
}

std::string runs(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " run" : " runs");
}

// What the files of one import command had to change to be stored.
struct ImportTotals {
    std::int64_t figuresZeroed = 0;
    std::int64_t cutAtLimit = 0;
};

// Leaves the data module without a progress listener when it goes.
struct ProgressListenerReset {
    Tdat& dat;
    ~ProgressListenerReset() { dat.OnProgress = nullptr; }
};

// Imports one file; returns the runs it stored itself.  Says when it waits
// for another program writing to the store: on the progress line, else once.
std::int64_t importOne(Tdat& dat, const std::string& file, Streams& io, ImportTotals& totals) {
    std::optional<ProgressLine> line;
    ProgressListenerReset reset{dat};
    if (io.errIsTerminal) line.emplace(io.err, file);
    bool toldWaiting = false;
    dat.OnProgress = [&](TSlowLogImport&, int nType, std::int64_t nMax, std::int64_t nPos) {
        if (line) return line->report(nType, nMax, nPos);
        if (nType == kProgressWaiting && !toldWaiting) {
            io.err << file << ": waiting for another program writing to the store\n" << std::flush;
            toldWaiting = true;
        }
    };
    try {
        const FileImportReport report = dat.importSlowLog(file);
        if (report.outcome == ImportOutcome::Refused) throw std::runtime_error(report.refusal);
        totals.figuresZeroed += report.figuresZeroed;
        totals.cutAtLimit += report.cutAtLimit;
        return report.added;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        if (what.find(file) != std::string::npos) throw;
        throw std::runtime_error(file + ": " + what);
    }
}

// The error of the file that failed, then what the files before it stored.
[[noreturn]] void failAfter(const std::exception& e,
                            const std::vector<std::pair<std::string, std::int64_t>>& done) {
    std::string msg = e.what();
    if (!done.empty()) {
        msg += "\nimported before it:";
        for (const auto& [file, added] : done) msg += "\n  " + file + ": " + runs(added);
    }
    throw std::runtime_error(msg);
}

void runImport(const Invocation& inv, Tdat& dat, Streams& io) {
    ImportTotals totals;
    std::vector<std::pair<std::string, std::int64_t>> done;
    std::int64_t added = 0;
    for (const auto& file : inv.args) {
        try {
            done.emplace_back(file, importOne(dat, file, io, totals));
        } catch (const std::exception& e) {
            failAfter(e, done);
        }
        added += done.back().second;
    }
    io.out << "imported " << runs(added) << " from " << inv.args.size()
           << (inv.args.size() == 1 ? " file" : " files") << " into " << dat.databasePath().string()
           << '\n';
    if (totals.figuresZeroed > 0)
        io.out << totals.figuresZeroed << (totals.figuresZeroed == 1 ? " run" : " runs")
               << " had a figure that is no number from 0 to 2^63-1 (stored as 0)\n";
    if (totals.cutAtLimit > 0)
        io.out << totals.cutAtLimit << (totals.cutAtLimit == 1 ? " statement" : " statements")
               << " cut at the store's largest text\n";
}

void runExport(const Invocation& inv, const Request& req, Tdat& dat, Streams& io) {
    const std::string& file = inv.args[0];
    dat.queryCount(req.statement.empty() ? mostTime(dat, req) : req.statement);
    applySorts(dat, dat.qry, req);
    dat.ExportXLS(dat.qry, nullptr, file, xls::reportTitle(*req.from, *req.to), true, true);
    io.out << xls::xlsFileName(file) << '\n';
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
        dat.queryCount(mostTime(dat, req));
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
