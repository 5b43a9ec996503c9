// Ctrl-C during a command that reads the store: the statement under way
// stops, nothing is left half written, and the program ends with status 130.
//
// Design notes:
//  1. For the command's span, SIGINT only sets a flag (async-signal-safe);
//     the store's progress handler (store/busy_work.h) reads it and stops
//     the statement, whose writes SQLite rolls back.  The handler resets
//     itself: a second Ctrl-C ends the program at once.
//  2. A workbook is written through a temporary file that replaces it only
//     once whole (xls/save_files.h), after every row was read: a stop while
//     rows are read leaves the old file as it was, or no file.
//  3. A Ctrl-C that comes after the last statement still counts: the
//     command ends with status 130 once its work is done.
//  4. Imports, clearing, repairs and live plans keep SIGINT's default: an
//     import is safe to kill (each batch is one transaction).
#pragma once

#include <functional>
#include <string_view>

class Tdat;

namespace cli {

// Whether a command stops at Ctrl-C this way (design note 4).
bool stopsAtInterrupt(std::string_view command);

// Runs work with SIGINT caught (design note 1); throws store::Cancelled
// when a SIGINT came while it ran.
void runInterruptible(Tdat& dat, const std::function<void()>& work);

// True once a SIGINT came during runInterruptible; for work that polls
// (a push between its requests), from any thread.
bool interruptRequested() noexcept;

}  // namespace cli
