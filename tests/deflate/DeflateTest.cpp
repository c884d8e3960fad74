// The compressor: the worked examples byte for byte, its choices of symbols,
// and zlib's inflate as the judge of every stream over a table of inputs.
#include "png/SyntheticImages.h"
#include "support/ExceptionText.h"
#include "support/KernelLevels.h"
#include "support/PngTestSupport.h"
#include "support/TempDir.h"

#include "deflate/Deflate.h"
#include "deflate/MatchTable.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sched.h>

namespace {
using kvtest::Bytes;

TEST(Deflate, EmptyStreamIsOneFinalBlockOfEndOfBlock) {
    EXPECT_EQ(kvtest::Deflate({}),
              (Bytes{0x05, 0xC0, 0x81, 0x08, 0x00, 0x00, 0x00, 0x00, 0x20, 0x7F, 0xEB, 0x03}));
}

TEST(Deflate, SingleByte) {
    EXPECT_EQ(kvtest::Deflate({0x61}), (Bytes{0x05, 0xC0, 0x81, 0x08, 0x00, 0x00, 0x00, 0x00, 0x20,
                                              0xD6, 0xFD, 0x25, 0x4E}));
}

// Records the symbols of every block before it is written.
class TRecordingDeflate : public kv::TDeflateStream {
public:
    using TDeflateStream::TDeflateStream;
    struct Step {
        int length; // 1 for a literal
        int distance;
        uint8_t literal;
    };
    std::vector<std::vector<Step>> blocks;

protected:
    void WriteBlock() override {
        std::vector<Step> steps;
        static const int lengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int distanceBase[30] = {
            1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        const auto& s = Symbols();
        for (const kv::TSymbolEntry* e = s.begin(); e != s.end(); ++e) {
            EXPECT_EQ(e->Kind, kv::kLiteralLengthSymbol);
            if (e->Value < 256) {
                steps.push_back({1, 0, uint8_t(e->Value)});
                continue;
            }
            Step st{lengthBase[e->Value - 257], 0, 0};
            if (e + 1 != s.end() && e[1].Kind >= 0) st.length += (++e)->Value;
            ++e;
            EXPECT_EQ(e->Kind, kv::kDistanceSymbol);
            st.distance = distanceBase[e->Value];
            if (e + 1 != s.end() && e[1].Kind >= 0) st.distance += (++e)->Value;
            steps.push_back(st);
        }
        blocks.push_back(std::move(steps));
        TDeflateStream::WriteBlock();
    }
};

std::vector<TRecordingDeflate::Step> AllSteps(const TRecordingDeflate& d) {
    std::vector<TRecordingDeflate::Step> all;
    for (const auto& b : d.blocks)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

TEST(Deflate, TenEqualBytesAreTwoLiteralsAndOneMatchAtDistanceTwo) {
    kv::TMemStream out;
    TRecordingDeflate d(&out, 1);
    const Bytes ten(10, 'z');
    d.Write(ten.data(), 10);
    d.Close();
    const auto steps = AllSteps(d);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].length, 1);
    EXPECT_EQ(steps[1].length, 1);
    EXPECT_EQ(steps[2].length, 8);
    EXPECT_EQ(steps[2].distance, 2);
}

TEST(Deflate, OneOrTwoBytesAreLiterals) {
    for (const Bytes& in : {Bytes{7}, Bytes{7, 7}}) {
        kv::TMemStream out;
        TRecordingDeflate d(&out, 1);
        d.Write(in.data(), int32_t(in.size()));
        d.Close();
        const auto steps = AllSteps(d);
        ASSERT_EQ(steps.size(), in.size());
        for (const auto& s : steps)
            EXPECT_EQ(s.length, 1);
    }
}

// Replaying the recorded steps must give the input back, and no step may
// break the limits of deflate or of this compressor.
TEST(Deflate, MatchesStayWithinDistanceLengthAndInput) {
    const unsigned seed = 1234;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Random pieces, some copied from up to 40,000 bytes back.
    Bytes data;
    while (data.size() < 300000) {
        const size_t n = 1 + rng() % 600;
        if (data.size() > 40000 && rng() % 2) {
            const size_t from = data.size() - 1 - rng() % 40000;
            for (size_t i = 0; i < n; ++i)
                data.push_back(data[from + i]);
        } else {
            for (size_t i = 0; i < n; ++i)
                data.push_back(uint8_t('a' + rng() % 4));
        }
    }
    kv::TMemStream out;
    TRecordingDeflate d(&out, -1);
    d.Write(data.data(), int32_t(data.size()));
    d.Close();
    Bytes replay;
    for (const auto& s : AllSteps(d)) {
        if (s.length == 1) {
            replay.push_back(s.literal);
            continue;
        }
        ASSERT_GE(s.length, 3);
        ASSERT_LE(s.length, 258);
        ASSERT_GE(s.distance, 2);
        ASSERT_LE(s.distance, 32768);
        ASSERT_LE(size_t(s.distance), replay.size());
        for (int i = 0; i < s.length; ++i)
            replay.push_back(replay[replay.size() - s.distance]);
        ASSERT_LE(replay.size(), data.size());
    }
    EXPECT_EQ(replay, data);
    EXPECT_GT(d.blocks.size(), 1u);
    EXPECT_EQ(kvtest::InflateRaw(kvtest::StreamBytes(out)), data);
}

// The matching rule read as plainly as possible, with the whole input at
// hand: at each position the newest 64 earlier positions recorded under the
// pair there, up to 32,768 bytes back, the first of the longest matches (at
// most 258 bytes, and never past the input) when it reaches 3 bytes, else a
// literal; every position but the first is recorded under the pair ending
// at it. The compressor's speed-ups must not change a single choice.
// flushes: the positions at which the input was flushed, in order; a match
// ends at the next flush, as at the end of the input.
std::vector<TRecordingDeflate::Step> PlainGreedySteps(const Bytes& data,
                                                      const std::vector<size_t>& flushes = {}) {
    std::vector<std::vector<size_t>> recorded(65536);
    std::vector<TRecordingDeflate::Step> steps;
    size_t pos = 0;
    auto advance = [&](size_t k) {
        for (; k > 0; --k, ++pos)
            if (pos > 0) recorded[data[pos - 1] | data[pos] << 8].push_back(pos);
    };
    auto flush = flushes.begin();
    while (pos < data.size()) {
        while (flush != flushes.end() && *flush <= pos)
            ++flush;
        const size_t remaining = (flush != flushes.end() ? *flush : data.size()) - pos;
        size_t best = 2, bestDistance = 0;
        if (remaining >= 3) {
            const size_t limit = std::min<size_t>(258, remaining);
            const auto& list = recorded[data[pos] | data[pos + 1] << 8];
            for (size_t k = 0; k < 64 && k < list.size(); ++k) {
                const size_t distance = pos - list[list.size() - 1 - k] + 1;
                if (distance > 32768) break;
                size_t len = 0;
                while (len < limit && data[pos - distance + len] == data[pos + len])
                    ++len;
                if (len > best) {
                    best = len;
                    bestDistance = distance;
                }
            }
        }
        if (best < 3) {
            steps.push_back({1, 0, data[pos]});
            advance(1);
        } else {
            steps.push_back({int(best), int(bestDistance), 0});
            advance(best);
        }
    }
    return steps;
}

// Every way of running the search: one thread, or chunks parsed by workers
// and joined, with chunks short enough that the joins happen often.
struct ParseSetup {
    const char* name;
    int workers;
    int32_t chunk;
};
constexpr ParseSetup kParseSetups[] = {
    {"one thread", 0, 1 << 17},
    {"two workers, 3000-byte chunks", 2, 3000},
    {"three workers, 40000-byte chunks", 3, 40000},
    {"one worker, 200-byte chunks", 1, 200},
};

// Compresses data in every way of running the search, at the search level in
// force, flushing at each of flushes, and expects the steps of the plain rule.
void ExpectStepsOfThePlainRule(const Bytes& data, const std::vector<size_t>& flushes = {}) {
    const auto plain = PlainGreedySteps(data, flushes);
    const bool portable = plat::KernelLevel() == plat::TKernelLevel::Portable;
    for (const ParseSetup& setup : kParseSetups) {
        if (portable && setup.chunk < 1000) continue; // the portable search is slow
        SCOPED_TRACE(setup.name);
        kv::TMemStream out;
        TRecordingDeflate d(&out, -1, {.ChunkSize = setup.chunk, .Workers = setup.workers});
        size_t at = 0;
        for (const size_t flush : flushes) {
            d.Write(data.data() + at, int32_t(flush - at));
            d.Flush();
            at = flush;
        }
        if (data.size() > at) d.Write(data.data() + at, int32_t(data.size() - at));
        d.Close();
        const auto steps = AllSteps(d);
        ASSERT_EQ(steps.size(), plain.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            ASSERT_EQ(steps[i].length, plain[i].length) << "step " << i;
            ASSERT_EQ(steps[i].distance, plain[i].distance) << "step " << i;
            ASSERT_EQ(steps[i].literal, plain[i].literal) << "step " << i;
        }
    }
}

// The levels with a search of their own.
constexpr plat::TKernelLevel kSearchLevels[] = {
    plat::TKernelLevel::Portable, plat::TKernelLevel::Avx2, plat::TKernelLevel::Avx512};

plat::TKernelLevel LevelOf(plat::TKernelLevel level) {
    return level;
}
template <class Case> plat::TKernelLevel LevelOf(const std::tuple<plat::TKernelLevel, Case>& p) {
    return std::get<0>(p);
}

// A test at one level of the match search, skipped where the processor lacks
// it; the level stays in force until the test ends, however it ends.
template <class Param> class AtSearchLevel : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const plat::TKernelLevel level = LevelOf(this->GetParam());
        KV_SKIP_WITHOUT_LEVEL(level);
        guard_.emplace(level);
        // The tables that the parse makes take this search.
        ASSERT_EQ(kv::TMatchTable().SearchLevel(), level);
    }

