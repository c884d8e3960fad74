#pragma once
// The compressor's match table: for every pair of bytes, a ring of the 64
// positions most recently seen with that pair, and the longest-match search
// over it. Past the first 2,048 pairs that a table sees, a pair starts with a
// ring of 4, which grows to 16 and then to 64 only when a position arrives
// while all that the ring holds are still in reach, so that no candidate is
// ever lost: the pairs that a picture of noise brings in by the ten thousand
// rarely have five in 32 KiB, and a ring of 64 for every one of the 65,536
// would be 32 MiB. The pairs of a screen, a few thousand, mostly have rings
// of 64 from the start.
#include "platform/core/KernelLevel.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kv {

constexpr int32_t kMaxMatch = 258;
constexpr int32_t kMaxDistance = 32768;
constexpr int kRingSlots = 64;
// Words of a ring: its positions, then the bytes recorded with them.
constexpr uint32_t kRingStride = 2 * kRingSlots;
// Pairs that get a ring of 64 at once; later ones start with a small ring,
// which grows to a middle one and then to 64.
constexpr size_t kFullRingsFirst = 2048;
constexpr uint32_t kSmallRingSlots = 4;
constexpr uint32_t kMidRingSlots = 16;
// Where the small and the middle rings start in a table's slots: after ring
// 0 and a ring of 64 for every pair, then a small ring for every pair. They
// hold positions only: their search reads the candidates' bytes from the
// input.
constexpr uint32_t kSmallRingsStart = (65536 + 1) * kRingStride;
constexpr uint32_t kMidRingsStart = kSmallRingsStart + 65536 * kSmallRingSlots;

// The four bytes after the pair that ends at at, in memory order.
inline uint32_t FollowingBytes(const uint8_t* at) {
    uint32_t bytes;
    std::memcpy(&bytes, at + 1, 4);
    return bytes;
}

// Bytes (at most limit) that a and b agree on, starting at offset from. Reads
// up to 7 bytes past limit. Always inlined, on builtins alone: the vector
// kernels use it too, and a copy of it compiled for their instructions must
// never be what a portable caller links to.
[[gnu::always_inline]] inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t from,
                                                  int32_t limit) {
    int32_t len = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (len < limit) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (const uint64_t diff = x ^ y) {
                len += __builtin_ctzll(diff) >> 3;
                return len < limit ? len : limit;
            }
            len += 8;
        }
        return limit;
    } else {
        while (len < limit && a[len] == b[len])
            ++len;
        return len;
    }
}

struct TMatch {
    int32_t Length;   // 2 when nothing of 3 bytes or more was found
    int32_t Distance; // valid when Length >= 3
};

// The search over one ring of 64 (see TMatchTable::Search), whose newest
// slot is newest: a vector kernel (DeflateKernels.h).
using TRingSearch = TMatch(const uint32_t* ring, unsigned newest, const uint8_t* cur,
                           uint32_t position, int32_t maxLength, uint32_t floor);

class TMatchTable {
public:
    // Every ring empty. Rings are made as pairs first appear, and the storage
    // of a table that is gone is kept for the next one with only its used
    // rings cleared, so a table costs what its input uses: a short stream
    // touches a few KiB, a stream in which all 65,536 pairs occur often up
    // to 37 MiB, and one in which they occur as in noise about 4 MiB.
    TMatchTable();
    ~TMatchTable();
    TMatchTable(const TMatchTable&) = delete;
    TMatchTable& operator=(const TMatchTable&) = delete;

    // Every ring empty again, in time proportional to the rings used.
    void Clear() { rings_->Clear(); }

