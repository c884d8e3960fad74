#include "deflate/GreedyParse.h"

#include <algorithm>
#include <cstring>

namespace kv {

void TGreedyParser::Seek(const TParseInput& in, uint32_t from) {
    // Position 0 has no byte before it to form a pair with; a match at
    // distance d comes from position - d + 1 at the earliest.
    const uint32_t floor = from > uint32_t(kMaxDistance) ? from - uint32_t(kMaxDistance) + 1 : 1;
    if (next_ > from) {
        // Rings hold their newest positions, so later ones would have pushed
        // out candidates of from: start over.
        table_.Clear();
        unsettled_.clear();
        next_ = 0;
    }
    if (next_ < floor) {
        // What the table holds is all below the new floor: positions are
        // only ever entered in increasing order.
        floor_ = floor;
        next_ = floor;
    }
    Pass(in, from);
}

namespace {

// The step a search's best match makes: a literal when it is shorter than
// three bytes.
TStep StepOf(const TMatch& m) {
    return m.Length < kMinMatch ? MakeStep(1, 0) : MakeStep(m.Length, m.Distance);
}

} // namespace

TStep DecideByScan(const TParseInput& in, uint32_t position) {
    if (in.InTail(position)) return MakeStep(1, 0);
    const int32_t maxLength = in.LongestAt(position);
    // A table holds the pairs that start up to two bytes before position (the
    // pair of each position it has entered ends at it), the 64 newest of each
    // pair, of which those that start at most 32 KiB back are candidates.
    const uint32_t lowest = std::max(
        position > uint32_t(kMaxDistance) ? position - uint32_t(kMaxDistance) : 0u, in.Base);
    const uint8_t* cur = in.At(position);
    TMatch best{2, 0};
    int candidates = 0;
    for (int64_t start = int64_t(position) - 2; start >= int64_t(lowest); --start) {
        const uint8_t* c = in.At(uint32_t(start));
        if (c[0] != cur[0] || c[1] != cur[1]) continue;
        const int32_t length = MatchLength(c, cur, 2, maxLength);
        if (length > best.Length) {
            best = {length, int32_t(position - uint32_t(start))};
            if (length >= maxLength) break;
        }
        if (++candidates == kRingSlots) break;
    }
    return StepOf(best);
}

TStep TGreedyParser::Decide(const TParseInput& in, uint32_t position) const {
    if (in.InTail(position)) return MakeStep(1, 0);
    return StepOf(table_.Search(in.At(position), position, in.LongestAt(position), floor_));
}

namespace {

// A long stretch whose bytes repeat with a short period (a run of one byte,
// of one pixel) enters the same few pairs over and over, and a ring keeps
// only its 64 newest positions: entering just the last 64 periods leaves
// every ring as entering them all would. Returns where entering may start
// for the pairs ending at positions [from, to), whose bytes start at
// bytes[-1].
uint32_t PeriodicSkip(const uint8_t* bytes, uint32_t from, uint32_t to) {
    constexpr uint32_t kLongestPeriod = 4;
    const uint32_t count = to - from;
    for (uint32_t period = 1; period <= kLongestPeriod; ++period) {
        const uint32_t keep = uint32_t(kRingSlots) * period;
        if (count < keep + uint32_t(kRingSlots)) return from; // too short to gain
        // The pairs repeat with the period when the bytes from[-1] to[-1] do.
        if (std::memcmp(bytes - 1, bytes - 1 + period, count + 1 - period) == 0) return to - keep;
    }
    return from;
}

} // namespace

void TGreedyParser::Pass(const TParseInput& in, uint32_t to) {
    if (!unsettled_.empty()) Settle(in);
    uint32_t p = std::max<uint32_t>(next_, 1);
    if (to > p) p = PeriodicSkip(in.At(p), p, to);
    // From settled on, the four bytes after a position reach past a hard end.
    const uint32_t settled = in.Hard ? std::min(to, in.End - std::min(in.End, 4u)) : to;
    const uint8_t* at = in.At(p);
    // Positions below the floor or before the input are no candidates for
    // any search to come.
    const uint32_t lowest = std::max(floor_, in.Base);
    for (; p < settled; ++p, ++at)
        table_.Insert(uint32_t(at[-1]) | uint32_t(at[0]) << 8, p, at, lowest);
    for (; p < to; ++p, ++at) {
        const uint32_t key = uint32_t(at[-1]) | uint32_t(at[0]) << 8;
        table_.Insert(key, p, at, lowest);
        unsettled_.emplace_back(key, p);
    }
    next_ = std::max(next_, to);
}

void TGreedyParser::Settle(const TParseInput& in) {
    size_t kept = 0;
    for (const auto& [key, p] : unsettled_) {
        // Below the floor a position is no candidate any more.
        if (p < floor_ || p < in.Base) continue;
        table_.Amend(key, p, FollowingBytes(in.At(p)));
        if (in.Hard && in.End - p <= 4) unsettled_[kept++] = {key, p};
    }
    unsettled_.resize(kept);
}

} // namespace kv