private:
    std::optional<plat::TKernelLevelGuard> guard_;
};

using InputMaker = std::pair<const char*, Bytes (*)()>;
class GreedyChoices : public AtSearchLevel<std::tuple<plat::TKernelLevel, InputMaker>> {};

TEST_P(GreedyChoices, AreThoseOfThePlainRule) {
    ExpectStepsOfThePlainRule(std::get<1>(GetParam()).second());
}

Bytes SmallAlphabet() {
    std::mt19937 rng(77);
    Bytes b(400000);
    for (auto& x : b)
        x = uint8_t(rng() % 3 == 0 ? rng() % 4 : 0); // many equal pairs, full rings
    return b;
}

// Noise, in which every pair occurs and most are rare, so that the table
// keeps most of them in small rings, with crowds planted in it: n earlier
// occurrences of one pair before a last one, the oldest about 32 KiB back
// and agreeing with the last the longest, so that the choice hangs on
// whether the oldest is in reach and among the 64 newest, and on the ring
// holding it as it fills and grows.
Bytes NoiseWithCrowds() {
    std::mt19937 rng(41);
    constexpr size_t kSegment = 34000;
    const int crowds[] = {3, 4, 5, 6, 15, 16, 17, 18, 63, 64, 65, 70};
    const size_t spans[] = {32766, 32767, 32768, 32769};
    Bytes b(std::size(crowds) * std::size(spans) * kSegment + 1000);
    for (auto& x : b)
        x = uint8_t(rng());
    size_t segment = 0;
    for (const int n : crowds) {
        for (const size_t span : spans) {
            const size_t last = segment * kSegment + 33200;
            const uint8_t pair[2] = {uint8_t(0x80 + segment), 0x5B};
            Bytes tail(40);
            for (auto& x : tail)
                x = uint8_t(rng());
            for (int i = 0; i < n; ++i) {
                // Occurrence 0 is span bytes before the last, the others
                // spread up to it; the older, the more of the tail it has.
                const size_t at = i == n - 1 ? last : last - span + size_t(i) * (span / size_t(n));
                b[at] = pair[0];
                b[at + 1] = pair[1];
                const size_t agree = i == n - 1 ? tail.size() : size_t(std::max(1, 38 - i / 2));
                std::copy(tail.begin(), tail.begin() + std::ptrdiff_t(agree), b.begin() + at + 2);
                if (i != n - 1) b[at + 2 + agree] = uint8_t(tail[agree] ^ 0x55);
            }
            ++segment;
        }
    }
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, GreedyChoices,
    testing::Combine(testing::ValuesIn(kSearchLevels),
                     testing::Values(std::make_pair("NoiseWithCrowds", &NoiseWithCrowds),
                                     std::make_pair(
                                         "Screenshot",
                                         +[] { return kvtest::ScreenshotBytes(1 << 20, 9); }),
                                     std::make_pair("SmallAlphabet", &SmallAlphabet),
                                     // Parses that start apart stay apart while
                                     // every match is 258 bytes long.
                                     std::make_pair(
                                         "OneByteThroughout", +[] { return Bytes(300000, 9); }),
                                     std::make_pair(
                                         "PeriodSevenThenNoise",
                                         +[] {
                                             Bytes b;
                                             for (int i = 0; i < 150000; ++i)
                                                 b.push_back(uint8_t(i % 7));
                                             std::mt19937 rng(5);
                                             for (int i = 0; i < 50000; ++i)
                                                 b.push_back(uint8_t(rng() % 5));
                                             return b;
                                         }),
                                     std::make_pair(
                                         "LongRunsAndShortTail",
                                         +[] {
                                             Bytes b(70000, 5);
                                             b.push_back(6);
                                             b.insert(b.end(), 100, 5);
                                             return b;
                                         }),
                                     // Stretches of a one- to four-byte period (a few
                                     // hundred bytes, so the table's rings take only their
                                     // ends), from a small set of pixels, between short
                                     // noise: later stretches match earlier ones at every
                                     // depth of the rings.
                                     std::make_pair(
                                         "ShortPeriodsOfManyLengths",
                                         +[] {
                                             std::mt19937 rng(21);
                                             Bytes b;
                                             while (b.size() < 300000) {
                                                 const size_t period = 1 + rng() % 4;
                                                 const size_t length = 60 + rng() % 600;
                                                 Bytes pixel(period);
                                                 for (auto& x : pixel)
                                                     x = uint8_t(rng() % 3);
                                                 for (size_t i = 0; i < length; ++i)
                                                     b.push_back(pixel[i % period]);
                                                 for (size_t i = rng() % 6; i > 0; --i)
                                                     b.push_back(uint8_t(rng() % 4));
                                             }
                                             return b;
                                         }))),
    [](const auto& info) {
        return std::string(plat::KernelLevelName(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).first;
    });

// A flush ends the input of the parse for a while, and the positions just
// before it are entered before the bytes after them exist; the input that
// continues the stream must still be matched against them as they are.
class ChoicesAcrossFlushes : public AtSearchLevel<plat::TKernelLevel> {};

TEST_P(ChoicesAcrossFlushes, AreThoseOfThePlainRule) {
    std::mt19937 rng(31);
    Bytes data;
    while (data.size() < 120000) {
        // Pieces of a few earlier stretches, so that later input matches
        // what was entered just before a flush; no zero bytes, which stand
        // past the end of an input.
        if (data.size() > 64 && rng() % 2 == 0) {
            const size_t from = rng() % (data.size() - 32), length = 8 + rng() % 24;
            for (size_t i = 0; i < length; ++i)
                data.push_back(data[from + i]);
        } else {
            for (size_t i = 1 + rng() % 8; i > 0; --i)
                data.push_back(uint8_t(1 + rng() % 3));
        }
    }
    std::vector<size_t> flushes;
    for (size_t at = 1 + rng() % 700; at < data.size(); at += 1 + rng() % 700)
        flushes.push_back(at);
    ExpectStepsOfThePlainRule(data, flushes);
}

// The same where most pairs are rare and kept in small rings, which record
// no bytes beside their positions until they grow.
TEST_P(ChoicesAcrossFlushes, InNoiseAreThoseOfThePlainRule) {
    const Bytes data = NoiseWithCrowds();
    std::mt19937 rng(33);
    std::vector<size_t> flushes;
    for (size_t at = 1 + rng() % 5000; at < data.size(); at += 1 + rng() % 5000)
        flushes.push_back(at);
    ExpectStepsOfThePlainRule(data, flushes);
}

INSTANTIATE_TEST_SUITE_P(Levels, ChoicesAcrossFlushes, testing::ValuesIn(kSearchLevels),
                         kvtest::KernelLevelName());

struct InputCase {
    const char* name;
    Bytes (*make)();
    size_t minBlocks;
    size_t firstBlockLiterals = 0; // when not 0: the first block is exactly these literals
};

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    return kvtest::RandomBytes(n, rng);
}

