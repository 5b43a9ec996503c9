// Writes a Workbook as a BIFF8 workbook stream.
//
// Design notes:
//  1. The globals come first and name each sheet's stream offset in its
//     BOUNDSHEET8 record; those offsets are written as zeros and patched once
//     the sheet's BOF has its place.
//  2. Every text cell is a LABELSST into one shared string table.  A string
//     is stored in 8 bits when each of its UTF-16 units is below 0x100, else
//     in UTF-16LE; its length counts UTF-16 units.
//  3. The string table is split into CONTINUE records at 8224 data bytes.  A
//     string header (length and option byte) is never split; when the
//     characters of a string run on into the next record, that record starts
//     with the string's option byte again.  Neither a 16-bit unit nor a
//     surrogate pair is split (some readers decode each record's part alone).
//  4. A cell holds at most 32767 UTF-16 units, as in Excel; longer text is cut
//     there (never inside a surrogate pair).
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "xls/biff_out.h"
#include "xls/utf16.h"

namespace xls::biff {
namespace {

struct Text {
    std::u16string units;
    bool wide = false;  // some unit above 0xFF
};

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

Text encode(std::string_view utf8, std::size_t maxUnits) {
    Text t{toUtf16(utf8), false};
    if (t.units.size() > maxUnits) {
        std::size_t n = maxUnits;
        if (n > 0 && isHighSurrogate(t.units[n - 1])) --n;
        t.units.resize(n);
    }
    for (char16_t u : t.units)
        if (u > 0xFF) t.wide = true;
    return t;
}

void putUnits(Out& o, const Text& t, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (t.wide)
            o.u16(t.units[i]);
        else
            o.u8(t.units[i]);
    }
}

}  // namespace

// ShortXLUnicodeString: 8-bit length, option byte, characters.
void putShortString(Out& o, std::string_view utf8) {
    const Text t = encode(utf8, 255);
    o.u8(static_cast<unsigned>(t.units.size()));
    o.u8(t.wide ? 1 : 0);
    putUnits(o, t, 0, t.units.size());
}

void putBof(Out& o, std::uint16_t type) {
    o.begin(kBof);
    o.u16(kBiff8);
    o.u16(type);
    o.u16(0x0DBB);  // build
    o.u16(0x07CC);  // year
    o.u32(0);       // file history
    o.u32(6);       // lowest BIFF version that reads the file
    o.end();
}

namespace {

void putWriteAccess(Out& o) {
    static const char kUser[] = "SlowLens";
    o.begin(kWriteAccess);
    o.u16(sizeof kUser - 1);
    o.u8(0);
    for (const char* p = kUser; *p; ++p) o.u8(static_cast<unsigned char>(*p));
    while (o.pos() - o.recordStart() - 4 < 112) o.u8(' ');
    o.end();
}

void putWindow1(Out& o, std::size_t active) {
    o.begin(kWindow1);
    o.u16(0x0168);  // left, in twips
    o.u16(0x001E);  // top
    o.u16(0x3A5C);  // width
    o.u16(0x2328);  // height
    o.u16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
    o.u16(static_cast<unsigned>(active));
    o.u16(0);    // first visible tab
    o.u16(1);    // selected tabs
    o.u16(600);  // tab bar width ratio
    o.end();
}

void putFonts(Out& o) {
    // Readers number fonts skipping index 4; five records give indexes 0-3
    // and 5, so every reference resolves whichever way a reader counts.
    for (int i = 0; i < 5; ++i) {
        o.begin(kFont);
        o.u16(200);     // height: 10 points in twentieths
        o.u16(0);       // attributes
        o.u16(0x7FFF);  // automatic colour
        o.u16(400);     // normal weight
        o.u16(0);       // no super/subscript
        o.u8(0);        // no underline
        o.u8(0);        // family
        o.u8(0);        // character set
        o.u8(0);
        putShortString(o, "Arial");
        o.end();
    }
}

void putXf(Out& o, unsigned typeProt, unsigned usedAttributes) {
    o.begin(kXf);
    o.u16(0);  // font
    o.u16(0);  // number format: General
    o.u16(typeProt);
    o.u8(0x20);  // general alignment, bottom
    o.u8(0);     // rotation
    o.u8(0);     // indent, shrink, reading order
    o.u8(usedAttributes);
    o.u32(0);       // borders
    o.u32(0);       // border colours, diagonal, fill pattern
    o.u16(0x20C0);  // pattern colours 64 and 65 (system defaults)
    o.end();
}

void putFormatting(Out& o) {
    putFonts(o);
    putXf(o, 0xFFF5, 0);  // style XF "Normal"
    for (int i = 1; i < 15; ++i) putXf(o, 0xFFF5, 0xF4);
    putXf(o, 0x0001, 0);  // cell XF 15 (kCellXf), locked, parent 0
    o.begin(kStyle);
    o.u16(0x8000);  // built-in style of XF 0
    o.u8(0);        // Normal
    o.u8(0xFF);
    o.end();
}

}  // namespace

