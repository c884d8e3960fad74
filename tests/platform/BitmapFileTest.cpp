// The device-independent form and Windows bitmap files: sizes, round trips,
// ImageMagick as the independent decoder and encoder, malformed input.
#include "TestSupport.h"
#include "support/ExceptionText.h"
#include "support/ImageMagick.h"
#include "support/Ppm.h"
#include "support/TempDir.h"

#include "platform/core/Exceptions.h"

#include <cstring>

using namespace plat;
using kvtest::Colours;

namespace {

// These are the seven file depths the round-trip and decode tests cover. pfDevice is left out
// because its depth follows the screen, as DeviceDib shows.
const TPixelFormat dibFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// Sets the format and size, then fills the pixels from a generator seeded with seed, so a failing
// case can be repeated from its seed. Returns its argument.
TBitmap* MakeRandom(TBitmap& b, TPixelFormat pf, int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    kvtest::FillRandom(b, rng);
    if (pf == pf32bit) // the fourth byte is carried through files as it is
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.ScanLine(y)[x * 4 + 3] = uint8_t(rng());
    return &b;
}

std::vector<uint8_t> Saved(const TBitmap& b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return s.Bytes();
}

// Loads b from a memory stream whose contents are replaced by bytes.
void Load(TBitmap& b, const std::vector<uint8_t>& bytes) {
    TMemoryStream s;
    s.Bytes() = bytes;
    b.LoadFromStream(s);
}

uint32_t U32(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}
// Overwrites a 32-bit field in host byte order; it is used to corrupt headers and to flip heights.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    std::memcpy(f.data() + at, &v, 4);
}

// ---- DIB form

struct DibCase {
    TPixelFormat pf;
    int entries; // colour-table entries
    int extra;   // mask bytes after the header
    uint32_t compression;
};

class DibForm : public testing::TestWithParam<DibCase> {};

// For each size the stride rounds width × bits up to whole 32-bit words. A 1-bit row 33 pixels
// wide needs (33 + 31) / 32 × 4 = 8 bytes, and 5 pixels of 4 bits need 4.
TEST_P(DibForm, SizesHeaderTableAndRows) {
    const DibCase c = GetParam();
    for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {31, 2}, {33, 7}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        TBitmap b;
        MakeRandom(b, c.pf, w, h, uint32_t(w * 100 + h));
        const int32_t stride = (w * BitsOfPixelFormat(c.pf) + 31) / 32 * 4;
        int32_t infoSize = 0, imageSize = 0;
        GetDIBSizes(b, infoSize, imageSize);
        // The info block is the 40-byte header, then four bytes per colour-table entry, then any
        // bit masks: 1064 bytes for 8 bits and 52 for 16 bits.
        EXPECT_EQ(infoSize, 40 + 4 * c.entries + c.extra);
        EXPECT_EQ(imageSize, stride * h);

        std::vector<uint8_t> info(static_cast<size_t>(infoSize)),
            bits(static_cast<size_t>(imageSize));
        ASSERT_TRUE(GetDIB(b, nullptr, info.data(), bits.data()));
        BITMAPINFOHEADER header;
        std::memcpy(&header, info.data(), sizeof header);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, w);
        EXPECT_EQ(header.biHeight, h);
        EXPECT_EQ(header.biBitCount, BitsOfPixelFormat(c.pf));
        EXPECT_EQ(header.biCompression, c.compression);
        EXPECT_EQ(header.biSizeImage, uint32_t(stride * h));
        EXPECT_EQ(header.biClrUsed, uint32_t(c.entries));
        // Table entries past the end of the bitmap's own palette must be written as black. Each
        // entry is stored blue, green, red, zero.
        for (int i = 0; i < c.entries; ++i) {
            const TPaletteEntry e =
                i < GetPaletteEntryCount(b.Palette()) ? b.Palette()->entries[i] : TPaletteEntry{};
            const uint8_t* q = info.data() + 40 + i * 4;
            ASSERT_EQ((std::vector<uint8_t>{q[0], q[1], q[2], q[3]}),
                      (std::vector<uint8_t>{e.peBlue, e.peGreen, e.peRed, 0}))
                << "entry " << i;
        }
        // Row y of the bitmap is row h - 1 - y of the DIB, because the DIB starts from the bottom.
        for (int y = 0; y < h; ++y) // rows bottom-up
            ASSERT_EQ(std::memcmp(bits.data() + size_t(h - 1 - y) * stride, b.ScanLine(y),
                                  size_t(stride)),
                      0)
                << y;
    }
}

