// Export of a query's current result to a new worksheet of an .xls workbook.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace xls {

// Header captions: field name = caption pairs, names matched without regard to case.
using FieldCaptions = std::vector<std::pair<std::string, std::string>>;

// What an export did: the workbook file it wrote, and how many texts it cut
// to the 32,767 characters (UTF-16 units) a cell holds.
struct ExportSummary {
    std::string file;
    std::size_t cutCells = 0;
};

// Writes q's current result to a new worksheet appended to a workbook saved
// as xlsFileName(sFile).
//  - The sheet is named sTitle, or keeps its default name ("Sheet" + number)
//    when sTitle is empty, invalid or taken.
//  - With bAddFieldName, captions go to row 2 from column B and the records
//    follow from row 3 (row 1 and column A stay empty); without it the
//    records start in A1.
//  - Every value is a text cell, in the field's text form (seconds rounded
//    to six decimals); a null or empty value leaves its cell empty.  With
//    bNumbers, numbers and date-times are number cells instead (date-times
//    as their date-time value, the serial number a spreadsheet's dates use).
//  - With bAppend and an existing file xlsFileName(sFile) (not a folder; a
//    symbolic link is followed), the sheet is added to that workbook as it
//    stands: its sheets, formats, formulas and other streams are kept.  A
//    file named sFile with another extension is left alone.
// Throws std::runtime_error naming the file, before anything is written, when
// its folder is missing, the result does not fit on a sheet, the workbook
// exists but is no readable workbook, or its symbolic links form a loop; and when the save fails
// (an existing file stays as it was).  Engine errors (a closed query) pass through.  q is left at
// its end.
ExportSummary exportQuery(store::Query& q, const FieldCaptions* slFieldNames,
                          const std::string& sFile, const std::string& sTitle, bool bAppend,
                          bool bAddFieldName, bool bNumbers = false);

// The most records and fields a sheet takes, with or without the header row.
std::size_t maxExportRecords(bool bAddFieldName);
std::size_t maxExportFields(bool bAddFieldName);

}  // namespace xls