// Random bytes in which no three in a row occur twice: nothing to match.
Bytes NoRepeatedTriples(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<bool> seen(size_t(1) << 24);
    Bytes b;
    while (b.size() < n) {
        const uint8_t x = uint8_t(rng());
        if (b.size() >= 2) {
            const uint32_t triple = uint32_t(b[b.size() - 2]) << 16 | uint32_t(b.back()) << 8 | x;
            if (seen[triple]) continue;
            seen[triple] = true;
        }
        b.push_back(x);
    }
    return b;
}

Bytes Text() {
    static const char* words[] = {"the ",      "picture ", "is ",       "saved ",
                                  "as ",       "a ",       "portable ", "network ",
                                  "graphic, ", "then ",    "closed.\n", "screen "};
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < 200000)
        s += words[rng() % 12];
    return Bytes(s.begin(), s.end());
}

const InputCase kInputs[] = {
    {"Empty", [] { return Bytes{}; }, 1},
    {"OneByte", [] { return Bytes{0}; }, 1},
    {"TwoBytes",
     [] {
         return Bytes{1, 2};
     },
     1},
    {"ThreeBytes",
     [] {
         return Bytes{3, 3, 3};
     },
     1},
    {"ThreeDistinctBytes",
     [] {
         return Bytes{1, 2, 3};
     },
     1},
    {"Run259", [] { return Bytes(259, 0xAB); }, 1},
    {"RunLongerThan258", [] { return Bytes(100000, 0); }, 1},
    {"RunsOfEveryLength",
     [] {
         Bytes b;
         for (int len = 1; len < 600; ++len)
             b.insert(b.end(), size_t(len), uint8_t(len));
         return b;
     },
     1},
    {"Text", Text, 1},
    {"RandomBytes", [] { return RandomBytes(100000, 11); }, 2},
    // 65,527 literals cannot fit one block.
    {"SeveralBlocks", [] { return RandomBytes(300000, 12); }, 4},
    // The block is written as soon as it holds more than 65,526 entries.
    {"FirstBlockEndsAfter65527Literals", [] { return NoRepeatedTriples(70000, 14); }, 2, 65527},
    {"RepeatAtFarthestDistances",
     [] {
         Bytes b = RandomBytes(32770, 13);
         for (size_t i = 0; i < 2000; ++i)
             b.push_back(b[b.size() - 32768]);
         for (size_t i = 0; i < 2000; ++i)
             b.push_back(b[b.size() - 32769]);
         return b;
     },
     1},
    {"ScreenshotLikeMegabytes", [] { return kvtest::ScreenshotBytes(3 << 20, 3); }, 1},
};

