// The portable search over a ring of 64.
#include "deflate/DeflateKernels.h"
#include "deflate/RingSearch.h"

#include <cstring>

namespace kv {
namespace {

// The portable search reads the candidates' bytes from the input: one at a
// time, that is cheaper than the recorded ones.
TAgreement CandidatesScalar(const uint32_t* ring, const uint8_t* cur, uint32_t position,
                            uint32_t floor, uint32_t want) {
    TAgreement a{};
    for (unsigned p = 0; p < kRingSlots; ++p) {
        const uint32_t back = position - ring[p]; // distance - 1
        const uint64_t near = ring[p] >= floor && back < uint32_t(kMaxDistance);
        // A slot out of reach reads the cursor's own bytes instead.
        const ptrdiff_t from = near ? -ptrdiff_t(back) : 1;
        uint32_t have;
        std::memcpy(&have, cur + 1 + from, 4);
        const uint32_t x = have ^ want;
        a.agree[0] |= (near & ((x & 0xFFu) == 0)) << p;
        a.agree[1] |= (near & ((x & 0xFFFFu) == 0)) << p;
        a.agree[2] |= (near & ((x & 0xFFFFFFu) == 0)) << p;
        a.agree[3] |= (near & (x == 0)) << p;
    }
    return a;
}

} // namespace

TMatch kernels::RingSearchPortable(const uint32_t* ring, unsigned newest, const uint8_t* cur,
                                   uint32_t position, int32_t maxLength, uint32_t floor) {
    uint32_t want;
    std::memcpy(&want, cur + 2, 4);
    return VisitAgreeing(CandidatesScalar(ring, cur, position, floor, want), ring, newest, cur,
                         position, maxLength);
}

} // namespace kv
