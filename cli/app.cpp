// The front end's top level: parse, check, open the database, run, and turn
// every error into a message and an exit status (see app.h).
#include "cli/app.h"

#include <exception>

#include "cli/interrupt.h"
#include "cli/manual.h"
#include "sql/sql_reference.h"
#include "store/busy_work.h"
#include "store/uData.h"

namespace cli {

namespace {

std::string repairText(const store::RepairReport& r, const std::string& file);

constexpr const char* kPrefix = "slowlens-cli: ";

// "PATH (from SLOWLENS_DB)": the store a command would use.
std::string storeInUse(const Invocation& inv) {
    const store::StoreChoice c = store::chooseStore(store::currentStoreFacts(inv.db));
    return c.path.string() + " (" + store::describeSource(c.source) + ")";
}

int execute(const Invocation& inv, Streams& io) {
    if (inv.version) {
        io.out << versionText();
        return kExitOk;
    }
    if (inv.manual) {
        io.out << manualSections();
        return kExitOk;
    }
    if (inv.help) {
        io.out << (inv.command ? commandHelp(*inv.command) : generalHelp(storeInUse(inv)));
        if (inv.command && inv.command->name == "sql") io.out << '\n' << store::sqlReference(false);
        return kExitOk;
    }
    if (!inv.command) throw UsageError("no command given");
    const Request req = resolveRequest(inv);
    Tdat dat(store::locateStore(inv.db).path);
    int status = kExitOk;
    if (inv.command->name == "repair") {
        // Repaired before it is brought up to date: migrating may be what fails.
        io.out << repairText(dat.RepairStore(), dat.databasePath().string());
    } else {
        dat.DataModuleCreate();
        if (stopsAtInterrupt(inv.command->name))
            runInterruptible(dat, [&] { status = runCommand(inv, req, dat, io); });
        else
            status = runCommand(inv, req, dat, io);
    }
    io.out.flush();
    if (!io.out) throw std::runtime_error("cannot write to standard output");
    return status;
}

// "slowlens-cli COMMAND --help" when the command line names a command, else
// "slowlens-cli --help": the hint after a usage error.
std::string helpHint(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db") {
            ++i;
        } else if (args[i].empty() || args[i][0] != '-') {
            if (findCommand(args[i])) return "slowlens-cli " + args[i] + " --help";
            break;
        }
    }
    return "slowlens-cli --help";
}

// What a repair did, for standard output.
std::string repairText(const store::RepairReport& r, const std::string& file) {
    std::string text = "repaired " + file + " (schema " + std::to_string(r.versionBefore) + " -> " +
                       std::to_string(r.versionAfter) + ")\n";
    if (r.recreated.empty()) {
        text += "nothing was missing; the summary was filled again from the runs\n";
    } else {
        text += "made again:";
        for (const std::string& name : r.recreated) text += " " + name;
        text += "\n";
    }
    if (r.fileRecordsLost)
        text +=
            "the table of imported files was missing: files read before are read whole again by "
            "their next import (their runs would be stored twice; clear the store first to avoid "
            "that)\n";
    return text;
}

}  // namespace

int run(const std::vector<std::string>& args, Streams io) {
    try {
        return execute(parseArguments(args), io);
    } catch (const store::Cancelled&) {
        io.out.flush();
        io.err << kPrefix << "cancelled by Ctrl-C; nothing more was written\n";
        return kExitInterrupted;
    } catch (const UsageError& e) {
        io.err << kPrefix << e.what() << "\nTry '" << helpHint(args) << "' for more information.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        io.err << kPrefix << e.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace cli