class DeflateRoundTrip : public testing::TestWithParam<InputCase> {};

TEST_P(DeflateRoundTrip, ZlibInflatesItBackAndSplittingChangesNothing) {
    const Bytes data = GetParam().make();
    kv::TMemStream out;
    TRecordingDeflate d(&out, -1);
    if (!data.empty()) d.Write(data.data(), int32_t(data.size()));
    d.Close();
    const Bytes whole = kvtest::StreamBytes(out);
    EXPECT_GE(d.blocks.size(), GetParam().minBlocks);
    if (const size_t literals = GetParam().firstBlockLiterals) {
        ASSERT_FALSE(d.blocks.empty());
        const auto& first = d.blocks[0];
        EXPECT_EQ(first.size(), literals);
        for (size_t i = 0; i < first.size() && i < data.size(); ++i) {
            ASSERT_EQ(first[i].length, 1) << "step " << i;
            ASSERT_EQ(first[i].literal, data[i]) << "step " << i;
        }
    }
    const auto inflated = kvtest::InflateRaw(whole);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_TRUE(*inflated == data);

    EXPECT_TRUE(kvtest::Deflate(data, 1) == whole) << "byte by byte";
    for (size_t piece : {size_t(257), size_t(4093), size_t(40000)})
        EXPECT_TRUE(kvtest::Deflate(data, piece) == whole) << "pieces of " << piece;
}

