// The window's words for what an import did: the per-file report shown when
// an import ends, and the line of the status bar.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "store/import_report.h"

// One line per file: runs added, runs stored before, refusals, cut long
// INSERTs, an unfinished last entry, the zone of local times read in another
// zone than displayZone (none when it is empty) and a server not named by the
// file's name.
QString importReportText(const std::vector<FileImportReport>& reports,
                         const std::string& displayZone = {});

// True when the report says more than the status line: several files, or a
// file refused, read before, read again, with statements cut or an
// unfinished last entry.  The window then shows it in a box.
bool importReportNeedsABox(const std::vector<FileImportReport>& reports);

// "导入完成：新增 N 条记录" (import done: N runs added).
QString importStatusText(const std::vector<FileImportReport>& reports);

// The error of a file that failed (cause), then the files imported before
// it with their runs.
QString importFailureText(const QString& cause, const std::vector<FileImportReport>& done);

// The status line while an import waits for another program writing to the
// store.
QString importWaitingText(qint64 waitedMs);
