// Reads a BIFF8 workbook stream into a Workbook: sheet names and states, the
// shared string table and the cell values of every worksheet.
//
// Design notes:
//  1. Every read is bounds-checked; a short record raises an error instead
//     of reading past it.
//  2. The shared string table is read as one sequence over the SST record and
//     its CONTINUE records.  Numbers and skipped bytes flow across record
//     boundaries; the characters of a string that runs on into the next
//     record resume after an option byte that says whether they are 8 or 16
//     bits wide.
//  3. Substreams nested in a worksheet (embedded charts) are skipped whole.
//  4. A formula keeps its cached result: a number, a boolean, an error, or
//     the text of the STRING record that follows it.
//  5. An encrypted workbook (FILEPASS) is refused: its strings and values
//     would read as noise, and saving them would destroy the workbook.
#include <cstring>
#include <stdexcept>
#include <string>

#include "biff.h"
#include "utf16.h"

namespace xls::biff {
namespace {

[[noreturn]] void damaged(const char* what) {
    throw std::runtime_error(std::string("damaged workbook stream (") + what + ")");
}

struct Bytes {
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;

    unsigned u8(std::size_t at) const {
        if (at >= n) damaged("record too short");
        return p[at];
    }
    unsigned u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
    std::uint32_t u32(std::size_t at) const {
        return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    double f64(std::size_t at) const {
        const std::uint64_t v = u32(at) | (static_cast<std::uint64_t>(u32(at + 4)) << 32);
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
};

struct RecordRef {
    std::uint16_t type = 0;
    Bytes data;
};

class Records {
  public:
    Records(const std::vector<std::uint8_t>& s, std::size_t pos) : s_(s), pos_(pos) {}

    bool next(RecordRef& r) {
        if (pos_ + 4 > s_.size()) return false;
        r.type = static_cast<std::uint16_t>(s_[pos_] | (s_[pos_ + 1] << 8));
        const std::size_t len = s_[pos_ + 2] | (s_[pos_ + 3] << 8);
        if (pos_ + 4 + len > s_.size()) damaged("record past the end");
        r.data = {s_.data() + pos_ + 4, len};
        pos_ += 4 + len;
        return true;
    }
    bool peekType(std::uint16_t& type) const {
        if (pos_ + 4 > s_.size()) return false;
        type = static_cast<std::uint16_t>(s_[pos_] | (s_[pos_ + 1] << 8));
        return true;
    }

  private:
    const std::vector<std::uint8_t>& s_;
    std::size_t pos_;
};

// Characters of a string: 8-bit units are the low bytes of UTF-16 units.
void readUnits(const Bytes& b, std::size_t at, std::size_t count, bool wide, std::u16string& out) {
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char16_t>(wide ? b.u16(at + 2 * i) : b.u8(at + i)));
}

// XLUnicodeString (16-bit length) or ShortXLUnicodeString (8-bit) at b[at].
std::string readString(const Bytes& b, std::size_t at, bool shortLength) {
    const std::size_t cch = shortLength ? b.u8(at) : b.u16(at);
    const std::size_t opt = at + (shortLength ? 1 : 2);
    std::u16string units;
    readUnits(b, opt + 1, cch, (b.u8(opt) & 1) != 0, units);
    return toUtf8(units);
}

// The SST record and its CONTINUE records as one sequence (note 2).
class SstReader {
  public:
    explicit SstReader(std::vector<Bytes> segs) : segs_(std::move(segs)) {}

