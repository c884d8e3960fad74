// The real program, run as a user runs it.
#include "support/ImageMagick.h"
#include "support/ParamName.h"
#include "support/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace {

struct ProgramRun {
    int status;
    std::string out;
};

ProgramRun Korvalet(const std::string& args) {
    int status = -1;
    std::string out =
        kvtest::RunCommand("timeout 60 " + std::string(KORVALET_BINARY) + " " + args + " 2>&1",
                           &status); // a run that blocks fails (124), not the whole test program
    return {status, out};
}

QImage RandomImage(int w, int h, uint32_t seed) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(rng() & 255, rng() & 255, rng() & 255));
    return image;
}

// R, G, B bytes of a file as ImageMagick decodes it.
std::string DecodeRGB(const std::string& file) {
    const std::vector<uint8_t> rgb = kvtest::DecodeWithImageMagick(file);
    return {rgb.begin(), rgb.end()};
}

std::string RGBOf(const QImage& image) {
    std::string rgb;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            rgb += char(qRed(c));
            rgb += char(qGreen(c));
            rgb += char(qBlue(c));
        }
    return rgb;
}

} // namespace

// Without arguments the program is the window (tested under Xvfb).
TEST(CommandLine, HelpPrintsUsage) {
    for (const char* args : {"--help", "-h"}) {
        const ProgramRun run = Korvalet(args);
        EXPECT_EQ(run.status, 0);
        for (const char* line :
             {"korvalet --convert IN OUT", "korvalet --select-area\n", "korvalet --version\n",
              "korvalet --window [--no-frame] OUT", "korvalet --monitor N OUT", "  --pointer "})
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

// The version is the one the window's caption shows.
TEST(CommandLine, VersionPrintsTheProgramsNameAndVersion) {
    const ProgramRun run = Korvalet("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Korvalet 1.38\n");
}

// The JPEG 2000 plug-in is built beside the program, so its one save entry is
// sorted in among the seven built-in ones.
TEST(CommandLine, ListFormatsPrintsTheSaveDialogEntries) {
    const ProgramRun run = Korvalet("--list-formats");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1\tJoint Picture Expert Group (*.jpg)|*.jpg\n"
                       "2\tJPEG 2000 (*.jp2,*.j2k)|*.jp2;*.j2k\n"
                       "3\tMultiple-image Network Graphics (*.mng)|*.mng\n"
                       "4\tPortable Network Graphics (*.png)|*.png\n"
                       "5\tWindows bitmap (*.bmp)|*.bmp\n"
                       "6\tWindows enhanced metafile (*.emf)|*.emf\n"
                       "7\tWindows metafile (*.wmf)|*.wmf\n"
                       "8\tZsoft Paintbrush (*.pcx)|*.pcx\n"
                       "9\tJPG better compression (*.jpg)|*.jpg\n"
                       "10\tAs TIFF (*.TIFF)|*.tif\n"
                       "11\tAs GIF (*.GIF)|*.gif\n"
                       "12\tAs PDF (*.PDF)|*.PDF\n");
}

// PNG in, BMP out, decoded by ImageMagick: the same pixels, odd widths included.
class ConvertPngToBmp : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ConvertPngToBmp, KeepsEveryPixel) {
    kvtest::TempDir dir;
    const auto [w, h] = GetParam();
    const QImage image = RandomImage(w, h, uint32_t(w * 31 + h));
    ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));
    for (const char* format : {"", " --pixel-format pf24bit", " --pixel-format pf32bit"}) {
        const ProgramRun run =
            Korvalet("--convert " + dir.File("in.png") + " " + dir.File("out.bmp") + format);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(DecodeRGB(dir.File("out.bmp")), RGBOf(image)) << format;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConvertPngToBmp,
                         ::testing::Values(std::pair{1, 1}, std::pair{3, 5}, std::pair{17, 4},
                                           std::pair{64, 33}, std::pair{321, 7}),
                         kvtest::PrintedName());

TEST(CommandLine, IndexedInputKeepsItsPalette) {
    kvtest::TempDir dir;
    QImage image(9, 4, QImage::Format_Indexed8);
    image.setColorCount(3);
    image.setColor(0, qRgb(10, 20, 30));
    image.setColor(1, qRgb(200, 0, 7));
    image.setColor(2, qRgb(1, 255, 99));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, uint((x + y) % 3));
    ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));
    const ProgramRun run = Korvalet("--convert " + dir.File("in.png") + " " + dir.File("out.bmp"));
    ASSERT_EQ(run.status, 0) << run.out;
    const auto bytes = kvtest::ReadFileBytes(dir.File("out.bmp"));
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[28], 8) << "an 8-bit file with the input's palette";
    EXPECT_EQ(bytes[54 + 4 * 1 + 2], 200);
    EXPECT_EQ(DecodeRGB(dir.File("out.bmp")), RGBOf(image.convertToFormat(QImage::Format_RGB32)));
}

TEST(CommandLine, FailuresGiveAClearMessageAndANonZeroStatus) {
    kvtest::TempDir dir;
    ASSERT_TRUE(RandomImage(4, 4, 1).save(QString::fromStdString(dir.File("in.png"))));
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"--convert " + dir.File("missing.png") + " " + dir.File("out.bmp"),
         "Cannot read image \"" + dir.File("missing.png") + "\""},
        {"--convert " + dir.File("in.png") + " " + dir.File("out.xyz"),
         "Unsupported file format: XYZ"},
        {"--convert " + dir.File("in.png") + " " + dir.File("no/such/dir/out.bmp"),
         "Error opening \"" + dir.File("no/such/dir/out.bmp") + "\" - No such file or directory"},
        {"--convert " + dir.File("in.png"), "--convert needs an input and an output file"},
        {"--convert " + dir.File("in.png") + " " + dir.File("o.bmp") + " --pixel-format pf9bit",
         "Unknown pixel format \"pf9bit\""},
        {"--frobnicate", "Unknown option \"--frobnicate\""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Korvalet(c.args);
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << "\n" << run.out;
        EXPECT_EQ(run.out.find("Sanitizer"), std::string::npos) << run.out;
    }
}

