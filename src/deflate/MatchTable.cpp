// Longest-match search. Every candidate of the ring is a true occurrence of the
// two bytes at the cursor (the table is indexed by the pair itself), and a
// candidate can only replace the best so far if it agrees on every byte up to
// the best length. So the search first learns, for all 64 slots at once, how
// far each agrees on the next four bytes (the vector searches take them from
// those recorded beside the positions, in one load instead of gathering them
// from the input), and then visits only candidates that can still win, newest
// first; beyond that prefix the byte at the best length rejects most of them
// before a comparison runs. The search ends early when the best match reaches
// maxLength, since only a strictly longer match could replace it. None of this
// changes the match chosen, only the work done.
#include "png/MatchTable.h"

#include "png/Processor.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kv {
namespace {

// For the ring slots (bit p = physical slot p) that hold a candidate in
// reach, how far each agrees with the cursor beyond the two bytes that every
// slot of the pair shares: agree[k] marks the candidates equal on bytes 2 to
// k + 2. Positions grow with insertion, so the slots in reach (at or above
// the floor, within 32 KiB) are exactly the newest ones up to the first empty,
// old or far slot, the set at which the search in age order stops; so each
// slot can be tested on its own, without branches, since the outcomes are
// close to random. Bytes past the input are ignored: the search only
// consults agreement below its best length, which stays below the bytes that
// remain.
struct TAgreement {
    uint64_t agree[4];
};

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

#ifdef KV_PROCESSOR_X86
// The same eight slots at a time.
__attribute__((target("avx2"))) TAgreement CandidatesAvx2(const uint32_t* ring, uint32_t position,
                                                          uint32_t floor, uint32_t want) {
    const __m256i pos = _mm256_set1_epi32(int(position));
    const __m256i farthest = _mm256_set1_epi32(kMaxDistance - 1);
    const __m256i lowest = _mm256_set1_epi32(int(floor));
    const __m256i wanted = _mm256_set1_epi32(int(want));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i prefix[3] = {_mm256_set1_epi32(0xFF), _mm256_set1_epi32(0xFFFF),
                               _mm256_set1_epi32(0xFFFFFF)};
    TAgreement a{};
    for (unsigned g = 0; g < kRingSlots / 8; ++g) {
        const __m256i slot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + 8 * g));
        const __m256i back = _mm256_sub_epi32(pos, slot);
        const __m256i near =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(slot, lowest), slot),
                             _mm256_cmpeq_epi32(_mm256_min_epu32(back, farthest), back));
        const __m256i x = _mm256_xor_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring + kRingSlots + 8 * g)),
            wanted);
        for (int k = 0; k < 4; ++k) {
            const __m256i masked = k < 3 ? _mm256_and_si256(x, prefix[k]) : x;
            const __m256i ok = _mm256_and_si256(near, _mm256_cmpeq_epi32(masked, zero));
            a.agree[k] |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(ok))))
                          << (8 * g);
        }
    }
    return a;
}

// Where the processor has 512-bit vectors, the whole search: sixteen slots
// at a time, each slot's match length up to ten bytes is worked out at once
// (bytes 6 to 9 only where 2 to 5 agree), so that a search whose best match
// is shorter than ten bytes, most of them, picks the newest of the longest
// without visiting candidates one by one; only those that agree on ten
// bytes are then compared further. The choice is the same as above.
// GCC 12's vector headers start some results from an undefined vector,
// which its flow analysis then reports as used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512cd"))) inline __m512i AgreeingBytes(__m512i x) {
    // Bytes agreeing before the first that differs, in each word x != 0.
    const __m512i lowest = _mm512_and_si512(x, _mm512_sub_epi32(_mm512_setzero_si512(), x));
    return _mm512_srli_epi32(_mm512_sub_epi32(_mm512_set1_epi32(31), _mm512_lzcnt_epi32(lowest)),
                             3);
}

