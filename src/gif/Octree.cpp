/*
 * Builds an octree colour palette. AddPixels sorts each pixel into a six-level tree, adding its
 * count and RGB sums to a leaf. It also keeps the distinct colours in order, until more than
 * maxColors_ of them appear. Palette then returns those exact colours if counting never stopped.
 * Otherwise it collapses the tree down to maxColors_ leaves and returns the rounded means of the
 * leaves in depth-first order. Reduce changes the tree, so pixels are all added before Palette.
 */
#include "gif/Octree.h"

#include <algorithm>
#include <queue>

namespace kv {

// Node 0 is the root, and maxColors is clamped into 1..256.
TColorQuantizer::TColorQuantizer(int maxColors) : maxColors_(std::clamp(maxColors, 1, 256)) {
    nodes_.emplace_back();
}

// At each level the bit (7 − level) of red, green and blue forms branch r·4 + g·2 + b. At level 0,
// the colour (255, 0, 128) takes branch 5. Missing nodes are appended, so a child's index is
// always above its parent's. A new leaf raises leaves_; a new inner node raises its parent's
// innerChildren.
int32_t TColorQuantizer::Leaf(uint8_t r, uint8_t g, uint8_t b) {
    int32_t node = 0;
    for (int level = 0; level < Depth; ++level) {
        const int shift = 7 - level;
        const int branch = ((r >> shift) & 1) << 2 | ((g >> shift) & 1) << 1 | ((b >> shift) & 1);
        int32_t next = nodes_[size_t(node)].child[branch];
        if (next < 0) {
            next = int32_t(nodes_.size());
            TOctreeNode n;
            n.parent = node;
            n.level = uint8_t(level + 1);
            n.leaf = level + 1 == Depth;
            nodes_.push_back(n);
            nodes_[size_t(node)].child[branch] = next;
            if (n.leaf)
                ++leaves_;
            else
                ++nodes_[size_t(node)].innerChildren;
        }
        node = next;
    }
    return node;
}

// The colour key packs the B, G, R bytes as 0x00RRGGBB. The tree walk and the exact count run only
// when the colour differs from the previous pixel.
void TColorQuantizer::AddPixels(const uint8_t* bgr, int32_t count) {
    // Screenshots repeat colours in runs; the last leaf serves the whole run.
    int32_t lastLeaf = -1;
    uint32_t lastColor = 0;
    for (int32_t i = 0; i < count; ++i, bgr += 3) {
        const uint32_t color =
            uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16; // 0x00RRGGBB
        if (lastLeaf < 0 || color != lastColor) {
            lastLeaf = Leaf(bgr[2], bgr[1], bgr[0]);
            lastColor = color;
            if (countingExact_ && seen_.insert(color).second) {
                exact_.push_back(color);
                // Once maxColors_ + 1 distinct colours are seen, exact counting stops for good,
                // and its set and list are freed.
                if (int(exact_.size()) > maxColors_) {
                    countingExact_ = false;
                    seen_ = {};
                    exact_.clear();
                }
            }
        }
        TOctreeNode& n = nodes_[size_t(lastLeaf)];
        ++n.count;
        n.sum[0] += bgr[2];
        n.sum[1] += bgr[1];
        n.sum[2] += bgr[0];
    }
}

namespace {
// Returns |sum|² / count, which is count × |mean|²; an empty node gives 0.
double Energy(const TOctreeNode& n) {
    // n |mean|^2: the part of a cluster's squared error that merging changes.
    if (n.count == 0) return 0;
    const double s = double(n.sum[0]) * double(n.sum[0]) + double(n.sum[1]) * double(n.sum[1]) +
                     double(n.sum[2]) * double(n.sum[2]);
    return s / double(n.count);
}
} // namespace

void TColorQuantizer::Reduce() {
    // Totals of the inner nodes, bottom-up (children always have larger indices).
    for (size_t i = nodes_.size(); i-- > 1;) {
        TOctreeNode& n = nodes_[i];
        if (n.leaf) continue;
        n.count = 0;
        n.sum[0] = n.sum[1] = n.sum[2] = 0;
        for (int32_t c : n.child) {
            if (c < 0) continue;
            const TOctreeNode& k = nodes_[size_t(c)];
            n.count += k.count;
            for (int j = 0; j < 3; ++j)
                n.sum[j] += k.sum[j];
        }
    }
    // The greater-than comparison makes a min-heap: the cheapest cost comes first, and on equal
    // costs the lower node index does, so the result is deterministic.
    struct Candidate {
        double cost;
        int32_t node;
        bool operator>(const Candidate& o) const {
            return cost != o.cost ? cost > o.cost : node > o.node;
        }
    };
    // The sum of the children's energies minus the node's own energy is the squared error that
    // collapsing the node adds.
    auto costOf = [&](int32_t node) {
        const TOctreeNode& n = nodes_[size_t(node)];
        double children = 0;
        for (int32_t c : n.child)
            if (c >= 0) children += Energy(nodes_[size_t(c)]);
        return children - Energy(n);
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    // The first candidates are the non-root inner nodes whose children are all leaves.
    for (size_t i = 1; i < nodes_.size(); ++i) {
        const TOctreeNode& n = nodes_[i];
        if (!n.leaf && n.innerChildren == 0) queue.push({costOf(int32_t(i)), int32_t(i)});
    }
    // Collapsing unlinks the node's children, which stay in nodes_, and makes the node a leaf.
    // Leaves drop by merged − 1, so merging 3 children removes 2, and the count can end below
    // maxColors_. When a parent other than the root is left with no inner children, it becomes a
    // candidate.
    while (leaves_ > maxColors_ && !queue.empty()) {
        const int32_t node = queue.top().node;
        queue.pop();
        TOctreeNode& n = nodes_[size_t(node)];
        int merged = 0;
        for (int32_t& c : n.child)
            if (c >= 0) {
                ++merged;
                c = -1;
            }
        n.leaf = true;
        leaves_ -= merged - 1;
        if (n.parent > 0 && --nodes_[size_t(n.parent)].innerChildren == 0)
            queue.push({costOf(n.parent), n.parent});
    }
    // Past this the root's children are all leaves and still too many (only
    // when fewer than 8 colours are wanted): merge the root's children that
    // matter least into their nearest neighbour until the count fits.
    TOctreeNode& root = nodes_[0];
    // Each pass takes the root child with the fewest pixels (the first one on ties). It finds the
    // other root child whose mean is nearest in squared distance, adds the weak child's totals
    // into it, and unlinks the weak child.
    while (leaves_ > maxColors_) {
        int32_t weakest = -1;
        for (int32_t c : root.child)
            if (c >= 0 && (weakest < 0 || nodes_[size_t(c)].count < nodes_[size_t(weakest)].count))
                weakest = c;
        int32_t nearest = -1;
        double best = 0;
        const TOctreeNode& w = nodes_[size_t(weakest)];
        for (int32_t c : root.child) {
            if (c < 0 || c == weakest) continue;
            const TOctreeNode& k = nodes_[size_t(c)];
            double d = 0;
            for (int j = 0; j < 3; ++j) {
                const double diff = (w.count ? double(w.sum[j]) / double(w.count) : 0) -
                                    (k.count ? double(k.sum[j]) / double(k.count) : 0);
                d += diff * diff;
            }
            if (nearest < 0 || d < best) {
                nearest = c;
                best = d;
            }
        }
        TOctreeNode& into = nodes_[size_t(nearest)];
        into.count += w.count;
        for (int j = 0; j < 3; ++j)
            into.sum[j] += w.sum[j];
        for (int32_t& c : root.child)
            if (c == weakest) c = -1;
        --leaves_;
    }
}

// Leaves come out in child-index order, and leaves with no pixels are skipped. Each channel is
// rounded to nearest: a sum of 301 over 2 pixels gives (301 + 1) / 2 = 151.
void TColorQuantizer::Collect(int32_t node, std::vector<plat::TPaletteEntry>& out) const {
    const TOctreeNode& n = nodes_[size_t(node)];
    if (n.leaf) {
        if (n.count == 0) return;
        const uint64_t half = n.count / 2;
        out.push_back({uint8_t((n.sum[0] + half) / n.count), uint8_t((n.sum[1] + half) / n.count),
                       uint8_t((n.sum[2] + half) / n.count), 0});
        return;
    }
    for (int32_t c : n.child)
        if (c >= 0) Collect(c, out);
}

// The exact colours are unpacked from 0x00RRGGBB in order of first appearance, with the fourth
// byte 0; the tree goes unused then.
std::vector<plat::TPaletteEntry> TColorQuantizer::Palette() {
    std::vector<plat::TPaletteEntry> out;
    if (countingExact_) {
        for (uint32_t c : exact_)
            out.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0});
        return out;
    }
    Reduce();
    Collect(0, out);
    return out;
}

} // namespace kv
