/*
 * Lays the pointer's premultiplied B, G, R, A picture over B, G, R, x pixels and makes a wrapped
 * screen deliver its pixels with it. DrawPointer clips the picture's rectangle to the target area
 * and blends the three colour bytes of each covered pixel. TScreenWithPointer lets the wrapped
 * screen fill reads, grabs and lent rows first and then draws over them; a grab reads back only
 * the covered part of the bitmap, blends it and writes it back. Lent rows are wrapped in
 * TRowsWithPointer, which refers to the wrapper's own picture, so that source must not outlive the
 * TScreenWithPointer.
 */
#include "platform/core/PointerOverlay.h"

#include "platform/core/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// source + destination × (1 − alpha), rounded to the nearest; a colour above
// its alpha (not premultiplied after all) saturates rather than wraps.
uint8_t Over(uint8_t source, uint8_t destination, uint8_t alpha) {
    // Source 100, destination 200, alpha 128: 200 × 127 + 127 = 25527, divided by 255 gives 100,
    // so the result is 200.
    const unsigned value = source + (unsigned(destination) * (255u - alpha) + 127u) / 255u;
    return uint8_t(std::min(value, 255u));
}

TRect Intersection(const TRect& a, const TRect& b) {
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    // Rectangles that only touch (Left equal to Right) count as not overlapping.
    return r.Left < r.Right && r.Top < r.Bottom ? r : TRect{};
}

TRect PlaceOf(const TPointerPicture& pointer) {
    // Widened: a pointer at the far end of the coordinates must not wrap.
    const auto clamp = [](int64_t v) {
        // Sums beyond the int32 range are pinned to its ends instead of wrapping.
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {pointer.Left, pointer.Top, clamp(int64_t(pointer.Left) + pointer.Width),
            clamp(int64_t(pointer.Top) + pointer.Height)};
}

} // namespace

void DrawPointer(const TPointerPicture& pointer, const TRect& area, uint8_t* bgrx, size_t stride) {
    // A picture with too few bytes for its size draws nothing, so the reads below stay inside
    // Bgra.
    if (pointer.Width <= 0 || pointer.Height <= 0 ||
        pointer.Bgra.size() < size_t(pointer.Width) * size_t(pointer.Height) * 4)
        return;
    const TRect covered = Intersection(PlaceOf(pointer), area);
    for (int32_t y = covered.Top; y < covered.Bottom; ++y) {
        // A pointer at (100, 50), 32 wide, covered from (110, 60): offset (10 × 32 + 10) × 4 =
        // 1320 bytes.
        const uint8_t* source =
            pointer.Bgra.data() + (size_t(y - pointer.Top) * size_t(pointer.Width) +
                                   size_t(covered.Left - pointer.Left)) *
                                      4;
        uint8_t* target =
            bgrx + size_t(y - area.Top) * stride + size_t(covered.Left - area.Left) * 4;
        for (int32_t x = covered.Left; x < covered.Right; ++x, source += 4, target += 4) {
            const uint8_t alpha = source[3];
            // Only three channels are blended, so the x byte keeps its value.
            for (int c = 0; c < 3; ++c)
                target[c] = Over(source[c], target[c], alpha);
        }
    }
}

TScreenWithPointer::TScreenWithPointer(IScreen& screen, TPointerPicture pointer)
    : screen_(screen), pointer_(std::move(pointer)) {}

TRect TScreenWithPointer::Covered(const TRect& rect) const {
    return Intersection(PlaceOf(pointer_), rect);
}

void TScreenWithPointer::Read(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrx) {
    screen_.Read(x, y, width, height, bgrx);
    if (width <= 0 || height <= 0) return;
    // The right and bottom edges are clamped so that x + width cannot overflow.
    const int32_t right = int32_t(std::min<int64_t>(int64_t(x) + width, INT32_MAX));
    const int32_t bottom = int32_t(std::min<int64_t>(int64_t(y) + height, INT32_MAX));
    // Read's buffer is packed, so the stride is exactly the width in bytes.
    DrawPointer(pointer_, Rect(x, y, right, bottom), bgrx, size_t(width) * 4);
}

void TScreenWithPointer::Grab(const TRect& rect, TBitmap& into) {
    screen_.Grab(rect, into);
    const TRect covered = Covered(rect);
    if (covered.Width() <= 0 || covered.Height() <= 0) return;
    // Only the covered pixels go through colours and back.
    const int32_t x = covered.Left - rect.Left, y = covered.Top - rect.Top;
    std::vector<uint8_t> rows(size_t(covered.Width()) * size_t(covered.Height()) * 4);
    into.ReadBGRX(x, y, covered.Width(), covered.Height(), rows.data());
    // The buffer holds exactly the covered rectangle, so that rectangle is its area.
    DrawPointer(pointer_, covered, rows.data(), size_t(covered.Width()) * 4);
    into.WriteBGRX(x, y, covered.Width(), covered.Height(), rows.data());
}

namespace {

// The wrapped screen's lent rows, with the pointer drawn into a copy of each
// row it reaches.
class TRowsWithPointer final : public IRowSource {
public:
    TRowsWithPointer(std::unique_ptr<IRowSource> rows, const TPointerPicture& pointer,
                     const TRect& rect, const TRect& covered)
        : rows_(std::move(rows)), pointer_(pointer), rect_(rect), covered_(covered) {}
    int32_t Width() const override { return rows_->Width(); }
    int32_t Height() const override { return rows_->Height(); }
    const TRowLayout& Layout() const override { return rows_->Layout(); }
    const uint8_t* Row(int32_t y, uint8_t* scratch) override {
        const uint8_t* row = rows_->Row(y, scratch);
        const int32_t top = rect_.Top + y;
        if (top < covered_.Top || top >= covered_.Bottom) return row;
        // The row is taken as 4 bytes a pixel, and scratch must hold the whole width.
        const size_t rowBytes = size_t(rect_.Width()) * 4;
        // A row the producer lends in place is copied, so the producer's own pixels stay
        // unchanged.
        if (row != scratch) std::memcpy(scratch, row, rowBytes);
        // A one-row area whose top is this row makes DrawPointer blend just this line.
        DrawPointer(pointer_, TRect{rect_.Left, top, rect_.Right, top + 1}, scratch, rowBytes);
        return scratch;
    }

private:
    std::unique_ptr<IRowSource> rows_;
    const TPointerPicture& pointer_;
    TRect rect_, covered_;
};

} // namespace

std::unique_ptr<IRowSource> TScreenWithPointer::LendRows(const TRect& rect) {
    std::unique_ptr<IRowSource> rows = screen_.LendRows(rect);
    const TRect covered = Covered(rect);
    // Without rows, or where the pointer lies outside, the wrapped source is returned as it is and
    // no row is copied.
    if (!rows || covered.Width() <= 0 || covered.Height() <= 0) return rows;
    return std::make_unique<TRowsWithPointer>(std::move(rows), pointer_, rect, covered);
}

} // namespace plat
