// The in-memory workbook: sheets, their names and cell values.
#include "xls/workbook.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "xls/biff.h"
#include "xls/compound.h"
#include "xls/utf16.h"

namespace xls {

// The sheets of a workbook and the case foldings of their names, so that a
// name is looked up in constant time (a workbook may hold thousands).
struct Sheet::Siblings {
    // Owns the sheets in workbook order; each Sheet keeps a raw pointer back to this object.
    std::vector<std::unique_ptr<Sheet>> list;
    std::unordered_set<std::u16string> names;

    bool taken(const std::string& name, const Sheet* except) const {
        const std::u16string folded = foldCase(name);
        // A name counts as free when its folding belongs only to the except sheet, so a sheet may
        // be renamed to a case variant of its own name.
        return names.count(folded) != 0 && !(except && foldCase(except->name()) == folded);
    }
};

bool validSheetName(const std::string& name) {
    const std::u16string units = toUtf16(name);
    // The limit counts UTF-16 units: a name of 16 characters outside the BMP takes 32 units and is
    // refused.
    if (units.empty() || units.size() > kMaxSheetNameUnits) return false;
    return units.find_first_of(u"[]:*?/\\") == std::u16string::npos;
}

bool sameSheetName(const std::string& a, const std::string& b) {
    return equalIgnoringCase(a, b);
}

// --- Sheet ---------------------------------------------------------------

Sheet::Sheet(std::string name, Siblings* siblings)
    : name_(std::move(name)), siblings_(siblings), rows_(std::make_shared<Rows>()) {}

bool Sheet::setName(const std::string& name) {
    if (!validSheetName(name) || siblings_->taken(name, this)) return false;
    // Erasing before inserting matters when both names fold the same (renaming "sheet1" to
    // "Sheet1"); the other order would leave the set without the name.
    siblings_->names.erase(foldCase(name_));
    siblings_->names.insert(foldCase(name));
    name_ = name;
    return true;
}

namespace {

void checkCell(int row, int col) {
    if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxColumns)
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(col) +
                                ") lies outside a worksheet");
}

const CellValue& emptyValue() {
    static const CellValue empty;
    return empty;
}

}  // namespace

void Sheet::setCell(int row, int col, const std::string& text) {
    if (text.empty())
        setValue(row, col, CellValue{});
    else
        setValue(row, col, CellValue{text});
}

Sheet::Rows& Sheet::ownRows() {
    // Copy-on-write: when copyCells made another sheet share these rows, this sheet copies them
    // before writing, so the other sheet's cells stay unchanged.
    if (rows_.use_count() > 1) rows_ = std::make_shared<Rows>(*rows_);
    return *rows_;
}

namespace {

bool colBefore(const Cell& cell, int col) {
    return cell.col < col;
}

}  // namespace

void Sheet::setValue(int row, int col, CellValue value) {
    checkCell(row, col);
    const bool empty = std::holds_alternative<std::monostate>(value);
    const auto r = static_cast<std::size_t>(row);
    // Emptying a cell that cannot exist (row past the end, empty row, or column past the row's
    // last cell) returns before ownRows, so it neither copies shared rows nor grows the sheet.
    if (empty && (r >= rows_->size() || (*rows_)[r].empty() || (*rows_)[r].back().col < col))
        return;
    Rows& rows = ownRows();
    if (r >= rows.size()) rows.resize(r + 1);
    std::vector<Cell>& cells = rows[r];
    if (cells.empty() || cells.back().col < col) {  // cells mostly come in order
        cells.push_back({col, std::move(value)});
        return;
    }
    const auto it = std::lower_bound(cells.begin(), cells.end(), col, colBefore);
    if (it != cells.end() && it->col == col) {
        // Erasing leaves the row vector in place, so rowCount does not shrink.
        if (empty)
            cells.erase(it);
        else
            it->value = std::move(value);
    } else if (!empty) {
        cells.insert(it, Cell{col, std::move(value)});
    }
}

const CellValue& Sheet::value(int row, int col) const {
    // Unlike setValue this does not throw: cells() gives an empty row outside the used range,
    // where lower_bound finds no cell.
    const std::vector<Cell>& row_ = cells(row);
    const auto it = std::lower_bound(row_.begin(), row_.end(), col, colBefore);
    return it != row_.end() && it->col == col ? it->value : emptyValue();
}

const std::vector<Cell>& Sheet::cells(int row) const {
    static const std::vector<Cell> none;
    if (row < 0 || row >= rowCount()) return none;
    return (*rows_)[static_cast<std::size_t>(row)];
}

int Sheet::columnCount(int row) const {
    const std::vector<Cell>& row_ = cells(row);
    return row_.empty() ? 0 : row_.back().col + 1;
}

// --- Workbook ------------------------------------------------------------

Workbook::Workbook() : sheets_(std::make_unique<Sheet::Siblings>()) {}
Workbook::~Workbook() = default;
// Moving hands over the Siblings object without relocating it, so Sheet references and each
// sheet's siblings_ pointer stay valid.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

std::size_t Workbook::sheetCount() const {
    return sheets_->list.size();
}

Sheet& Workbook::sheet(std::size_t i) {
    return *sheets_->list.at(i);
}
const Sheet& Workbook::sheet(std::size_t i) const {
    return *sheets_->list.at(i);
}

Sheet& Workbook::addSheet() {
    // With sheets "Sheet2" and "Data", n starts at 3 and rises to 4 only if "Sheet3" is taken.
    std::size_t n = sheetCount() + 1;
    while (sheets_->taken("Sheet" + std::to_string(n), nullptr)) ++n;
    const std::string name = "Sheet" + std::to_string(n);
    sheets_->list.push_back(std::unique_ptr<Sheet>(new Sheet(name, sheets_.get())));
    sheets_->names.insert(foldCase(name));
    return *sheets_->list.back();
}

Sheet& Workbook::addSheet(const std::string& name) {
    Sheet& s = addSheet();
    // A rejected name leaves the default name, as setName changes nothing when it returns false.
    s.setName(name);
    return s;
}

Workbook Workbook::open(const std::string& path) {
    // Whatever readWorkbookStream throws passes through unchanged; only parse errors get the file
    // name prefixed.
    const std::vector<std::uint8_t> stream = readWorkbookStream(path);
    try {
        return biff::readStream(stream);
    } catch (const std::exception& e) {
        throw std::runtime_error("\"" + path + "\": not a readable Excel workbook: " + e.what());
    }
}

void Workbook::save(const std::string& path) const {
    std::vector<std::uint8_t> stream;
    try {
        // The whole stream is built before writeWorkbookStream runs, so a failure here leaves the
        // file at path untouched.
        stream = biff::writeStream(*this);
    } catch (const std::exception& e) {
        throw std::runtime_error("\"" + path + "\": cannot save the workbook: " + e.what());
    }
    writeWorkbookStream(path, stream);
}

void Workbook::setActiveSheet(std::size_t i) {
    if (i >= sheetCount()) throw std::out_of_range("no sheet " + std::to_string(i));
    active_ = i;
}

}  // namespace xls
