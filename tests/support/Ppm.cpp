/*
 * Reads and writes binary PPM (P6) pictures with 8-bit samples. ReadPpm reads the magic word, then
 * width, height and maximum value through PnmNumber, which skips white space and comment lines
 * between them. It then reads exactly width × height × 3 sample bytes. WritePpm writes the
 * matching header and the samples as given.
 */
#include "support/Ppm.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace kvtest {
namespace {

// Next header number of a PNM file, skipping white space and comments.
int32_t PnmNumber(std::istream& in) {
    // A '#' drops the rest of its line, and white space is eaten one character at a time. Any
    // other character ends the skipping, so the number is read from there.
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            std::string comment;
            std::getline(in, comment);
        } else if (std::isspace(c)) {
            in.get();
        } else {
            break;
        }
    }
    // If extraction fails, the stream is left failed, so any later read in ReadPpm also fails and
    // its final check throws.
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
    // Only a maximum of 255 is accepted, which makes every sample exactly one byte.
    if (PnmNumber(in) != 255 || image.width < 0 || image.height < 0)
        throw std::runtime_error(fileName + ": unexpected PPM header");
    // get() rather than skipping white space, because the first sample may itself be a white-space
    // byte value.
    in.get(); // the one white-space byte before the samples
    // Computed in size_t so that large sizes do not overflow int32_t; for example, a 2 × 3 picture
    // takes 18 bytes.
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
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

} // namespace kvtest
