// Adds one worksheet to an existing BIFF8 workbook stream.
//
// Design notes:
//  1. Every record of the globals and every byte of the old sheets' substreams
//     is copied as it stands, except what the added sheet changes:
//     - a BOUNDSHEET8 for it after the last one, and every sheet's stream
//       position moved by the growth of the globals;
//     - its texts appended to the shared string table in CONTINUE records
//       after the old ones (the old strings keep their indexes), the counts of
//       the SST updated and the EXTSST index rebuilt for the new positions
//       (a table without strings is written anew: readers expect the first
//       string in the SST record itself);
//     - RRTABID gains the sheet's id, the workbook's own SUPBOOK its count;
//     - the stream positions in the sheets' INDEX records move with them.
//  2. The old workbook is read whole first (biff_read.cpp), so a damaged one
//     is refused before anything is written.
//  3. The new sheet's cells take the workbook's default cell format (XF 15
//     when that is a cell format, else the first cell format).
//  4. Zero bytes after the last substream (padding) are dropped; the new
//     sheet's substream follows the old ones.
#include "xls/biff_append.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "xls/biff_in.h"
#include "xls/biff_layout.h"
#include "xls/biff_out.h"

namespace xls::biff {
namespace {

constexpr std::uint16_t kSupBook = 0x01AE;

std::string newSheetName(const Layout& l, const std::string& title) {
    std::unordered_set<std::u16string> names;
    for (const SheetEntry& e : l.sheets) names.insert(foldCase(e.name));
    if (validSheetName(title) && names.count(foldCase(title)) == 0) return title;
    std::size_t n = l.sheets.size() + 1;
    while (names.count(foldCase("Sheet" + std::to_string(n)))) ++n;
    return "Sheet" + std::to_string(n);
}

// Note 3.
unsigned cellFormat(const std::vector<std::uint8_t>& stream, const Layout& l) {
    std::vector<bool> isCell;
    for (const RecordSpan& r : l.globals)
        if (r.type == kXf) {
            const Bytes b{stream.data() + r.pos + 4, r.size - 4};
            isCell.push_back((b.u16(4) & 0x0004) == 0);
        }
    if (isCell.size() > kCellXf && isCell[kCellXf]) return kCellXf;
    const auto first = std::find(isCell.begin(), isCell.end(), true);
    return first == isCell.end() ? 0 : static_cast<unsigned>(first - isCell.begin());
}

class Appender {
  public:
    Appender(const std::vector<std::uint8_t>& stream, const Layout& l, const Sheet& cells)
        : in_(stream), l_(l), cells_(cells), strings_(collectStrings({&cells})) {
        if (l.sst.trailing) damaged("bytes after the last shared string");
        first_ = static_cast<std::uint32_t>(l.sst.strings.size());
    }

    std::vector<std::uint8_t> run(const std::string& name, unsigned xf) {
        globals(name);
        const std::int64_t shift =
            static_cast<std::int64_t>(o_.pos()) - static_cast<std::int64_t>(l_.globalsEnd);
        copySubstreams(shift);
        for (std::size_t i = 0; i < l_.sheets.size(); ++i)
            patchPos(sheetPos_[i], l_.sheets[i].pos + shift);
        patchPos(sheetPos_.back(), static_cast<std::int64_t>(o_.pos()));
        const std::uint32_t* next = strings_.cellIndex.data();
        putSheet(o_, cells_, false, xf, first_, next);
        return std::move(o_.bytes);
    }

  private:
    Bytes data(const RecordSpan& r) const { return {in_.data() + r.pos + 4, r.size - 4}; }

    void copy(std::size_t from, std::size_t to) {
        o_.bytes.insert(o_.bytes.end(), in_.begin() + static_cast<std::ptrdiff_t>(from),
                        in_.begin() + static_cast<std::ptrdiff_t>(to));
    }

    void patchPos(std::size_t at, std::int64_t pos) {
        if (pos < 0 || pos > std::numeric_limits<std::uint32_t>::max())
            throw std::runtime_error("the workbook would grow past 4 GB");
        o_.patch32(at, static_cast<std::uint32_t>(pos));
    }

    static bool followsStrings(std::uint16_t type) {  // records after the SST in the globals
        for (std::uint16_t t : {0x0863, 0x0896, 0x088C, 0x089B, 0x0897, 0x000A})
            if (type == t) return true;
        return false;
    }

    void globals(const std::string& name) {
        std::size_t lastSheet = 0;
        for (const SheetEntry& e : l_.sheets) lastSheet = std::max(lastSheet, e.record);
        bool stringsDone = strings_.unique.empty() || l_.sst.record != SstLayout::kNone;
        for (std::size_t i = 0; i < l_.globals.size(); ++i) {
            const RecordSpan& r = l_.globals[i];
            if (i == l_.sst.record) {
                if (first_ == 0)
                    newSst();  // readers expect a table's first string in the SST record
                else
                    sst();
                i += l_.sst.records - 1;
                stringsDone = true;
                continue;
            }
            if (r.type == kExtSst) continue;  // rebuilt after the SST
            if (!stringsDone && followsStrings(r.type)) {
                newSst();
                stringsDone = true;
            }
            record(r);
            if (i == lastSheet) boundSheet(name);
        }
    }

