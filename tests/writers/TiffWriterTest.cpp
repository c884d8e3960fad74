/*
 * Checks the TIFF writer byte for byte and by reading its files back. Save writes a bitmap through
 * SaveTiffFile into the test's directory and returns the file's bytes. Directory parses the
 * header's directory offset and its 12-byte entries into a tag map, and the layout tests compare
 * block offsets and tag values against fixed positions for each pixel format. Other tests run
 * libtiff's tools, libtiff itself and ImageMagick over the written files. Further tests cover row
 * padding, wide pixel formats, a stream that already holds bytes, and refused inputs.
 */
#include "WriterTestSupport.h"
#include "support/Decoders.h"
#include "support/ImageMagick.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Palette.h"
#include "platform/core/Stream.h"
#include "writers/Bmp2Tiff.h"

#include <tiffio.h>

#include <map>

using namespace kvtest;

namespace {

// Replaces the whole palette; the tests call it after RandomBitmap so that they choose the colours
// of 1-bit pictures.
void SetColours(plat::TBitmap& bitmap, const std::vector<plat::TPaletteEntry>& colours) {
    bitmap.SetPaletteColors(colours);
}

// Colours whose order in a 1-bit palette decides between the bilevel layouts and the palette
// layout.
const plat::TPaletteEntry Black{0, 0, 0, 0}, White{255, 255, 255, 0};

class TiffWriterTest : public TempDirTest {
protected:
    // Returns exactly what landed on disk, so tests compare whole files; passing different names
    // keeps two saved files apart.
    std::vector<uint8_t> Save(const plat::TBitmap& bitmap, const std::string& name = "out.tif") {
        kv::SaveTiffFile(Path(name), &bitmap);
        return ReadFileBytes(Path(name));
    }
};

// The worked 2 × 2 24-bit layout; top row (1,2,3) (4,5,6), bottom row
// (7,8,9) (10,11,12) as red, green, blue.
const std::vector<uint8_t> TwoByTwoTiff = {
    0x49, 0x49, 0x2A, 0x00, 0x35, 0x00, 0x00, 0x00,                       // "II", 42, IFD at 53
    0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,                       // 8: XResolution 877/10
    0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,                       // 16: YResolution
    0x08, 0x00, 0x08, 0x00, 0x08, 0x00,                                   // 24: BitsPerSample 8,8,8
    'P',  'l',  'e',  'n',  'v',  'o',  'r',  'a',  's',  'k',  0,        // 30: Software, NUL
    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12, // 41: pixels
    0x0F, 0x00,                                                           // 53: 15 entries
    0xFE, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // NewSubfileType 0
    0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // ImageWidth 2
    0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // ImageLength 2
    0x02, 0x01, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, // BitsPerSample @24
    0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // Compression 1
    0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // Photometric RGB
    0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x29, 0x00, 0x00, 0x00, // StripOffsets 41
    0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // SamplesPerPixel 3
    0x16, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // RowsPerStrip 2
    0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, // StripByteCounts 12
    0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, // XResolution @8
    0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, // YResolution @16
    0x1C, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // Planar chunky
    0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // Unit inch
    0x31, 0x01, 0x02, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, // Software @30, 11
    0x00, 0x00, 0x00, 0x00,                                                 // no next IFD
};

// The bitmap holds each pixel blue first, so these BGR rows become the RGB bytes 1 to 12 at offset
// 41. The size is 53 bytes before the directory, plus 2 + 15 × 12 + 4 = 186, which gives 239.
TEST_F(TiffWriterTest, TwoByTwo24BitImageIsTheWorkedLayout) {
    plat::TBitmap bitmap;
    bitmap.SetPixelFormat(plat::pf24bit);
    bitmap.SetSize(2, 2);
    const uint8_t bgr[2][6] = {{3, 2, 1, 6, 5, 4}, {9, 8, 7, 12, 11, 10}};
    for (int r = 0; r < 2; ++r)
        std::copy(bgr[r], bgr[r] + 6, bitmap.ScanLine(r));
    const std::vector<uint8_t> file = Save(bitmap);
    EXPECT_EQ(file.size(), 239u);
    EXPECT_EQ(file, TwoByTwoTiff);
}

// The directory as the file holds it: tag to (type, count, value).
struct TEntry {
    // TIFF field type of the entry: 2 text, 3 SHORT, 4 LONG, 5 RATIONAL.
    uint16_t type;
    uint32_t count;
    // The value itself when it fits in 4 bytes, otherwise the file offset of the data, as with RGB
    // BitsPerSample and the resolutions.
    uint32_t value;
};
// Little-endian read of 2 or 4 bytes, accumulating from the highest byte down; for example 0x35
// 0x00 0x00 0x00 gives 53. f.at throws std::out_of_range rather than reading past the end of a
// short file.
uint32_t Le(const std::vector<uint8_t>& f, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | f.at(at + i);
    return v;
}
// Reads only the first directory; its offset comes from header bytes 4 to 7 and is handed back
// through ifd for the position checks.
std::map<uint16_t, TEntry> Directory(const std::vector<uint8_t>& f, uint32_t& ifd) {
    ifd = Le(f, 4, 4);
    std::map<uint16_t, TEntry> entries;
    const uint32_t count = Le(f, ifd, 2);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries follow the 2-byte count, 12 bytes each: tag, type, count, value.
        const size_t e = ifd + 2 + 12 * i;
        entries[uint16_t(Le(f, e, 2))] = {uint16_t(Le(f, e + 2, 2)), Le(f, e + 4, 4),
                                          Le(f, e + 8, 4)};
    }
    return entries;
}