INSTANTIATE_TEST_SUITE_P(Inputs, DeflateRoundTrip, testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Match tables of streams that are gone are kept for the next ones: a stream
// must come out the same whether its table is fresh or was used before, and
// streams open at once must not share one.
TEST(Deflate, AStreamDoesNotDependOnTheStreamsBeforeOrBesideIt) {
    const Bytes text = Text();
    const Bytes random = RandomBytes(70000, 8);
    const Bytes first = kvtest::Deflate(text);
    kvtest::Deflate(random);
    kvtest::Deflate(kvtest::ScreenshotBytes(1 << 20, 4));
    EXPECT_TRUE(kvtest::Deflate(text) == first);

    kv::TMemStream outA, outB;
    {
        kv::TDeflateStream a(&outA, 1), b(&outB, 1);
        for (size_t at = 0; at < text.size(); at += 1000) {
            const int32_t n = int32_t(std::min<size_t>(1000, text.size() - at));
            a.Write(text.data() + at, n);
            b.Write(random.data() + at % random.size(),
                    int32_t(std::min<size_t>(size_t(n), random.size() - at % random.size())));
        }
    }
    EXPECT_TRUE(kvtest::StreamBytes(outA) == first);
    EXPECT_TRUE(kvtest::InflateRaw(kvtest::StreamBytes(outB)).has_value());
}

TEST(Deflate, FlushEndsABlockThatIsNotFinalAndTheStreamGoesOn) {
    const Bytes a = Text();
    const Bytes b = RandomBytes(5000, 3);
    kv::TMemStream out;
    TRecordingDeflate d(&out, 1);
    d.Write(a.data(), int32_t(a.size()));
    d.Flush();
    const size_t blocks = d.blocks.size();
    const int32_t size = out.GetSize();
    d.Flush(); // nothing pending: nothing written
    EXPECT_EQ(d.blocks.size(), blocks);
    EXPECT_EQ(out.GetSize(), size);
    d.Write(b.data(), int32_t(b.size()));
    d.Close();
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(kvtest::InflateRaw(kvtest::StreamBytes(out)), both);
}

// Flushes and the way input arrives cut the parse into pieces of every size;
// the bytes must not depend on whether workers parse them.
TEST(Deflate, FlushesAndPiecesGiveTheSameBytesWithOrWithoutWorkers) {
    const Bytes data = kvtest::ScreenshotBytes(400000, 3);
    const auto run = [&](int workers, int32_t chunk) {
        kv::TMemStream out;
        {
            kv::TDeflateStream d(&out, 1, {.ChunkSize = chunk, .Workers = workers});
            std::mt19937 rng(11);
            for (size_t at = 0; at < data.size();) {
                const size_t n = std::min<size_t>(1 + rng() % 5000, data.size() - at);
                d.Write(data.data() + at, int32_t(n));
                at += n;
                if (rng() % 8 == 0) d.Flush();
            }
            d.Close();
        }
        return kvtest::StreamBytes(out);
    };
    const Bytes alone = run(0, 1 << 17);
    EXPECT_EQ(kvtest::InflateRaw(alone), data);
    EXPECT_TRUE(run(2, 2500) == alone);
    EXPECT_TRUE(run(2, 9000) == alone);
    EXPECT_TRUE(run(3, 1 << 17) == alone);
}

// Bytes in which no three in a row occur twice: every step is a literal, one
// symbol-buffer entry.
Bytes WithoutMatches(size_t size) {
    std::mt19937 rng(5);
    std::vector<bool> seen(1 << 24);
    Bytes bytes = {uint8_t(rng()), uint8_t(rng())};
    while (bytes.size() < size) {
        const uint32_t two = uint32_t(bytes[bytes.size() - 2]) << 16 | uint32_t(bytes.back()) << 8;
        uint8_t next;
        do
            next = uint8_t(rng());
        while (seen[two | next]);
        seen[two | next] = true;
        bytes.push_back(next);
    }
    return bytes;
}

// A block is full once it holds 65,527 entries, but the last two literals of
// the input stay with the block they end: 65,528 literals are one block,
// 65,529 two (the second with the last two). The same when the workers parse
// the end and the steps are handed on in runs.
TEST(Deflate, TheLastTwoLiteralsJoinAFullBlock) {
    for (const int workers : {0, 1}) {
        for (const auto& [size, blocks] : {std::pair{65528, 1u}, std::pair{65529, 2u}}) {
            SCOPED_TRACE("workers " + std::to_string(workers) + ", " + std::to_string(size) +
                         " bytes");
            const Bytes data = WithoutMatches(size_t(size));
            kv::TMemStream out;
            TRecordingDeflate d(&out, 1,
                                {.ChunkSize = 5000, .Workers = workers, .JoinHelps = false});
            d.Write(data.data(), int32_t(data.size()));
            d.Close();
            ASSERT_EQ(d.blocks.size(), blocks);
            EXPECT_EQ(d.blocks.back().size(), blocks == 1 ? 65528u : 2u);
            EXPECT_EQ(kvtest::InflateRaw(kvtest::StreamBytes(out)), data);
        }
    }
}

struct TCollectSteps : kv::TStepSink {
    std::vector<kv::TStep> steps;
    void Step(uint32_t, kv::TStep step, uint8_t, bool) override { steps.push_back(step); }
};

struct TParseCounts {
    uint64_t stepsByJoin = 0;
    uint64_t chunksByJoin = 0;
};

// The steps of a whole input given at once, parsed in chunks of 5000 bytes.
std::vector<kv::TStep> ParseInChunks(const Bytes& data, int workers, bool joinHelps,
                                     TParseCounts* counts = nullptr) {
    TCollectSteps sink;
    {
        kv::TParallelParse p({.ChunkSize = 5000, .Workers = workers, .JoinHelps = joinHelps});
        p.Take(data.data(), data.size(), sink);
        p.Finish(sink);
        if (counts) *counts = {p.StepsParsedByJoin(), p.ChunksParsedByJoin()};
    }
    return sink.steps;
}

// One worker gets every chunk and goes on with its own parse, which is the
// joined one: the joining thread only hands the steps on.
TEST(Deflate, OneWorkerLeavesTheJoinNothingToParse) {
    const Bytes data = kvtest::ScreenshotBytes(300000, 6);
    TParseCounts counts{1, 1};
    EXPECT_TRUE(ParseInChunks(data, 1, false, &counts) == ParseInChunks(data, 0, false));
    EXPECT_EQ(counts.stepsByJoin, 0u);
    EXPECT_EQ(counts.chunksByJoin, 0u);
}

// Input given all at once runs far ahead of one worker, so the joining
// thread parses chunks too; each such chunk starts a parse of its own (and
// the worker restarts after it), and the joined steps stay the same.
TEST(Deflate, ChunksTheJoiningThreadParsesJoinToTheSameSteps) {
    const Bytes data = kvtest::ScreenshotBytes(300000, 6);
    TParseCounts counts;
    EXPECT_TRUE(ParseInChunks(data, 1, true, &counts) == ParseInChunks(data, 0, true));
    EXPECT_GT(counts.chunksByJoin, 0u);
}

// The processors the calling thread may run on (none if that cannot be read).
cpu_set_t ThreadProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
}

