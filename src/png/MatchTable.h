#pragma once
// The compressor's match table: for every pair of bytes, a ring of the 64
// positions most recently seen with that pair, and the longest-match search
// over it.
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

// Bytes (at most limit) that a and b agree on, starting at offset from. Reads
// up to 7 bytes past limit.
inline int32_t MatchLength(const uint8_t* a, const uint8_t* b, int32_t from, int32_t limit) {
    int32_t len = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (len < limit) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (const uint64_t diff = x ^ y) {
                len += std::countr_zero(diff) >> 3;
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

class TMatchTable {
public:
    // Every ring empty. Rings are made as pairs first appear, and the storage
    // of a table that is gone is kept for the next one with only its used
    // rings cleared, so a table costs what its input uses: a short stream
    // touches a few KiB, a stream in which all 65,536 pairs occur about 32 MiB.
    TMatchTable();
    ~TMatchTable();
    TMatchTable(const TMatchTable&) = delete;
    TMatchTable& operator=(const TMatchTable&) = delete;

    // Every ring empty again, in time proportional to the rings used.
    void Clear() { rings_->Clear(); }

    // Records position under the pair key = first byte + 256 * second byte,
    // with the four bytes that follow the pair (the pair's bytes 2 to 5, in
    // memory order), which the search compares first. Returns the slot, for
    // Amend.
    uint32_t Insert(uint32_t key, uint32_t position, uint32_t following) {
        uint32_t entry = entries_[key];
        if (entry == 0) entry = NewRing(key);
        slots_[entry] = position;
        slots_[entry + kRingSlots] = following;
        entries_[key] = (entry & ~uint32_t(kRingSlots - 1)) | ((entry + 1) & (kRingSlots - 1));
        return entry;
    }
    // Replaces the following bytes recorded with position, if slot still
    // holds it: for a position entered before all four were known.
    void Amend(uint32_t slot, uint32_t position, uint32_t following) {
        if (slots_[slot] == position) slots_[slot + kRingSlots] = following;
    }

    // The longest match for the bytes at cur, whose stream position is
    // position, of at most maxLength (3 to 258) bytes, among the ring of the
    // pair at cur, newest first; entries below floor (1 or more) are not
    // candidates. Among equal lengths the nearest wins. The 32 KiB before cur
    // and the bytes up to maxLength + 7 after it must be readable, and the
    // following bytes recorded with each candidate must be the stream's up to
    // the end of the input at cur.
    TMatch Search(const uint8_t* cur, uint32_t position, int32_t maxLength, uint32_t floor) const;

    // The widest vectors the search may use where the processor has them:
    // 512 or 256 bits, or 0 for the portable path; tests lower it to compare
    // every path on one machine. The choices do not depend on it.
    static inline int VectorBits = 512;

    // The storage, kept for the next table when this one goes.
    struct TRings {
        TRings();
        ~TRings();
        TRings(const TRings&) = delete;
        TRings& operator=(const TRings&) = delete;
        // Every ring back to empty, in time proportional to the rings used.
        void Clear();

        // The rings in the order their pairs first appeared, each kRingSlots
        // slots and then the following bytes recorded with each slot; ring 0
        // stays empty and stands for every pair not seen yet. A slot value E
        // stands for the pair starting at stream position E - 1; 0 is empty
        // (position 0 is never inserted). Room for all 65,536 rings is
        // reserved as address space at once, so the rings never move, and
        // only the pages of rings in use take memory; the same holds for
        // Entries.
        uint32_t* Slots;
        uint32_t Used = kRingStride; // words in use, ring 0 included
        std::vector<uint16_t> Keys;  // the pair of ring i + 1
        // For each pair, the index in Slots of its ring's next slot to fill,
        // which is the ring's start plus its insertion count modulo 64 (rings
        // start at multiples of kRingStride); 0 for a pair not seen yet.
        uint32_t* Entries;
    };

private:
    uint32_t NewRing(uint32_t key);

    std::unique_ptr<TRings> rings_;
    uint32_t* slots_;   // rings_->Slots
    uint32_t* entries_; // rings_->Entries
};

} // namespace kv