// Block positions and directory contents that the layouts fix.
struct LayoutCase {
    // Which format RandomBitmap builds; the size also seeds the generator.
    plat::TPixelFormat format;
    int32_t width, height;
    // Expected entry count, PhotometricInterpretation, BitsPerSample and SamplesPerPixel.
    uint32_t entries, photometric, bitsPerSample, samples;
    // Expected offsets of the colour map (0 for none), both resolutions, the Software text and the
    // pixels, then the pixel byte count, the directory offset and the file size.
    uint32_t colorMap, xResolution, yResolution, software, pixels, pixelBytes, ifd, fileSize;
    // 1-bit pictures: black and white make a bilevel image, two other
    // colours a palette image.
    bool twoColours = false;
};

class TiffLayoutTest : public TiffWriterTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TiffLayoutTest, BlocksStandWhereTheLayoutPutsThem) {
    const LayoutCase& c = GetParam();
    // For example 9 × 3 gives seed 903, so the two 9 × 3 bilevel cases hold the same pixels and
    // differ only in their colours.
    std::mt19937 random(c.width * 100 + c.height);
    const auto bitmap = RandomBitmap(c.format, c.width, c.height, random);
    // RandomBitmap gives 1-bit pictures random colours, so the colours are fixed here to pick the
    // layout under test.
    if (c.format == plat::pf1bit)
        SetColours(*bitmap, c.twoColours ? std::vector{plat::TPaletteEntry{255, 0, 0, 0},
                                                       plat::TPaletteEntry{0, 0, 255, 0}}
                                         : std::vector{Black, White});
    const std::vector<uint8_t> file = Save(*bitmap);
    uint32_t ifd = 0;
    auto dir = Directory(file, ifd);
    EXPECT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(ifd, c.ifd);
    // Checked before the lookups below, because std::map::operator[] adds a default entry for any
    // tag that is not there.
    EXPECT_EQ(dir.size(), c.entries);
    EXPECT_EQ(Le(file, ifd, 2), c.entries);
    // Standard TIFF tag numbers: 256 width, 257 length, 262 photometric, 277 samples, 273 strip
    // offset, 279 strip bytes, 282/283 resolutions, 305 Software.
    EXPECT_EQ(dir[256].value, uint32_t(c.width));
    EXPECT_EQ(dir[257].value, uint32_t(c.height));
    EXPECT_EQ(dir[262].value, c.photometric);
    EXPECT_EQ(dir[277].value, c.samples);
    EXPECT_EQ(dir[273].value, c.pixels);
    EXPECT_EQ(dir[279].value, c.pixelBytes);
    EXPECT_EQ(dir[282].value, c.xResolution);
    EXPECT_EQ(dir[283].value, c.yResolution);
    EXPECT_EQ(dir[305].value, c.software);
    // 11 counts the ten letters and the NUL.
    EXPECT_EQ(dir[305].count, 11u);
    EXPECT_EQ(std::string(file.begin() + c.software, file.begin() + c.software + 11),
              std::string("Plenvorask", 11)); // with its terminating NUL
    // Each resolution is a RATIONAL: two LONGs, numerator 877, then denominator 10.
    for (uint32_t at : {c.xResolution, c.yResolution}) {
        EXPECT_EQ(Le(file, at, 4), 877u);
        EXPECT_EQ(Le(file, at + 4, 4), 10u);
    }
    // Three 8-bit samples need 6 bytes, more than an entry holds, so the value is the offset of
    // three SHORTs; a single sample size is stored inline.
    if (c.samples == 3) {
        EXPECT_EQ(dir[258].count, 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Le(file, dir[258].value + 2 * i, 2), 8u);
    } else {
        EXPECT_EQ(dir[258].value, c.bitsPerSample);
    }
    // PlanarConfiguration (284) appears only in RGB files, and ColorMap (320) only where a map
    // offset is expected; both are counted before any lookup.
    EXPECT_EQ(dir.count(284), c.samples == 3 ? 1u : 0u);
    EXPECT_EQ(dir.count(320), c.colorMap ? 1u : 0u);
    if (c.colorMap) {
        EXPECT_EQ(dir[320].value, c.colorMap);
        // One SHORT per component per entry: 3 × 2^B, for example 48 for B = 4 and 6 for B = 1.
        EXPECT_EQ(dir[320].count, 3u << c.bitsPerSample);
    }
    EXPECT_EQ(Le(file, file.size() - 4, 4), 0u); // no next directory
}