// Those of the test program's thread as it started, before any parse.
const cpu_set_t kProcessorsAtStart = ThreadProcessors();

// Counts the steps handed on while the calling thread's processors were not
// those it had before the parse.
struct TProcessorsWhileJoining : kv::TStepSink {
    explicit TProcessorsWhileJoining(const cpu_set_t& before) : before(before) {}
    cpu_set_t before;
    int steps = 0, changed = 0;
    void Step(uint32_t, kv::TStep, uint8_t, bool) override {
        ++steps;
        const cpu_set_t set = ThreadProcessors();
        changed += !CPU_EQUAL(&set, &before);
    }
};

// Parses data with workers in chunks of 5000 bytes, a second parse started
// while the first runs and ended after it, and expects the calling thread's
// processors to stay as they were at every step and afterwards.
void ExpectTheCallersProcessorsUntouched(const Bytes& data) {
    const cpu_set_t before = ThreadProcessors();
    const kv::TParseShape shape{.ChunkSize = 5000, .Workers = 1};
    TProcessorsWhileJoining sink(before), innerSink(before);
    auto outer = std::make_unique<kv::TParallelParse>(shape);
    outer->Take(data.data(), data.size(), sink);
    auto inner = std::make_unique<kv::TParallelParse>(shape);
    inner->Take(data.data(), data.size(), innerSink);
    outer->Finish(sink);
    outer.reset();
    inner->Finish(innerSink);
    inner.reset();
    EXPECT_GT(sink.steps, 0);
    EXPECT_EQ(sink.changed, 0);
    EXPECT_GT(innerSink.steps, 0);
    EXPECT_EQ(innerSink.changed, 0);
    const cpu_set_t after = ThreadProcessors();
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
}

