#include "WriterTestSupport.h"

#include "platform/core/Palette.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace kvtest {

void TempDirTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-writers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void TempDirTest::TearDown() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + fileName);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& fileName) {
    return std::filesystem::exists(fileName);
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunCommand(const std::string& command, const std::string& outputFile) {
    const int status = std::system((command + " >" + Quote(outputFile) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<plat::TBitmap> RandomBitmap(plat::TPixelFormat format, int32_t width,
                                            int32_t height, std::mt19937& random) {
    auto bitmap = std::make_unique<plat::TBitmap>();
    if (format != plat::pfDevice) bitmap->SetPixelFormat(format);
    bitmap->SetSize(width, height);
    const int bits = bitmap->BitsPerPixel();
    std::uniform_int_distribution<int> byte(0, 255);
    if (bits <= 8) {
        std::vector<plat::TPaletteEntry> entries(size_t(1) << bits);
        for (auto& e : entries)
            e = {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), 0};
        plat::HPALETTE palette = plat::CreatePalette(entries.data(), int(entries.size()));
        bitmap->SetPalette(palette);
        plat::DeleteObject(palette);
    }
    const size_t rowBytes = (size_t(width) * bits + 7) / 8;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = bitmap->ScanLine(r);
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(byte(random));
    }
    return bitmap;
}

std::unique_ptr<plat::TBitmap> Converted(const plat::TBitmap& bitmap, plat::TPixelFormat format) {
    auto copy = std::make_unique<plat::TBitmap>();
    copy->Assign(bitmap);
    copy->SetPixelFormat(format);
    return copy;
}

std::vector<uint8_t> RgbPixels(const plat::TBitmap& bitmap) {
    const auto wide = Converted(bitmap, plat::pf24bit);
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(wide->Width()) * wide->Height() * 3);
    for (int32_t r = 0; r < wide->Height(); ++r) {
        const uint8_t* px = wide->ScanLine(r);
        for (int32_t x = 0; x < wide->Width(); ++x, px += 3) {
            rgb.push_back(px[2]);
            rgb.push_back(px[1]);
            rgb.push_back(px[0]);
        }
    }
    return rgb;
}

namespace {

// Next header number of a PNM file, skipping white space and comments.
int32_t PnmNumber(std::istream& in) {
    for (;;) {
        int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (std::isspace(c)) {
            in.get();
        } else {
            break;
        }
    }
    int32_t n = -1;
    in >> n;
    return n;
}

} // namespace

TRgbImage ReadPpm(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6") throw std::runtime_error(fileName + " is not a binary PPM");
    TRgbImage image;
    image.width = PnmNumber(in);
    image.height = PnmNumber(in);
    if (PnmNumber(in) != 255 || image.width < 0 || image.height < 0)
        throw std::runtime_error(fileName + ": unexpected PPM header");
    in.get(); // the one white-space byte before the samples
    image.rgb.resize(size_t(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    if (!in) throw std::runtime_error(fileName + ": PPM samples cut short");
    return image;
}

void WritePpm(const std::string& fileName, int32_t width, int32_t height,
              const std::vector<uint8_t>& rgb) {
    std::ofstream out(fileName, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

std::string FormatName(plat::TPixelFormat format) {
    return plat::PixelFormatName(format);
}

std::unique_ptr<plat::TBitmap> RandomBitmap(const TImageCase& c) {
    std::mt19937 random(c.seed);
    return RandomBitmap(c.format, c.width, c.height, random);
}

void PrintTo(const TImageCase& c, std::ostream* out) {
    *out << FormatName(c.format) << " " << c.width << "x" << c.height << " seed " << c.seed;
}

std::string CaseName(const ::testing::TestParamInfo<TImageCase>& info) {
    const TImageCase& c = info.param;
    return FormatName(c.format) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
           "_seed" + std::to_string(c.seed);
}

} // namespace kvtest