// Offsets follow from the block order. For example, for 8-bit: 8 + 3 × 256 × 2 = 1544, and the
// 186-byte 15-entry directory after 15 pixel bytes at 1571 ends the file at 1772.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffLayoutTest,
    ::testing::Values(
        // RGB: pixels at 41 (after the 11-byte Software text), IFD at
        // 41 + 3WH, size 3WH + 227.
        LayoutCase{plat::pf24bit, 3, 2, 15, 2, 8, 3, 0, 8, 16, 30, 41, 18, 59, 245},
        LayoutCase{plat::pf32bit, 5, 1, 15, 2, 8, 3, 0, 8, 16, 30, 41, 15, 56, 242},
        // Palette, B = 8: map at 8, resolutions at 1544 and 1552, Software at
        // 1560, pixels at 1571; width 5 rows are 5 bytes, without fill bytes.
        LayoutCase{plat::pf8bit, 5, 3, 15, 3, 8, 1, 8, 1544, 1552, 1560, 1571, 15, 1586, 1772},
        // Palette, B = 4: a 96-byte map; width 7 rows are 4 bytes, width 3 rows 2.
        LayoutCase{plat::pf4bit, 7, 2, 15, 3, 4, 1, 8, 104, 112, 120, 131, 8, 139, 325},
        LayoutCase{plat::pf4bit, 3, 3, 15, 3, 4, 1, 8, 104, 112, 120, 131, 6, 137, 323},
        // Bilevel: pixels at 8, resolutions right after them, the IFD 27 bytes
        // later (odd in the first case), 14 entries.
        LayoutCase{plat::pf1bit, 9, 3, 14, 1, 1, 1, 0, 14, 22, 30, 8, 6, 41, 215},
        LayoutCase{plat::pf1bit, 8, 1, 14, 1, 1, 1, 0, 9, 17, 25, 8, 1, 36, 210},
        // Two colours other than black and white: the palette layout with a
        // 2-entry (12-byte) colour map.
        LayoutCase{plat::pf1bit, 9, 3, 15, 3, 1, 1, 8, 20, 28, 36, 47, 6, 53, 239, true}),
    [](const auto& info) {
        // Test names such as the format name followed by _9x3_TwoColours.
        return FormatName(info.param.format) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height) + (info.param.twoColours ? "_TwoColours" : "");
    });