__attribute__((target("avx512f,avx512cd"))) TMatch SearchAvx512(const uint32_t* ring,
                                                                unsigned newest, const uint8_t* cur,
                                                                uint32_t position,
                                                                int32_t maxLength, uint32_t floor) {
    const __m512i pos = _mm512_set1_epi32(int(position));
    const __m512i farthest = _mm512_set1_epi32(kMaxDistance);
    const __m512i lowest = _mm512_set1_epi32(int(floor));
    uint32_t w0, w1;
    std::memcpy(&w0, cur + 2, 4);
    std::memcpy(&w1, cur + 6, 4);
    const __m512i want0 = _mm512_set1_epi32(int(w0));
    const __m512i want1 = _mm512_set1_epi32(int(w1));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i cap = _mm512_set1_epi32(std::min(maxLength, 10));
    __m512i len[4];
    __m512i most = zero;
    for (unsigned g = 0; g < 4; ++g) {
        const __m512i slot = _mm512_loadu_si512(ring + 16 * g);
        const __m512i back = _mm512_sub_epi32(pos, slot);
        const __mmask16 near =
            _mm512_cmpge_epu32_mask(slot, lowest) & _mm512_cmplt_epu32_mask(back, farthest);
        if (near == 0) {
            len[g] = zero;
            continue;
        }
        // Bytes 2 to 5 of each candidate, as recorded; then 6 to 9 where 2
        // to 5 agree, from the candidate in reach, which starts back + 1
        // bytes before the cursor.
        const __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(ring + kRingSlots + 16 * g), want0);
        const __m512i offset = _mm512_sub_epi32(zero, back);
        const __mmask16 six = _mm512_mask_cmpeq_epi32_mask(near, x0, zero);
        __m512i l = _mm512_maskz_add_epi32(near & ~six, AgreeingBytes(x0), _mm512_set1_epi32(2));
        if (six) {
            const __m512i x1 =
                _mm512_xor_si512(_mm512_mask_i32gather_epi32(zero, six, offset, cur + 5, 1), want1);
            const __mmask16 ten = _mm512_mask_cmpeq_epi32_mask(six, x1, zero);
            l = _mm512_mask_add_epi32(l, six & ~ten, AgreeingBytes(x1), _mm512_set1_epi32(6));
            l = _mm512_mask_mov_epi32(l, ten, _mm512_set1_epi32(10));
        }
        l = _mm512_min_epi32(l, cap);
        len[g] = l;
        most = _mm512_max_epi32(most, l);
    }
    const int32_t longest = _mm512_reduce_max_epi32(most);
    if (longest < 3) return {2, 0};
    const __m512i top = _mm512_set1_epi32(longest);
    uint64_t winners = 0;
    for (unsigned g = 0; g < 4; ++g)
        winners |= uint64_t(_mm512_cmpeq_epi32_mask(len[g], top)) << (16 * g);
    // Newest slot at bit 63, age growing downward.
    winners = std::rotl(winners, int(63 - newest));
    const auto backOf = [&](unsigned bit) {
        return position - ring[(bit + newest + 1) & (kRingSlots - 1)];
    };
    unsigned bit = 63u - unsigned(std::countl_zero(winners));
    if (longest < 10 || longest >= maxLength) return {longest, int32_t(backOf(bit) + 1)};
    // Candidates agreeing on ten bytes or more: visit them newest first; the
    // byte at the best length rejects most before a comparison runs.
    TMatch best{9, 0};
    for (;;) {
        const uint32_t back = backOf(bit);
        const uint8_t* cand = cur - back - 1;
        if (best.Length < 10 || cand[best.Length] == cur[best.Length]) {
            const int32_t l = MatchLength(cand, cur, 10, maxLength);
            if (l > best.Length) {
                best = {l, int32_t(back + 1)};
                if (l >= maxLength) break;
            }
        }
        winners &= (uint64_t(1) << bit) - 1;
        if (winners == 0) break;
        bit = 63u - unsigned(std::countl_zero(winners));
    }
    return best;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Storage of tables that are gone, for the next ones. A few are kept, as
// many as streams that are usually open at once; the rest are freed. A kept
// table is cleared when it is taken again, so that none is cleared only for
// the process to end.
class TRingPool {
public:
    std::unique_ptr<TMatchTable::TRings> Take() {
        std::unique_ptr<TMatchTable::TRings> rings;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                rings = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!rings) return std::make_unique<TMatchTable::TRings>();
        rings->Clear();
        return rings;
    }
    void Give(std::unique_ptr<TMatchTable::TRings> rings) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < kKept) spare_.push_back(std::move(rings));
    }

private:
    static constexpr size_t kKept = 2;
    std::mutex mutex_;
    std::vector<std::unique_ptr<TMatchTable::TRings>> spare_;
};

