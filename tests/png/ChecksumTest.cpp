// CRC-32 against zlib's, including sums split across calls.
#include "support/PngTestSupport.h"

#include "png/CRC32Stream.h"

#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {
using kvtest::Bytes;
using kvtest::RandomBytes;

// A fresh stream sums to 0, and ResetCRC brings the sum back to 0, which is the same start zlib's
// crc32 uses.
TEST(CRC32Stream, StartsAndResetsToZero) {
    kv::TMemStream out;
    kv::TCRC32Stream crc(&out);
    EXPECT_EQ(crc.GetCRC(), 0u);
    crc.Write("data", 4);
    EXPECT_NE(crc.GetCRC(), 0u);
    crc.ResetCRC();
    EXPECT_EQ(crc.GetCRC(), 0u);
}

// The sum covers the 4 type bytes, and those bytes still pass unchanged to out.
TEST(CRC32Stream, IendChunkTypeGivesTheKnownCrc) {
    kv::TMemStream out;
    kv::TCRC32Stream crc(&out);
    crc.Write("IEND", 4);
    EXPECT_EQ(crc.GetCRC(), 0xAE426082u);
    EXPECT_EQ(kvtest::StreamBytes(out), (Bytes{'I', 'E', 'N', 'D'}));
}

// Random lengths and random split points: the sum must not depend on either,
// and must be zlib's.
TEST(CRC32Stream, MatchesZlibOverSplitWrites) {
    // The seed is fixed and shown through SCOPED_TRACE so a failing round can be reproduced.
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 2999. An empty buffer must leave both sums at 0.
        const Bytes data = RandomBytes(rng() % 3000, rng);
        kv::TMemStream out;
        kv::TCRC32Stream crc(&out);
        size_t at = 0;
        while (at < data.size()) {
            // Pieces are 0 to 39 bytes long. A zero-length write must leave the sum unchanged
            // while the loop simply draws again.
            const size_t n = std::min<size_t>(data.size() - at, rng() % 40);
            crc.Write(data.data() + at, int32_t(n));
            at += n;
        }
        // The reference is zlib's crc32 started from 0.
        EXPECT_EQ(crc.GetCRC(), uint32_t(crc32(0, data.data(), uInt(data.size()))))
            << "length " << data.size();
        EXPECT_EQ(kvtest::StreamBytes(out), data);
    }
}

TEST(CRC32Stream, ShortWriteOfNextStillCountsEveryByte) {
    kvtest::TShortWriteStream next;
    kv::TCRC32Stream crc(&next);
    const Bytes data = {1, 2, 3, 4, 5, 6, 7};
    // Write reports the 4 bytes the next stream accepted, yet the sum must cover all 7 bytes
    // handed in.
    EXPECT_EQ(crc.Write(data.data(), 7), 4);
    EXPECT_EQ(crc.GetCRC(), uint32_t(crc32(0, data.data(), 7)));
}

TEST(CRC32Stream, ReadCountsTheBytesDelivered) {
    std::mt19937 rng(7);
    const Bytes data = RandomBytes(1000, rng);
    kv::TMemStream source;
    source.Write(data.data(), int32_t(data.size()));
    source.Seek(0);
    // With strict reading off, asking for 1500 bytes returns the 1000 that exist, and the sum
    // covers just those.
    source.SetStrictRead(false);
    kv::TCRC32Stream crc(&source);
    EXPECT_TRUE(crc.CanRead);
    Bytes got(1500);
    EXPECT_EQ(crc.Read(got.data(), 1500), 1000);
    EXPECT_EQ(crc.GetCRC(), uint32_t(crc32(0, data.data(), 1000)));
}

} // namespace