// The bits after a row's last pixel are padding the bitmap may hold anything
// in; the file is the same whatever they are (1 and 4 bits, widths that end
// inside a byte).
TEST_F(TiffWriterTest, RowPaddingBitsDoNotReachTheFile) {
    std::mt19937 random(31);
    // The generator continues from the first format into the second, so the 4-bit picture has
    // different pixels than a fresh seed would give.
    for (const plat::TPixelFormat format : {plat::pf1bit, plat::pf4bit}) {
        const auto bitmap = RandomBitmap(format, 21, 5, random);
        // Bytes holding pixels; 21 pixels take 3 bytes at 1 bit and 11 bytes at 4 bits, and the
        // last byte of each row is part filled.
        const size_t used = (size_t(21) * bitmap->BitsPerPixel() + 7) / 8;
        // At 1 bit the last byte holds pixels 16 to 20 in its top five bits, leaving the low
        // three; at 4 bits pixel 20 fills the high nibble, leaving the low one.
        const uint8_t spare = format == plat::pf1bit ? 0x07 : 0x0F; // bits after pixel 21
        for (int32_t y = 0; y < 5; ++y)
            bitmap->ScanLine(y)[used - 1] &= uint8_t(~spare);
        kv::SaveTiffFile(Path("clear.tif"), bitmap.get());
        for (int32_t y = 0; y < 5; ++y)
            bitmap->ScanLine(y)[used - 1] |= spare;
        // Same pixels, opposite padding bits; the two files must match.
        kv::SaveTiffFile(Path("set.tif"), bitmap.get());
        EXPECT_EQ(ReadFileBytes(Path("set.tif")), ReadFileBytes(Path("clear.tif")))
            << plat::PixelFormatName(format);
    }
}

// The 32-bit and pfDevice conversions of a 24-bit picture hold the same colours, so they must give
// the same file as the 24-bit original.
TEST_F(TiffWriterTest, WideFormatsEqualTheir24BitEquivalent) {
    std::mt19937 random(42);
    const auto wide = RandomBitmap(plat::pf24bit, 11, 6, random);
    const std::vector<uint8_t> expected = Save(*wide, "wide.tif");
    // Each save overwrites other.tif, and each result is compared before the next save.
    for (plat::TPixelFormat format : {plat::pf32bit, plat::pfDevice}) {
        SCOPED_TRACE(FormatName(format));
        EXPECT_EQ(Save(*Converted(*wide, format), "other.tif"), expected);
    }
}

// Bilevel rows are stored as they are; PhotometricInterpretation says which
// of black and white is 0, and any other two colours need a colour map.
struct TBilevelCase {
    // Used as the suffix of the test name.
    const char* name;
    // Palette entries 0 and 1, so a 0 bit shows first and a 1 bit shows second.
    plat::TPaletteEntry first, second;
    // 0 WhiteIsZero, 1 BlackIsZero, 3 palette.
    uint32_t photometric;
};

class TiffBilevelTest : public TiffWriterTest,
                        public ::testing::WithParamInterface<TBilevelCase> {};

TEST_P(TiffBilevelTest, KeepsTheRowsAndSaysWhatTheyMean) {
    const TBilevelCase& c = GetParam();
    std::mt19937 random(17);
    const auto bitmap = RandomBitmap(plat::pf1bit, 13, 3, random);
    SetColours(*bitmap, {c.first, c.second});
    const std::vector<uint8_t> file = Save(*bitmap);
    uint32_t ifd = 0;
    auto dir = Directory(file, ifd);
    EXPECT_EQ(dir[262].value, c.photometric);
    EXPECT_EQ(dir[258].value, 1u);
    // 13 pixels need 2 bytes, and the last 5 pixels sit in the top bits of the second byte; the
    // mask 0xF8 clears what the file stores as 0.
    for (int32_t r = 0; r < 3; ++r) { // rows of 2 bytes, top first; the 3 bits after pixel 13 are 0
        std::vector<uint8_t> row(bitmap->ScanLine(r), bitmap->ScanLine(r) + 2);
        row[1] &= 0xF8;
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + dir[273].value + 2 * r,
                                       file.begin() + dir[273].value + 2 * r + 2),
                  row);
    }
    if (c.photometric == 3) {
        // Two entries × three components.
        EXPECT_EQ(dir[320].count, 6u);
        // reds, greens, blues, each component × 257
        std::vector<uint32_t> map;
        for (int i = 0; i < 6; ++i)
            map.push_back(Le(file, dir[320].value + 2 * i, 2));
        // Scaling by 257 maps 0–255 onto 0–65535 exactly, for example 255 × 257 = 65535.
        EXPECT_EQ(map, (std::vector<uint32_t>{c.first.peRed * 257u, c.second.peRed * 257u,
                                              c.first.peGreen * 257u, c.second.peGreen * 257u,
                                              c.first.peBlue * 257u, c.second.peBlue * 257u}));
    } else {
        // Bilevel files say what 0 means through PhotometricInterpretation alone, so they carry no
        // map.
        EXPECT_EQ(dir.count(320), 0u);
    }
}

