// The data module's workbook export (the work is done in xls/export.cpp).
#include <stdexcept>

#include "store/store_file.h"
#include "store/uData.h"
#include "store/xls_export.h"

std::size_t Tdat::ExportXLS(store::Query& q,
                            const std::vector<std::pair<std::string, std::string>>* slFieldNames,
                            const std::string& sFile, const std::string& sTitle, bool bAppend,
                            bool bAddFieldName, bool bNumbers) {
    // The store's own files are never opened by the workbook writer (uData.h,
    // design note 1); overwriting them would destroy the store.
    if (store::isStoreFile(dbPath_, sFile))
        throw std::runtime_error(sFile + ": this is the store's own file; choose another workbook");
    return xls::exportQuery(q, slFieldNames, sFile, sTitle, bAppend, bAddFieldName, bNumbers)
        .cutCells;
}
