#pragma once
// Helpers shared by the platform tests: a temporary folder per test, random
// pictures with a printed seed, running ImageMagick, and restoring the screen.
#include "platform/core/Backends.h"
#include "platform/core/Bitmap.h"
#include "platform/core/Screen.h"
#include "platform/headless/VirtualScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kvtest {

// A folder of the test's own, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kv-platform-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command; true when it exits 0.
inline bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// The pixels ImageMagick decodes from a file, as R, G, B bytes, top row first.
inline std::vector<uint8_t> DecodeWithImageMagick(const std::string& file,
                                                  const std::string& rgbFile) {
    if (!Run("convert '" + file + "' -depth 8 rgb:'" + rgbFile + "'")) return {};
    return ReadFile(rgbFile);
}

// A P6 picture file for ImageMagick to start from.
inline void WritePpm(const std::string& name, int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> bytes;
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    bytes.assign(head.begin(), head.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    WriteFile(name, bytes);
}

// Fills a bitmap with random colours through its own pixel path.
inline void FillRandom(plat::TBitmap& bitmap, std::mt19937& rng) {
    std::vector<uint8_t> bgrx(size_t(bitmap.Width()) * bitmap.Height() * 4);
    for (auto& b : bgrx)
        b = uint8_t(rng());
    for (size_t i = 3; i < bgrx.size(); i += 4)
        bgrx[i] = 0;
    bitmap.WriteBGRX(0, 0, bitmap.Width(), bitmap.Height(), bgrx.data());
}

// Colours of every pixel, top row first.
inline std::vector<plat::TColor> Colours(const plat::TBitmap& bitmap) {
    std::vector<plat::TColor> c;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            c.push_back(bitmap.GetPixelColor(x, y));
    return c;
}

// Raw stored rows (each row's meaningful bytes), top row first.
inline std::vector<uint8_t> RowBytes(const plat::TBitmap& bitmap) {
    std::vector<uint8_t> bytes;
    const size_t used = (size_t(bitmap.Width()) * bitmap.BitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        bytes.insert(bytes.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + used);
    return bytes;
}

// Installs a virtual screen of the given description for one test and puts
// the previous screen back afterwards.
class ScreenGuard {
public:
    explicit ScreenGuard(const plat::TScreenDescription& screen) : screen_(screen) {
        plat::TBackends backends = plat::Backends();
        backends.Screen = &screen_;
        previous_ = plat::InstallBackends(backends);
    }
    ~ScreenGuard() { plat::InstallBackends(previous_); }
    ScreenGuard(const ScreenGuard&) = delete;
    ScreenGuard& operator=(const ScreenGuard&) = delete;
    plat::headless::TVirtualScreen& Screen() { return screen_; }

private:
    plat::headless::TVirtualScreen screen_;
    plat::TBackends previous_;
};

inline plat::TScreenDescription ScreenOf(int bits, std::vector<plat::TPaletteEntry> colormap = {}) {
    plat::TScreenDescription s;
    s.BitsPerPixel = bits;
    s.Colormap = std::move(colormap);
    return s;
}

} // namespace kvtest
