// The table's storage and its rings; the search over a ring of 64 is a
// vector kernel (MatchSearch.h), taken from the table of kernels when the
// table is made.
#include "deflate/MatchTable.h"

#include "deflate/DeflateKernels.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace kv {
namespace {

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
    : rings_(Pool().Take()), search_(DeflateKernels().RingSearch), slots_(rings_->Slots),
      entries_(rings_->Entries) {}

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
    return search_.Run(ring, (entry - 1u) & (kRingSlots - 1), cur, position, maxLength, floor);
}

} // namespace kv
