// Deciding a step by reading the bytes before it gives the step of a table
// that holds them, at the edges of what a table holds: an occurrence 32,768
// and one 32,769 bytes back, more than 64 earlier occurrences of a pair, a
// run of one byte, the first positions of the input and the last before its
// end.
#include "png/GreedyParse.h"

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
    return t;
}

TStep TableStep(const TParseInput& in, uint32_t position) {
    TGreedyParser parser;
    parser.Seek(in, position);
    return parser.Decide(in, position);
}

TEST(GreedyParse, ReadingTheBytesBeforeDecidesAsTheTable) {
    const TPlanted t = Planted();
    const TParseInput in{t.bytes.data(), 0, kSize, true};
    std::vector<uint32_t> positions = {0, 1, 2, 3, 4, kSize - 4, kSize - 3, kSize - 2, kSize - 1};
    for (const uint32_t at : {kInReach, kOutOfReach, kRun, kCrowded, 32768u, 32769u, 32770u})
        for (uint32_t p = at - 3; p <= at + 3; ++p)
            positions.push_back(p);
    for (const uint32_t p : positions) {
        const TStep table = TableStep(in, p);
        const TStep scan = DecideByScan(in, p);
        EXPECT_EQ(StepLength(scan), StepLength(table)) << "at " << p;
        EXPECT_EQ(StepDistance(scan), StepDistance(table)) << "at " << p;
    }
    // The planted cases are the ones meant.
    EXPECT_EQ(DecideByScan(in, kInReach), MakeStep(12, 32768));
    EXPECT_NE(StepDistance(DecideByScan(in, kOutOfReach)), 32769);
    EXPECT_EQ(DecideByScan(in, kCrowded), MakeStep(5, 14));
    EXPECT_EQ(DecideByScan(in, kRun + 2), MakeStep(18, 2)); // a pair ends where it starts
    EXPECT_EQ(StepLength(DecideByScan(in, kSize - 2)), 1);  // the last two are literals
}

} // namespace
