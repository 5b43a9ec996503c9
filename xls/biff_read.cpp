// Reads a BIFF8 workbook stream into a Workbook: sheet names and states and
// the cell values of every worksheet (the structure comes from
// biff_layout.cpp).
//
// Design notes:
//  1. Every read is bounds-checked; a short record, a cell outside the sheet
//     or a string index outside the table raises an error instead of being
//     read or stored.
//  2. Substreams nested in a worksheet (embedded charts) are skipped whole.
//  3. A formula keeps its cached result: a number, a boolean, an error, or
//     the text of the STRING record that follows it.
//  4. Sheets that share one substream share its cells: it is read once.
#include <cstring>
#include <stdexcept>
#include <string>

#include "xls/biff.h"
#include "xls/biff_in.h"
#include "xls/biff_layout.h"

namespace xls::biff {
namespace {

double decodeRk(std::uint32_t rk) {
    double d;
    if (rk & 2) {
        d = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

[[noreturn]] void outside(unsigned row, unsigned col) {
    damaged("cell (" + std::to_string(row) + ", " + std::to_string(col) +
            ") lies outside a worksheet");
}

// Cell values of one worksheet substream (notes 2, 3).
class SheetReader {
  public:
    SheetReader(Sheet& sheet, const std::vector<std::string>& strings)
        : sheet_(sheet), strings_(strings) {}

    void read(const std::vector<std::uint8_t>& stream, const Substream& sub) {
        Records recs(stream, sub.begin);
        RecordRef r;
        recs.next(r);  // the BOF
        int depth = 1;
        while (recs.pos() < sub.end && recs.next(r)) {
            if (r.type == kBof) ++depth;
            if (r.type == kEof) --depth;
            if (depth == 1) cell(r);
        }
    }

  private:
    void setAt(unsigned row, unsigned col, CellValue v) {
        if (row >= static_cast<unsigned>(kMaxRows) || col >= static_cast<unsigned>(kMaxColumns))
            outside(row, col);
        sheet_.setValue(static_cast<int>(row), static_cast<int>(col), std::move(v));
    }
    void set(const Bytes& b, CellValue v) { setAt(b.u16(0), b.u16(2), std::move(v)); }

    void cell(const RecordRef& r) {
        const Bytes& b = r.data;
        switch (r.type) {
            case kLabelSst: {
                const std::uint32_t i = b.u32(6);
                if (i >= strings_.size()) damaged("string index out of range");
                set(b, strings_[i]);
                break;
            }
            case kLabel:
            case kRString:
                set(b, readString(b, 6, false));
                break;
            case kNumber:
                set(b, b.f64(6));
                break;
            case kRk:
                set(b, decodeRk(b.u32(6)));
                break;
            case kMulRk:
                mulRk(b);
                break;
            case kBoolErr:
                if (b.u8(7))
                    set(b, CellError{static_cast<std::uint8_t>(b.u8(6))});
                else
                    set(b, b.u8(6) != 0);
                break;
            case kFormula:
                formula(b);
                break;
            case kString:
                if (pending_) {
                    setAt(pendingRow_, pendingCol_, readString(b, 0, false));
                    pending_ = false;
                }
                break;
            default:
                break;
        }
    }

    void mulRk(const Bytes& b) {
        const unsigned row = b.u16(0);
        const unsigned first = b.u16(2);
        const std::size_t count = b.n >= 6 ? (b.n - 6) / 6 : 0;
        if (count > 0 && first + count > static_cast<std::size_t>(kMaxColumns))
            outside(row, static_cast<unsigned>(first + count - 1));
        for (std::size_t i = 0; i < count; ++i)
            setAt(row, first + static_cast<unsigned>(i), decodeRk(b.u32(4 + 6 * i + 2)));
    }

    void formula(const Bytes& b) {
        pending_ = false;
        if (b.u16(12) != 0xFFFF) return set(b, b.f64(6));
        switch (b.u8(6)) {
            case 0:  // text in the STRING record that follows
                pending_ = true;
                pendingRow_ = b.u16(0);
                pendingCol_ = b.u16(2);
                break;
            case 1:
                set(b, b.u8(8) != 0);
                break;
            case 2:
                set(b, CellError{static_cast<std::uint8_t>(b.u8(8))});
                break;
            default:
                break;  // empty text
        }
    }

    Sheet& sheet_;
    const std::vector<std::string>& strings_;
    bool pending_ = false;
    unsigned pendingRow_ = 0;
    unsigned pendingCol_ = 0;
};

}  // namespace

Workbook readSheets(const std::vector<std::uint8_t>& stream, const Layout& l) {
    Workbook wb;
    std::size_t active = 0;
    std::vector<const Sheet*> read(l.substreams.size(), nullptr);  // note 4
    for (std::size_t i = 0; i < l.sheets.size(); ++i) {
        const SheetEntry& e = l.sheets[i];
        if (e.type != 0) continue;
        if (i == l.activeTab) active = wb.sheetCount();
        Sheet& sheet = wb.addSheet(e.name);
        sheet.setHidden(e.state != 0);
        if (read[e.substream]) {
            sheet.copyCells(*read[e.substream]);
            continue;
        }
        SheetReader(sheet, l.sst.strings).read(stream, l.substreams[e.substream]);
        read[e.substream] = &sheet;
    }
    if (wb.sheetCount() > 0) wb.setActiveSheet(active);
    return wb;
}

Workbook readStream(const std::vector<std::uint8_t>& stream) {
    Workbook wb = readSheets(stream, scanLayout(stream));
    if (wb.sheetCount() == 0) throw std::runtime_error("the workbook holds no worksheet");
    return wb;
}

}  // namespace xls::biff
