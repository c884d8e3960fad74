// Deciding a step by reading the bytes before it gives the step of a table
// that holds them, at the edges of what a table holds: an occurrence 32,768
// and one 32,769 bytes back, more than 64 earlier occurrences of a pair, a
// run of one byte, the first positions of the input and the last before its
// end; and for a pair first seen among many (the noise around them), whose
// ring starts small: a ring that must grow because its oldest position stays
// in reach one step longer, and two candidates of one length.
#include "deflate/GreedyParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using kv::DecideByScan;
using kv::kParsePadding;
using kv::MakeStep;
using kv::StepDistance;
using kv::StepLength;
using kv::TGreedyParser;
using kv::TParseInput;
using kv::TStep;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSize = 90000;
constexpr uint32_t kInReach = 50000;    // matches 12 bytes 32,768 back
constexpr uint32_t kOutOfReach = 60000; // matches 30 bytes 32,769 back
constexpr uint32_t kRun = 70000;        // 20 equal bytes
constexpr uint32_t kCrowded = 80000;    // 70 occurrences of its pair before it
constexpr uint32_t kGrowEdge = 86000;   // matches 17 bytes 32,768 back, see Planted
constexpr uint32_t kTie = 88000;        // matches 8 bytes 500 and 1,000 back

struct TPlanted {
    Bytes bytes;
    uint32_t oldestSix; // the six oldest of the 70 start here and after
};

TPlanted Planted() {
    std::mt19937 rng(13);
    TPlanted t;
    Bytes& b = t.bytes;
    b.resize(kSize + kParsePadding);
    for (uint32_t i = 0; i < kSize; ++i)
        b[i] = uint8_t(rng());
    // The pairs of the last two cases occur only where planted.
    for (uint32_t i = 0; i + 1 < kSize; ++i)
        while ((b[i] == 0xF1 && b[i + 1] == 0x0F) || (b[i] == 0xE2 && b[i + 1] == 0x2E))
            b[i] = uint8_t(b[i] + 1);
    const auto plant = [&](uint32_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), b.begin() + at);
    };
    const std::string near = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&";
    const std::string far = "abcdefghijklmnopqrstuvwxyz()*+,-./:;<=>@";
    plant(kInReach, near);
    plant(kInReach - 32768, near.substr(0, 12));
    plant(kOutOfReach, far);
    plant(kOutOfReach - 32769, far.substr(0, 30));
    plant(kRun, std::string(20, '~'));
    // 70 earlier "!?" pairs, each 14 bytes apart: the oldest six agree with
    // the cursor on 9 bytes, the other 64 on 5.
    t.oldestSix = kCrowded - 70 * 14;
    for (uint32_t k = 0; k < 70; ++k)
        plant(t.oldestSix + 14 * k, k < 6 ? "!?stuvwxy" : "!?stu");
    plant(kCrowded, "!?stuvwxyz");
    // Four occurrences of a pair, then a fifth just before the cursor (its
    // pair ends at kGrowEdge - 1, where the cursor's starts) while the oldest
    // is 32,766 bytes behind it: the ring of four must grow, since the cursor
    // reaches the oldest, which agrees with it the longest.
    const std::string pair = "\xF1\x0F", tail = "0123456789ABCDEFGHIJ";
    plant(kGrowEdge, pair + tail);
    plant(kGrowEdge - 2, pair);
    plant(kGrowEdge - 32768, pair + tail.substr(0, 15) + "*");
    for (const uint32_t at : {54000u, 55000u, 56000u})
        plant(at, pair + tail.substr(0, 5) + "*");
    // Two candidates agreeing on 8 bytes: the nearer wins.
    const std::string tied = "\xE2\x2E"
                             "abcdef";
    plant(kTie, tied + "ghij");
    plant(kTie - 1000, tied + "*");
    plant(kTie - 500, tied + "*");
    return t;
}

// The step of a table that holds just the 32 KiB before position, and of
// one that has held the input from further back (so that a pair first seen
// near the start of that reach is one among many, and starts small).
std::pair<TStep, TStep> TableSteps(const TParseInput& in, uint32_t position) {
    TGreedyParser fresh, continued;
    fresh.Seek(in, position);
    continued.Seek(in, position > 20000 ? position - 20000 : 0);
    continued.Pass(in, position);
    return {fresh.Decide(in, position), continued.Decide(in, position)};
}

TEST(GreedyParse, ReadingTheBytesBeforeDecidesAsTheTable) {
    const TPlanted t = Planted();
    const TParseInput in{t.bytes.data(), 0, kSize, true};
    std::vector<uint32_t> positions = {0, 1, 2, 3, 4, kSize - 4, kSize - 3, kSize - 2, kSize - 1};
    for (const uint32_t at :
         {kInReach, kOutOfReach, kRun, kCrowded, kGrowEdge, kTie, 32768u, 32769u, 32770u})
        for (uint32_t p = at - 3; p <= at + 3; ++p)
            positions.push_back(p);
    for (const uint32_t p : positions) {
        const TStep scan = DecideByScan(in, p);
        const auto [fresh, continued] = TableSteps(in, p);
        for (const TStep table : {fresh, continued}) {
            EXPECT_EQ(StepLength(scan), StepLength(table)) << "at " << p;
            EXPECT_EQ(StepDistance(scan), StepDistance(table)) << "at " << p;
        }
    }
    // The planted cases are the ones meant.
    EXPECT_EQ(DecideByScan(in, kInReach), MakeStep(12, 32768));
    EXPECT_NE(StepDistance(DecideByScan(in, kOutOfReach)), 32769);
    EXPECT_EQ(DecideByScan(in, kCrowded), MakeStep(5, 14));
    EXPECT_EQ(DecideByScan(in, kGrowEdge), MakeStep(17, 32768));
    EXPECT_EQ(DecideByScan(in, kTie), MakeStep(8, 500));
    EXPECT_EQ(DecideByScan(in, kRun + 2), MakeStep(18, 2)); // a pair ends where it starts
    EXPECT_EQ(StepLength(DecideByScan(in, kSize - 2)), 1);  // the last two are literals
}

} // namespace
