// Huffman construction by repeated merging of the two lightest groups, in an
// exactly defined order: among equal weights the higher symbol is taken first.
// Groups are linked lists through `next`, so a merge deepens its members by
// walking them instead of keeping a tree.
#include "deflate/Huffman.h"

#include <algorithm>
#include <cassert>
#include <functional>

namespace kv {
namespace {

constexpr int kNone = -1;

// Merges until one group is left; leaves the depth of every used symbol.
// Returns the number of used symbols. The two groups merged are the two
// lightest, the higher leader symbol first among equal weights; the first
// becomes the leader of the merged group. A heap ordered that way picks them
// in logarithmic time, so a block costs what its used symbols need.
int MergeDepths(int n, uint32_t* weight, int* depth) {
    int next[kMaxHuffmanSymbols]; // next member of the same group
    int tail[kMaxHuffmanSymbols]; // last member, valid for a group's leader
    // Weight above, kMaxHuffmanSymbols - leader below: the smallest key is
    // the lightest group, and among equals the one of the higher symbol.
    uint64_t heap[kMaxHuffmanSymbols];
    const auto key = [](uint32_t w, int s) {
        return uint64_t(w) << 32 | uint32_t(kMaxHuffmanSymbols - s);
    };
    const auto leader = [](uint64_t k) { return kMaxHuffmanSymbols - int(uint32_t(k)); };
    const auto later = std::greater<uint64_t>(); // a min-heap
    int used = 0;
    for (int s = 0; s < n; ++s) {
        depth[s] = 0;
        next[s] = kNone;
        tail[s] = s;
        if (weight[s] > 0) heap[used++] = key(weight[s], s);
    }
    std::make_heap(heap, heap + used, later);
    for (int left = used; left > 1; --left) {
        std::pop_heap(heap, heap + left, later);
        const int a = leader(heap[left - 1]);
        std::pop_heap(heap, heap + left - 1, later);
        const int b = leader(heap[left - 2]);
        weight[a] += weight[b];
        weight[b] = 0;
        heap[left - 2] = key(weight[a], a);
        std::push_heap(heap, heap + left - 1, later);
        for (int s = a; s != kNone; s = next[s])
            ++depth[s];
        for (int s = b; s != kNone; s = next[s])
            ++depth[s];
        next[tail[a]] = b;
        tail[a] = tail[b];
    }
    if (used == 1) depth[leader(heap[0])] = 1;
    return used;
}

} // namespace

void SetCodeSize(THuffmanTable& table, int symbols) {
    assert(symbols >= 1 && symbols <= kMaxHuffmanSymbols);
    table.MaxSymbol = symbols - 1;
}

void BuildCode(THuffmanTable& table, uint32_t* freq, int limit) {
    const int n = table.Symbols();
    for (int s = 0; s < n; ++s)
        table.Entries[s] = {0, 0};

    int depth[kMaxHuffmanSymbols];
    if (MergeDepths(n, freq, depth) == 0) return;

    // Symbols per level. A merge tree over n symbols is at most n - 1 deep; the
    // callers' counts keep it below 2 * limit, but any input is handled.
    int count[kMaxHuffmanSymbols + 1] = {};
    int deepest = 0;
    for (int s = 0; s < n; ++s) {
        if (depth[s] > 0) {
            ++count[depth[s]];
            deepest = std::max(deepest, depth[s]);
        }
    }

    // Annex K.3: two symbols of the deepest level become one a level up, and
    // the other pairs with a symbol moved down from the highest level J that
    // still has leaves, which keeps the code complete.
    for (int i = std::max(deepest, 2 * limit); i > limit; --i) {
        while (count[i] > 0) {
            int j = i - 2;
            while (count[j] == 0)
                --j;
            count[i] -= 2;
            count[i - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }

    // Hand the limited lengths out, shortest first, along the symbols sorted by
    // their unlimited depth (ties by symbol number).
    int order[kMaxHuffmanSymbols];
    int used = 0;
    for (int s = 0; s < n; ++s)
        if (depth[s] > 0) order[used++] = s;
    std::stable_sort(order, order + used, [&](int x, int y) { return depth[x] < depth[y]; });
    int length = 1;
    for (int k = 0; k < used; ++k) {
        while (count[length] == 0)
            ++length;
        --count[length];
        table.Entries[order[k]].Length = uint32_t(length);
    }

    // Canonical codes (RFC 1951, 3.2.2), stored bit-reversed.
    int perLength[16] = {};
    for (int s = 0; s < n; ++s)
        ++perLength[table.Entries[s].Length];
    perLength[0] = 0;
    uint32_t nextCode[16] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 15; ++len) {
        code = (code + uint32_t(perLength[len - 1])) << 1;
        nextCode[len] = code;
    }
    for (int s = 0; s < n; ++s) {
        const uint32_t len = table.Entries[s].Length;
        if (len == 0) continue;
        uint32_t c = nextCode[len]++, reversed = 0;
        for (uint32_t i = 0; i < len; ++i, c >>= 1)
            reversed = reversed << 1 | (c & 1);
        table.Entries[s].Code = reversed;
    }
}

} // namespace kv