// A compressor that set the affinity of the thread that called it would
// change the program around it (a GUI thread, a user's taskset, a
// container's cpuset): the caller's processors stay as they were during and
// after a parse with workers, whether it may run anywhere or is held to one.
TEST(Deflate, TheCallersProcessorsStayAsTheyWere) {
    const cpu_set_t before = ThreadProcessors();
    // Parses of earlier tests must have left this thread as it was too.
    EXPECT_TRUE(CPU_EQUAL(&before, &kProcessorsAtStart));
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor: no workers are made";
    const Bytes data = kvtest::ScreenshotBytes(100000, 2);
    {
        SCOPED_TRACE("free to run on every processor");
        ExpectTheCallersProcessorsUntouched(data);
    }
    {
        SCOPED_TRACE("held to one processor beforehand");
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        ExpectTheCallersProcessorsUntouched(data);
        ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    }
}

TEST(Deflate, RefusesWritesWhenNotAWriter) {
    kv::TMemStream readOnly;
    readOnly.CanWrite = false;
    kv::TDeflateStream d(&readOnly, -1);
    EXPECT_FALSE(d.CanWrite);
    EXPECT_EQ(kvtest::MessageOf<plat::EInOutError>([&] { d.Write("x", 1); }),
              "Stream not open for write");
    d.Flush();
    d.Close();
    EXPECT_EQ(readOnly.GetSize(), 0) << "a stream that cannot write sends nothing";
    kv::TMemStream writable;
    kv::TDeflateStream reader(&writable, 0); // mode 0 asks for reading
    EXPECT_FALSE(reader.CanWrite);
    EXPECT_EQ(kvtest::MessageOf<plat::EInOutError>([&] { reader.Write("x", 1); }),
              "Stream not open for write");
    EXPECT_EQ(kvtest::MessageOf<plat::EInOutError>([&] {
                  char c;
                  reader.Read(&c, 1);
              }),
              "Stream not open for read");
    reader.Close();
    EXPECT_EQ(writable.GetSize(), 0);
}

TEST(Deflate, ErrorsOfNextPropagateAndTheStreamStops) {
    const Bytes data = RandomBytes(200000, 21);
    kvtest::TFailingStream next(1000);
    size_t written = 0;
    {
        kv::TDeflateStream d(&next, -1);
        // The parse lags the input, so the failure shows at the latest at Flush.
        EXPECT_THROW(
            {
                d.Write(data.data(), int32_t(data.size()));
                d.Flush();
            },
            plat::EInOutError);
        written = next.Written;
        EXPECT_THROW(d.Write(data.data(), 10), plat::EInOutError);
        d.Close(); // ends quietly: nothing more can make the stream valid
        EXPECT_EQ(next.Written, written);
    }
    // Nor does the destruction add a stale partial byte.
    EXPECT_EQ(next.Written, written);
}

} // namespace
