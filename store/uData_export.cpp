// The data module's workbook export (the work is done in xls/export.cpp).
#include "uData.h"
#include "xls/export.h"

std::size_t Tdat::ExportXLS(store::Query& q,
                            const std::vector<std::pair<std::string, std::string>>* slFieldNames,
                            const std::string& sFile, const std::string& sTitle, bool bAppend,
                            bool bAddFieldName) {
    return xls::exportQuery(q, slFieldNames, sFile, sTitle, bAppend, bAddFieldName).cutCells;
}
