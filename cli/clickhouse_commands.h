// report, compare, summary and series computed in ClickHouse (--clickhouse
// URL): the same figures and output as from the local store, over the runs
// that `push` copied there (store/clickhouse_report.h).  Also the options
// that name a ClickHouse server and its login, shared by every command that
// talks to one.
//
// Design notes:
//  1. No option takes a password: --password-prompt asks for it (without echo
//     on a terminal; one line of standard input otherwise), --password-file
//     reads the first line of a file.  It goes to the server in HTTP Basic
//     authentication only and is written nowhere.
//  2. The local commands' --database already names the runs' database, so
//     the ClickHouse database is --clickhouse-database (default slowlens).
//  3. The filters are the local ones, by name: --account and --database
//     compare the pushed texts exactly; --server (ClickHouse only) the
//     server each run was imported under.
//  4. The local store is opened as for every command; it holds only the
//     temporary tables that show the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "store/clickhouse_http.h"

namespace cli {

// The paragraph that report, compare, summary and series add to their help.
inline constexpr const char* kClickHouseReadHelp =
    "With --clickhouse URL the figures are computed in ClickHouse over the runs that\n"
    "push copied there, with the local layout and definitions; ids are those of the\n"
    "store that pushed them, and --server keeps the runs of one server.";

// The man page's section on the reports computed in ClickHouse (roff).
std::string clickHouseManual();

// The options naming a ClickHouse server and its login: URL option, database
// option (its name given: push's --database, the reports'
// --clickhouse-database), --user, --password-prompt, --password-file.
std::vector<OptionSpec> clickHouseLoginOptions(std::string_view urlOption,
                                               std::string_view databaseOption);
// The options that report, compare, summary and series add: the login with
// --clickhouse and --clickhouse-database, and --server.
std::vector<OptionSpec> clickHouseReadOptions();

// The address of the command line's options (note 1: the password asked or
// read here); a UsageError for a bad value, std::runtime_error for a
// password file that cannot be read.
store::ClickHouseAddress clickHouseAddress(const Invocation& inv, std::string_view urlOption,
                                           std::string_view databaseOption, Streams& io);

// Checks the login options (a UsageError that names the command): not both
// --password-prompt and --password-file, no empty database name, a URL the
// client takes.
void checkClickHouseLogin(const Invocation& inv, std::string_view urlOption,
                          std::string_view databaseOption);

// Checks that the ClickHouse options go together (UsageError); other
// commands pass.
void checkClickHouseRead(const Invocation& inv);

// Runs report, compare, summary or series in ClickHouse when --clickhouse is
// given; nothing otherwise.
std::optional<int> runClickHouseRead(const Invocation& inv, const Request& req, Tdat& dat,
                                     Streams& io);

}  // namespace cli
