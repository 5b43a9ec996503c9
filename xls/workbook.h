// An Excel 97-2003 workbook held in memory: its worksheets, their names and
// cell values.  open() reads a BIFF8 workbook from an OLE2 compound file and
// save() writes one (biff_read.cpp, biff_write.cpp, compound.cpp).
//
// Design notes:
//  1. Rows and columns are counted from 0 (row 0, column 0 is cell A1); a
//     sheet holds rows 0..65535 and columns 0..255, as BIFF8 allows.
//  2. Sheet names are unique without regard to case (Excel compares them that
//     way, across all of Unicode); a rename that would break this, or that
//     gives an invalid name, is ignored.
//  3. Only values survive a load: text, numbers, booleans and error codes.
//     Formulas keep their last result, formats and layout are not kept.  (An
//     export that appends to a file does not go through this model; see
//     biff_append.h.)
//  4. A sheet stores only the cells it holds, row by row in column order, so
//     its memory follows its cell count.  Sheets read from one substream
//     share their cells until one of them changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace xls {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxSheetNameUnits = 31;  // UTF-16 code units

// A cell error as BIFF codes it (0x07 #DIV/0!, 0x2A #N/A, ...).
struct CellError {
    std::uint8_t code = 0;
    bool operator==(const CellError&) const = default;
};

// Empty, text (UTF-8), number, boolean or error.
using CellValue = std::variant<std::monostate, std::string, double, bool, CellError>;

// True when name may name a sheet: 1 to 31 UTF-16 units, none of []:*?/\ .
bool validSheetName(const std::string& name);

// Equal without regard to case, as Excel compares sheet names.
bool sameSheetName(const std::string& a, const std::string& b);

class Workbook;

// A cell that holds a value, and its column.
struct Cell {
    int col = 0;
    CellValue value;
};

class Sheet {
  public:
    const std::string& name() const { return name_; }
    // Takes the name unless it is invalid or another sheet bears it (see
    // note 2); returns whether it did.
    bool setName(const std::string& name);

    bool hidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }

    // Sets a text cell; an empty text empties the cell.  Throws
    // std::out_of_range outside the sheet.
    void setCell(int row, int col, const std::string& text);
    void setValue(int row, int col, CellValue value);
    const CellValue& value(int row, int col) const;  // empty outside the used range

    // One past the last row that held any cell (0 for an empty sheet), and
    // one past the last used column of a row.
    int rowCount() const { return static_cast<int>(rows_->size()); }
    int columnCount(int row) const;
    // The cells of a row in column order (none outside the used range).
    const std::vector<Cell>& cells(int row) const;

    // Gives this sheet the cells of another (shared until either changes).
    void copyCells(const Sheet& from) { rows_ = from.rows_; }

  private:
    friend class Workbook;
    struct Siblings;
    using Rows = std::vector<std::vector<Cell>>;
    Sheet(std::string name, Siblings* siblings);
    Rows& ownRows();

    std::string name_;
    bool hidden_ = false;
    Siblings* siblings_;
    std::shared_ptr<Rows> rows_;
};

class Workbook {
  public:
    Workbook();  // no sheets
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    // Reads a BIFF8 workbook.  Throws std::runtime_error naming the file when
    // it cannot be read or is not such a workbook.
    static Workbook open(const std::string& path);

    // Writes the workbook to path through a temporary file beside it, renamed
    // over path at the end: a failed save leaves an existing file whole.
    // Throws std::runtime_error naming the file and the reason.
    void save(const std::string& path) const;

    std::size_t sheetCount() const;
    Sheet& sheet(std::size_t i);
    const Sheet& sheet(std::size_t i) const;

    // Appends a sheet named "Sheet" + (sheet count before + 1), the number
    // raised until no sheet bears the name.  The first sheet of an empty
    // workbook becomes the active one.
    Sheet& addSheet();
    // Appends a sheet with the given name, or the default name when that one is
    // invalid or taken.
    Sheet& addSheet(const std::string& name);

    std::size_t activeSheet() const { return active_; }
    void setActiveSheet(std::size_t i);  // throws std::out_of_range

  private:
    std::unique_ptr<Sheet::Siblings> sheets_;
    std::size_t active_ = 0;
};

}  // namespace xls
