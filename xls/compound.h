// The workbook stream inside an OLE2 compound file, read and written through
// libgsf.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xls {

// The bytes of the "Workbook" stream of the compound file at path.  Throws
// std::runtime_error naming the file when it cannot be read, is no compound
// file, holds no workbook stream or holds an Excel 5/95 one ("Book").
std::vector<std::uint8_t> readWorkbookStream(const std::string& path);

// Writes a compound file holding data as its "Workbook" stream to a temporary
// file beside path, then renames it over path (over the file a symbolic link
// at path leads to), keeping the replaced file's permissions.  Throws
// std::runtime_error naming the file and the reason, before writing anything
// when the existing file may not be written; the temporary file is removed.
void writeWorkbookStream(const std::string& path, const std::vector<std::uint8_t>& data);

// Replaces the workbook stream of the compound file at path by
// change(old stream), keeping every other stream and storage of the file (and
// their class ids); saved as writeWorkbookStream saves.  An error from change
// is raised naming the file, and the file stays as it was.
void rewriteWorkbookStream(
    const std::string& path,
    const std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>& change);

// The file a save to path writes: the file at the end of a chain of symbolic
// links at path (which need not exist yet), else path itself.  Throws
// std::runtime_error naming path when the links form a loop.
std::string followLinks(const std::string& path);

}  // namespace xls
