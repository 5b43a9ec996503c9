// Scans a BIFF8 workbook stream: globals, sheets, substreams, string table.
//
// Design notes:
//  1. The shared string table is read as one sequence over the SST record and
//     its CONTINUE records.  Numbers and skipped bytes flow across record
//     boundaries; the characters of a string that runs on into the next
//     record resume after an option byte that says whether they are 8 or 16
//     bits wide.
//  2. An encrypted workbook (FILEPASS) is refused: its strings and values
//     would read as noise, and saving them would destroy the workbook.
#include "xls/biff_layout.h"

#include <algorithm>

#include "xls/biff_in.h"

namespace xls::biff {
namespace {

constexpr std::uint16_t kIndex = 0x020B;

// The SST record and its CONTINUE records as one sequence (note 1).
class SstReader {
  public:
    explicit SstReader(std::vector<Bytes> segs) : segs_(std::move(segs)) {}

    unsigned u8() {
        settle();
        if (seg_ >= segs_.size()) damaged("string table too short");
        return segs_[seg_].p[off_++];
    }
    unsigned u16() { return u8() | (u8() << 8); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    void skip(std::size_t n) {
        while (n > 0) {
            settle();
            if (seg_ >= segs_.size()) damaged("string table too short");
            const std::size_t step = std::min(n, segs_[seg_].n - off_);
            off_ += step;
            n -= step;
        }
    }
    bool atEnd() {
        settle();
        return seg_ >= segs_.size();
    }
    // Where the next byte lies: its record and offset in that record's data.
    SstLayout::Start position() {
        settle();
        return {seg_, off_};
    }

    std::string string() {
        const std::size_t cch = u16();
        const unsigned opt = u8();
        const std::size_t runs = (opt & 0x08) ? u16() : 0;
        const std::size_t ext = (opt & 0x04) ? u32() : 0;
        bool wide = opt & 1;
        std::u16string units;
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
            for (std::size_t i = 0; i < n; ++i)
                units.push_back(static_cast<char16_t>(wide ? segs_[seg_].u16(off_ + 2 * i)
                                                           : segs_[seg_].u8(off_ + i)));
            off_ += n * (wide ? 2 : 1);
        }
        skip(runs * 4 + ext);
        return toUtf8(units);
    }

  private:
    void settle() {
        while (seg_ < segs_.size() && off_ >= segs_[seg_].n) ++seg_, off_ = 0;
    }

    std::vector<Bytes> segs_;
    std::size_t seg_ = 0;
    std::size_t off_ = 0;
};

Bytes dataOf(const std::vector<std::uint8_t>& stream, const RecordSpan& r) {
    return {stream.data() + r.pos + 4, r.size - 4};
}

void readSst(const std::vector<std::uint8_t>& stream, Layout& l, std::size_t at) {
    SstLayout& sst = l.sst;
    sst.record = at;
    const Bytes head = dataOf(stream, l.globals[at]);
    sst.total = head.u32(0);
    sst.unique = head.u32(4);
    std::vector<Bytes> segs{{head.p + 8, head.n - 8}};
    for (std::size_t i = at + 1; i < l.globals.size() && l.globals[i].type == kContinue; ++i)
        segs.push_back(dataOf(stream, l.globals[i]));
    sst.records = segs.size();
    SstReader in(std::move(segs));
    for (std::uint32_t i = 0; i < sst.unique && !in.atEnd(); ++i) {
        SstLayout::Start s = in.position();
        if (s.record == 0) s.offset += 8;
        s.offset += 4;
        sst.starts.push_back(s);
        sst.strings.push_back(in.string());
    }
    sst.trailing = !in.atEnd();
}

void readGlobals(const std::vector<std::uint8_t>& stream, Layout& l) {
    Records recs(stream, 0);
    RecordRef r;
    if (!recs.next(r)) damaged("empty stream");
    checkBof(r);
    l.globals.push_back({r.type, r.pos, 4 + r.data.n});
    bool ended = false;
    while (!ended && recs.next(r)) {
        l.globals.push_back({r.type, r.pos, 4 + r.data.n});
        if (r.type == kBoundSheet) {
            l.sheets.push_back({l.globals.size() - 1, r.data.u32(0), r.data.u8(4) & 3u,
                                r.data.u8(5), readString(r.data, 6, true), 0});
        } else if (r.type == kWindow1) {
            l.activeTab = r.data.u16(10);
        } else if (r.type == kFilePass) {
            throw std::runtime_error("the workbook is encrypted (it has a password to open)");
        }
        ended = r.type == kEof;
    }
    l.globalsClosed = ended;
    l.globalsEnd = recs.pos();
    for (std::size_t i = 0; i < l.globals.size(); ++i)
        if (l.globals[i].type == kSst) {
            readSst(stream, l, i);
            break;
        }
}

// Walks the substream at begin up to its closing EOF, which must come before
// limit (the next substream); notes its INDEX records.
std::size_t substreamEnd(const std::vector<std::uint8_t>& stream, std::size_t begin,
                         std::size_t limit, Layout& l) {
    Records recs(stream, begin);
    RecordRef r;
    if (!recs.next(r)) damaged("a sheet starts past the end of the stream");
    checkBof(r);
    for (int depth = 1; depth > 0;) {
        if (recs.pos() >= limit)
            damaged(limit < stream.size() ? "two sheets overlap" : "a sheet has no EOF record");
        if (!recs.next(r)) damaged("a sheet has no EOF record");
        if (r.type == kBof) ++depth;
        if (r.type == kEof) --depth;
        if (r.type == kIndex && depth == 1) l.indexRecords.push_back(r.pos);
    }
    if (recs.pos() > limit) damaged("two sheets overlap");
    return recs.pos();
}

void findSubstreams(const std::vector<std::uint8_t>& stream, Layout& l) {
    std::vector<std::size_t> starts;
    for (const SheetEntry& e : l.sheets) starts.push_back(e.pos);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        if (starts[k] < l.globalsEnd) damaged("a sheet starts inside the workbook globals");
        const std::size_t limit = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        l.substreams.push_back({starts[k], substreamEnd(stream, starts[k], limit, l)});
    }
    for (SheetEntry& e : l.sheets)
        e.substream = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), std::size_t{e.pos}) - starts.begin());
}

}  // namespace

Layout scanLayout(const std::vector<std::uint8_t>& stream) {
    Layout l;
    readGlobals(stream, l);
    findSubstreams(stream, l);
    return l;
}

}  // namespace xls::biff