    void record(const RecordSpan& r) {
        const std::size_t at = o_.pos();
        copy(r.pos, r.pos + r.size);
        const Bytes b = data(r);
        if (r.type == kBoundSheet) {
            sheetPos_.push_back(at + 4);
        } else if (r.type == kRRTabId && b.n == 2 * l_.sheets.size() && b.n + 2 <= kMaxRecordData) {
            unsigned maxId = 0;
            for (std::size_t k = 0; k < b.n; k += 2) maxId = std::max(maxId, b.u16(k));
            o_.u16(maxId + 1);
            o_.bytes[at + 2] = static_cast<std::uint8_t>((b.n + 2) & 0xFF);
            o_.bytes[at + 3] = static_cast<std::uint8_t>((b.n + 2) >> 8);
        } else if (r.type == kSupBook && b.n == 4 && b.u16(2) == 0x0401) {
            const std::size_t count = l_.sheets.size() + 1;
            o_.bytes[at + 4] = static_cast<std::uint8_t>(count & 0xFF);
            o_.bytes[at + 5] = static_cast<std::uint8_t>(count >> 8);
        }
    }

    void boundSheet(const std::string& name) {
        o_.begin(kBoundSheet);
        sheetPos_.push_back(o_.pos());
        o_.u32(0);
        o_.u8(0);  // visible
        o_.u8(0);  // worksheet
        putShortString(o_, name);
        o_.end();
    }

    std::uint32_t count(std::uint64_t old, std::uint64_t added) const {
        if (old + added > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error("the workbook's string table is full");
        return static_cast<std::uint32_t>(old + added);
    }

    // The old SST and its CONTINUE records, the new strings after them, and
    // the EXTSST for all.
    void sst() {
        const SstLayout& s = l_.sst;
        std::vector<std::size_t> recordAt;
        for (std::size_t k = 0; k < s.records; ++k) {
            recordAt.push_back(o_.pos());
            copy(l_.globals[s.record + k].pos,
                 l_.globals[s.record + k].pos + l_.globals[s.record + k].size);
        }
        const std::size_t unique = first_ + strings_.unique.size();
        o_.patch32(recordAt[0] + 4, count(s.total, strings_.total));
        o_.patch32(recordAt[0] + 8, count(0, unique));
        const std::size_t bucket = extSstBucket(unique);
        std::vector<ExtEntry> ext;
        for (std::size_t i = 0; i < first_; i += bucket) {
            const SstLayout::Start& at = s.starts[i];
            ext.push_back({static_cast<std::uint32_t>(recordAt[at.record] + at.offset),
                           static_cast<std::uint16_t>(at.offset)});
        }
        putNewStrings(bucket, ext);
        putExtSst(o_, bucket, ext);
    }

    // A table of the new strings alone, where the workbook had none.
    void newSst() {
        const std::size_t bucket = extSstBucket(strings_.unique.size());
        std::vector<ExtEntry> ext;
        o_.begin(kSst);
        o_.u32(strings_.total);
        o_.u32(static_cast<std::uint32_t>(strings_.unique.size()));
        for (std::size_t j = 0; j < strings_.unique.size(); ++j)
            putSstString(o_, *strings_.unique[j], j % bucket == 0, ext);
        o_.end();
        putExtSst(o_, bucket, ext);
    }

    void putNewStrings(std::size_t bucket, std::vector<ExtEntry>& ext) {
        if (strings_.unique.empty()) return;
        o_.begin(kContinue);
        for (std::size_t j = 0; j < strings_.unique.size(); ++j)
            putSstString(o_, *strings_.unique[j], (first_ + j) % bucket == 0, ext);
        o_.end();
    }

    // The old sheets' substreams, moved by shift (note 4).
    void copySubstreams(std::int64_t shift) {
        if (l_.substreams.empty()) return;
        std::size_t end = l_.substreams.back().end;
        if (std::any_of(in_.begin() + static_cast<std::ptrdiff_t>(end), in_.end(),
                        [](std::uint8_t b) { return b != 0; }))
            end = in_.size();
        const std::size_t base = o_.pos();
        copy(l_.globalsEnd, end);
        for (std::size_t pos : l_.indexRecords) {
            const std::size_t at = base + (pos - l_.globalsEnd);
            const std::size_t len = in_[pos + 2] | (in_[pos + 3] << 8);
            for (std::size_t f = 12; f + 4 <= len; f += 4) {
                const Bytes b{in_.data() + pos + 4, len};
                const std::uint32_t v = b.u32(f);
                if (v >= l_.globalsEnd && v < in_.size()) patchPos(at + 4 + f, v + shift);
            }
        }
    }

    const std::vector<std::uint8_t>& in_;
    const Layout& l_;
    const Sheet& cells_;
    const StringTable strings_;
    std::uint32_t first_ = 0;            // index of the first new string
    std::vector<std::size_t> sheetPos_;  // where each BOUNDSHEET8's position lies in o_
    Out o_;
};

}  // namespace

Appended appendSheet(const std::vector<std::uint8_t>& stream, const Sheet& cells,
                     const std::string& title) {
    const Layout l = scanLayout(stream);
    if (!l.globalsClosed) damaged("the workbook globals have no EOF record");
    if (l.sheets.empty()) damaged("the workbook holds no sheet");
    readSheets(stream, l);  // note 2
    Appended a;
    a.sheetName = newSheetName(l, title);
    a.stream = Appender(stream, l, cells).run(a.sheetName, cellFormat(stream, l));
    return a;
}

}  // namespace xls::biff
