#pragma once
// The PNM files scanimage writes (P4 line art, P5 grey, P6 colour, 8 or 16
// bits), read back as 8-bit samples to compare with what the manager gave.
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

struct PnmImage {
    int width = 0;
    int height = 0;
    // Red, green, blue of each pixel, top row first (line art: 0 or 255).
    std::vector<uint8_t> rgb;
};

// Parses the bytes; an empty image (width 0) when they are not PNM.
inline PnmImage ParsePnm(const std::string& bytes) {
    PnmImage image;
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            const char c = bytes[pos];
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (isspace(static_cast<unsigned char>(c))) {
                if (!t.empty()) break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic != "P4" && magic != "P5" && magic != "P6") return image;
    const int w = std::stoi(token()), h = std::stoi(token());
    const int maxval = magic == "P4" ? 1 : std::stoi(token());
    ++pos; // the one whitespace byte before the samples
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
    const size_t available = bytes.size() - pos;
    const int bytesPerSample = maxval > 255 ? 2 : 1;
    const size_t needed = magic == "P4" ? size_t((w + 7) / 8) * h
                                        : size_t(w) * h * (magic == "P6" ? 3 : 1) * bytesPerSample;
    if (available < needed) return image;
    image.width = w;
    image.height = h;
    image.rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* out = &image.rgb[(size_t(y) * w + x) * 3];
            if (magic == "P4") {
                const bool black = (data[size_t(y) * ((w + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
                out[0] = out[1] = out[2] = black ? 0 : 255;
                continue;
            }
            const int channels = magic == "P6" ? 3 : 1;
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * w + x) * channels + (channels == 3 ? c : 0);
                // 16-bit PNM samples are big-endian: the high byte comes first.
                out[c] = data[i * bytesPerSample];
            }
        }
    return image;
}

} // namespace kvtest
