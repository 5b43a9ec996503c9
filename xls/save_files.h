// The files of a workbook save: the temporary file written beside the
// workbook, made durable before it replaces the workbook, and the temporary
// files that a save killed half-way left behind.
//
// Design notes:
//  1. A save's temporary file is named "WORKBOOK.~PID-N.tmp": the process
//     that writes it is in its name, so a later save knows it is stale once
//     that process is gone.
//  2. Files ".gsf-save-XXXXXX" were made by libgsf when it wrote a file
//     itself; they carry no process id and count as stale when no process
//     has them open and they have not changed for an hour.
//  3. The new file's data reach the disk (fsync) before the rename, and the
//     rename reaches it (fsync of the folder) before the save returns, so a
//     crash leaves either the old workbook or the new one, never a hole.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace xls {

// A name beside path for a save's temporary file (note 1); no file of that
// name exists.
std::string tempNameBeside(const std::string& path);

// Removes the stale temporary files of saves to path (notes 1 and 2) and
// returns how many it removed; files it cannot remove stay.
int removeStaleSaveFiles(const std::string& path);

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Flushes f and makes its data durable, then closes it; the reason on
// failure, else "".
std::string syncAndClose(FilePtr f);

// Makes a rename inside the folder of path durable; best effort.
void syncFolderOf(const std::string& path);

// Writes target through a temporary file beside it (notes 1 and 3): stale
// temporary files of earlier saves go first, write fills the temporary file
// it is given and returns "" or why it failed; then the file takes target's
// place, with target's permissions when target was a file, or is removed.
// Returns "" or the reason the save failed; target is then as it was.
std::string replaceThroughTemp(const std::string& target,
                               const std::function<std::string(const std::string&)>& write);

// Writes text as the whole of file target, through replaceThroughTemp; ""
// or the reason it failed.
std::string writeTextFile(const std::string& target, const std::string& text);

}  // namespace xls
