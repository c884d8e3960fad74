#pragma once
// CCITT Group 4 (two-dimensional coding without end-of-line codes, K < 0 in
// PDF's terms, Compression 4 in TIFF's): each row is coded against the row
// above it (an all-white row for the first) in pass, horizontal and vertical
// modes; the data ends with the end-of-facsimile-block code (two EOL codes)
// and is padded to a byte with zero bits. Bits are packed most significant
// first.
#include <cstdint>
#include <vector>

namespace kv {

class TGroup4Encoder {
public:
    // Rows of width pixels (width at least 1).
    explicit TGroup4Encoder(int32_t width);

    // Codes one row: width pixels packed eight to a byte, most significant bit
    // first, 1 for black; bits past width are ignored.
    void EncodeRow(const uint8_t* blackBits);
    // Appends the end-of-facsimile block and pads the last byte. No row may
    // follow.
    void Finish();

    // The bytes coded so far and not yet taken; a caller moves them on and
    // calls ClearOutput every few rows, so memory stays a few rows'.
    const std::vector<uint8_t>& Output() const { return out_; }
    void ClearOutput() { out_.clear(); }

private:
    void Put(uint32_t code, int length);
    void PutRun(int32_t run, bool black);

    int32_t width_;
    // Positions of the changing pixels of the reference row and of the row
    // being coded, each followed by width_ three times, so the searches for
    // a1, a2, b1 and b2 always find an end.
    std::vector<int32_t> reference_;
    std::vector<int32_t> coding_;
    std::vector<uint8_t> out_;
    uint32_t bits_ = 0; // pending bits, left-aligned below bitCount_
    int bitCount_ = 0;
};

// The positions x (0 <= x < width) where pixel x differs from pixel x - 1,
// with an imaginary white pixel before the row; then width three times.
void ChangingPixels(const uint8_t* blackBits, int32_t width, std::vector<int32_t>& changes);

} // namespace kv
