#pragma once
// Octree colour quantization for rdQuantize and rdQuantizeSystem.
//
// Every pixel is sorted into an octree six levels deep (the top 6 bits of each
// channel pick the branch), and each leaf keeps the pixel count and the sums of
// the full 8-bit channels and of their squares, so its mean is exact. The tree
// is then shrunk to the wanted number of leaves by collapsing, one at a time,
// the node whose children are all leaves and whose collapse adds the least
// squared error (sum over the children of n_i |mean_i|^2 minus n |mean|^2).
// Merging by error rather than by pixel count keeps small but distinct areas
// (text colours, icons) apart while smooth photo gradients share entries. The
// palette is the leaves' means in tree order, which makes it deterministic.
// A picture with no more colours than wanted (most screenshots of dialogs and
// text) keeps exactly its colours, in order of first appearance, instead.
#include "platform/core/Palette.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace kv {

struct TOctreeNode {
    uint64_t count = 0;
    uint64_t sum[3] = {}; // red, green, blue
    int32_t child[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t parent = -1;
    uint8_t level = 0;
    uint8_t innerChildren = 0; // children that are not leaves
    bool leaf = false;
};

class TColorQuantizer {
public:
    // maxColors from 1 to 256.
    explicit TColorQuantizer(int maxColors);
    // Adds count pixels of B, G, R bytes.
    void AddPixels(const uint8_t* bgr, int32_t count);
    // At most maxColors entries (fewer when the picture has fewer colours).
    std::vector<plat::TPaletteEntry> Palette();

private:
    static constexpr int Depth = 6;
    int32_t Leaf(uint8_t r, uint8_t g, uint8_t b);
    void Reduce();
    void Collect(int32_t node, std::vector<plat::TPaletteEntry>& out) const;
    int maxColors_;
    int32_t leaves_ = 0;
    std::vector<TOctreeNode> nodes_;
    bool countingExact_ = true; // until more than maxColors_ colours are seen
    std::unordered_set<uint32_t> seen_;
    std::vector<uint32_t> exact_; // 0x00RRGGBB in order of first appearance
};

} // namespace kv
