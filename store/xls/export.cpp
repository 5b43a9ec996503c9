// Export of a query's current result to a new worksheet of an .xls workbook.
#include "export.h"

#include <filesystem>
#include <stdexcept>

#include "report_names.h"
#include "utf16.h"
#include "workbook.h"

namespace xls {
namespace {

std::string caption(const FieldCaptions* captions, const std::string& field) {
    if (captions)
        for (const auto& [name, text] : *captions)
            if (equalIgnoringCase(name, field)) return text;
    return field;
}

void checkSize(store::Query& q, const std::string& target, bool bAddFieldName) {
    const std::size_t fields = q.fieldCount();
    // Rows are fetched as far as a sheet could take them, and one more.
    q.fetchUpTo(maxExportRecords(bAddFieldName) + 1);
    const std::size_t records = q.recordCount();
    const char* more = q.complete() ? "" : "more than ";
    const auto tooMany = [&](std::size_t n, std::size_t max, const char* what) {
        throw std::runtime_error("\"" + target + "\": the result has " + more + std::to_string(n) +
                                 " " + what + ", a worksheet takes at most " + std::to_string(max) +
                                 "; nothing was exported");
    };
    if (records > maxExportRecords(bAddFieldName))
        tooMany(records, maxExportRecords(bAddFieldName), "records");
    if (fields > maxExportFields(bAddFieldName))
        tooMany(fields, maxExportFields(bAddFieldName), "fields");
}

Workbook startWorkbook(const std::string& sFile, bool bAppend) {
    std::error_code ec;
    if (bAppend && std::filesystem::exists(sFile, ec) && !std::filesystem::is_directory(sFile, ec))
        return Workbook::open(sFile);
    return Workbook();
}

void writeRecords(store::Query& q, Sheet& sheet, int row, int col) {
    const std::size_t fields = q.fieldCount();
    for (q.first(); !q.eof(); q.next(), ++row) {
        for (std::size_t i = 0; i < fields; ++i) {
            const store::Field& f = q.field(i);
            if (f.isNull()) continue;
            std::string text = f.asString();
            if (!text.empty())
                sheet.setValue(row, col + static_cast<int>(i), CellValue{std::move(text)});
        }
    }
}

}  // namespace

std::size_t maxExportRecords(bool bAddFieldName) {
    return kMaxRows - (bAddFieldName ? 2 : 0);
}
std::size_t maxExportFields(bool bAddFieldName) {
    return kMaxColumns - (bAddFieldName ? 1 : 0);
}

void exportQuery(store::Query& q, const FieldCaptions* slFieldNames, const std::string& sFile,
                 const std::string& sTitle, bool bAppend, bool bAddFieldName) {
    const std::string target = xlsFileName(sFile);
    checkSize(q, target, bAddFieldName);
    Workbook wb = startWorkbook(sFile, bAppend);
    Sheet& sheet = wb.addSheet();
    if (!sTitle.empty()) sheet.setName(sTitle);
    int row = 0;
    int col = 0;
    if (bAddFieldName) {
        row = 1, col = 1;
        for (std::size_t i = 0; i < q.fieldCount(); ++i)
            sheet.setCell(row, col + static_cast<int>(i), caption(slFieldNames, q.field(i).name()));
        row = 2;
    }
    writeRecords(q, sheet, row, col);
    wb.save(target);
}

}  // namespace xls
