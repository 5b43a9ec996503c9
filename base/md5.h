// MD5 message digest (RFC 1321) with the routines of its reference
// implementation, plus helpers for whole buffers, texts and hex output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using MD5Digest = std::array<std::uint8_t, 16>;

// Working record of one digest.
struct MD5Context {
    std::uint32_t state[4];   // A, B, C, D
    std::uint32_t count[2];   // bits fed so far, low word first
    std::uint8_t buffer[64];  // partial input block
};

// Clears the context and loads RFC 1321's initial state.
void MD5Init(MD5Context& context);
// Feeds count bytes.
void MD5Update(MD5Context& context, const void* input, std::size_t count);
// Pads, writes the digest and wipes the context.
void MD5Final(MD5Digest& digest, MD5Context& context);
// Runs the four rounds on one 64-byte block and adds the result to state.
void MD5Transform(std::uint32_t state[4], const std::uint8_t block[64]);

// Digest of count bytes.
MD5Digest MD5Buffer(const void* input, std::size_t count);
// Digest of the UTF-8 bytes of the whole text.
MD5Digest MD5Text(std::string_view text);
// 32 upper-case hexadecimal digits, in digest order.
std::string MD5DigestToHex(const MD5Digest& digest);
