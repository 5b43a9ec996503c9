// Export of a query's current result to a new worksheet of an .xls workbook.
//
// Design notes:
//  1. The file tested, loaded and written is the one the name gives with
//     ".xls" (through its symbolic links); a file under the name as typed
//     with another extension is never read nor touched.
//  2. An existing workbook gets the sheet added as the file stands
//     (biff_append.h), so nothing of it is lost; a new file is written
//     from the in-memory workbook.
//  3. A text longer than a cell holds is cut to 32,767 UTF-16 units before
//     it is stored, and counted.
#include "export.h"

#include <filesystem>
#include <stdexcept>

#include "biff.h"
#include "biff_append.h"
#include "compound.h"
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

// Writes the records from (row, col); returns how many texts were cut (note 3).
std::size_t writeRecords(store::Query& q, Sheet& sheet, int row, int col) {
    std::size_t cut = 0;
    const std::size_t fields = q.fieldCount();
    for (q.first(); !q.eof(); q.next(), ++row) {
        for (std::size_t i = 0; i < fields; ++i) {
            const store::Field& f = q.field(i);
            if (f.isNull()) continue;
            std::string text = f.asString();
            if (cutToUnits(text, biff::kMaxCellUnits)) ++cut;
            if (!text.empty())
                sheet.setValue(row, col + static_cast<int>(i), CellValue{std::move(text)});
        }
    }
    return cut;
}

// Whether the export adds its sheet to the existing workbook at file.
bool appendsTo(const std::string& file, bool bAppend) {
    std::error_code ec;
    return bAppend && std::filesystem::exists(file, ec) && !std::filesystem::is_directory(file, ec);
}

}  // namespace

std::size_t maxExportRecords(bool bAddFieldName) {
    return kMaxRows - (bAddFieldName ? 2 : 0);
}
std::size_t maxExportFields(bool bAddFieldName) {
    return kMaxColumns - (bAddFieldName ? 1 : 0);
}

ExportSummary exportQuery(store::Query& q, const FieldCaptions* slFieldNames,
                          const std::string& sFile, const std::string& sTitle, bool bAppend,
                          bool bAddFieldName) {
    ExportSummary summary;
    summary.file = xlsFileName(sFile);
    checkSize(q, summary.file, bAddFieldName);
    const std::string real = followLinks(summary.file);
    Workbook wb;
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
    summary.cutCells = writeRecords(q, sheet, row, col);
    if (appendsTo(real, bAppend)) {
        rewriteWorkbookStream(summary.file, [&](const std::vector<std::uint8_t>& old) {
            return biff::appendSheet(old, sheet, sTitle).stream;
        });
    } else {
        wb.save(summary.file);
    }
    return summary;
}

}  // namespace xls