StringTable collectStrings(const std::vector<const Sheet*>& sheets) {
    StringTable t;
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (const Sheet* sh : sheets)
        for (int r = 0; r < sh->rowCount(); ++r)
            for (const Cell& cell : sh->cells(r)) {
                const auto* text = std::get_if<std::string>(&cell.value);
                if (!text) continue;
                auto [it, added] = seen.try_emplace(*text, t.unique.size());
                if (added) t.unique.push_back(text);
                t.cellIndex.push_back(it->second);
                ++t.total;
            }
    return t;
}

std::size_t extSstBucket(std::size_t unique) {
    return std::max<std::size_t>(8, unique / 128 + 1);
}

namespace {

void nextContinue(Out& o) {
    o.end();
    o.begin(kContinue);
}

}  // namespace

void putSstString(Out& o, const std::string& s, bool bucketStart, std::vector<ExtEntry>& ext) {
    const Text t = encode(s, kMaxCellUnits);
    const std::size_t unit = t.wide ? 2 : 1;
    if (o.room() < 3 + unit) nextContinue(o);
    if (bucketStart)
        ext.push_back({static_cast<std::uint32_t>(o.pos()),
                       static_cast<std::uint16_t>(o.pos() - o.recordStart())});
    o.u16(static_cast<unsigned>(t.units.size()));
    o.u8(t.wide ? 1 : 0);
    std::size_t done = 0;
    while (done < t.units.size()) {
        std::size_t n = std::min(o.room() / unit, t.units.size() - done);
        if (n > 0 && done + n < t.units.size() && isHighSurrogate(t.units[done + n - 1])) --n;
        if (n == 0) {
            nextContinue(o);
            o.u8(t.wide ? 1 : 0);
            continue;
        }
        putUnits(o, t, done, n);
        done += n;
    }
}

void putExtSst(Out& o, std::size_t perBucket, const std::vector<ExtEntry>& ext) {
    o.begin(kExtSst);
    o.u16(static_cast<unsigned>(perBucket));
    for (const ExtEntry& e : ext) {
        o.u32(e.streamPos);
        o.u16(e.recordOffset);
        o.u16(0);
    }
    o.end();
}

namespace {

void putSst(Out& o, const StringTable& t) {
    const std::size_t n = t.unique.size();
    const std::size_t perBucket = extSstBucket(n);
    std::vector<ExtEntry> ext;
    o.begin(kSst);
    o.u32(t.total);
    o.u32(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) putSstString(o, *t.unique[i], i % perBucket == 0, ext);
    o.end();
    putExtSst(o, perBucket, ext);
}

// Writes the globals; returns where each BOUNDSHEET8's stream offset lies.
std::vector<std::size_t> putGlobals(Out& o, const Workbook& wb, const StringTable& strings) {
    putBof(o, kBofGlobals);
    o.simple(kInterfaceHdr, {1200});
    o.simple(kMms, {0});
    o.simple(kInterfaceEnd, {});
    putWriteAccess(o);
    o.simple(kCodePage, {1200});
    o.simple(kDsf, {0});
    o.begin(kRRTabId);
    for (std::size_t i = 0; i < wb.sheetCount(); ++i) o.u16(static_cast<unsigned>(i + 1));
    o.end();
    o.simple(kBuiltInFnGroupCount, {0x000E});
    for (Record r : {kWinProtect, kProtect, kPassword, kProt4Rev, kProt4RevPass}) o.simple(r, {0});
    putWindow1(o, wb.activeSheet());
    o.simple(kBackup, {0});
    o.simple(kHideObj, {0});
    o.simple(kDate1904, {0});
    o.simple(kCalcPrecision, {1});
    o.simple(kRefreshAll, {0});
    o.simple(kBookBool, {0});
    putFormatting(o);
    o.simple(kUsesElfs, {0});
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < wb.sheetCount(); ++i) {
        const Sheet& sh = wb.sheet(i);
        o.begin(kBoundSheet);
        offsets.push_back(o.pos());
        o.u32(0);
        o.u8(sh.hidden() ? 1 : 0);
        o.u8(0);  // worksheet
        putShortString(o, sh.name());
        o.end();
    }
    o.simple(kCountry, {1, 1});
    putSst(o, strings);
    o.simple(kEof, {});
    return offsets;
}

