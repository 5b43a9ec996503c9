// MD5 against RFC 1321's test suite, and feeding in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/md5.h"

namespace {

// Each case pairs an input text with the digest in uppercase hex, which is compared as a string
// with MD5DigestToHex's result, so the case of the letters must match what that function writes.
struct Md5Case {
    const char* input;
    const char* hex;
};

const Md5Case kRfc1321Suite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(Md5, Rfc1321SuiteThroughTextAndBuffer) {
    // Each case goes through both entry points, MD5Text on the std::string and MD5Buffer on its
    // pointer and length, so the empty first case also checks a zero-length buffer.
    for (const auto& c : kRfc1321Suite) {
        const std::string in = c.input;
        EXPECT_EQ(MD5DigestToHex(MD5Text(in)), c.hex) << '"' << in << '"';
        EXPECT_EQ(MD5DigestToHex(MD5Buffer(in.data(), in.size())), c.hex) << '"' << in << '"';
    }
}

TEST(Md5, PiecewiseUpdatesMatchOneShot) {
    // Pieces that straddle the 64-byte block edge and the 56-byte padding edge.
    std::string data;
    // Byte i is i*7 cut to a char, so the 300 bytes are not all the same value and a piece landing
    // at the wrong offset changes the digest.
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 7));
    for (std::size_t len : {55u, 56u, 63u, 64u, 65u, 127u, 128u, 300u}) {
        for (std::size_t piece : {1u, 3u, 63u, 64u, 100u}) {
            MD5Context ctx;
            MD5Init(ctx);
            // The last piece is cut to what remains of len, so no read goes past len; for example
            // len 65 by 64 feeds 64 bytes, then 1.
            for (std::size_t at = 0; at < len; at += piece)
                MD5Update(ctx, data.data() + at, std::min(piece, len - at));
            MD5Digest d;
            MD5Final(d, ctx);
            EXPECT_EQ(d, MD5Buffer(data.data(), len)) << len << " by " << piece;
        }
    }
}

// After MD5Final, every byte of the context must equal a value-initialized MD5Context, compared
// with memcmp over the whole struct.
TEST(Md5, FinalWipesTheContext) {
    MD5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, "abc", 3);
    MD5Digest d;
    MD5Final(d, ctx);
    const MD5Context zero{};
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(Md5, BitCountCarriesIntoHighWord) {
    MD5Context ctx;
    MD5Init(ctx);
    // Adding one byte adds 8 to the bit count, so 0xFFFFFFF8 + 8 wraps the low word to 0, and the
    // carry must make the high word read 1.
    ctx.count[0] = 0xFFFFFFF8u;  // one byte short of a carry
    MD5Update(ctx, "x", 1);
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.count[1], 1u);
}

}  // namespace
