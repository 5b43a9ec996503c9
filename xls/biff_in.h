// Reading a BIFF8 workbook stream: bounds-checked access to record data and
// the walk from record to record (biff_layout.cpp, biff_read.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "xls/biff.h"
#include "xls/utf16.h"

namespace xls::biff {

[[noreturn]] inline void damaged(const std::string& what) {
    throw std::runtime_error("damaged workbook stream (" + what + ")");
}

// The data of one record; every read past its end raises an error.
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
    std::size_t pos = 0;  // of the record's header in the stream
    Bytes data;
};

// The records of a stream from a position on.
class Records {
  public:
    Records(const std::vector<std::uint8_t>& s, std::size_t pos) : s_(s), pos_(pos) {}

    // The next record; false at the end of the stream.  A record that runs
    // past the end raises an error.
    bool next(RecordRef& r) {
        if (pos_ >= s_.size()) return false;
        if (s_.size() - pos_ < 4) damaged("record header past the end");
        r.type = static_cast<std::uint16_t>(s_[pos_] | (s_[pos_ + 1] << 8));
        const std::size_t len = s_[pos_ + 2] | (s_[pos_ + 3] << 8);
        if (s_.size() - pos_ - 4 < len) damaged("record past the end");
        r.pos = pos_;
        r.data = {s_.data() + pos_ + 4, len};
        pos_ += 4 + len;
        return true;
    }
    bool peekType(std::uint16_t& type) const {
        if (s_.size() < 4 || pos_ > s_.size() - 4) return false;
        type = static_cast<std::uint16_t>(s_[pos_] | (s_[pos_ + 1] << 8));
        return true;
    }
    std::size_t pos() const { return pos_; }

  private:
    const std::vector<std::uint8_t>& s_;
    std::size_t pos_;
};

// XLUnicodeString (16-bit length) or ShortXLUnicodeString (8-bit) at b[at]:
// 8-bit characters are the low bytes of UTF-16 units.
inline std::string readString(const Bytes& b, std::size_t at, bool shortLength) {
    const std::size_t cch = shortLength ? b.u8(at) : b.u16(at);
    const std::size_t opt = at + (shortLength ? 1 : 2);
    const bool wide = (b.u8(opt) & 1) != 0;
    if (cch > 0) b.u8(opt + cch * (wide ? 2 : 1));  // the last byte is there
    std::u16string units;
    units.reserve(cch);
    for (std::size_t i = 0; i < cch; ++i)
        units.push_back(static_cast<char16_t>(wide ? b.u16(opt + 1 + 2 * i) : b.u8(opt + 1 + i)));
    return toUtf8(units);
}

inline void checkBof(const RecordRef& r) {
    if (r.type != kBof) damaged("no BOF record");
    if (r.data.u16(0) != kBiff8) throw std::runtime_error("not an Excel 97-2003 (BIFF8) workbook");
}

}  // namespace xls::biff
