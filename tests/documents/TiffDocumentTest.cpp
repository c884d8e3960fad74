// The TIFF document read back by libtiff: tiffinfo lists its directories and
// compressions, the library decodes every page (through its RGBA interface,
// which applies each page's photometric interpretation), and tiffcp copies
// every page into a file of its own making that decodes the same.
#include "TestPages.h"

#include "documents/DocumentWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::Quote;
using kvtest::RunCommand;
using kvtest::TPictureKind;
using kvtest::TTestPicture;

// Lets unique_ptr close the file on every return, including the early empty return.
struct TTiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// rgb holds three bytes a pixel with rows top first, the same layout as TTestPicture::rgb.
struct TDecodedPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t compression = 0;
    float xResolution = 0;
    std::vector<uint8_t> rgb;
};

// Every page of the file as libtiff decodes it; empty when it cannot.
std::vector<TDecodedPage> DecodeAll(const std::string& file) {
    std::vector<TDecodedPage> pages;
    std::unique_ptr<TIFF, TTiffClose> t(TIFFOpen(file.c_str(), "r"));
    if (!t) return pages;
    // The first directory is current once the file is open. TIFFReadDirectory moves to the next
    // one and returns 0 after the last, so every page is visited once.
    do {
        TDecodedPage p;
        TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &p.xResolution);
        std::vector<uint32_t> abgr(size_t(p.width) * p.height);
        // ORIENTATION_TOPLEFT puts the first row at the top, as in the references. If any page
        // fails, the result is empty, and the callers' size assertions then fail.
        if (!TIFFReadRGBAImageOriented(t.get(), p.width, p.height, abgr.data(), ORIENTATION_TOPLEFT,
                                       0))
            return {};
        // The packed value also carries alpha, which is dropped.
        for (uint32_t v : abgr) {
            p.rgb.push_back(uint8_t(TIFFGetR(v)));
            p.rgb.push_back(uint8_t(TIFFGetG(v)));
            p.rgb.push_back(uint8_t(TIFFGetB(v)));
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(t.get()));
    return pages;
}

class TiffDocument : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t seed = 40;
        // Sizes alternate between landscape and portrait: 190 x 121, then 126 x 190, then 195 x
        // 126.
        int32_t width = 190, height = 121;
        for (TPictureKind kind : {TPictureKind::Grey1, TPictureKind::Grey8, TPictureKind::Rgb24,
                                  TPictureKind::IndexedBlackWhite, TPictureKind::Bgr32,
                                  TPictureKind::Bgr565, TPictureKind::Indexed8,
                                  TPictureKind::IndexedWhiteBlack, TPictureKind::IndexedRedBlue1}) {
            // The 300 passed here is the value the decode test expects in XResolution.
            pages_.push_back(kvtest::MakePicture(kind, width, height, 300, seed++));
            std::swap(width, height);
            width += 5;
        }
        // JPEG options do not apply: a TIFF is always lossless.
        auto writer = kv::OpenTiffDocument(File(), {});
        for (TTestPicture& t : pages_)
            writer->AddPage(*t.page);
        writer->Finish();
    }
    std::string File() const { return dir_.File("doc.tif"); }

    kvtest::TempDir dir_;
    std::vector<TTestPicture> pages_;
};

TEST_F(TiffDocument, TiffinfoListsEveryPageWithItsCompression) {
    int status = -1;
    const std::string info = RunCommand("tiffinfo " + Quote(File()) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    // Warnings (an unknown tag, a bad count) and errors would show here.
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    std::vector<std::string> schemes;
    // Searching from at + 1 moves past each match, so there is one entry for each directory. 20 is
    // the length of "Compression Scheme: ".
    for (size_t at = info.find("Compression Scheme: "); at != std::string::npos;
         at = info.find("Compression Scheme: ", at + 1)) {
        const size_t from = at + 20;
        schemes.push_back(info.substr(from, info.find('\n', from) - from));
    }
    ASSERT_EQ(schemes.size(), pages_.size()) << info;
    for (size_t i = 0; i < pages_.size(); ++i)
        EXPECT_EQ(schemes[i], pages_[i].lineArt ? "CCITT Group 4" : "AdobeDeflate")
            << pages_[i].name;
}

TEST_F(TiffDocument, LibtiffDecodesEveryPageExactly) {
    const std::vector<TDecodedPage> decoded = DecodeAll(File());
    ASSERT_EQ(decoded.size(), pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i) {
        const TTestPicture& t = pages_[i];
        EXPECT_EQ(int32_t(decoded[i].width), t.page->Width()) << t.name;
        EXPECT_EQ(int32_t(decoded[i].height), t.page->Height()) << t.name;
        EXPECT_EQ(decoded[i].compression,
                  t.lineArt ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE)
            << t.name;
        EXPECT_FLOAT_EQ(decoded[i].xResolution, 300) << t.name;
        // The document is lossless, so each page must match its reference byte for byte.
        EXPECT_TRUE(decoded[i].rgb == t.rgb) << t.name << " differs";
    }
}

TEST_F(TiffDocument, TiffcpCopiesEveryPageToTheSamePixels) {
    int status = -1;
    const std::string copy = dir_.File("copy.tif");
    // The copy is written uncompressed by libtiff itself, so reading it back checks that the
    // original decoded to the same pixels through a second writer.
    const std::string log =
        RunCommand("tiffcp -c none " + Quote(File()) + " " + Quote(copy) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << log;
    const std::vector<TDecodedPage> decoded = DecodeAll(copy);
    ASSERT_EQ(decoded.size(), pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i)
        EXPECT_TRUE(decoded[i].rgb == pages_[i].rgb) << pages_[i].name << " differs";
}

} // namespace
