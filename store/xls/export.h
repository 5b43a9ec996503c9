// Export of a query's current result to a new worksheet of an .xls workbook.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine.h"

namespace xls {

// Header captions: field name = caption pairs, names matched without regard to case.
using FieldCaptions = std::vector<std::pair<std::string, std::string>>;

// Writes q's current result to a new worksheet appended to a workbook saved
// as xlsFileName(sFile).
//  - The sheet is named sTitle, or keeps its default name ("Sheet" + number)
//    when sTitle is empty, invalid or taken.
//  - With bAddFieldName, captions go to row 2 from column B and the records
//    follow from row 3 (row 1 and column A stay empty); without it the
//    records start in A1.
//  - Every value is a text cell, in the field's text form; a null or empty
//    value leaves its cell empty.
//  - With bAppend and an existing file sFile (not a folder), that workbook is
//    loaded first and keeps its sheets.
// Throws std::runtime_error naming the file, before anything is written, when
// the result does not fit on a sheet or sFile exists but is no readable
// workbook; and when the save fails (an existing file stays as it was).
// Engine errors (a closed query) pass through.  q is left at its end.
void exportQuery(store::Query& q, const FieldCaptions* slFieldNames, const std::string& sFile,
                 const std::string& sTitle, bool bAppend, bool bAddFieldName);

// The most records and fields a sheet takes, with or without the header row.
std::size_t maxExportRecords(bool bAddFieldName);
std::size_t maxExportFields(bool bAddFieldName);

}  // namespace xls
