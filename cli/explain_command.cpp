// slowlens-cli explain (see explain_command.h).
#include "cli/explain_command.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <iostream>

#include "base/datetime.h"
#include "cli/app.h"
#include "cli/text.h"
#include "store/explain_guard.h"
#include "store/explain_text.h"
#include "store/uData.h"

namespace cli {
namespace {

// The long help of explain. What it promises about what is sent to the server, the refusals and
// the time-outs describes dat.explainRun and the live layer, so a change there needs the same
// change here.
constexpr const char* kDetails =
    "Asks a live MySQL or MariaDB server for the plan of a logged statement: ID is a\n"
    "fingerprint id (a class id with --by class); the slowest run of the group in the\n"
    "range is taken (every stored run without --from/--to), or the run --run RUNID.\n"
    "The run's own text is explained, never the fingerprint; a run whose text is\n"
    "missing or was cut by the import is refused. The default database is the run's\n"
    "when the store knows it, else --database.\n"
    "\n"
    "Sent to the server: EXPLAIN FORMAT=JSON (traditional EXPLAIN where JSON is\n"
    "refused) and EXPLAIN, then SHOW CREATE TABLE, SHOW INDEX and SHOW TABLE STATUS\n"
    "for each table of the plan, inside START TRANSACTION READ ONLY (rolled back; a\n"
    "plain transaction, rolled back too, for a writing statement that the server\n"
    "will not explain in a read-only one). Nothing else is sent; the logged\n"
    "statement itself is never run. A text with a\n"
    "second statement after ';', or that is not SELECT, INSERT, UPDATE, DELETE or\n"
    "REPLACE, is refused; servers older than 5.6 explain SELECT only, and no SELECT\n"
    "with a subquery in FROM. Multi-statements are off; connect and read time out\n"
    "after 5 s; TLS is used when the server offers it (--require-tls requires it).\n"
    "\n"
    "The connection's values not given here come from the [client] section of\n"
    "--defaults-file FILE, else of ~/.my.cnf (user, password, host, port, socket,\n"
    "database). No option takes a password: --password-prompt asks for it (without\n"
    "echo on a terminal; from one line of standard input otherwise). The password is\n"
    "written nowhere.\n"
    "\n"
    "Text output: the plan as a tree (or grid), the grid with marked rows (! for type\n"
    "ALL, Using filesort, Using temporary), notes of possible indexes the plan does\n"
    "not use, then each table's CREATE TABLE, indexes and row estimate. --format json\n"
    "gives one JSON document with the server's JSON plan unchanged under \"plan\".";

// Parses the whole text as a decimal int in 1..65535. For example "3306" gives 3306, while "",
// "0", "70000", "33o6" and " 3306" give nothing. A minus sign is parsed but then fails the range
// test, and a value too big for int sets ec and is refused.
std::optional<int> portNumber(const std::string& text) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < 1 || v > 65535) return std::nullopt;
    return v;
}

// Parses a signed 64-bit decimal for ID and --run, naming the option in the UsageError. "-5"
// passes, while "12a" and "" throw. checkExplain calls it only to reject bad text early, and
// runExplain calls it again for the value.
std::int64_t wholeNumber(const std::string& what, const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw UsageError("explain: " + what + " '" + text + "' is not a whole number");
    return v;
}

// Gives the JSON "kind" name of a plan mark. The return after the switch serves only a Kind value
// outside the four cases.
const char* markKind(live::PlanMark::Kind k) {
    switch (k) {
        case live::PlanMark::FullScan:
            return "full_scan";
        case live::PlanMark::Filesort:
            return "filesort";
        case live::PlanMark::Temporary:
            return "temporary";
        case live::PlanMark::UnusedIndex:
            return "unused_index";
    }
    return "";
}

// A missing cell becomes a bare null and any other an escaped string, so figures from the server
// stay JSON strings.
std::string jsonCell(const std::optional<std::string>& v) {
    return v ? jsonString(*v) : "null";
}