// libtiff's tiff2rgba turns every case into the picture's own colours.
TEST_P(TiffBilevelTest, Tiff2rgbaReadsThePicturesColours) {
    const TBilevelCase& c = GetParam();
    std::mt19937 random(23);
    const auto bitmap = RandomBitmap(plat::pf1bit, 21, 5, random);
    SetColours(*bitmap, {c.first, c.second});
    const std::string name = Path("bilevel.tif");
    kv::SaveTiffFile(name, bitmap.get());
    const std::string rgba = Path("rgb.tif");
    int status = -1;
    // -n leaves out the alpha channel and -c none stores the result uncompressed, so DecodeTiff
    // sees plain RGB.
    RunCommand("tiff2rgba -n -c none " + Quote(name) + " " + Quote(rgba) + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    const TDecoded read = DecodeTiff(rgba);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.width, 21);
    std::vector<uint8_t> expected;
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t x = 0; x < 21; ++x) {
            // Pixels are packed most significant bit first; a 1 bit selects the second palette
            // entry.
            const plat::TPaletteEntry& e =
                (bitmap->ScanLine(r)[x / 8] >> (7 - x % 8)) & 1 ? c.second : c.first;
            expected.insert(expected.end(), {e.peRed, e.peGreen, e.peBlue});
        }
    EXPECT_EQ(read.rgb, expected);
}

// Black first gives BlackIsZero and white first WhiteIsZero; any other pair, even one that
// includes white, needs the palette form.
INSTANTIATE_TEST_SUITE_P(Palettes, TiffBilevelTest,
                         ::testing::Values(TBilevelCase{"BlackWhite", Black, White, 1},
                                           TBilevelCase{"WhiteBlack", White, Black, 0},
                                           TBilevelCase{
                                               "RedBlue", {255, 0, 0, 0}, {0, 0, 255, 0}, 3},
                                           TBilevelCase{"GreyWhite", {128, 128, 128, 0}, White, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A black-and-white picture, byte for byte.
TEST_F(TiffWriterTest, BlackAndWhiteBilevelBytesAreTheLayout) {
    plat::TBitmap bitmap;
    bitmap.SetPixelFormat(plat::pf1bit);
    bitmap.SetSize(10, 2);
    SetColours(bitmap, {Black, White});
    // 0xA5 0xC0 are pixels 0 to 9 of the top row, 1010010111; the low six bits of 0xC0 and 0x40
    // are padding and are already 0.
    bitmap.ScanLine(0)[0] = 0xA5, bitmap.ScanLine(0)[1] = 0xC0;
    bitmap.ScanLine(1)[0] = 0x0F, bitmap.ScanLine(1)[1] = 0x40;
    const std::vector<uint8_t> expected = {
        0x49, 0x49, 0x2A, 0x00, 0x27, 0x00, 0x00, 0x00,                // "II", 42, IFD at 39
        0xA5, 0xC0, 0x0F, 0x40,                                        // 8: rows, top first
        0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,                // 12: XResolution 877/10
        0x6D, 0x03, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,                // 20: YResolution
        'P',  'l',  'e',  'n',  'v',  'o',  'r',  'a',  's',  'k',  0, // 28: Software, NUL
        0x0E, 0x00,                                                    // 39: 14 entries
        0xFE, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, // width 10
        0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // height 2
        0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // 1 bit
        0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // black is 0
        0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, // pixels at 8
        0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x16, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, // 4 bytes
        0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
        0x1B, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
        0x28, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
        0x31, 0x01, 0x02, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, // Software @28, 11
        0x00, 0x00, 0x00, 0x00,
    };
    // The directory at 39 follows 8 header bytes, 4 pixel bytes, 16 resolution bytes and 11 text
    // bytes; the file ends at 39 + 2 + 14 × 12 + 4 = 213.
    EXPECT_EQ(Save(bitmap), expected);
}

// A colour map runs to 65535: ImageMagick reads white entries as 255, and
// every colour exactly.
TEST_F(TiffWriterTest, PaletteColoursReadBackAtFullRange) {
    for (plat::TPixelFormat format : {plat::pf4bit, plat::pf8bit}) {
        SCOPED_TRACE(FormatName(format));
        // The format's enum value serves as the seed, so each format gets its own picture.
        std::mt19937 random(format);
        const auto bitmap = RandomBitmap(format, 9, 4, random);
        // Starts from the random palette and overrides only entries 0 and 1, so the rest stay
        // random and get checked by the full comparison.
        std::vector<plat::TPaletteEntry> colours(size_t(1) << bitmap->BitsPerPixel());
        plat::GetPaletteEntries(bitmap->Palette(), 0, int(colours.size()), colours.data());
        colours[0] = White;
        colours[1] = {255, 0, 255, 0};
        SetColours(*bitmap, colours);
        // For 4-bit, 0x01 makes pixel 0 index 0 and pixel 1 index 1; for 8-bit only pixel 0 is
        // set, to index 0.
        bitmap->ScanLine(0)[0] = format == plat::pf4bit ? 0x01 : 0x00; // white, then magenta
        const std::string name = Path("palette.tif");
        kv::SaveTiffFile(name, bitmap.get());
        const std::vector<uint8_t> read = DecodeWithImageMagick(name);
        // One RGB triple per pixel, 9 × 4 × 3 = 108 bytes.
        ASSERT_EQ(read.size(), size_t(9 * 4 * 3));
        EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 3),
                  (std::vector<uint8_t>{255, 255, 255}));
        EXPECT_EQ(read, RgbPixels(*bitmap));
    }
}

// The TIFF begins 6 bytes into the stream, yet its bytes equal the file written alone, so every
// stored offset counts from the header and not from the stream's start.
TEST_F(TiffWriterTest, StreamOffsetsCountFromWhereTheTiffStarts) {
    std::mt19937 random(5);
    const auto bitmap = RandomBitmap(plat::pf8bit, 6, 4, random);
    const std::vector<uint8_t> alone = Save(*bitmap);
    plat::TMemoryStream stream;
    stream.WriteBuffer("prefix", 6);
    kv::WriteTiff(stream, bitmap.get());
    const std::vector<uint8_t>& bytes = stream.Bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "prefix");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 6, bytes.end()), alone);
}