    // Records position, whose bytes are at at, under the pair that ends
    // there, key = at[-1] + 256 * at[0], with the four bytes that follow
    // (FollowingBytes), which the search compares first. Positions are
    // entered in increasing order; no later search finds one below lowest,
    // and the input at at holds every position from lowest on.
    void Insert(uint32_t key, uint32_t position, const uint8_t* at, uint32_t lowest) {
        uint32_t entry = entries_[key];
        // A new pair (0, which the subtraction wraps around) or a small ring.
        if (entry - 1 >= kSmallRingsStart - 1) [[unlikely]] {
            entry = InsertRare(key, entry, position, at, lowest);
            if (entry == 0) return;
        }
        slots_[entry] = position;
        slots_[entry + kRingSlots] = FollowingBytes(at);
        entries_[key] = (entry & ~uint32_t(kRingSlots - 1)) | ((entry + 1) & (kRingSlots - 1));
    }
    // Replaces the following bytes recorded with position under key, if its
    // ring of 64 still holds it (a small ring records none): for a position
    // entered before all four were known.
    void Amend(uint32_t key, uint32_t position, uint32_t following);

    // The longest match for the bytes at cur, whose stream position is
    // position, of at most maxLength (3 to 258) bytes, among the ring of the
    // pair at cur, newest first; entries below floor (1 or more) are not
    // candidates. Among equal lengths the nearest wins. The 32 KiB before cur
    // and the bytes up to maxLength + 7 after it must be readable, and the
    // following bytes recorded with each candidate must be the stream's up to
    // the end of the input at cur.
    TMatch Search(const uint8_t* cur, uint32_t position, int32_t maxLength, uint32_t floor) const;

    // The level of the search over rings of 64 that this table uses, taken
    // when it was made (DeflateKernels.h). The choices do not depend on it.
    plat::TKernelLevel SearchLevel() const { return search_.Level; }

    // The storage, kept for the next table when this one goes.
    struct TRings {
        TRings();
        ~TRings();
        TRings(const TRings&) = delete;
        TRings& operator=(const TRings&) = delete;
        // Every ring back to empty, in time proportional to the rings used.
        void Clear();

        // The rings of 64 in the order they were made, each kRingSlots
        // slots and then the following bytes recorded with each slot; ring 0
        // stays empty and stands for every pair not seen yet. From
        // kSmallRingsStart on, the rings of 4, and from kMidRingsStart the
        // rings of 16, in the order they were made, their positions only (a
        // pair's ring of 4 or 16 stays unused once it grows). A slot value E
        // stands for the pair starting at stream position E - 1; 0 is empty
        // (position 0 is never inserted). Room for all 65,536 rings of each
        // size is reserved as address space at once, so the rings never move,
        // and only the pages of rings in use take memory; the same holds for
        // Entries.
        uint32_t* Slots;
        // Up to where rings of each size are in use (ring 0 included).
        uint32_t Used = kRingStride;
        uint32_t SmallUsed = kSmallRingsStart;
        uint32_t MidUsed = kMidRingsStart;
        std::vector<uint16_t> Keys; // the pairs seen, in order
        // For each pair, the index in Slots of its ring's next slot to fill,
        // which is the ring's start plus its insertion count modulo its size
        // (rings start at multiples of their stride); 0 for a pair not seen
        // yet.
        uint32_t* Entries;
    };

private:
    // The size of the ring that the slot index entry lies in.
    static uint32_t SlotsOf(uint32_t entry) {
        return entry < kSmallRingsStart ? kRingSlots
               : entry < kMidRingsStart ? kSmallRingSlots
                                        : kMidRingSlots;
    }
    // Insert for a new pair (entry 0) or one in a small ring: records
    // position in a small ring and returns 0, or returns the slot of a ring
    // of 64 to record it in.
    uint32_t InsertRare(uint32_t key, uint32_t entry, uint32_t position, const uint8_t* at,
                        uint32_t lowest);
    // A ring for the new pair key: of 64 for the first kFullRingsFirst
    // pairs, a small one after them.
    uint32_t NewRing(uint32_t key);
    // Moves the full small or middle ring at entry, whose positions are all
    // in the input at at (the bytes of position), to a ring of the next size,
    // oldest first; returns the slot to fill next. A ring of 64 gets the
    // following bytes of its positions.
    uint32_t Grow(uint32_t key, uint32_t entry, uint32_t position, const uint8_t* at);

    std::unique_ptr<TRings> rings_;
    plat::TKernel<TRingSearch> search_;
    uint32_t* slots_;   // rings_->Slots
    uint32_t* entries_; // rings_->Entries
};

} // namespace kv