// The index tests put ", " only between items. For example, columns id and type with one row ("1",
// missing) give {"columns": ["id", "type"], "rows": [["1", null]]}.
std::string gridJson(const live::ResultGrid& g) {
    std::string s = "{\"columns\": [";
    for (std::size_t c = 0; c < g.columns.size(); ++c)
        s += (c ? ", " : "") + jsonString(g.columns[c]);
    s += "], \"rows\": [";
    for (std::size_t r = 0; r < g.rows.size(); ++r) {
        s += r ? ", [" : "[";
        for (std::size_t c = 0; c < g.rows[r].size(); ++c)
            s += (c ? ", " : "") + jsonCell(g.rows[r][c]);
        s += "]";
    }
    return s + "]}";
}

// Builds the --format json document by hand, one key per line in a fixed order: run, group,
// query_time, server, server_version, database, statement, plan, plan_refused when there is one,
// grid, marks, tables. Every string passes through jsonString.
std::string resultJson(const store::ExplainRun& run, const store::ExplainRunRequest& req,
                       const live::ExplainResult& r) {
    std::string s = "{\n";
    s += "  \"run\": " + std::to_string(run.runId) + ",\n";
    s += "  \"group\": {\"by\": " + jsonString(req.byClass ? "class" : "fingerprint") +
         ", \"id\": " + std::to_string(req.groupId) + "},\n";
    // std::to_string prints a double with six decimals, so 1.5 s is written as 1.500000.
    s += "  \"query_time\": " + std::to_string(run.queryTime) + ",\n";
    s += "  \"server\": " + jsonString(r.server) + ",\n";
    s += "  \"server_version\": " + jsonString(r.serverVersion) + ",\n";
    s += "  \"database\": " + (r.database.empty() ? "null" : jsonString(r.database)) + ",\n";
    s += "  \"statement\": " + jsonString(r.statement) + ",\n";
    // The server's own text: a JSON value, unchanged.
    s += "  \"plan\": " + (r.jsonPlan ? *r.jsonPlan : std::string("null")) + ",\n";
    // The key is present only when jsonRefusal holds text.
    if (!r.jsonRefusal.empty()) s += "  \"plan_refused\": " + jsonString(r.jsonRefusal) + ",\n";
    s += "  \"grid\": " + gridJson(r.grid) + ",\n";
    s += "  \"marks\": [";
    for (std::size_t i = 0; i < r.marks.size(); ++i) {
        const auto& m = r.marks[i];
        s += std::string(i ? "," : "") + "\n    {\"row\": " + std::to_string(m.row) +
             ", \"table\": " + jsonString(m.table) + ", \"kind\": " + jsonString(markKind(m.kind)) +
             ", \"text\": " + jsonString(m.text) + "}";
    }
    // An empty list closes as [] on its own line, and a filled one closes on a new indented line.
    s += r.marks.empty() ? "],\n" : "\n  ],\n";
    s += "  \"tables\": [";
    for (std::size_t i = 0; i < r.tables.size(); ++i) {
        const auto& t = r.tables[i];
        s += std::string(i ? "," : "") +
             "\n    {\"database\": " + (t.database.empty() ? "null" : jsonString(t.database)) +
             ", \"table\": " + jsonString(t.table) + ", \"alias\": " + jsonString(t.alias) +
             ", \"rows_estimate\": " + jsonCell(t.rowEstimate) +
             ", \"create_table\": " + jsonString(t.createText) + ", \"indexes\": [";
        // The indexes are written as summarizeIndexes groups them, not as the entries of
        // t.indexes.
        const auto indexes = live::summarizeIndexes(t.indexes);
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            const auto& x = indexes[k];
            s += std::string(k ? ", " : "") + "{\"name\": " + jsonString(x.name) +
                 ", \"columns\": [";
            for (std::size_t c = 0; c < x.columns.size(); ++c)
                s += (c ? ", " : "") + jsonString(x.columns[c]);
            s += "], \"unique\": " + std::string(x.unique ? "true" : "false") +
                 ", \"type\": " + jsonString(x.type) + ", \"cardinality\": " +
                 (x.cardinality.empty() ? "null" : jsonString(x.cardinality)) + "}";
        }
        s += "]";
        // When t.error holds text it follows the indexes, and the other keys of the table are
        // written either way.
        if (!t.error.empty()) s += ", \"error\": " + jsonString(t.error);
        s += "}";
    }
    s += r.tables.empty() ? "]\n" : "\n  ]\n";
    return s + "}\n";
}

