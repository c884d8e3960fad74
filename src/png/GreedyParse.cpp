#include "png/GreedyParse.h"

#include <algorithm>

namespace kv {

void TGreedyParser::Seek(const TParseInput& in, uint32_t from) {
    // Position 0 has no byte before it to form a pair with; a match at
    // distance d comes from position - d + 1 at the earliest.
    const uint32_t floor = from > uint32_t(kMaxDistance) ? from - uint32_t(kMaxDistance) + 1 : 1;
    if (next_ > from) {
        // Rings hold their newest positions, so later ones would have pushed
        // out candidates of from: start over.
        table_.Clear();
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

TStep TGreedyParser::Decide(const TParseInput& in, uint32_t position) const {
    if (in.InTail(position)) return MakeStep(1, 0);
    const int32_t maxLength =
        in.Hard ? int32_t(std::min<uint32_t>(in.End - position, kMaxMatch)) : kMaxMatch;
    const TMatch m = table_.Search(in.At(position), position, maxLength, floor_);
    return m.Length < kMinMatch ? MakeStep(1, 0) : MakeStep(m.Length, m.Distance);
}

void TGreedyParser::Pass(const TParseInput& in, uint32_t to) {
    uint32_t p = std::max<uint32_t>(next_, 1);
    const uint8_t* at = in.At(p);
    for (; p < to; ++p, ++at)
        table_.Insert(uint32_t(at[-1]) | uint32_t(at[0]) << 8, p);
    next_ = std::max(next_, to);
}

} // namespace kv
