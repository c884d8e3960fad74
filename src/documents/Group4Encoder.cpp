// The coder follows the two-dimensional coding procedure of the facsimile
// standards. With a0 the last coded position (starting before the row, white),
// a1 and a2 the next two changing pixels of the coding row, b1 the first
// changing pixel of the reference row right of a0 whose colour is opposite to
// a0's, and b2 the next one after b1:
//   - b2 left of a1: pass mode, a0 moves to b2;
//   - a1 within 3 pixels of b1: vertical mode, a0 moves to a1, colour flips;
//   - otherwise horizontal mode: the runs a0a1 and a1a2 in one-dimensional
//     codes, a0 moves to a2.
// Rows are turned into lists of changing positions first, so each step is a
// comparison of a few integers rather than a search through bits.
#include "documents/Group4Encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace kv {
namespace {

struct TCode {
    uint16_t bits;
    uint8_t length;
};

// A code written as the standard's tables print it, a string of 0s and 1s,
// turned into its value at compile time.
constexpr TCode Bits(std::string_view text) {
    uint16_t value = 0;
    for (char c : text)
        value = uint16_t(value << 1 | (c == '1' ? 1 : 0));
    return {value, uint8_t(text.size())};
}

// Terminating codes: run lengths 0 to 63.
constexpr std::array<TCode, 64> kWhiteTerminating = {
    Bits("00110101"), Bits("000111"),   Bits("0111"),     Bits("1000"),     Bits("1011"),
    Bits("1100"),     Bits("1110"),     Bits("1111"),     Bits("10011"),    Bits("10100"),
    Bits("00111"),    Bits("01000"),    Bits("001000"),   Bits("000011"),   Bits("110100"),
    Bits("110101"),   Bits("101010"),   Bits("101011"),   Bits("0100111"),  Bits("0001100"),
    Bits("0001000"),  Bits("0010111"),  Bits("0000011"),  Bits("0000100"),  Bits("0101000"),
    Bits("0101011"),  Bits("0010011"),  Bits("0100100"),  Bits("0011000"),  Bits("00000010"),
    Bits("00000011"), Bits("00011010"), Bits("00011011"), Bits("00010010"), Bits("00010011"),
    Bits("00010100"), Bits("00010101"), Bits("00010110"), Bits("00010111"), Bits("00101000"),
    Bits("00101001"), Bits("00101010"), Bits("00101011"), Bits("00101100"), Bits("00101101"),
    Bits("00000100"), Bits("00000101"), Bits("00001010"), Bits("00001011"), Bits("01010010"),
    Bits("01010011"), Bits("01010100"), Bits("01010101"), Bits("00100100"), Bits("00100101"),
    Bits("01011000"), Bits("01011001"), Bits("01011010"), Bits("01011011"), Bits("01001010"),
    Bits("01001011"), Bits("00110010"), Bits("00110011"), Bits("00110100"),
};

constexpr std::array<TCode, 64> kBlackTerminating = {
    Bits("0000110111"),   Bits("010"),          Bits("11"),           Bits("10"),
    Bits("011"),          Bits("0011"),         Bits("0010"),         Bits("00011"),
    Bits("000101"),       Bits("000100"),       Bits("0000100"),      Bits("0000101"),
    Bits("0000111"),      Bits("00000100"),     Bits("00000111"),     Bits("000011000"),
    Bits("0000010111"),   Bits("0000011000"),   Bits("0000001000"),   Bits("00001100111"),
    Bits("00001101000"),  Bits("00001101100"),  Bits("00000110111"),  Bits("00000101000"),
    Bits("00000010111"),  Bits("00000011000"),  Bits("000011001010"), Bits("000011001011"),
    Bits("000011001100"), Bits("000011001101"), Bits("000001101000"), Bits("000001101001"),
    Bits("000001101010"), Bits("000001101011"), Bits("000011010010"), Bits("000011010011"),
    Bits("000011010100"), Bits("000011010101"), Bits("000011010110"), Bits("000011010111"),
    Bits("000001101100"), Bits("000001101101"), Bits("000011011010"), Bits("000011011011"),
    Bits("000001010100"), Bits("000001010101"), Bits("000001010110"), Bits("000001010111"),
    Bits("000001100100"), Bits("000001100101"), Bits("000001010010"), Bits("000001010011"),
    Bits("000000100100"), Bits("000000110111"), Bits("000000111000"), Bits("000000100111"),
    Bits("000000101000"), Bits("000001011000"), Bits("000001011001"), Bits("000000101011"),
    Bits("000000101100"), Bits("000001011010"), Bits("000001100110"), Bits("000001100111"),
};

// Make-up codes: entry i is the run of 64 × (i + 1), up to 1728.
constexpr std::array<TCode, 27> kWhiteMakeUp = {
    Bits("11011"),     Bits("10010"),     Bits("010111"),    Bits("0110111"),   Bits("00110110"),
    Bits("00110111"),  Bits("01100100"),  Bits("01100101"),  Bits("01101000"),  Bits("01100111"),
    Bits("011001100"), Bits("011001101"), Bits("011010010"), Bits("011010011"), Bits("011010100"),
    Bits("011010101"), Bits("011010110"), Bits("011010111"), Bits("011011000"), Bits("011011001"),
    Bits("011011010"), Bits("011011011"), Bits("010011000"), Bits("010011001"), Bits("010011010"),
    Bits("011000"),    Bits("010011011"),
};

constexpr std::array<TCode, 27> kBlackMakeUp = {
    Bits("0000001111"),    Bits("000011001000"),  Bits("000011001001"),  Bits("000001011011"),
    Bits("000000110011"),  Bits("000000110100"),  Bits("000000110101"),  Bits("0000001101100"),
    Bits("0000001101101"), Bits("0000001001010"), Bits("0000001001011"), Bits("0000001001100"),
    Bits("0000001001101"), Bits("0000001110010"), Bits("0000001110011"), Bits("0000001110100"),
    Bits("0000001110101"), Bits("0000001110110"), Bits("0000001110111"), Bits("0000001010010"),
    Bits("0000001010011"), Bits("0000001010100"), Bits("0000001010101"), Bits("0000001011010"),
    Bits("0000001011011"), Bits("0000001100100"), Bits("0000001100101"),
};

// Make-up codes shared by both colours: 1792 to 2560 in steps of 64.
constexpr std::array<TCode, 13> kExtendedMakeUp = {
    Bits("00000001000"),  Bits("00000001100"),  Bits("00000001101"),  Bits("000000010010"),
    Bits("000000010011"), Bits("000000010100"), Bits("000000010101"), Bits("000000010110"),
    Bits("000000010111"), Bits("000000011100"), Bits("000000011101"), Bits("000000011110"),
    Bits("000000011111"),
};

constexpr TCode kPass = Bits("0001");
constexpr TCode kHorizontal = Bits("001");
// Vertical modes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr std::array<TCode, 7> kVertical = {
    Bits("0000010"), Bits("000010"), Bits("010"),     Bits("1"),
    Bits("011"),     Bits("000011"), Bits("0000011"),
};
constexpr TCode kEndOfLine = Bits("000000000001");