// The address: the command line first, then the option file (note 1).
live::ServerAddress addressOf(const Invocation& inv, live::OptionFileValues& file) {
    live::ServerAddress a;
    a.host = inv.has("host") ? inv.value("host") : file.host.value_or("");
    // The optional is dereferenced without a test, so checkExplain must already have refused a bad
    // --port. With no port on the command line or in the file, it stays 0.
    if (inv.has("port"))
        a.port = static_cast<unsigned>(*portNumber(inv.value("port")));
    else
        a.port = file.port.value_or(0);
    a.socket = inv.has("socket") ? inv.value("socket") : file.socket.value_or("");
    // A host or port given here wins over the file's socket.
    if ((inv.has("host") || inv.has("port")) && !inv.has("socket")) a.socket.clear();
    a.user = inv.has("user") ? inv.value("user") : file.user.value_or("");
    a.database = inv.has("database") ? inv.value("database") : file.database.value_or("");
    // Only the command-line flag can require TLS; the option file cannot.
    a.requireTls = inv.has("require-tls");
    return a;
}

}  // namespace

CommandSpec explainSpec() {
    return {
        "explain",
        "ID",
        1,
        1,
        "the plan of a group's slowest run on a live server, with its tables",
        {{"run", "RUNID", false, false, "explain this run (an id of 'runs') of the group"},
         {"from", "YYYY-MM-DD", false, false,
          "first day of the range (with --to; without both: every stored run)"},
         {"to", "YYYY-MM-DD", false, false, "last day of the range (all of it)"},
         {"account", "TEXT", false, false, "only the runs of this account (user@host as stored)"},
         {"by", "GROUP", false, false, "fingerprint (default) or class: ID is a class id"},
         {"host", "HOST", false, false, "the server's host name or address"},
         {"port", "PORT", false, false, "the server's TCP port (default 3306)"},
         {"socket", "PATH", false, false, "the server's Unix socket, instead of host and port"},
         {"user", "USER", false, false, "the user to connect as (default: the login name)"},
         {"password-prompt", "", false, false,
          "ask for the password (no echo on a terminal; one line of standard input "
          "otherwise)"},
         {"defaults-file", "FILE", false, false,
          "read the [client] section of FILE instead of ~/.my.cnf"},
         {"database", "NAME", false, false,
          "the default database when the store does not know the run's"},
         {"require-tls", "", false, false, "fail unless the connection uses TLS"},
         {"format", "FORMAT", false, false, "text (default) or json"}},
        kDetails};
}

// Every value that runExplain or addressOf later parses or dereferences is tried here first, so a
// bad one fails as a UsageError before any store or server work. The parsed numbers are discarded.
void checkExplain(const Invocation& inv) {
    if (inv.command->name != "explain") return;
    wholeNumber("ID", inv.args[0]);
    if (inv.has("run")) wholeNumber("--run", inv.value("run"));
    if (inv.has("port") && !portNumber(inv.value("port")))
        throw UsageError("explain: --port '" + inv.value("port") +
                         "' is not a port number (1 to 65535)");
    if (inv.has("format") && inv.value("format") != "text" && inv.value("format") != "json")
        throw UsageError("explain: --format '" + inv.value("format") +
                         "' is not one of text, json");
    // With this rule, the socket clearing in addressOf can only drop a socket that came from the
    // option file.
    if (inv.has("socket") && (inv.has("host") || inv.has("port")))
        throw UsageError("explain: give --socket, or --host and --port, not both");
}

