// Damaged and crafted pictures given to the real program: each is refused as
// damaged, no output file appears, and the program's memory stays near what
// it takes for a picture of a few pixels, whatever size the file claims.
#include "support/TempDir.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TMeasuredRun {
    int status = -1;
    std::string out;
    long maxRssKb = 0; // the program's peak resident memory
};

// Runs the program with args (no shell between: its peak memory is its own),
// its output and errors into one file; a run longer than 20 s is killed.
TMeasuredRun RunMeasured(const std::vector<std::string>& args, const kvtest::TempDir& dir) {
    const std::string log = dir.File("run.log");
    std::vector<std::string> all = {"timeout", "20", KORVALET_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    TMeasuredRun run;
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKb = usage.ru_maxrss; // timeout's own is small; the program's is the peak
    const std::vector<uint8_t> bytes = kvtest::ReadFileBytes(log);
    run.out.assign(bytes.begin(), bytes.end());
    return run;
}

uint32_t U32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(v >> (8 * i));
    return v;
}

// A Windows bitmap of 8 (or 4) bits with a grey colour table, coded as
// compression says (1 run-length 8-bit, 2 run-length 4-bit).
std::string Bitmap(int32_t width, int32_t height, int bits, int compression,
                   const std::string& pixels) {
    const uint32_t colours = 1u << bits;
    std::string s(54 + colours * 4, '\0');
    s[0] = 'B';
    s[1] = 'M';
    U32(s, 2, uint32_t(s.size() + pixels.size()));
    U32(s, 10, uint32_t(s.size()));
    U32(s, 14, 40);
    U32(s, 18, uint32_t(width));
    U32(s, 22, uint32_t(height));
    s[26] = 1;
    s[28] = char(bits);
    U32(s, 30, uint32_t(compression));
    U32(s, 34, uint32_t(pixels.size()));
    for (uint32_t i = 0; i < colours; ++i)
        s[54 + i * 4] = s[55 + i * 4] = s[56 + i * 4] = char(i * (255 / (colours - 1)));
    return s + pixels;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

// An 8 × 8 JPEG whose frame header is changed to claim width × height: the
// coded data runs out long before the picture is complete.
std::string JpegClaiming(int width, int height) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(200, 10, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    std::string s(bytes.constData(), size_t(bytes.size()));
    const size_t sof = s.find("\xFF\xC0");
    if (sof == std::string::npos) return "";
    s[sof + 5] = char(height >> 8);
    s[sof + 6] = char(height);
    s[sof + 7] = char(width >> 8);
    s[sof + 8] = char(width);
    return s;
}

struct TDamaged {
    const char* name; // the input file's name, its extension the format's
    std::string bytes;
};

const std::vector<TDamaged>& DamagedInputs() {
    static const std::vector<TDamaged> cases = {
        // Run-length bitmaps: the end of the picture comes after one run, a
        // run overruns its row and a move leaves the picture, 100000 rows
        // with one row of codes, a 4-bit picture ending early.
        {"early-end.bmp", Bitmap(16, 16, 8, 1, Bytes({4, 7, 0, 1}))},
        {"bad-runs.bmp", Bitmap(16, 16, 8, 1, Bytes({40, 9, 0, 2, 200, 200, 0, 1}))},
        {"tall.bmp", Bitmap(16, 100000, 8, 1, Bytes({16, 5, 0, 0, 0, 1}))},
        {"early-end-4bit.bmp", Bitmap(16, 16, 4, 2, Bytes({4, 0x12, 0, 1}))},
        // X bitmaps cut inside their data.
        {"cut.xbm", "#define a_width 64\n#define a_height 64\nstatic char a_bits[] = {\n"
                    "0x01, 0x02, 0x03,\n"},
        {"cut-odd.xbm", "#define b_width 13\n#define b_height 3\nstatic char b_bits[] = {\n"
                        "0x01, 0x02, 0x03,"},
        // A JPEG claiming 65000 x 1 pixels with the data of 8 x 8.
        {"wide.jpg", JpegClaiming(65000, 1)},
        // PGM/PPM: 22 bytes promising 1.6 GB, a sample above the maximum,
        // a 16-bit picture one row short, a width of 0.
        {"promise.ppm", "P6 536000000 1 255\nabc"},
        {"above-maximum.pgm",
         Bytes({'P', '5', ' ', '2', ' ', '1', ' ', '1', '0', '0', '\n', 100, 255})},
        {"short16.ppm", "P6 4 4 65535\n" + std::string(4 * 3 * 3 * 2, '\x10')},
        {"no-width.pgm", "P5 0 4 255\n" + std::string(16, 'a')},
    };
    return cases;
}

class DamagedInput : public testing::TestWithParam<const char*> {};

// Each damaged input against each writer (the PGM/PPM files have roads of
// their own into several of them): refused, nothing written, memory bounded.
TEST_P(DamagedInput, IsRefusedWithNoOutputAndLittleMemory) {
    kvtest::TempDir dir;
    // What the program takes to convert a picture of a few pixels.
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(dir.File("s.png"))));
    const TMeasuredRun baseline =
        RunMeasured({"--convert", dir.File("s.png"), dir.File("s.bmp")}, dir);
    ASSERT_EQ(baseline.status, 0) << baseline.out;
    for (const TDamaged& c : DamagedInputs()) {
        const std::string input = dir.File(c.name);
        kvtest::WriteFileBytes(input, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        const std::string output = dir.File(std::string("out.") + GetParam());
        const TMeasuredRun run = RunMeasured({"--convert", input, output}, dir);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out;
        EXPECT_NE(
            run.out.find("Cannot read image \"" + input + "\": the file is damaged or truncated"),
            std::string::npos)
            << c.name << "\n"
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
        EXPECT_LT(run.maxRssKb, baseline.maxRssKb + 32 * 1024)
            << c.name << ": " << run.maxRssKb << " KB against " << baseline.maxRssKb;
        std::filesystem::remove(output);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, DamagedInput,
                         testing::Values("png", "bmp", "jpg", "tif", "gif", "pcx"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
