// Rows in ClickHouse's RowBinary format: the body of the team store's
// inserts ("INSERT INTO t (...) FORMAT RowBinary"), and the answers of the
// statements that read many texts ("SELECT ... FORMAT RowBinary").
//
// Design notes:
//  1. RowBinary carries numbers as their bytes: a Float64 arrives exactly as
//     it was stored (ClickHouse 18.16 reads decimal text of doubles with
//     its fast parser, which is off by one unit in the last place for a few
//     percent of values), and texts need no escaping at all (length, then
//     the bytes, whatever they are).
//  2. Every value is little-endian, as ClickHouse writes it on every
//     platform it runs on; this program builds for little-endian Linux only.
//  3. Nullable(T) is one byte (1 null, 0 a value) and, for a value, T.
//     Array(T) is its length as a varint, then its elements.  Date is the
//     days since 1970-01-01 as UInt16.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace store::rowbinary {

static_assert(std::endian::native == std::endian::little, "RowBinary is little-endian");

template <typename T>
inline void put(std::string& out, T v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
}

inline void putVarUInt(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>(static_cast<unsigned char>(v | 0x80));
        v >>= 7;
    }
    out += static_cast<char>(v);
}

inline void putString(std::string& out, std::string_view text) {
    putVarUInt(out, text.size());
    out.append(text);
}

template <typename T>
inline void putNullable(std::string& out, const std::optional<T>& v) {
    out += static_cast<char>(v ? 0 : 1);
    if (v) put<T>(out, *v);
}

// Reads the values of a RowBinary answer in order; the caller knows the
// types of the columns.  A value cut short throws std::runtime_error.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool atEnd() const { return at_ == bytes_.size(); }

    template <typename T>
    T get() {
        T v;
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return v;
    }
    std::uint64_t getVarUInt() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto byte = static_cast<unsigned char>(take(1)[0]);
            v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80) return v;
        }
        throw std::runtime_error("ClickHouse's binary answer holds a length of more than 64 bits");
    }
    // The text's bytes inside the answer (valid while the answer lives).
    std::string_view getString() { return take(getVarUInt()); }

  private:
    std::string_view take(std::uint64_t n) {
        if (n > bytes_.size() - at_)
            throw std::runtime_error("ClickHouse's binary answer ends inside a row");
        const std::string_view part = bytes_.substr(at_, n);
        at_ += n;
        return part;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace store::rowbinary