// On a terminal, reads byte by byte from /dev/tty with echo off until a newline or the end of
// input. Off a terminal, reads one line of `in` with no prompt. Every buffer holding the text is
// zeroed once the Secret is built.
live::Secret readPassword(std::istream& in, bool inIsTerminal, std::ostream& prompt) {
    std::string line;
    line.reserve(4096);  // no reallocation leaves a copy behind
    if (inIsTerminal) {
        const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty >= 0) {
            termios saved{};
            const bool haveTerm = ::tcgetattr(tty, &saved) == 0;
            if (haveTerm) {
                termios quiet = saved;
                // Only ECHO is switched off, so canonical mode stays and read returns bytes only
                // after Enter.
                quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                ::tcsetattr(tty, TCSAFLUSH, &quiet);
            }
            static constexpr char kPrompt[] = "Password: ";
            [[maybe_unused]] auto w = ::write(tty, kPrompt, sizeof kPrompt - 1);
            char c = 0;
            while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
            c = 0;
            if (haveTerm) ::tcsetattr(tty, TCSAFLUSH, &saved);
            // With echo off, the user's Enter printed nothing, so a newline ends the prompt line.
            w = ::write(tty, "\n", 1);
            ::close(tty);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            live::Secret secret(line.data(), line.size());
            live::zeroString(line);
            return secret;
        }
        // Reached when /dev/tty cannot be opened: the prompt goes to the given stream and the line
        // comes from `in`.
        prompt << "Password: " << std::flush;
    }
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    live::Secret secret(line.data(), line.size());
    live::zeroString(line);
    return secret;
}

// Builds the store's request from the arguments, lets dat.chooseExplainRun pick the run, and
// gathers the address and password. dat.explainRun then asks the server, and the result is printed
// as JSON or text. It returns nullopt for another command and otherwise only kExitOk.
std::optional<int> runExplain(const Invocation& inv, Tdat& dat, Streams& io) {
    if (inv.command->name != "explain") return std::nullopt;
    store::ExplainRunRequest req;
    req.groupId = wholeNumber("ID", inv.args[0]);
    // Only the exact value class groups by class; any other value means fingerprint.
    req.byClass = inv.value("by") == "class";
    if (inv.has("run")) req.runId = wholeNumber("--run", inv.value("run"));
    if (inv.has("from")) {
        // Giving --from also reads --to. --to alone is never looked at, because only --from is
        // tested.
        const double from = parseDay("--from", inv.value("from"));
        const double to = parseDay("--to", inv.value("to"));
        req.range = store::DayRange{store::civilDate(from), store::civilDate(to)};
    }
    if (inv.has("account")) req.accountId = dat.getAccountID(inv.value("account"));
    const store::ExplainRun run = dat.chooseExplainRun(req);

    live::OptionFileValues file;
    // With no --defaults-file and no path from userOptionFile, `file` stays empty and only the
    // command line counts.
    if (inv.has("defaults-file"))
        file = live::readOptionFile(inv.value("defaults-file"), true);
    else if (const auto own = live::userOptionFile())
        file = live::readOptionFile(*own, false);
    live::ServerAddress address = addressOf(inv, file);
    live::Secret password;
    // A prompted password takes precedence over one from the option file. With neither, the
    // default Secret is passed on.
    if (inv.has("password-prompt"))
        password = readPassword(std::cin, ::isatty(0) != 0, io.err);
    else if (file.password)
        password = std::move(*file.password);

    const live::ExplainResult result = dat.explainRun(run, address, std::move(password));
    if (inv.value("format") == "json") {
        io.out << resultJson(run, req, result);
    } else {
        std::string heading = "Run " + std::to_string(run.runId) + " of " +
                              (req.byClass ? "class " : "fingerprint ") +
                              std::to_string(req.groupId);
        // The heading says how the run was chosen: by --run, else the slowest in --from..--to,
        // else the slowest of all stored runs.
        heading += req.runId ? std::string(" (as asked)")
                             : std::string(req.range ? " (the slowest in the range)"
                                                     : " (the slowest stored)");
        heading += ": " + std::to_string(run.queryTime) + " s";
        if (run.execTime) heading += " at " + slowlens::formatDateTime(*run.execTime);
        io.out << live::explainText(result, {heading});
    }
    return kExitOk;
}

}  // namespace cli