void putDimensions(Out& o, const Sheet& sh) {
    int lastCol = 0;
    for (int r = 0; r < sh.rowCount(); ++r) lastCol = std::max(lastCol, sh.columnCount(r));
    o.begin(kDimensions);
    o.u32(0);
    o.u32(static_cast<std::uint32_t>(sh.rowCount()));
    o.u16(0);
    o.u16(static_cast<unsigned>(lastCol));
    o.u16(0);
    o.end();
}

void putCellHead(Out& o, std::uint16_t type, int r, int c, unsigned xf) {
    o.begin(type);
    o.u16(static_cast<unsigned>(r));
    o.u16(static_cast<unsigned>(c));
    o.u16(xf);
}

// Writes one cell; a text cell refers to string firstString + the next index.
void putCell(Out& o, int r, const Cell& cell, unsigned xf, std::uint32_t firstString,
             const std::uint32_t*& nextIndex) {
    const CellValue& v = cell.value;
    const int c = cell.col;
    if (std::holds_alternative<std::string>(v)) {
        putCellHead(o, kLabelSst, r, c, xf);
        o.u32(firstString + *nextIndex++);
    } else if (const double* d = std::get_if<double>(&v)) {
        putCellHead(o, kNumber, r, c, xf);
        o.f64(*d);
    } else if (const bool* b = std::get_if<bool>(&v)) {
        putCellHead(o, kBoolErr, r, c, xf);
        o.u8(*b ? 1 : 0);
        o.u8(0);
    } else if (const CellError* e = std::get_if<CellError>(&v)) {
        putCellHead(o, kBoolErr, r, c, xf);
        o.u8(e->code);
        o.u8(1);
    } else {
        return;
    }
    o.end();
}

}  // namespace

void putSheet(Out& o, const Sheet& sh, bool active, unsigned xf, std::uint32_t firstString,
              const std::uint32_t*& nextIndex) {
    putBof(o, kBofWorksheet);
    putDimensions(o, sh);
    for (int r = 0; r < sh.rowCount(); ++r)
        for (const Cell& cell : sh.cells(r)) putCell(o, r, cell, xf, firstString, nextIndex);
    o.begin(kWindow2);
    o.u16(active ? 0x06B6 : 0x00B6);  // grid, headers, zeros, outline; selected+shown if active
    o.u16(0);                         // top row
    o.u16(0);                         // left column
    o.u16(64);                        // grid line colour: automatic
    o.u16(0);
    o.u16(0);  // zoom of page-break preview: default
    o.u16(0);  // zoom of normal view: default
    o.u32(0);
    o.end();
    o.simple(kEof, {});
}

std::vector<std::uint8_t> writeStream(const Workbook& wb) {
    if (wb.sheetCount() == 0) throw std::runtime_error("a workbook needs at least one sheet");
    std::vector<const Sheet*> sheets;
    for (std::size_t i = 0; i < wb.sheetCount(); ++i) sheets.push_back(&wb.sheet(i));
    const StringTable strings = collectStrings(sheets);
    Out o;
    const std::vector<std::size_t> offsets = putGlobals(o, wb, strings);
    const std::uint32_t* nextIndex = strings.cellIndex.data();
    for (std::size_t i = 0; i < wb.sheetCount(); ++i) {
        o.patch32(offsets[i], static_cast<std::uint32_t>(o.pos()));
        putSheet(o, wb.sheet(i), i == wb.activeSheet(), kCellXf, 0, nextIndex);
    }
    return std::move(o.bytes);
}

}  // namespace xls::biff