TEST_F(TiffWriterTest, RefusesWhatItCannotWriteWithoutLeavingAFile) {
    plat::TBitmap empty;
    struct Case {
        const plat::TBitmap* bitmap;
        std::string message;
    };
    // Both refusals must happen before anything is written: no file for the name-based entry
    // point, no bytes for the stream one.
    for (const Case& c : {Case{nullptr, "Bitmap is nil"}, Case{&empty, "Bitmap is empty"}}) {
        SCOPED_TRACE(c.message);
        const std::string name = Path("refused.tif");
        EXPECT_EQ(MessageOf([&] { kv::SaveTiffFile(name, c.bitmap); }), c.message);
        EXPECT_FALSE(std::filesystem::exists(name));
        plat::TMemoryStream stream;
        EXPECT_THROW(kv::WriteTiff(stream, c.bitmap), plat::Exception);
        EXPECT_EQ(stream.Bytes().size(), 0u);
    }
}

TEST_F(TiffWriterTest, UncreatableFileRaisesTheFileCreationError) {
    plat::TBitmap bitmap;
    // Pixel format left as the bitmap's default; the failure under test is creating the file, not
    // the picture.
    bitmap.SetSize(2, 2);
    EXPECT_THROW(kv::SaveTiffFile(Path("missing-folder/out.tif"), &bitmap), plat::EFCreateError);
}

// libtiff reads every layout back.
struct TiffHandle {
    // TIFFOpen returns null if the file cannot be opened; the test asserts on tif before use.
    explicit TiffHandle(const std::string& name) : tif(TIFFOpen(name.c_str(), "r")) {}
    ~TiffHandle() {
        // Only a handle that was opened is closed.
        if (tif) TIFFClose(tif);
    }
    TIFF* tif;
};

class TiffRoundTripTest : public TiffWriterTest, public ::testing::WithParamInterface<TImageCase> {
protected:
};

// Pixel index of (x, y) of a 1-, 4- or 8-bit row.
uint32_t Index(const uint8_t* row, int32_t x, int bits) {
    // For bit depths 1, 4 and 8, which divide a byte. For example, 4 bits at x = 3 gives perByte 2
    // and shift 8 − 4 × 2 = 0, which is the low nibble of byte 1.
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}

