// Names the export gives to what it writes: the sheet title of a date range
// and the workbook's file name.
#pragma once

#include <string>

namespace xls {

// "Slow_Report_yyyymmdd_yyyymmdd" of two date-time values (days since
// 1899-12-30); only the calendar day of each counts.
std::string reportTitle(double beginDate, double endDate);

// The file name with its extension replaced by ".xls": the part from the last
// "." is cut when that "." comes after the last "/", then ".xls" is appended
// ("report" and "report.txt" give "report.xls"; "report.xls" stays).
std::string xlsFileName(const std::string& sFile);

}  // namespace xls
