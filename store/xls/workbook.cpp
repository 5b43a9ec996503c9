// The in-memory workbook: sheets, their names and cell values.
#include "workbook.h"

#include <stdexcept>

#include "biff.h"
#include "compound.h"
#include "utf16.h"

namespace xls {

// Holds the sheets of one workbook. The workbook owns it through a unique_ptr, and each sheet
// keeps a pointer to it so that setName can check the other sheets' names.
struct Sheet::Siblings {
    std::vector<std::unique_ptr<Sheet>> list;

    // A name counts as taken when a sheet other than except has it, compared without regard to
    // case. setName passes the sheet itself, so renaming a sheet to its own name in another case
    // is allowed. addSheet passes nullptr so every sheet is checked.
    bool taken(const std::string& name, const Sheet* except) const {
        for (const auto& s : list)
            if (s.get() != except && sameSheetName(s->name(), name)) return true;
        return false;
    }
};

bool validSheetName(const std::string& name) {
    const std::u16string units = toUtf16(name);
    if (units.empty() || units.size() > kMaxSheetNameUnits) return false;
    return units.find_first_of(u"[]:*?/\\") == std::u16string::npos;
}

bool sameSheetName(const std::string& a, const std::string& b) {
    return equalIgnoringCase(a, b);
}

// --- Sheet ---------------------------------------------------------------

bool Sheet::setName(const std::string& name) {
    // On an invalid or taken name the method returns false and the old name stays. addSheet(name)
    // and exportQuery ignore the result, so the default "SheetN" is kept.
    if (!validSheetName(name) || siblings_->taken(name, this)) return false;
    name_ = name;
    return true;
}

namespace {

// Rows run from 0 to kMaxRows - 1 and columns from 0 to kMaxColumns - 1. setValue throws outside
// that range, while value() just reads empty.
void checkCell(int row, int col) {
    if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxColumns)
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(col) +
                                ") lies outside a worksheet");
}

// The function-local static gives out-of-grid reads a reference that lives as long as the program.
const CellValue& emptyValue() {
    static const CellValue empty;
    return empty;
}

}  // namespace

// Empty text is stored as std::monostate, so setValue never grows the grid for it.
void Sheet::setCell(int row, int col, const std::string& text) {
    if (text.empty())
        setValue(row, col, CellValue{});
    else
        setValue(row, col, CellValue{text});
}

void Sheet::setValue(int row, int col, CellValue value) {
    checkCell(row, col);
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(col);
    // Clearing a cell beyond the stored grid returns before any resize. An empty value inside the
    // grid overwrites what was there.
    if (std::holds_alternative<std::monostate>(value) &&
        (r >= rows_.size() || c >= rows_[r].size()))
        return;
    // Rows are ragged: each one is only as long as its last stored column. For example,
    // setValue(2, 5, x) on an empty sheet makes three rows, with rows 0 and 1 empty and row 2 of
    // six cells.
    if (r >= rows_.size()) rows_.resize(r + 1);
    if (c >= rows_[r].size()) rows_[r].resize(c + 1);
    rows_[r][c] = std::move(value);
}

// Negative or unstored coordinates give the shared empty value instead of throwing.
const CellValue& Sheet::value(int row, int col) const {
    if (row < 0 || col < 0) return emptyValue();
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(col);
    if (r >= rows_.size() || c >= rows_[r].size()) return emptyValue();
    return rows_[r][c];
}

// The count is one past the last column ever stored in that row, which may include a cell later
// cleared to empty.
int Sheet::columnCount(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return static_cast<int>(rows_[static_cast<std::size_t>(row)].size());
}

// --- Workbook ------------------------------------------------------------

Workbook::Workbook() : sheets_(std::make_unique<Sheet::Siblings>()) {}
Workbook::~Workbook() = default;
// Moving moves the unique_ptr, so the Siblings object keeps its address and each sheet's siblings_
// pointer stays valid.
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

// The search starts at count + 1 and counts up until the name is free. With "Sheet1" and a sheet
// renamed "sheet3", n starts at 3, finds it taken (case is ignored), and gives "Sheet4".
Sheet& Workbook::addSheet() {
    std::size_t n = sheetCount() + 1;
    while (sheets_->taken("Sheet" + std::to_string(n), nullptr)) ++n;
    sheets_->list.push_back(
        std::unique_ptr<Sheet>(new Sheet("Sheet" + std::to_string(n), sheets_.get())));
    return *sheets_->list.back();
}

Sheet& Workbook::addSheet(const std::string& name) {
    Sheet& s = addSheet();
    s.setName(name);
    return s;
}

// Only parse errors are wrapped with the path. Errors from readWorkbookStream are outside the try
// and pass through unchanged.
Workbook Workbook::open(const std::string& path) {
    const std::vector<std::uint8_t> stream = readWorkbookStream(path);
    try {
        return biff::readStream(stream);
    } catch (const std::exception& e) {
        throw std::runtime_error("\"" + path + "\": not a readable Excel workbook: " + e.what());
    }
}

// The whole stream is built before the file is written, so a serialization error leaves the file
// untouched.
void Workbook::save(const std::string& path) const {
    std::vector<std::uint8_t> stream;
    try {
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
