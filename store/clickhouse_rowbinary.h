// Rows in ClickHouse's RowBinary format, the body of the team store's
// inserts ("INSERT INTO t (...) FORMAT RowBinary").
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

}  // namespace store::rowbinary
