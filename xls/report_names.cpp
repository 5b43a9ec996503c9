// The sheet title of a date range and the ".xls" file name rule.
#include "xls/report_names.h"

#include <cstdio>

#include "base/datetime.h"

namespace xls {
namespace {

std::string yyyymmdd(double value) {
    const slowlens::DateTimeParts p = slowlens::fromDateTime(value);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.year, p.month, p.day);
    return buf;
}

}  // namespace

std::string reportTitle(double beginDate, double endDate) {
    return "Slow_Report_" + yyyymmdd(beginDate) + "_" + yyyymmdd(endDate);
}

std::string xlsFileName(const std::string& sFile) {
    const std::size_t dot = sFile.rfind('.');
    const std::size_t slash = sFile.rfind('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? sFile.substr(0, dot) : sFile) + ".xls";
}

}  // namespace xls