// Every writer is reachable from --convert; a decoder we did not write reads
// each file back at the picture's size.
TEST(CommandLine, EveryWriterIsReachable) {
    kvtest::TempDir dir;
    const QImage image = RandomImage(37, 21, 3);
    ASSERT_TRUE(image.save(QString::fromStdString(dir.File("in.png"))));
    struct Case {
        std::string output, options, expected;
        std::string reader = "identify";
    };
    const Case cases[] = {
        {"out.png", "", "PNG 37x21"},
        {"out.mng", "", "MNG 37x21"},
        {"out.pcx", "", "PCX 37x21"},
        {"out.jpg", "", "JPEG 37x21"},
        {"out.jpeg", "", "JPEG 37x21"},
        {"better.jpg", " --jpeg-progressive", "JPEG 37x21"},
        {"out.gif", "", "GIF 37x21"},
        {"quantized.gif", " --gif-reduction quantize --gif-dither stucki", "GIF 37x21"},
        {"out.tif", "", "TIFF 37x21"},
        {"out.tiff", "", "TIFF 37x21"},
        {"out.pdf", "", "Page size:       37 x 21 pts", "pdfinfo"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.File(c.output);
        const ProgramRun run = Korvalet("--convert " + dir.File("in.png") + " " + out + c.options);
        ASSERT_EQ(run.status, 0) << c.output << ": " << run.out;
        const std::string read = kvtest::RunCommand(c.reader + " '" + out + "' 2>&1");
        EXPECT_NE(read.find(c.expected), std::string::npos) << c.output << ": " << read;
    }
    // The progressive encoder and the library's baseline encoder differ.
    EXPECT_NE(kvtest::ReadFileBytes(dir.File("better.jpg")),
              kvtest::ReadFileBytes(dir.File("out.jpg")));
    EXPECT_EQ(kvtest::ReadFileBytes(dir.File("out.jpeg")),
              kvtest::ReadFileBytes(dir.File("out.jpg")));
    // Lossless writers give back the pixels exactly.
    for (const char* lossless : {"out.png", "out.mng", "out.pcx", "out.tif"})
        EXPECT_EQ(DecodeRGB(dir.File(lossless)), RGBOf(image)) << lossless;
}

TEST(CommandLine, UnknownGifOptionNamesAreRefused) {
    kvtest::TempDir dir;
    ASSERT_TRUE(RandomImage(4, 4, 1).save(QString::fromStdString(dir.File("in.png"))));
    const ProgramRun run = Korvalet("--convert " + dir.File("in.png") + " " + dir.File("o.gif") +
                                    " --gif-reduction sepia");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find("sepia"), std::string::npos) << run.out;
}

// Inputs, names and options that were once taken wrongly: each refused (or
// taken) as a user expects, with a message that names what is wrong.
TEST(CommandLine, AwkwardInputsAndOptionsAreHandledPlainly) {
    kvtest::TempDir dir;
    const QImage colourful = RandomImage(32, 32, 5); // far more than 256 colours
    ASSERT_TRUE(colourful.save(QString::fromStdString(dir.File("in.png"))));
    ASSERT_EQ(::mkfifo(dir.File("pipe.png").c_str(), 0600), 0);
    ASSERT_TRUE(colourful.save(QString::fromStdString(dir.File("-dash.png"))));
    struct Case {
        std::string args;
        int status;
        std::string message; // a part of the output
        std::string absent;  // a file that must not appear
    };
    const Case cases[] = {
        // A pipe as input is refused at once, not waited on.
        {"--convert " + dir.File("pipe.png") + " " + dir.File("p.bmp"), 1,
         "Cannot read image \"" + dir.File("pipe.png") +
             "\": it is a pipe (FIFO), not a picture file",
         dir.File("p.bmp")},
        // Nor is one written into as a target (a bare "Illegal seek" once).
        {"--convert " + dir.File("in.png") + " " + dir.File("pipe.png"), 1,
         "Cannot write \"" + dir.File("pipe.png") + "\": it is a pipe (FIFO), not a picture file",
         dir.File("pipe.png.new")},
        // "none" keeps every colour, which a GIF cannot: say which to choose.
        {"--convert " + dir.File("in.png") + " " + dir.File("n.gif") + " --gif-reduction none", 1,
         "Color table overflow: the picture has more than 256 colours, and the reduction "
         "\"none\" keeps every colour, which a GIF cannot; choose a reduction that makes a "
         "palette, such as \"quantize\"",
         dir.File("n.gif")},
        // The JPEG 2000 module takes no 32-bit picture: refused before the
        // input is read (it does not even exist).
        {"--convert " + dir.File("missing.png") + " " + dir.File("x.jp2") +
             " --pixel-format pf32bit",
         2, "pf32bit cannot be stored in \"" + dir.File("x.jp2") + "\"", dir.File("x.jp2")},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Korvalet(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.args << "\n" << run.out;
        EXPECT_FALSE(std::filesystem::exists(c.absent)) << c.args;
    }
    // After "--" a name that starts with a dash is a file.
    int status = -1;
    const std::string out =
        kvtest::RunCommand("cd " + kvtest::Quote(dir.Path().string()) + " && " + KORVALET_BINARY +
                               " --convert -- -dash.png -dash.bmp 2>&1",
                           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(DecodeRGB(dir.File("-dash.bmp")), RGBOf(colourful));
}
