// The import command of slowlens-cli: each file in turn, a line per file
// saying what it added, and a summary.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"
#include "store/import_report.h"

namespace cli {

// The line that reports one file (without a line break); it names the
// file's server when that is not the one the file's name gives.
std::string fileReportLine(const FileImportReport& r);

// Imports the files in order.  A file that is no slow log is named on
// standard error and skipped; the rest go on and the command then fails
// (exit status 1).  Any other error stops the files after it.  options: the
// server and zone every file is imported with; empty: each file's own.  A
// file whose local times were read in another zone than the store's display
// zone says so on its line.
void runImport(const std::vector<std::string>& files, bool again, const ImportOptions& options,
               Tdat& dat, Streams& io);

}  // namespace cli