TRingPool& Pool() {
    // Never destroyed: a table may outlive the other statics at exit.
    static TRingPool* pool = new TRingPool;
    return *pool;
}

} // namespace

namespace {
constexpr size_t kEntryCount = 65536;
constexpr size_t kMapBytes =
    (kEntryCount + kMidRingsStart + size_t(65536) * kMidRingSlots) * sizeof(uint32_t);
} // namespace

TMatchTable::TRings::TRings() {
    void* map = ::mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    // Fresh pages read as zeros: no pair seen, every ring empty.
    Entries = static_cast<uint32_t*>(map);
    Slots = Entries + kEntryCount;
    // Every search reads the entry of its pair, seen or not, so an entry page
    // would first be read (the shared zero page mapped) and then written when
    // a pair of it appears: a copy-on-write that makes the kernel flush the
    // page from the other processors running this process, one interrupt
    // each, costly under virtualisation. Written now, 256 KiB take no more.
    const size_t entryBytes = kEntryCount * sizeof(uint32_t);
#ifdef MADV_POPULATE_WRITE
    if (::madvise(Entries, entryBytes, MADV_POPULATE_WRITE) == 0) return;
#endif
    std::memset(Entries, 0, entryBytes);
}

TMatchTable::TRings::~TRings() {
    ::munmap(Entries, kMapBytes);
}

void TMatchTable::TRings::Clear() {
    for (const uint16_t key : Keys)
        Entries[key] = 0;
    // Only the positions: bytes beside an empty slot are never compared.
    for (uint32_t ring = kRingStride; ring < Used; ring += kRingStride)
        std::memset(Slots + ring, 0, kRingSlots * sizeof(uint32_t));
    std::memset(Slots + kSmallRingsStart, 0, (SmallUsed - kSmallRingsStart) * sizeof(uint32_t));
    std::memset(Slots + kMidRingsStart, 0, (MidUsed - kMidRingsStart) * sizeof(uint32_t));
    Keys.clear();
    Used = kRingStride;
    SmallUsed = kSmallRingsStart;
    MidUsed = kMidRingsStart;
}

TMatchTable::TMatchTable()
    : rings_(Pool().Take()), slots_(rings_->Slots), entries_(rings_->Entries) {}

TMatchTable::~TMatchTable() {
    Pool().Give(std::move(rings_));
}

uint32_t TMatchTable::InsertRare(uint32_t key, uint32_t entry, uint32_t position, const uint8_t* at,
                                 uint32_t lowest) {
    if (entry == 0) {
        entry = NewRing(key);
        if (entry < kSmallRingsStart) return entry;
    }
    // The slot to fill holds the oldest position once the ring is full; it
    // may go only when no later search can reach it.
    const uint32_t oldest = slots_[entry];
    if (oldest >= lowest && position - oldest < uint32_t(kMaxDistance)) {
        entry = Grow(key, entry, position, at);
        if (entry < kSmallRingsStart) return entry;
    }
    const uint32_t mask = SlotsOf(entry) - 1;
    slots_[entry] = position;
    entries_[key] = (entry & ~mask) | ((entry + 1) & mask);
    return 0;
}

uint32_t TMatchTable::NewRing(uint32_t key) {
    TRings& r = *rings_;
    uint32_t ring;
    if (r.Keys.size() < kFullRingsFirst) {
        ring = r.Used;
        r.Used += kRingStride;
    } else {
        ring = r.SmallUsed;
        r.SmallUsed += kSmallRingSlots;
    }
    r.Keys.push_back(uint16_t(key));
    entries_[key] = ring;
    return ring;
}

uint32_t TMatchTable::Grow(uint32_t key, uint32_t entry, uint32_t position, const uint8_t* at) {
    TRings& r = *rings_;
    const uint32_t slots = SlotsOf(entry);
    const bool full = slots == kMidRingSlots; // a middle ring grows to one of 64
    uint32_t& used = full ? r.Used : r.MidUsed;
    const uint32_t ring = used;
    used += full ? kRingStride : kMidRingSlots;
    // The slot to fill next holds the oldest; all are in reach of position.
    const uint32_t old = entry & ~(slots - 1);
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t p = slots_[old | ((entry + i) & (slots - 1))];
        slots_[ring + i] = p;
        if (full) slots_[ring + kRingSlots + i] = FollowingBytes(at - (position - p));
    }
    const uint32_t next = ring + slots;
    entries_[key] = next;
    return next;
}

