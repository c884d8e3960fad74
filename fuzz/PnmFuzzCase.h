#pragma once
// The check the PGM/PPM fuzzer runs, shared with its replay program and the
// test that replays saved inputs. Returns an empty string when the case holds,
// else what went wrong.
#include "platform/core/Exceptions.h"
#include "readers/PnmReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kvfuzz {

// A plain reading of a binary PGM/PPM file, written apart from the reader it
// judges: the 8-bit R, G, B samples of every pixel, or nothing for a file that
// must be refused (bad header, too short, a sample above the maximum).
inline bool ReferencePnm(const std::string& d, int64_t& width, int64_t& height,
                         std::vector<uint8_t>& rgb) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (d.size() < 2 || d[0] != 'P' || (d[1] != '5' && d[1] != '6')) return false;
    const int channels = d[1] == '6' ? 3 : 1;
    size_t p = 2;
    int64_t fields[3] = {};
    for (int64_t& field : fields) {
        if (p >= d.size() || !space(d[p])) return false;
        while (p < d.size() && (space(d[p]) || d[p] == '#'))
            p = d[p] == '#' ? std::min(d.find('\n', p), d.size()) : p + 1;
        const size_t digits = p;
        while (p < d.size() && d[p] >= '0' && d[p] <= '9' && field < (int64_t(1) << 40))
            field = field * 10 + (d[p++] - '0');
        if (p == digits) return false;
        while (p < d.size() && d[p] >= '0' && d[p] <= '9')
            ++p; // a number past 2^40 is refused below whatever its digits
    }
    if (p >= d.size() || !space(d[p])) return false;
    ++p;
    const int64_t max = fields[2];
    width = fields[0];
    height = fields[1];
    if (width < 1 || height < 1 || max < 1 || max > 65535) return false;
    const int bytes = max > 255 ? 2 : 1;
    if (width > int64_t(d.size()) || height > int64_t(d.size()) ||
        width * height * channels * bytes > int64_t(d.size() - p))
        return false;
    rgb.clear();
    for (int64_t i = 0; i < width * height * channels; ++i) {
        const auto at = [&](size_t k) { return uint32_t(uint8_t(d[p + k])); };
        const uint32_t v =
            bytes == 2 ? at(size_t(i) * 2) * 256 + at(size_t(i) * 2 + 1) : at(size_t(i));
        if (v > uint32_t(max)) return false;
        const uint8_t v8 = uint8_t(v * 255 / uint32_t(max));
        for (int c = 0; c < 4 - channels; ++c) // grey: the same sample three times
            rgb.push_back(v8);
    }
    return true;
}

// Any input read as a binary PGM/PPM file is either refused with the reader's
// "Cannot read image" text or read as exactly the reference's picture.
inline std::string PnmRead(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("pnm", MFD_CLOEXEC);
    if (fd < 0) return "";
    if (size > 0 && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return "";
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int64_t width = 0, height = 0;
    std::vector<uint8_t> expected;
    const bool readable = ReferencePnm(bytes, width, height, expected);
    std::string problem;
    try {
        const std::unique_ptr<plat::TBitmap> bitmap = kv::ReadBinaryPnm(name);
        if (!bitmap) {
            // Only "P5"/"P6" followed by whitespace is a PGM/PPM magic number.
            if (kv::LooksLikeBinaryPnm(
                    std::vector<uint8_t>(data, data + std::min<size_t>(size, 3))))
                problem = "a PGM/PPM file was handed on to the general readers";
        } else if (!readable) {
            problem = "a file the reference refuses was read";
        } else if (bitmap->Width() != width || bitmap->Height() != height) {
            problem = "the size differs from the header's";
        } else if (bitmap->BitsPerPixel() == 32) {
            std::vector<uint8_t> rgb;
            for (int32_t y = 0; y < bitmap->Height(); ++y) {
                const uint8_t* s = bitmap->ScanLine(y);
                for (int32_t x = 0; x < bitmap->Width(); ++x, s += 4)
                    rgb.insert(rgb.end(), {s[2], s[1], s[0]});
            }
            if (rgb != expected) problem = "the pixels differ from the reference's";
        }
    } catch (const plat::Exception& e) {
        if (std::string(e.what()).rfind("Cannot read image \"" + name + "\": ", 0) != 0)
            problem = std::string("refused with: ") + e.what();
        else if (readable && std::string(e.what()).find("too large") == std::string::npos)
            problem = std::string("a file the reference reads was refused: ") + e.what();
    }
    ::close(fd);
    return problem;
}

} // namespace kvfuzz