    unsigned u8() {
        while (seg_ < segs_.size() && off_ >= segs_[seg_].n) ++seg_, off_ = 0;
        if (seg_ >= segs_.size()) damaged("string table too short");
        return segs_[seg_].p[off_++];
    }
    unsigned u16() { return u8() | (u8() << 8); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    void skip(std::size_t n) {
        for (; n > 0; --n) u8();
    }
    bool atEnd() const {
        std::size_t s = seg_, o = off_;
        while (s < segs_.size() && o >= segs_[s].n) ++s, o = 0;
        return s >= segs_.size();
    }

    std::string string() {
        const std::size_t cch = u16();
        const unsigned opt = u8();
        const std::size_t runs = (opt & 0x08) ? u16() : 0;
        const std::size_t ext = (opt & 0x04) ? u32() : 0;
        bool wide = opt & 1;
        std::u16string units;
        units.reserve(cch);
        while (units.size() < cch) {
            if (seg_ >= segs_.size()) damaged("string table too short");
            if (off_ >= segs_[seg_].n) {  // characters go on in the next record
                ++seg_, off_ = 0;
                wide = u8() & 1;
                continue;
            }
            const std::size_t left = (segs_[seg_].n - off_) / (wide ? 2 : 1);
            if (left == 0) damaged("character split across records");
            const std::size_t n = std::min(left, cch - units.size());
            readUnits(segs_[seg_], off_, n, wide, units);
            off_ += n * (wide ? 2 : 1);
        }
        skip(runs * 4 + ext);
        return toUtf8(units);
    }

  private:
    std::vector<Bytes> segs_;
    std::size_t seg_ = 0;
    std::size_t off_ = 0;
};

std::vector<std::string> readSst(const Bytes& sst, Records& recs) {
    std::vector<Bytes> segs{{sst.p + 8, sst.n >= 8 ? sst.n - 8 : 0}};
    const std::uint32_t unique = sst.u32(4);
    std::uint16_t type;
    RecordRef r;
    while (recs.peekType(type) && type == kContinue && recs.next(r)) segs.push_back(r.data);
    SstReader in(std::move(segs));
    std::vector<std::string> strings;
    for (std::uint32_t i = 0; i < unique && !in.atEnd(); ++i) strings.push_back(in.string());
    return strings;
}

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

struct SheetEntry {
    std::uint32_t pos;
    bool hidden;
    bool worksheet;
    std::string name;
};

struct Globals {
    std::vector<SheetEntry> sheets;
    std::vector<std::string> strings;
    std::size_t activeTab = 0;
};

void checkBof(const RecordRef& r) {
    if (r.type != kBof) damaged("no BOF record");
    if (r.data.u16(0) != kBiff8) throw std::runtime_error("not an Excel 97-2003 (BIFF8) workbook");
}

Globals readGlobals(const std::vector<std::uint8_t>& stream) {
    Records recs(stream, 0);
    RecordRef r;
    if (!recs.next(r)) damaged("empty stream");
    checkBof(r);
    Globals g;
    while (recs.next(r) && r.type != kEof) {
        if (r.type == kBoundSheet) {
            g.sheets.push_back({r.data.u32(0), (r.data.u8(4) & 3) != 0, r.data.u8(5) == 0,
                                readString(r.data, 6, true)});
        } else if (r.type == kWindow1) {
            g.activeTab = r.data.u16(10);
        } else if (r.type == kSst) {
            g.strings = readSst(r.data, recs);
        } else if (r.type == kFilePass) {
            throw std::runtime_error("the workbook is encrypted (it has a password to open)");
        }
    }
    return g;
}

// Cell values of one worksheet substream (notes 3, 4).
class SheetReader {
  public:
    SheetReader(Sheet& sheet, const std::vector<std::string>& strings)
        : sheet_(sheet), strings_(strings) {}

    void read(Records& recs) {
        RecordRef r;
        if (!recs.next(r)) damaged("sheet past the end");
        checkBof(r);
        int depth = 1;
        while (depth > 0 && recs.next(r)) {
            if (r.type == kBof) ++depth;
            if (r.type == kEof) --depth;
            if (depth == 1) cell(r);
        }
    }

  private:
    void set(const Bytes& b, CellValue v) {
        sheet_.setValue(static_cast<int>(b.u16(0)), static_cast<int>(b.u16(2)), std::move(v));
    }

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
                    sheet_.setValue(pendingRow_, pendingCol_, readString(b, 0, false));
                    pending_ = false;
                }
                break;
            default:
                break;
        }
    }

    void mulRk(const Bytes& b) {
        const int row = static_cast<int>(b.u16(0));
        const int first = static_cast<int>(b.u16(2));
        const std::size_t count = b.n >= 6 ? (b.n - 6) / 6 : 0;
        for (std::size_t i = 0; i < count; ++i)
            sheet_.setValue(row, first + static_cast<int>(i), decodeRk(b.u32(4 + 6 * i + 2)));
    }

    void formula(const Bytes& b) {
        pending_ = false;
        if (b.u16(12) != 0xFFFF) return set(b, b.f64(6));
        switch (b.u8(6)) {
            case 0:  // text in the STRING record that follows
                pending_ = true;
                pendingRow_ = static_cast<int>(b.u16(0));
                pendingCol_ = static_cast<int>(b.u16(2));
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
    int pendingRow_ = 0;
    int pendingCol_ = 0;
};

}  // namespace

Workbook readStream(const std::vector<std::uint8_t>& stream) {
    const Globals g = readGlobals(stream);
    Workbook wb;
    std::size_t active = 0;
    for (std::size_t i = 0; i < g.sheets.size(); ++i) {
        const SheetEntry& e = g.sheets[i];
        if (!e.worksheet) continue;
        if (i == g.activeTab) active = wb.sheetCount();
        Sheet& sheet = wb.addSheet(e.name);
        sheet.setHidden(e.hidden);
        Records recs(stream, e.pos);
        SheetReader(sheet, g.strings).read(recs);
    }
    if (wb.sheetCount() == 0) throw std::runtime_error("the workbook holds no worksheet");
    wb.setActiveSheet(active);
    return wb;
}

}  // namespace xls::biff
