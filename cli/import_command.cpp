// The import command (see import_command.h).
#include "cli/import_command.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "base/progress.h"
#include "cli/progress.h"
#include "store/uData.h"

namespace cli {

namespace {

// Joins a count to the singular or plural word: counted(1, "run", "runs") gives "1 run", and both
// 0 and 2 take the plural, as in "0 runs".
std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Leaves the data module without a progress listener when it goes.
struct ProgressListenerReset {
    Tdat& dat;
    // The listener installed by importOne captures that call's locals by reference. Clearing it
    // here, on return or on a throw, keeps the data module from calling it once those locals are
    // gone.
    ~ProgressListenerReset() { dat.OnProgress = nullptr; }
};

// Imports one file.  Says when it waits for another program writing to the
// store: on the progress line, else once on standard error.
FileImportReport importOne(Tdat& dat, const std::string& file, bool again,
                           const ImportOptions& options, Streams& io) {
    // A live progress line is drawn only when standard error is a terminal; otherwise the waiting
    // notice is written as a plain line instead.
    std::optional<ProgressLine> line;
    // Declared after `line`, so it is destroyed first: OnProgress is cleared before the
    // ProgressLine it reports to goes away.
    ProgressListenerReset reset{dat};
    if (io.errIsTerminal) line.emplace(io.err, file);
    bool toldWaiting = false;
    dat.OnProgress = [&](TSlowLogImport&, int nType, std::int64_t nMax, std::int64_t nPos) {
        // With a progress line, every report goes to it, the waiting state included, and nothing
        // else is printed.
        if (line) return line->report(nType, nMax, nPos);
        // toldWaiting keeps repeated waiting reports during one import to a single note.
        if (nType == slowlens::kProgressWaiting && !toldWaiting) {
            io.err << file << ": waiting for another program writing to the store\n" << std::flush;
            toldWaiting = true;
        }
    };
    // A message that does not already name the file or the store gets the file in front. For
    // example, "disk full" becomes "a.log: disk full".
    try {
        return dat.importSlowLog(file, again, options);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // A message that names the log or the store says where the fault lies.
        if (what.find(file) != std::string::npos ||
            what.find(dat.databasePath().string()) != std::string::npos)
            throw;
        throw std::runtime_error(file + ": " + what);
    }
}

}  // namespace

std::string fileReportLine(const FileImportReport& r) {
    std::string s = r.file + ": ";
    // Built once because most outcomes below mention the runs stored before.
    const std::string before = counted(r.alreadyStored, "run", "runs");
    switch (r.outcome) {
        // A refusal is reported by its own text alone, without the "file: " prefix or the notes
        // below.
        case ImportOutcome::Refused:
            return r.refusal;
        case ImportOutcome::NothingNew:
            s += "nothing new, read to its end before (" + before + " stored)";
            break;
        case ImportOutcome::Continued:
            s += counted(r.added, "run", "runs") + " added after the " + before + " stored before";
            break;
        case ImportOutcome::Again:
            s += counted(r.added, "run", "runs") + " added, read whole again (" + before +
                 " stored before stay)";
            break;
        case ImportOutcome::New:
            s += counted(r.added, "run", "runs") + " added";
            break;
        // Returns early, so a rewritten file's line carries none of the cut, zero or server notes
        // below.
        case ImportOutcome::Rewritten:
            return s + "rewritten since it was read (its text before where the last import " +
                   "stopped changed): nothing read, the " + before +
                   " stored before stay; import it with --again to read it whole";
    }
    // Each note below that applies is appended after "; ", in this fixed order.
    if (r.cut > 0)
        s += "; " + counted(r.cut, "long INSERT", "long INSERTs") +
             " stored with the text cut to 10000 characters";
    if (r.readInPart > 0)
        s += "; " + counted(r.readInPart, "statement", "statements") +
             " longer than 4 MiB stored cut to 4 MiB with a count of the rest";
    if (r.figuresZeroed > 0)
        s += "; " + counted(r.figuresZeroed, "run", "runs") +
             " with a figure that is no number from 0 to 2^63-1, stored as 0";
    if (r.cutAtLimit > 0)
        s += "; " + counted(r.cutAtLimit, "statement", "statements") +
             " cut at the store's largest text";
    if (r.heldBackTail)
        s += "; the last entry is still being written and waits for the next import";
    // The server is named only when the file's name does not already give it.
    if (!serverGivenByFileName(r)) s += r.server.empty() ? "; no server" : "; server " + r.server;
    return s;
}

// "; local times read in +08:00, stored in UTC" when the file's zone is not
// the display zone; nothing when they are one or the store keeps no zone.
static std::string zoneNote(const FileImportReport& r, Tdat& dat) {
    if (r.timeZone.empty()) return {};
    const store::StoreZone display = dat.displayZone();
    if (display.kind != store::StoreZone::Kind::Recorded || display.name == r.timeZone) return {};
    return "; local times read in " + r.timeZone + ", stored in " + display.name;
}

// The error of the file that failed, then what the files before it stored.
[[noreturn]] void failAfter(const std::exception& e, const std::vector<FileImportReport>& done) {
    // The message keeps the failing file's error first. Refused files are left out of the list, as
    // they added nothing.
    std::string msg = e.what();
    if (!done.empty()) {
        msg += "\nimported before it:";
        for (const auto& r : done)
            if (r.outcome != ImportOutcome::Refused)
                msg += "\n  " + r.file + ": " + counted(r.added, "run", "runs");
    }
    throw std::runtime_error(msg);
}

void runImport(const std::vector<std::string>& files, bool again, const ImportOptions& options,
               Tdat& dat, Streams& io) {
    std::int64_t runs = 0, cut = 0;
    int refused = 0, rewritten = 0;
    std::vector<FileImportReport> done;
    for (const auto& file : files) {
        try {
            // A throw here ends the whole loop through failAfter, so later files are never tried
            // and no summary is written.
            done.push_back(importOne(dat, file, again, options, io));
        } catch (const std::exception& e) {
            failAfter(e, done);
        }
        // Safe because push_back succeeded; any failure has already left the function.
        const FileImportReport& r = done.back();
        // Refused files are not counted in runs or files, go to standard error instead of the
        // per-file lines, and make the command fail at the end.
        if (r.outcome == ImportOutcome::Refused) {
            ++refused;
            io.err << "slowlens-cli: " << r.refusal << '\n';
            continue;
        }
        if (r.outcome == ImportOutcome::Rewritten) ++rewritten;
        runs += r.added;
        cut += r.cut;
        io.out << fileReportLine(r) << zoneNote(r, dat) << '\n';
    }
    // The file count excludes refusals: 3 files with 1 refused gives "from 2 files".
    io.out << "imported " << counted(runs, "run", "runs") << " from "
           << counted(static_cast<std::int64_t>(files.size()) - refused, "file", "files")
           << " into " << dat.databasePath().string() << '\n';
    if (cut > 0)
        io.out << counted(cut, "statement was", "statements were")
               << " cut to their first 10000 characters (long INSERTs)\n";
    std::string problems;
    if (rewritten > 0)
        problems = counted(rewritten, "file was", "files were") +
                   " rewritten since an earlier import and not read (--again reads " +
                   (rewritten == 1 ? "it" : "them") + " whole)";
    if (refused > 0)
        problems += (problems.empty() ? "" : "; ") + counted(refused, "file is", "files are") +
                    " not a slow query log and " + (refused == 1 ? "was" : "were") +
                    " not imported";
    // Thrown only after every line and the summary are written, so output stays complete even when
    // the command fails.
    if (!problems.empty()) throw std::runtime_error(problems);
}

}  // namespace cli