// Only 16 bits uses BI_BITFIELDS with its 12 mask bytes. 15 bits stays BI_RGB without masks, and
// the indexed formats carry a full 2-, 16- or 256-entry table.
INSTANTIATE_TEST_SUITE_P(
    Formats, DibForm,
    testing::Values(DibCase{pf1bit, 2, 0, BI_RGB}, DibCase{pf4bit, 16, 0, BI_RGB},
                    DibCase{pf8bit, 256, 0, BI_RGB}, DibCase{pf15bit, 0, 0, BI_RGB},
                    DibCase{pf16bit, 0, 12, BI_BITFIELDS}, DibCase{pf24bit, 0, 0, BI_RGB},
                    DibCase{pf32bit, 0, 0, BI_RGB}),
    [](const auto& info) { return std::string(PixelFormatName(info.param.pf)); });

// A palette passed to GetDIB replaces the bitmap's own. Entries {1,2,3}, {4,5,6} and {7,8,9} come
// out as 3,2,1,0 / 6,5,4,0 / 9,8,7,0, and the 253 remaining entries of the 8-bit table are all
// zero bytes.
TEST(DibFormRules, GivenPaletteWinsAndShortPalettesArePaddedWithBlack) {
    TBitmap b;
    MakeRandom(b, pf8bit, 3, 2, 5);
    const TPaletteEntry three[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    HPALETTE p = CreatePalette(three, 3);
    std::vector<uint8_t> info(40 + 1024), bits(16);
    ASSERT_TRUE(GetDIB(b, p, info.data(), bits.data()));
    DeleteObject(p);
    EXPECT_EQ((std::vector<uint8_t>(info.begin() + 40, info.begin() + 56)),
              (std::vector<uint8_t>{3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(info.begin() + 52, info.end(), [](uint8_t v) { return v == 0; }));
}

// With no pixels, GetDIB reports failure instead of filling the buffers.
TEST(DibFormRules, EmptyBitmapHasNoForm) {
    TBitmap b;
    uint8_t info[40], bits[4];
    EXPECT_FALSE(GetDIB(b, nullptr, info, bits));
}

// ---- Device bitmaps on the three screens

struct ScreenCase {
    int screenBits;
    int dibBits;
    int entries;
};

class DeviceDib : public testing::TestWithParam<ScreenCase> {};

// With the screen depth set through ScreenGuard, the stride and written depth of a device-format
// bitmap follow that depth.
TEST_P(DeviceDib, FormFollowsTheScreen) {
    const ScreenCase c = GetParam();
    std::vector<TPaletteEntry> colormap;
    // Entry i is red 255 - i, green i and blue 7i truncated to a byte. Entry 9 gives 246, 9, 63,
    // which the file stores as 63, 9, 246, 0.
    for (int i = 0; i < 256; ++i)
        colormap.push_back({uint8_t(255 - i), uint8_t(i), uint8_t(i * 7), 0});
    kvtest::ScreenGuard guard(kvtest::ScreenOf(c.screenBits, colormap));
    TBitmap b;
    std::mt19937 rng(31);
    b.SetSize(5, 3);
    kvtest::FillRandom(b, rng);
    EXPECT_EQ(b.BitsPerPixel(), c.dibBits);
    EXPECT_EQ(b.Stride(), (5 * c.dibBits + 31) / 32 * 4);
    const std::vector<uint8_t> file = Saved(b);
    EXPECT_EQ(file[28], c.dibBits);
    // Only the 8-bit screen writes a colour table, 256 entries long; at 16 and 32 bits the
    // colours-used field stays zero.
    EXPECT_EQ(U32(file, 46), uint32_t(c.entries));
    if (c.screenBits == 8) { // the table is the screen's colormap
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54 + 4 * 9, file.begin() + 58 + 4 * 9),
                  (std::vector<uint8_t>{63, 9, 246, 0}));
    }
    TBitmap loaded;
    Load(loaded, file);
    // The reloaded file must show the same colours as the device bitmap it came from.
    EXPECT_EQ(Colours(loaded), Colours(b));
}

INSTANTIATE_TEST_SUITE_P(Screens, DeviceDib,
                         testing::Values(ScreenCase{32, 32, 0}, ScreenCase{16, 16, 0},
                                         ScreenCase{8, 8, 256}),
                         [](const auto& info) {
                             return std::to_string(info.param.screenBits) + "bit";
                         });

// ---- Save, then load

class SaveLoad : public testing::TestWithParam<TPixelFormat> {};

// Every depth must survive a save and load with its format, a DIB handle, identical row bytes and
// palette entries. A second save must also equal the first byte for byte.
TEST_P(SaveLoad, GivesBackFormatPaletteAndPixels) {
    for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {16, 9}, {37, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        TBitmap b, loaded;
        MakeRandom(b, GetParam(), w, h, uint32_t(w + 1000 * h));
        Load(loaded, Saved(b));
        EXPECT_EQ(loaded.PixelFormat(), GetParam());
        EXPECT_EQ(loaded.HandleType(), bmDIB);
        EXPECT_EQ(loaded.Width(), w);
        EXPECT_EQ(loaded.Height(), h);
        EXPECT_EQ(kvtest::RowBytes(loaded), kvtest::RowBytes(b));
        // Formats written without a palette must load with none.
        if (b.Palette() != nullptr) {
            ASSERT_NE(loaded.Palette(), nullptr);
            EXPECT_EQ(loaded.Palette()->entries, b.Palette()->entries);
        } else {
            EXPECT_EQ(loaded.Palette(), nullptr);
        }
        EXPECT_EQ(Saved(loaded), Saved(b));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveLoad, testing::ValuesIn(dibFormats),
                         [](const auto& info) { return std::string(PixelFormatName(info.param)); });

// SaveToFile and LoadFromFile must give back the same colours, checked here through a file in a
// temporary folder.
TEST(SaveLoadRules, FilesGoThroughTheFileForms) {
    kvtest::TempDir folder;
    TBitmap b, loaded;
    MakeRandom(b, pf24bit, 6, 4, 9);
    b.SaveToFile(folder.File("a.bmp"));
    loaded.LoadFromFile(folder.File("a.bmp"));
    EXPECT_EQ(Colours(loaded), Colours(b));
}

// ---- ImageMagick decodes what we write

struct DecodeCase {
    TPixelFormat pf;
    uint32_t seed;
};

class ImageMagickDecodes : public testing::TestWithParam<DecodeCase> {};

TEST_P(ImageMagickDecodes, ExactlyOurPixels) {
    const DecodeCase c = GetParam();
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    // Widths run from 1 to 79 and are always odd, and heights from 1 to 30. At 24 bits an odd
    // width such as 3 gives 9 bytes padded to 12.
    const int w = int(rng() % 40) * 2 + 1, h = int(rng() % 30) + 1; // odd widths: padded rows
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    kvtest::TempDir folder;
    TBitmap b;
    MakeRandom(b, c.pf, w, h, c.seed);
    b.SaveToFile(folder.File("ours.bmp"));
    const std::vector<uint8_t> rgb = kvtest::DecodeWithImageMagick(folder.File("ours.bmp"));
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    // ImageMagick widens 5- and 6-bit channels its own way; the bits stored
    // are what must agree there.
    const int keepRed = c.pf == pf15bit || c.pf == pf16bit ? 5 : 8;
    const int keepGreen = c.pf == pf15bit ? 5 : c.pf == pf16bit ? 6 : 8;
    // Keeps the top bits of a channel. With 5 bits, 0xFF >> 3 = 31 and 0xF8 >> 3 = 31, so values
    // that differ only in the dropped bits compare equal.
    const auto top = [](uint8_t v, int bits) { return v >> (8 - bits); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor ours = b.GetPixelColor(x, y);
            // The decoded buffer holds rows top to bottom, with three bytes per pixel in the order
            // red, green, blue.
            const uint8_t* p = rgb.data() + (size_t(y) * w + x) * 3;
            ASSERT_EQ(top(p[0], keepRed), top(GetRValue(ours), keepRed)) << x << "," << y;
            ASSERT_EQ(top(p[1], keepGreen), top(GetGValue(ours), keepGreen)) << x << "," << y;
            ASSERT_EQ(top(p[2], keepRed), top(GetBValue(ours), keepRed)) << x << "," << y;
        }
}

// Seven formats times three seeds makes 21 cases. Adding the format's value to the seed keeps the
// generators of different formats apart.
std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;
    for (TPixelFormat pf : dibFormats)
        for (uint32_t seed : {1u, 2u, 3u})
            cases.push_back({pf, seed * 7919 + pf});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Random, ImageMagickDecodes, testing::ValuesIn(DecodeCases()),
                         [](const auto& info) {
                             return std::string(PixelFormatName(info.param.pf)) + "_seed" +
                                    std::to_string(info.param.seed);
                         });

// ---- We read what ImageMagick writes

struct EncodeCase {
    std::string name;
    int colours;         // distinct colours in the picture: ImageMagick picks the depth from it
    std::string options; // how ImageMagick is asked to write
    int bits;            // the depth it writes
    bool topDown;        // the file is turned into a top-down one before we read it
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageMagickEncodes : public testing::TestWithParam<EncodeCase> {};

// Makes a file top-down: negative height, rows reversed.
std::vector<uint8_t> TopDown(std::vector<uint8_t> f) {
    const int32_t width = int32_t(U32(f, 18)), height = int32_t(U32(f, 22));
    const int bits = f[28];
    // The stride comes from the header's width and depth; off is where the rows start, after the
    // header, masks and table.
    const size_t stride = size_t((width * bits + 31) / 32 * 4), off = U32(f, 10);
    // The rows are copied out first so that writing them back in reverse order never reads a row
    // that has already been overwritten.
    std::vector<uint8_t> rows(f.begin() + off, f.begin() + off + stride * height);
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(f.data() + off + r * stride, rows.data() + (height - 1 - r) * stride, stride);
    // A negative height marks the rows as stored top row first.
    Put32(f, 22, uint32_t(-height));
    return f;
}

TEST_P(ImageMagickEncodes, WeLoadExactlyItsPixels) {
    const EncodeCase c = GetParam();
    kvtest::TempDir folder;
    // The seed differs per case. The palette of random colours is drawn first, and then each pixel
    // picks from it.
    std::mt19937 rng(4242 + c.colours);
    const int w = 23, h = 11;
    std::vector<uint8_t> palette(size_t(c.colours) * 3), rgb;
    for (auto& v : palette)
        v = uint8_t(rng());
    for (int i = 0; i < w * h; ++i) {
        // The first pixels take the palette colours in order. With 253 pixels, each of 2, 12 or
        // 200 colours appears, so ImageMagick counts exactly that many.
        const size_t k =
            (i < c.colours ? size_t(i) : rng() % size_t(c.colours)) * 3; // every colour used
        rgb.insert(rgb.end(), palette.begin() + k, palette.begin() + k + 3);
    }
    kvtest::WritePpm(folder.File("in.ppm"), w, h, rgb);
    int status = -1;
    // A non-zero status fails the test, and stderr is merged into the command's output.
    kvtest::RunCommand("convert " + kvtest::Quote(folder.File("in.ppm")) + " " + c.options +
                           kvtest::Quote(folder.File("im.bmp")) + " 2>&1",
                       &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> file = kvtest::ReadFileBytes(folder.File("im.bmp"));
    ASSERT_GT(file.size(), 54u);
    // The depth byte at 28 shows whether the colour count led ImageMagick to the intended depth,
    // before our loader is judged.
    ASSERT_EQ(file[28], c.bits) << "ImageMagick chose another depth";
    // The reference pixels are decoded from the bottom-up file ImageMagick wrote, before TopDown
    // turns it over, so the flipped file must still give the same picture.
    const std::vector<uint8_t> expected = kvtest::DecodeWithImageMagick(folder.File("im.bmp"));
    if (c.topDown) file = TopDown(file);

    TBitmap b;
    Load(b, file);
    // Maps the written depth to a format; any depth other than 1, 4, 8 or 24 is the 32-bit alpha
    // case.
    EXPECT_EQ(b.PixelFormat(), c.bits == 1    ? pf1bit
                               : c.bits == 4  ? pf4bit
                               : c.bits == 8  ? pf8bit
                               : c.bits == 24 ? pf24bit
                                              : pf32bit);
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    ASSERT_EQ(expected.size(), size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = expected.data() + (size_t(y) * w + x) * 3;
            ASSERT_EQ(b.GetPixelColor(x, y), RGB(p[0], p[1], p[2])) << x << "," << y;
        }
}

std::vector<EncodeCase> EncodeCases() {
    std::vector<EncodeCase> cases;
    // Colour counts 2, 12 and 200 are expected to become 1, 4 and 8 bits with a palette, and 1000
    // colours to become 24 bits. The last case asks for BMP with alpha rather than BMP3 and
    // expects 32 bits.
    const EncodeCase base[] = {
        {"bilevel", 2, "-type Palette -compress None BMP3:", 1, false},
        {"colours16", 12, "-type Palette -compress None BMP3:", 4, false},
        {"colours256", 200, "-type Palette -compress None BMP3:", 8, false},
        {"truecolour", 1000, "-type TrueColor BMP3:", 24, false},
        {"alpha_v5header", 1000, "-type TrueColorAlpha BMP:", 32, false},
    };
    for (const EncodeCase& c : base) { // the options end in the output format: "BMP3:" + name
        // Each depth runs twice: once as written and once made top-down, with _topdown added to
        // the test name.
        EncodeCase copy = c;
        cases.push_back(copy);
        copy.topDown = true;
        copy.name += "_topdown";
        cases.push_back(copy);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageMagickEncodes, testing::ValuesIn(EncodeCases()),
                         [](const auto& info) { return info.param.name; });

// ---- Malformed files: refused cleanly, the bitmap left as it was

struct Malformed {
    const char* name;
    void (*mutate)(std::vector<uint8_t>& file);
};

void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.name;
}

class MalformedFile : public testing::TestWithParam<Malformed> {};

// The source is a valid 8-bit file. After one mutation, loading it into a 24-bit 2 × 2 bitmap must
// raise EInvalidGraphic with this text and leave that bitmap's format and row bytes unchanged.
TEST_P(MalformedFile, IsRefusedAsNotValid) {
    TBitmap source;
    MakeRandom(source, pf8bit, 5, 4, 12);
    std::vector<uint8_t> file = Saved(source);
    GetParam().mutate(file);
    TBitmap b;
    MakeRandom(b, pf24bit, 2, 2, 13);
    const std::vector<uint8_t> before = kvtest::RowBytes(b);
    EXPECT_EQ(kvtest::MessageOf<EInvalidGraphic>([&] { Load(b, file); }),
              "Bitmap image is not valid");
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(kvtest::RowBytes(b), before);
}

// The 8-bit 5 × 4 file: header at 14, table at 54 (1024 bytes), rows at 1078.
const Malformed malformed[] = {
    {"empty", [](auto& f) { f.clear(); }},
    {"signature", [](auto& f) { f[1] = 'A'; }},
    {"file_header_cut", [](auto& f) { f.resize(10); }},
    {"info_header_cut", [](auto& f) { f.resize(30); }},
    {"core_header_size_12", [](auto& f) { Put32(f, 14, 12); }},
    {"header_size_39", [](auto& f) { Put32(f, 14, 39); }},
    {"header_size_huge", [](auto& f) { Put32(f, 14, 0xFFFFFFF0u); }},
    {"width_zero", [](auto& f) { Put32(f, 18, 0); }},
    {"width_negative", [](auto& f) { Put32(f, 18, uint32_t(-5)); }},
    {"height_zero", [](auto& f) { Put32(f, 22, 0); }},
    {"height_most_negative", [](auto& f) { Put32(f, 22, 0x80000000u); }},
    {"planes_two", [](auto& f) { f[26] = 2; }},
    {"bits_3", [](auto& f) { f[28] = 3; }},
    {"bits_0", [](auto& f) { f[28] = 0; }},
    {"rle8", [](auto& f) { Put32(f, 30, 1); }},
    {"bitfields_on_8_bits", [](auto& f) { Put32(f, 30, 3); }},
    {"compression_png", [](auto& f) { Put32(f, 30, 5); }},
    {"colours_257", [](auto& f) { Put32(f, 46, 257); }},
    {"colours_huge", [](auto& f) { Put32(f, 46, 0x40000000u); }},
    {"offset_inside_table", [](auto& f) { Put32(f, 10, 100); }},
    {"offset_past_end", [](auto& f) { Put32(f, 10, 0xFFFFFF00u); }},
    {"table_cut", [](auto& f) { f.resize(500); }},
    {"rows_cut_by_one", [](auto& f) { f.pop_back(); }},
    {"rows_missing", [](auto& f) { f.resize(1078); }},
    {"height_beyond_data", [](auto& f) { Put32(f, 22, 5000); }},
    {"width_overflows_stride", [](auto& f) { Put32(f, 18, 0x7FFFFFFFu); }},
    {"size_overflows_32_bits",
     [](auto& f) {
         // 65536 × 65536 pixels at 8 bits is 2^32 bytes of rows, which does not fit in 32 bits.
         Put32(f, 18, 0x10000);
         Put32(f, 22, 0x10000);
     }},
    {"bitfields_24_bits",
     [](auto& f) {
         // BI_BITFIELDS with 24 bits must be refused, just as it is with 8 bits.
         f[28] = 24;
         Put32(f, 30, 3);
     }},
    {"bitfields_odd_masks",
     [](auto& f) {
         // A 16-bit BI_BITFIELDS file whose first mask, stored right after the 40-byte header at
         // 54, is replaced by 0xF0.
         f[28] = 16;
         Put32(f, 30, 3);
         Put32(f, 54, 0xF0);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFile, testing::ValuesIn(malformed),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that cannot tell its size must not lead to reading past the data.
TEST(MalformedFileRules, LoadingStartsAtTheStreamPosition) {
    // Seven junk bytes come before the saved file in the same stream. With the position set to 7,
    // the loader must read the header's offsets relative to where it started, not from byte 0.
    TBitmap source, b;
    MakeRandom(source, pf4bit, 3, 3, 1);
    TMemoryStream s;
    const uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};
    s.WriteBuffer(junk, 7);
    source.SaveToStream(s);
    s.SetPosition(7);
    b.LoadFromStream(s);
    EXPECT_EQ(Colours(b), Colours(source));
}

} // namespace