TEST_P(TiffRoundTripTest, LibtiffReadsOurPixelsAndPalette) {
    const TImageCase& c = GetParam();
    const auto bitmap = RandomBitmap(c);
    const std::string name = Path("case.tif");
    kv::SaveTiffFile(name, bitmap.get());
    int status = -1;
    // tiffinfo parses every entry, so its log shows anything libtiff complains about.
    const std::string log = RunCommand("tiffinfo " + Quote(name) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << log;
    // Both readers take every entry without a word (a Software text without
    // its NUL made each of them warn about every file).
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    EXPECT_EQ(log.find("null byte"), std::string::npos) << log;
    // (Debian's ImageMagick policy refuses pictures over 16K pixels wide.)
    if (c.width <= 16000) {
        // Converting to null: decodes the whole file without writing one; any printed text counts
        // as a failure.
        const std::string magick = RunCommand("convert " + Quote(name) + " null: 2>&1", &status);
        EXPECT_EQ(status, 0) << magick;
        EXPECT_EQ(magick, "");
    }

    TiffHandle file(name);
    ASSERT_NE(file.tif, nullptr);
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0;
    TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(file.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(file.tif, TIFFTAG_PHOTOMETRIC, &photometric);
    ASSERT_EQ(width, uint32_t(c.width));
    ASSERT_EQ(height, uint32_t(c.height));

    // libtiff's own row length for the file, large enough for every row read below.
    std::vector<uint8_t> line(TIFFScanlineSize(file.tif));
    const int dibBits = bitmap->BitsPerPixel();
    // Formats of 15 bits and more are stored as 8-bit RGB, so they are compared with the 24-bit
    // conversion rather than with their own bytes.
    if (dibBits >= 15) {
        // 15/16-bit images come out as 24-bit RGB too.
        ASSERT_EQ(samples, 3);
        ASSERT_EQ(bits, 8);
        ASSERT_EQ(photometric, PHOTOMETRIC_RGB);
        std::vector<uint8_t> rgb;
        for (uint32_t r = 0; r < height; ++r) {
            ASSERT_EQ(TIFFReadScanline(file.tif, line.data(), r), 1);
            rgb.insert(rgb.end(), line.begin(), line.begin() + 3 * width);
        }
        EXPECT_TRUE(rgb == RgbPixels(*bitmap)) << "pixels differ";
        return;
    }
    ASSERT_EQ(samples, 1);
    ASSERT_EQ(bits, dibBits);
    // The random two colours of a 1-bit picture are not black and white, so
    // it is a palette image like the others.
    {
        ASSERT_EQ(photometric, PHOTOMETRIC_PALETTE);
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        // The three arrays belong to the open handle and remain valid while file is in scope.
        ASSERT_TRUE(TIFFGetField(file.tif, TIFFTAG_COLORMAP, &red, &green, &blue));
        std::vector<plat::TPaletteEntry> palette(size_t(1) << dibBits);
        plat::GetPaletteEntries(bitmap->Palette(), 0, int(palette.size()), palette.data());
        for (size_t i = 0; i < palette.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(red[i], palette[i].peRed * 257);
            EXPECT_EQ(green[i], palette[i].peGreen * 257);
            EXPECT_EQ(blue[i], palette[i].peBlue * 257);
        }
    }
    // Each pixel is compared by its index, with Index skipping the bits past each row's last
    // pixel.
    for (uint32_t r = 0; r < height; ++r) {
        ASSERT_EQ(TIFFReadScanline(file.tif, line.data(), r), 1);
        const uint8_t* row = bitmap->ScanLine(int32_t(r));
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(Index(line.data(), x, dibBits), Index(row, x, dibBits))
                << "pixel " << x << "," << r;
    }
}

// The last two widths exceed 65535; 70001 is also above the 16000 limit, so it skips the
// ImageMagick check.
INSTANTIATE_TEST_SUITE_P(
    RandomImages, TiffRoundTripTest,
    ::testing::Values(TImageCase{plat::pf1bit, 1, 1, 1}, TImageCase{plat::pf1bit, 37, 5, 2},
                      TImageCase{plat::pf4bit, 7, 9, 3}, TImageCase{plat::pf4bit, 16, 2, 4},
                      TImageCase{plat::pf8bit, 5, 11, 5}, TImageCase{plat::pf8bit, 129, 3, 6},
                      TImageCase{plat::pf15bit, 9, 4, 7}, TImageCase{plat::pf16bit, 13, 6, 8},
                      TImageCase{plat::pf24bit, 31, 17, 9}, TImageCase{plat::pf32bit, 6, 20, 10},
                      TImageCase{plat::pfDevice, 100, 7, 11},
                      // wider than a SHORT can say
                      TImageCase{plat::pf1bit, 70001, 2, 12},
                      TImageCase{plat::pf24bit, 65536, 1, 13}),
    CaseName);

} // namespace
