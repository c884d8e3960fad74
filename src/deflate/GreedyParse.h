#pragma once
// The compressor's parse: at each position the longest match among the 64
// most recent earlier occurrences of the position's byte pair within 32 KiB
// (the nearest among equal lengths), or a literal when none reaches three
// bytes; the parse then moves past the match.
//
// What is found at a position depends only on the bytes before and at it,
// not on where the parse came from. So a stretch of input can be parsed from
// any position by a table that holds the 32 KiB before that position, and two
// parses of the same bytes that meet at one position agree from there on.
#include "deflate/MatchTable.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv {

// One step of a parse: a literal (length 1, distance 0) or a match.
using TStep = uint32_t;
constexpr TStep MakeStep(int32_t length, int32_t distance) {
    return TStep(length) | TStep(distance) << 9;
}
constexpr int32_t StepLength(TStep step) {
    return int32_t(step & 511);
}
constexpr int32_t StepDistance(TStep step) {
    return int32_t(step >> 9);
}

constexpr int32_t kMinMatch = 3;
// Readable bytes after the last byte of a parse's input, which the search
// may read (and ignore) when it compares a word at a time.
constexpr int32_t kParsePadding = 16;

// Bytes that a parse reads: Data[i] is the byte at stream position Base + i,
// for positions up to End (excluded); kParsePadding more bytes are readable.
// When Hard, the input ends for good at End (a flush or the stream's end):
// matches are cut short there and the last two positions are literals.
// Otherwise at least kMaxMatch bytes follow every position that is parsed.
struct TParseInput {
    const uint8_t* Data;
    uint32_t Base;
    uint32_t End;
    bool Hard;

    const uint8_t* At(uint32_t position) const { return Data + (position - Base); }
    // A position whose steps may not search, and which no Full check follows.
    bool InTail(uint32_t position) const { return Hard && End - position < kMinMatch; }
    // The longest match that may start at position.
    int32_t LongestAt(uint32_t position) const {
        return Hard ? int32_t(std::min<uint32_t>(End - position, kMaxMatch)) : kMaxMatch;
    }
};

// The step at position that a table holding the 32 KiB before it decides,
// found by reading those bytes instead: for a few steps, much less work than
// entering 32 KiB into a table. Needs input from 32,768 bytes before position
// (or from 0).
TStep DecideByScan(const TParseInput& in, uint32_t position);

// A match table and the range of positions it holds: every position from
// Floor up to Next (excluded), each under the pair that ends at it. Entries
// below Floor are left from earlier ranges and are ignored.
class TGreedyParser {
public:
    // Makes the table hold the 32 KiB before from: continues the range when
    // it reaches far enough back, and starts a new one otherwise (emptying
    // the table first when it holds from or later). Needs input from 32,768
    // bytes before from (or from 0).
    void Seek(const TParseInput& in, uint32_t from);
    // The step at position, which must be Next().
    TStep Decide(const TParseInput& in, uint32_t position) const;
    // Enters the positions [Next(), to) into the table.
    void Pass(const TParseInput& in, uint32_t to);
    uint32_t Next() const { return next_; }

private:
    // Records the true following bytes of unsettled positions that in shows.
    void Settle(const TParseInput& in);

    TMatchTable table_;
    uint32_t floor_ = 1;
    uint32_t next_ = 0;
    // Positions entered within four bytes of a hard end, with their pairs:
    // the bytes recorded after them were partly past the end, and input that
    // continues the stream brings the true ones.
    std::vector<std::pair<uint32_t, uint32_t>> unsettled_;
};

} // namespace kv
