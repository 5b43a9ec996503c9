// The pieces of a BIFF8 workbook stream that both a new workbook and a sheet
// appended to an existing one are written with (biff_write.cpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xls/biff.h"

namespace xls::biff {

// Bytes of a stream being written, one record at a time.
class Out {
  public:
    std::vector<std::uint8_t> bytes;

    std::size_t pos() const { return bytes.size(); }
    void u8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f64(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    void begin(std::uint16_t type) {
        start_ = pos();
        u16(type);
        u16(0);
    }
    void end() {
        const std::size_t len = pos() - start_ - 4;
        bytes[start_ + 2] = static_cast<std::uint8_t>(len & 0xFF);
        bytes[start_ + 3] = static_cast<std::uint8_t>(len >> 8);
    }
    std::size_t recordStart() const { return start_; }
    std::size_t room() const { return kMaxRecordData - (pos() - start_ - 4); }

    // A record holding only 16-bit values.
    void simple(std::uint16_t type, std::initializer_list<unsigned> values) {
        begin(type);
        for (unsigned v : values) u16(v);
        end();
    }

  private:
    std::size_t start_ = 0;
};

// The distinct texts of some sheets, in order of first use, and for each text
// cell (in writing order) its index into them.
struct StringTable {
    std::vector<const std::string*> unique;
    std::vector<std::uint32_t> cellIndex;
    std::uint32_t total = 0;
};
StringTable collectStrings(const std::vector<const Sheet*>& sheets);

// Where a bucket of the shared string table starts: its stream position and
// its offset in the SST or CONTINUE record that holds it (header included).
struct ExtEntry {
    std::uint32_t streamPos;
    std::uint16_t recordOffset;
};

// Strings per EXTSST bucket for a table of `unique` strings.
std::size_t extSstBucket(std::size_t unique);

// Puts one string of the table into the open SST or CONTINUE record,
// continuing into new CONTINUE records as needed; notes where it starts in
// ext when it begins a bucket.
void putSstString(Out& o, const std::string& s, bool bucketStart, std::vector<ExtEntry>& ext);
void putExtSst(Out& o, std::size_t perBucket, const std::vector<ExtEntry>& ext);

void putShortString(Out& o, std::string_view utf8);
void putBof(Out& o, std::uint16_t type);

// The cell format of a new workbook's cells: the first cell XF after the
// fifteen style XFs, as Excel numbers them.
constexpr unsigned kCellXf = 15;

// A worksheet substream: its cells with format xf; the n-th text cell refers
// to string firstString + cellIndex[n].
void putSheet(Out& o, const Sheet& sh, bool active, unsigned xf, std::uint32_t firstString,
              const std::uint32_t*& nextIndex);

}  // namespace xls::biff
