// The command line of slowlens-cli: the commands and their options, and the
// parse of an argument list into one invocation.
//
// Design notes:
//  1. Form: [--db FILE] [--help] COMMAND [ARG | OPTION]...  Options of the
//     command, --db and --help may stand anywhere after the command too;
//     "--" ends the options.  A value is given as "--name VALUE" (VALUE taken
//     as it is, even when it starts with "-") or "--name=VALUE".
//  2. "help [COMMAND]" is the same as "[COMMAND] --help".
//  3. --version and the hidden --manual-sections stand before any command
//     and leave the rest of the line unread.
//  4. Every fault of the command line is a UsageError (exit status 2); the
//     parse checks the counts of arguments, unknown, repeated and missing
//     options, but not the values themselves (see commands.h).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string_view name;       // without the leading "--"
    std::string_view valueName;  // empty for a switch
    bool required = false;
    bool repeatable = false;
    std::string_view help;
    std::string_view missing{};  // the complaint when required and absent; "" for the usual one
};

struct CommandSpec {
    std::string_view name;
    std::string_view arguments;  // the positional part of the synopsis
    std::size_t minArgs = 0;
    std::size_t maxArgs = 0;  // SIZE_MAX for any number
    std::string_view summary;
    std::vector<OptionSpec> options;
    std::string_view details;
};

const std::vector<CommandSpec>& commandSpecs();
const CommandSpec* findCommand(std::string_view name);

struct Invocation {
    std::optional<std::string> db;
    bool help = false;
    bool version = false;
    bool manual = false;  // the hidden --manual-sections: the man page's generated sections
    const CommandSpec* command = nullptr;  // null with help alone, or no command
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> options;  // in order given

    bool has(std::string_view name) const;
    // The value of a single option; empty when absent.
    std::string value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
};

// Parses the arguments that follow the program name.
Invocation parseArguments(const std::vector<std::string>& argv);

// The general help (naming the database in use when given), and the help of
// one command.
std::string generalHelp(std::string_view storeInUse = {});
std::string commandHelp(const CommandSpec& def);

// "slowlens-cli VERSION".
std::string versionText();

// The options that every command takes (--db, --help), as (head, help).
const std::vector<std::pair<std::string_view, std::string_view>>& globalOptions();

}  // namespace cli
