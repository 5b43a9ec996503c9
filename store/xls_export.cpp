// Export of a query's current result to a new worksheet of an .xls workbook.
//
// Design notes:
//  1. The file tested, loaded and written is the one the name gives with
//     ".xls" (through its symbolic links); a file under the name as typed
//     with another extension is never read nor touched.
//  2. An existing workbook gets the sheet added as the file stands
//     (xls/biff_append.h), so nothing of it is lost; a new file is written
//     from the in-memory workbook.
//  3. A text longer than a cell holds is cut to 32,767 UTF-16 units before
//     it is stored, and counted.
//  4. Seconds are rounded to the six decimals the window shows them with
//     (analysis/display_format.h), as text or, when asked, as numbers; so a sum keeps
//     no floating-point noise.
//  5. Before anything is written, the folder the workbook goes to must
//     exist; the error names it, never the temporary file of the save.
#include "store/xls_export.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "analysis/display_format.h"
#include "xls/biff.h"
#include "xls/biff_append.h"
#include "xls/compound.h"
#include "xls/report_names.h"
#include "xls/utf16.h"
#include "xls/workbook.h"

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

// The number of a numeric value, rounded as it is shown (note 4); nothing
// for other values.
std::optional<double> cellNumber(const store::Value& v, store::ColumnKind kind) {
    double d = 0;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        d = static_cast<double>(*i);
    else if (const auto* x = std::get_if<double>(&v))
        d = *x;
    else
        return std::nullopt;
    return kind == store::ColumnKind::Seconds ? store::roundedSeconds(d) : d;
}

// Writes the records from (row, col); returns how many texts were cut (note 3).
std::size_t writeRecords(store::Query& q, Sheet& sheet, int row, int col, bool numbers) {
    std::size_t cut = 0;
    const std::size_t fields = q.fieldCount();
    std::vector<store::ColumnKind> kinds;
    for (std::size_t i = 0; i < fields; ++i)
        kinds.push_back(store::columnKind(q.field(i).name(), q.field(i).isDateTime()));
    for (q.first(); !q.eof(); q.next(), ++row) {
        for (std::size_t i = 0; i < fields; ++i) {
            const store::Field& f = q.field(i);
            if (f.isNull()) continue;
            const std::optional<double> number = cellNumber(f.value(), kinds[i]);
            if (numbers && number && std::isfinite(*number)) {
                sheet.setValue(row, col + static_cast<int>(i), CellValue{*number});
                continue;
            }
            std::string text = store::exportText(f.value(), kinds[i]);
            if (cutToUnits(text, biff::kMaxCellUnits)) ++cut;
            if (!text.empty())
                sheet.setValue(row, col + static_cast<int>(i), CellValue{std::move(text)});
        }
    }
    return cut;
}

// Throws when the folder of the workbook is missing or no folder (note 5).
void requireFolder(const std::string& file) {
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    const bool exists = std::filesystem::exists(folder, ec);
    throw std::runtime_error("\"" + file + "\": the folder \"" + folder.string() +
                             (exists ? "\" is no folder" : "\" does not exist") +
                             "; nothing was exported");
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
                          bool bAddFieldName, bool bNumbers) {
    ExportSummary summary;
    summary.file = xlsFileName(sFile);
    requireFolder(summary.file);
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
    summary.cutCells = writeRecords(q, sheet, row, col, bNumbers);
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