void TMatchTable::Amend(uint32_t key, uint32_t position, uint32_t following) {
    const uint32_t entry = entries_[key];
    if (entry == 0 || entry >= kSmallRingsStart) return; // a small ring keeps no bytes
    uint32_t* ring = slots_ + (entry & ~uint32_t(kRingSlots - 1));
    for (uint32_t i = 0; i < uint32_t(kRingSlots); ++i)
        if (ring[i] == position) ring[kRingSlots + i] = following;
}

namespace {

// The search over a small or middle ring of slots: its few candidates one by
// one, newest first.
[[gnu::noinline]] TMatch SearchSmall(const uint32_t* ring, uint32_t slots, unsigned newest,
                                     const uint8_t* cur, uint32_t position, int32_t maxLength,
                                     uint32_t floor) {
    TMatch best{2, 0};
    for (unsigned i = 0; i < slots; ++i) {
        const uint32_t slot = ring[(newest - i) & (slots - 1)];
        const uint32_t back = position - slot; // distance - 1
        // Empty, below the floor or too far: so are all older ones.
        if (slot < floor || back >= uint32_t(kMaxDistance)) break;
        const uint8_t* cand = cur - back - 1;
        if (cand[best.Length] != cur[best.Length]) continue; // cannot be longer
        const int32_t len = MatchLength(cand, cur, 2, maxLength);
        if (len > best.Length) {
            best = {len, int32_t(back + 1)};
            if (len >= maxLength) break;
        }
    }
    return best;
}

} // namespace

TMatch TMatchTable::Search(const uint8_t* cur, uint32_t position, int32_t maxLength,
                           uint32_t floor) const {
    const uint32_t key = uint32_t(cur[0]) | uint32_t(cur[1]) << 8;
    const uint32_t entry = entries_[key];
    if (entry == 0) return {2, 0}; // a pair never seen has no candidates
    if (entry >= kSmallRingsStart) [[unlikely]] {
        const uint32_t slots = SlotsOf(entry);
        return SearchSmall(slots_ + (entry & ~(slots - 1)), slots, (entry - 1u) & (slots - 1), cur,
                           position, maxLength, floor);
    }
    const uint32_t* ring = slots_ + (entry & ~uint32_t(kRingSlots - 1));
    const unsigned newest = (entry - 1u) & (kRingSlots - 1);

#ifdef KV_PROCESSOR_X86
    if (ProcessorHasAvx512() && VectorBits >= 512)
        return SearchAvx512(ring, newest, cur, position, maxLength, floor);
#endif
    uint32_t want;
    std::memcpy(&want, cur + 2, 4);
#ifdef KV_PROCESSOR_X86
    TAgreement a = ProcessorHasAvx2() && VectorBits >= 256
                       ? CandidatesAvx2(ring, position, floor, want)
                       : CandidatesScalar(ring, cur, position, floor, want);
#else
    TAgreement a = CandidatesScalar(ring, cur, position, floor, want);
#endif
    // Rotate so that the newest slot is bit 63 and age grows downward.
    for (uint64_t& m : a.agree)
        m = std::rotl(m, int(63 - newest));

    // Visit, newest first, only candidates that can beat the best: those that
    // agree on bytes 2 to best (all of them winners while best is below 5),
    // or beyond that on bytes 2 to 5 and, by the quick test, at best.
    TMatch best{2, 0};
    uint64_t older = ~uint64_t(0); // the slots not yet passed
    for (;;) {
        const uint64_t pool = a.agree[best.Length < 5 ? best.Length - 2 : 3] & older;
        if (pool == 0) break;
        const unsigned bit = 63u - unsigned(std::countl_zero(pool));
        older = (uint64_t(1) << bit) - 1;
        const uint32_t back = position - ring[(bit + newest + 1) & (kRingSlots - 1)];
        const uint8_t* cand = cur - back - 1;
        if (best.Length >= 6 && cand[best.Length] != cur[best.Length]) continue;
        const int32_t len = MatchLength(cand, cur, best.Length < 5 ? 3 : 6, maxLength);
        if (len > best.Length) {
            best = {len, int32_t(back + 1)};
            if (len >= maxLength) break;
        }
    }
    return best;
}

} // namespace kv
