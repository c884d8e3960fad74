#pragma once
// The compressor's match table: for every pair of bytes, a ring of the 64
// positions most recently seen with that pair, and the longest-match search
// over it.
#include <cstdint>
#include <memory>

namespace kv {

constexpr int32_t kWindowSize = 65536;
// The window is followed by a copy of its first kWindowMirror bytes, so that a
// comparison of up to 258 bytes, read a word at a time, never has to wrap.
constexpr int32_t kWindowMirror = 272;
constexpr int32_t kMaxMatch = 258;
constexpr int32_t kMaxDistance = 32768;
constexpr int kRingSlots = 64;

struct TMatch {
    int32_t Length;   // 2 when nothing of 3 bytes or more was found
    int32_t Distance; // valid when Length >= 3
};

class TMatchTable {
public:
    // About 16 MiB, every slot empty.
    TMatchTable();

    // Records position under the pair key = first byte + 256 * second byte.
    void Insert(uint32_t key, uint32_t position) {
        uint8_t& counter = counters_[key];
        slots_[size_t(key) * kRingSlots + (counter & (kRingSlots - 1))] = position;
        ++counter;
    }

    // The longest match for the bytes at window[cursor], whose stream position
    // is position, of at most maxLength (3 to 258) bytes, among the ring of the
    // pair at the cursor, newest first. Among equal lengths the nearest wins.
    // window holds kWindowSize + kWindowMirror bytes.
    TMatch Search(const uint8_t* window, uint32_t cursor, uint32_t position,
                  int32_t maxLength) const;

    // Whether the search may use the processor's vector instructions where it
    // has them (true); false selects the portable path, so that tests can
    // compare both on one machine.
    static inline bool AllowVectorSearch = true;

private:
    // Slot value E stands for the pair starting at stream position E - 1; 0 is
    // empty (position 0 is never inserted).
    std::unique_ptr<uint32_t[], void (*)(void*)> slots_;
    std::unique_ptr<uint8_t[]> counters_;
};

} // namespace kv