constexpr int32_t kLongestMakeUp = 2560;

} // namespace

void ChangingPixels(const uint8_t* blackBits, int32_t width, std::vector<int32_t>& changes) {
    changes.clear();
    uint8_t colour = 0; // of the pixel before x; the imaginary one is white
    const int32_t wholeBytes = width / 8;
    for (int32_t i = 0; i < wholeBytes; ++i) {
        const uint8_t byte = blackBits[i];
        // A byte all of the current colour holds no change: most of a page.
        if (byte == (colour ? 0xFF : 0x00)) continue;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t pixel = (byte >> (7 - bit)) & 1;
            if (pixel != colour) {
                changes.push_back(i * 8 + bit);
                colour = pixel;
            }
        }
    }
    for (int32_t x = wholeBytes * 8; x < width; ++x) {
        const uint8_t pixel = (blackBits[x / 8] >> (7 - x % 8)) & 1;
        if (pixel != colour) {
            changes.push_back(x);
            colour = pixel;
        }
    }
    changes.insert(changes.end(), 3, width);
}

TGroup4Encoder::TGroup4Encoder(int32_t width) : width_(width) {
    reference_.assign(3, width); // the white row above the first
}

void TGroup4Encoder::Put(uint32_t code, int length) {
    bits_ = bits_ << length | code;
    bitCount_ += length;
    while (bitCount_ >= 8) {
        bitCount_ -= 8;
        out_.push_back(uint8_t(bits_ >> bitCount_));
    }
    bits_ &= (1u << bitCount_) - 1;
}

void TGroup4Encoder::PutRun(int32_t run, bool black) {
    const auto& makeUp = black ? kBlackMakeUp : kWhiteMakeUp;
    const auto& terminating = black ? kBlackTerminating : kWhiteTerminating;
    // Runs longer than the longest make-up code repeat it; what is left of
    // 64 or more takes one make-up code, the rest a terminating code.
    while (run >= kLongestMakeUp + 64) {
        Put(kExtendedMakeUp.back().bits, kExtendedMakeUp.back().length);
        run -= kLongestMakeUp;
    }
    if (run >= 64) {
        const size_t index = size_t(run / 64 - 1);
        const TCode code =
            index < makeUp.size() ? makeUp[index] : kExtendedMakeUp[index - makeUp.size()];
        Put(code.bits, code.length);
        run %= 64;
    }
    Put(terminating[size_t(run)].bits, terminating[size_t(run)].length);
}

void TGroup4Encoder::EncodeRow(const uint8_t* blackBits) {
    ChangingPixels(blackBits, width_, coding_);
    const int32_t* a = coding_.data();
    const int32_t* b = reference_.data();
    size_t ia = 0; // first changing pixel of the coding row right of a0
    size_t ib = 0; // first changing pixel of the reference row right of a0
    int32_t a0 = -1;
    bool black = false; // the colour of a0
    while (a0 < width_) {
        while (a[ia] <= a0)
            ++ia;
        while (b[ib] <= a0)
            ++ib;
        // Changes alternate colour, white to black first: even entries start
        // black runs. b1 must be of the colour opposite to a0's.
        const size_t ib1 = ib + (((ib & 1) == 0) == black ? 1 : 0);
        const int32_t a1 = a[ia];
        const int32_t b1 = b[ib1];
        const int32_t b2 = b[ib1 + 1];
        if (b2 < a1) {
            Put(kPass.bits, kPass.length);
            a0 = b2;
        } else if (std::abs(a1 - b1) <= 3) {
            const TCode code = kVertical[size_t(a1 - b1 + 3)];
            Put(code.bits, code.length);
            a0 = a1;
            black = !black;
        } else {
            const int32_t a2 = a[ia + 1];
            Put(kHorizontal.bits, kHorizontal.length);
            PutRun(a1 - std::max(a0, 0), black);
            PutRun(a2 - a1, !black);
            a0 = a2;
        }
    }
    reference_.swap(coding_);
}

void TGroup4Encoder::Finish() {
    Put(kEndOfLine.bits, kEndOfLine.length);
    Put(kEndOfLine.bits, kEndOfLine.length);
    if (bitCount_ > 0) Put(0, 8 - bitCount_);
}

} // namespace kv
