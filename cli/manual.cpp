// The generated sections of the man page (see manual.h).
#include "cli/manual.h"

#include <cctype>
#include <sstream>

#include "cli/arguments.h"
#include "cli/clickhouse_commands.h"
#include "cli/field_names.h"

namespace cli {

namespace {

// "\fB--name\fR \fIVALUE\fR".
std::string optionHead(const OptionSpec& o) {
    // Option names are bold and value names italic; a flag without a value name gets only the bold
    // part.
    std::string head = "\\fB" + roffText("--" + std::string(o.name)) + "\\fR";
    if (!o.valueName.empty()) head += " \\fI" + roffText(o.valueName) + "\\fR";
    return head;
}

// The command's synopsis: name, arguments, required options, [others].
std::string synopsis(const CommandSpec& def) {
    // Required options stand bare; all others are wrapped in brackets.
    std::string s = "\\fB" + roffText(def.name) + "\\fR";
    if (!def.arguments.empty()) s += " \\fI" + roffText(def.arguments) + "\\fR";
    for (const auto& o : def.options)
        s += " " + (o.required ? optionHead(o) : "[" + optionHead(o) + "]");
    return s;
}

// Capitalises the first character and adds a period: "add columns" becomes "Add columns.", and an
// empty summary becomes ".".
std::string sentence(std::string_view summary) {
    std::string s(summary);
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s + ".";
}

}  // namespace

// Backslashes become "\e" and hyphens "\-", so roff prints them literally. A '.' or '\'' at the
// start of the text or after a newline is preceded by "\&". For example, ".a-b" gives "\&.a\-b".
std::string roffText(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // Tested before lineStart is updated, because only the character after a newline counts as
        // a line start.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string manualSections() {
    std::ostringstream s;
    s << ".SH COMMANDS\n";
    for (const auto& def : commandSpecs()) {
        s << ".TP\n" << synopsis(def) << '\n' << roffText(sentence(def.summary)) << '\n';
        s << roffText(def.details) << '\n';
        // Commands with JSON keys get them as an extra indented paragraph before their options.
        if (const std::string keys = jsonKeysHelp(def.name); !keys.empty())
            s << ".IP\n" << roffText(keys) << '\n';
        if (def.options.empty()) continue;
        s << ".RS\n";
        for (const auto& o : def.options)
            s << ".TP\n" << optionHead(o) << '\n' << roffText(sentence(o.help)) << '\n';
        s << ".RE\n";
    }
    s << ".TP\n\\fBhelp\\fR [\\fICOMMAND\\fR]\nThe general help, or the help of one command; "
         "\\fBhelp sql\\fR lists the tables, the date literal and the functions of your own "
         "statements.\n";
    s << ".SH OPTIONS\nThese stand before the command or among its options.\n";
    for (const auto& [head, help] : globalOptions()) {
        std::string bold;
        for (std::size_t pos = 0; pos < head.size();) {
            // "-h, --help" and "--db FILE": options bold, a value name italic.
            const std::size_t end = std::min(head.find(' ', pos), head.size());
            const std::string_view word = head.substr(pos, end - pos);
            // A word starting with '-' is an option; any other word is a value name. For example,
            // "--db FILE" becomes "\fB\-\-db\fR \fIFILE\fR".
            const bool option = word.front() == '-';
            bold +=
                (pos ? " " : "") + std::string(option ? "\\fB" : "\\fI") + roffText(word) + "\\fR";
            pos = end + 1;
        }
        s << ".TP\n" << bold << '\n' << roffText(sentence(help)) << '\n';
    }
    s << clickHouseManual();
    return s.str();
}

}  // namespace cli
