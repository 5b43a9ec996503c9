// The store's file on disk: creating it from the empty image (also when an
// empty file stands in its place), and the words of a failure of that file
// (a full disk, a damaged file) that name it.
#pragma once

#include <filesystem>
#include <string>

namespace store {

// Writes the empty image to path when no file is there or the file there
// is empty (0 bytes).  Returns the system's reason when that was needed and
// failed (a partly written file is removed or emptied again), else "".
std::string writeImageIfMissing(const std::filesystem::path& path);

// True when candidate is the store at path or one of SQLite's files beside
// it (-wal, -shm, -journal), by identity (device and inode), so that links
// and other spellings of the name count too.  Such a file is neither read
// as a log nor written as a workbook: the program's own descriptor of it
// would drop the store's locks when closed (uData.h, design note 1).
bool isStoreFile(const std::filesystem::path& store, const std::filesystem::path& candidate);

// The store's path as SQLite must be given it: a relative name that starts
// with "file:" gets "./" in front, so that SQLite reads a file name, never a
// URI.
std::filesystem::path storeFileName(std::filesystem::path path);

}  // namespace store
