// The save command: every entry of the dialog writes its format under the
// right name, read back by a decoder we did not write.
#include "ShellFixture.h"
#include "support/Decoders.h"

#include "gif/SaveGifFile.h"
#include "imagelib/BitmapLoaders.h"
#include "imagelib/LinearBitmap.h"
#include "imagelib/Streams.h"
#include "shell/PictureTitle.h"
#include "shell/PluginHooks.h"
#include "shell/SaveDispatch.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <tiffio.h>

namespace {

using kv::TForm1;
using kvtest::ReadFileBytes;

std::string FileText(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

enum class Check { Jpeg, ProgressiveJpeg, Mng, Png, Bmp, Emf, Wmf, Pcx, Tiff, Gif, Pdf };

struct SaveCase {
    const char* label;
    int index;
    const char* typed;
    const char* written;
    Check check;
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.index << " \"" << c.typed << "\"";
}

class SaveEntry : public kvtest::ShellTest, public ::testing::WithParamInterface<SaveCase> {};

// The written file holds the picture in the expected format: exactly its
// pixels for the lossless formats, its size for the others.
void ExpectFormat(const std::string& file, Check check, const plat::TBitmap& picture) {
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 60u) << file;
    const std::vector<uint8_t> rgb = kvtest::RgbOf(picture);
    auto expectSize = [&](const kvtest::TDecoded& d) {
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, picture.Width());
        EXPECT_EQ(d.height, picture.Height());
    };
    int32_t field;
    switch (check) {
    case Check::Jpeg:
    case Check::ProgressiveJpeg: {
        const auto d = kvtest::DecodeJpeg(file);
        expectSize(d);
        EXPECT_EQ(d.progressive, check == Check::ProgressiveJpeg);
        break;
    }
    case Check::Mng:
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "\x8aMNG");
        break;
    case Check::Png: {
        const auto d = kvtest::DecodePng(file);
        expectSize(d);
        EXPECT_EQ(d.rgb, rgb);
        break;
    }
    case Check::Bmp:
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        std::memcpy(&field, &bytes[18], 4);
        EXPECT_EQ(field, picture.Width());
        break;
    case Check::Emf:
        EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 44), " EMF");
        break;
    case Check::Wmf:
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
                  (std::vector<uint8_t>{0xD7, 0xCD, 0xC6, 0x9A}));
        break;
    case Check::Pcx:
        EXPECT_EQ(bytes[0], 0x0A);
        EXPECT_EQ(bytes[1], 5);
        break;
    case Check::Tiff: {
        const auto d = kvtest::DecodeTiff(file);
        expectSize(d);
        EXPECT_EQ(d.rgb, rgb);
        break;
    }
    case Check::Gif:
        expectSize(kvtest::DecodeGif(file));
        break;
    case Check::Pdf: {
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.2");
        int status = -1;
        const std::string out = kvtest::RunCommand("qpdf --check '" + file + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        break;
    }
    }
}

TEST_P(SaveEntry, WritesItsFormatUnderTheRightName) {
    const SaveCase c = GetParam();
    ASSERT_EQ(kv::LibraryEntryCount(), 7) << "the built-in handlers give seven entries";
    SetResult(kvtest::RandomPicture(37, 21, 5));
    const std::vector<uint8_t> before = kvtest::RgbOf(*form->ResultImage);
    Dialogs().AnswerSaveDialog(dir.File(c.typed), c.index);
    form->Run(&TForm1::SaveButtonClick);
    EXPECT_TRUE(Dialogs().Errors().empty()) << Dialogs().Errors().front();
    EXPECT_EQ(Files(), std::vector<std::string>{c.written});
    ExpectFormat(dir.File(c.written), c.check, *form->ResultImage);
    EXPECT_EQ(kvtest::RgbOf(*form->ResultImage), before) << "saving never changes the pixels";
    EXPECT_EQ(kv::PluginOptions(), "rate=0.05");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SaveEntry,
    ::testing::Values(
        SaveCase{"Jpg", 1, "shot.jpg", "shot.jpg", Check::Jpeg},
        SaveCase{"Mng", 2, "shot.mng", "shot.mng", Check::Mng},
        SaveCase{"Png", 3, "shot.png", "shot.png", Check::Png},
        SaveCase{"Bmp", 4, "shot.bmp", "shot.bmp", Check::Bmp},
        SaveCase{"Emf", 5, "shot.emf", "shot.emf", Check::Emf},
        SaveCase{"Wmf", 6, "shot.wmf", "shot.wmf", Check::Wmf},
        SaveCase{"Pcx", 7, "shot.pcx", "shot.pcx", Check::Pcx},
        // The library's entries only show what exists: the typed name decides.
        SaveCase{"PngEntryJpgName", 3, "shot.jpg", "shot.jpg", Check::Jpeg},
        SaveCase{"BmpEntryPngName", 4, "shot.png", "shot.png", Check::Png},
        // The fixed entries: progressive JPEG under the name as typed...
        SaveCase{"BetterJpegKeepsTypedName", 8, "shot.png", "shot.png", Check::ProgressiveJpeg},
        // ... and the others replace the extension.
        SaveCase{"TiffFromPng", 9, "shot.png", "shot.TIF", Check::Tiff},
        SaveCase{"TiffFromTif", 9, "shot.tif", "shot.TIF", Check::Tiff},
        SaveCase{"GifFromPng", 10, "shot.png", "shot.gif", Check::Gif},
        SaveCase{"PdfFromPng", 11, "shot.png", "shot.pdf", Check::Pdf},
        // A name without extension gets the chosen entry's.
        SaveCase{"PngCompleted", 3, "shot", "shot.png", Check::Png},
        SaveCase{"BetterJpegCompleted", 8, "shot", "shot.jpg", Check::ProgressiveJpeg},
        SaveCase{"TiffCompleted", 9, "shot", "shot.TIF", Check::Tiff},
        SaveCase{"PdfCompleted", 11, "shot", "shot.pdf", Check::Pdf}),
    [](const auto& info) { return std::string(info.param.label); });

using SaveCommand = kvtest::ShellTest;

TEST_F(SaveCommand, CancelAndIndexesOutsideTheListWriteNothing) {
    SetResult(kvtest::RandomPicture(8, 8, 1));
    Dialogs().CancelSaveDialog();
    form->Run(&TForm1::SaveButtonClick);
    for (int index : {0, 12, -3, 100}) {
        Dialogs().AnswerSaveDialog(dir.File("shot.png"), index);
        form->Run(&TForm1::SaveButtonClick);
    }
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(Dialogs().Errors().empty());
}

TEST_F(SaveCommand, EmptyResultSaysSoWithoutADialog) {
    form->Run(&TForm1::SaveButtonClick);
    form->Run(&TForm1::Savescanresultnew1Click);
    form->Run(&TForm1::CopyButtonClick);
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].Kind, plat::headless::TShownDialog::MessageBox);
        EXPECT_EQ(shown[i].Caption, "Information");
        EXPECT_EQ(shown[i].Flags, plat::MB_OK | plat::MB_ICONINFORMATION);
    }
    EXPECT_EQ(shown[0].Text, "Nothing found to save!");
    EXPECT_EQ(shown[1].Text, "Nothing found to save!");
    EXPECT_EQ(shown[2].Text, "Nothing in the Clipboard!");
    EXPECT_EQ(platform->Clipboard.SetCount(), 0);
}

// Every writer that fails reports its message in the error box; the command
// ends and the next one works.
TEST_F(SaveCommand, AFailingWriterShowsItsErrorAndTheProgramGoesOn) {
    SetResult(kvtest::RandomPicture(9, 7, 2));
    for (int index : {3, 8, 9, 10, 11}) {
        Dialogs().AnswerSaveDialog(dir.File("missing/shot.png"), index);
        form->Run(&TForm1::SaveButtonClick);
    }
    const auto errors = Dialogs().Errors();
    ASSERT_EQ(errors.size(), 5u);
    for (const auto& e : errors)
        EXPECT_NE(e.find("missing/shot."), std::string::npos) << e;
    // An extension no writer knows is the library's error.
    Dialogs().AnswerSaveDialog(dir.File("shot.xyz"), 1);
    form->Run(&TForm1::SaveButtonClick);
    EXPECT_EQ(Dialogs().Errors().back(), "Unsupported file format: XYZ");
    Dialogs().AnswerSaveDialog(dir.File("shot.png"), 3);
    form->Run(&TForm1::SaveButtonClick);
    EXPECT_EQ(Files(), std::vector<std::string>{"shot.png"});
}

TEST_F(SaveCommand, DialogStartsInPicturesThenWhereTheLastSaveWent) {
    SetResult(kvtest::RandomPicture(4, 4, 3));
    std::filesystem::create_directories(dir.Path() / "Pictures");
    std::filesystem::create_directories(dir.Path() / "elsewhere");
    Dialogs().AnswerSaveDialog(dir.File("elsewhere/a.png"), 3);
    Dialogs().AnswerSaveDialog(dir.File("b.gif"), 10);
    Dialogs().CancelSaveDialog();
    for (int i = 0; i < 3; ++i)
        form->Run(&TForm1::SaveButtonClick);
    const auto& shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Request.InitialDir, dir.File("Pictures"));
    EXPECT_EQ(shown[1].Request.InitialDir, dir.File("elsewhere"));
    EXPECT_EQ(shown[2].Request.InitialDir, dir.Path().string());
    // The first entry the first time, then the one chosen last.
    EXPECT_EQ(shown[0].Request.FilterIndex, 1);
    EXPECT_EQ(shown[1].Request.FilterIndex, 3);
    EXPECT_EQ(shown[2].Request.FilterIndex, 10);
    // A name is proposed, with the extension of the entry shown first.
    const char* const extensions[] = {"jpg", "png", "gif"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(
            std::regex_match(shown[i].Request.FileName, std::regex("Picture \\d{4}-\\d\\d-\\d\\d "
                                                                   "\\d\\d-\\d\\d-\\d\\d\\." +
                                                                   std::string(extensions[i]))))
            << shown[i].Request.FileName;
    for (const auto& s : shown) {
        EXPECT_EQ(s.Request.DefaultExt, "bmp");
        EXPECT_EQ(s.Request.Filter, kv::SaveDialogFilter());
    }
    EXPECT_EQ(shown[0].Request.Filter,
              "Joint Picture Expert Group (*.jpg)|*.jpg|"
              "Multiple-image Network Graphics (*.mng)|*.mng|"
              "Portable Network Graphics (*.png)|*.png|Windows bitmap (*.bmp)|*.bmp|"
              "Windows enhanced metafile (*.emf)|*.emf|Windows metafile (*.wmf)|*.wmf|"
              "Zsoft Paintbrush (*.pcx)|*.pcx|"
              "JPG better compression (*.jpg)|*.jpg|As TIFF (*.TIFF)|*.tif|"
              "As GIF (*.GIF)|*.gif|As PDF (*.PDF)|*.PDF");
}

// A file that exists is replaced only after the user said Yes; No goes back
// to the dialog with the name as chosen. The question names the file the
// writer would replace, which the TIFF entry renames.
TEST_F(SaveCommand, ReplacingAFileAsksFirst) {
    SetResult(kvtest::RandomPicture(6, 5, 4));
    std::ofstream(dir.File("shot.png")) << "yesterday";
    std::ofstream(dir.File("scan.TIF")) << "last week";
    const uint32_t question = plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2;

    // No, then Cancel: nothing written.
    Dialogs().AnswerSaveDialog(dir.File("shot.png"), 3);
    Dialogs().AnswerMessageBox(plat::IDNO);
    Dialogs().CancelSaveDialog();
    form->Run(&TForm1::SaveButtonClick);
    EXPECT_EQ(FileText(dir.File("shot.png")), "yesterday");
    auto shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].Kind, plat::headless::TShownDialog::MessageBox);
    EXPECT_EQ(shown[1].Caption, "Confirm Save As");
    EXPECT_EQ(shown[1].Text, dir.File("shot.png") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(shown[1].Flags, question);
    EXPECT_EQ(shown[2].Kind, plat::headless::TShownDialog::SaveDialog);
    EXPECT_EQ(shown[2].Request.FileName, dir.File("shot.png"));
    EXPECT_EQ(shown[2].Request.FilterIndex, 3);

    // The TIFF entry writes "scan.TIF" for "scan.png": that is the file asked about.
    Dialogs().AnswerSaveDialog(dir.File("scan.png"), 9);
    Dialogs().AnswerMessageBox(plat::IDNO);
    Dialogs().CancelSaveDialog();
    form->Run(&TForm1::SaveButtonClick);
    EXPECT_EQ(FileText(dir.File("scan.TIF")), "last week");
    shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[4].Text, dir.File("scan.TIF") + " already exists.\nDo you want to replace it?");
    EXPECT_FALSE(std::filesystem::exists(dir.File("scan.png")));

    // No, then another name: written there, the old file kept.
    Dialogs().AnswerSaveDialog(dir.File("shot.png"), 3);
    Dialogs().AnswerMessageBox(plat::IDNO);
    Dialogs().AnswerSaveDialog(dir.File("other.png"), 3);
    form->Run(&TForm1::SaveButtonClick);
    EXPECT_EQ(FileText(dir.File("shot.png")), "yesterday");
    const auto other = kvtest::DecodePng(dir.File("other.png"));
    ASSERT_TRUE(other.ok) << other.error;

    // Yes: replaced by the picture.
    Dialogs().AnswerSaveDialog(dir.File("shot.png"), 3);
    Dialogs().AnswerMessageBox(plat::IDYES);
    form->Run(&TForm1::SaveButtonClick);
    const auto png = kvtest::DecodePng(dir.File("shot.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.rgb, kvtest::RgbOf(*form->ResultImage));
    EXPECT_TRUE(Dialogs().Errors().empty());
}

// The proposal names what the picture is and when it was taken, with the
// extension the shown entry writes.
TEST(PictureTitle, DateAndTimeWithoutColonsAndTheEntrysExtension) {
    const char* const oldZone = std::getenv("TZ");
    const std::string saved = oldZone ? oldZone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string title = kv::PictureTitle("Screenshot", 1797197647);
    oldZone ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(title, "Screenshot 2026-12-13 21-34-07");

    kv::InitializeImageLibrary();
    const std::string filter = kv::SaveDialogFilter();
    const std::pair<int, const char*> cases[] = {
        {1, ".jpg"}, {3, ".png"}, {4, ".bmp"}, {8, ".jpg"}, {9, ".TIF"}, {10, ".gif"}, {11, ".pdf"},
    };
    for (const auto& [index, extension] : cases)
        EXPECT_EQ(kv::ProposedFileName(title, filter, index), title + extension) << index;
}

TEST_F(SaveCommand, MonochromeGoesToGifInBlackAndWhite) {
    auto mono = std::make_unique<plat::TBitmap>();
    mono->SetPixelFormat(plat::pf1bit);
    mono->SetSize(13, 5);
    for (int32_t x = 0; x < 13; x += 2)
        mono->SetPixelColor(x, 2, plat::RGB(255, 255, 255));
    form->ResultImage->Assign(*mono);
    Dialogs().AnswerSaveDialog(dir.File("mono"), 10);
    form->Run(&TForm1::SaveButtonClick);
    const auto d = kvtest::DecodeGif(dir.File("mono.gif"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.colours, 2);
    EXPECT_EQ(d.rgb, kvtest::RgbOf(*mono));
}

// A format handler whose save entry can be switched on, standing for a
// plug-in module with a save format.
class TSwitchedHandler : public kv::TBitmapLoader {
public:
    bool Offered = false;
    std::string GetSaveFilter() override { return Offered ? "Zeta raw (*.zzz)|*.zzz" : ""; }
    void SaveToStream(kv::TBaseStream& stream, const std::string&, kv::TLinearBitmap&) override {
        stream.Write("ZETA", 4);
    }
};

TSwitchedHandler& Switched() {
    static TSwitchedHandler handler;
    static const bool registered = (kv::RegisterLoader(&handler), true);
    (void)registered;
    return handler;
}

// K follows the library's entries at the moment of saving, so the fixed
// entries keep their writers whatever plug-in formats are there.
TEST_F(SaveCommand, AnotherLibraryEntryMovesTheFixedEntriesAlong) {
    Switched().Offered = true;
    SetResult(kvtest::RandomPicture(6, 6, 4));
    EXPECT_EQ(kv::LibraryEntryCount(), 8);
    Dialogs().AnswerSaveDialog(dir.File("a.zzz"), 8);
    Dialogs().AnswerSaveDialog(dir.File("b.png"), 9);
    Dialogs().AnswerSaveDialog(dir.File("c.png"), 12);
    for (int i = 0; i < 3; ++i)
        form->Run(&TForm1::SaveButtonClick);
    Switched().Offered = false;
    EXPECT_TRUE(Dialogs().Errors().empty());
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.zzz", "b.png", "c.pdf"}));
    EXPECT_EQ(ReadFileBytes(dir.File("a.zzz")), (std::vector<uint8_t>{'Z', 'E', 'T', 'A'}));
    EXPECT_TRUE(kvtest::DecodeJpeg(dir.File("b.png")).progressive);
    EXPECT_EQ(kv::LibraryEntryCount(), 7);
}

TEST(SaveDispatch, NameCompletionFollowsTheChosenEntry) {
    kv::InitializeImageLibrary();
    const std::string filter = kv::SaveDialogFilter();
    struct Case {
        std::string typed;
        int index;
        std::string completed;
    };
    const Case cases[] = {
        {"/t/shot", 3, "/t/shot.png"},         {"/t/shot", 10, "/t/shot.gif"},
        {"/t/shot", 11, "/t/shot.PDF"},        {"/t/shot.", 4, "/t/shot.bmp"},
        {"/t/shot", 0, "/t/shot.bmp"},         {"/t/shot", 99, "/t/shot.bmp"},
        {"/t/a.b/shot", 2, "/t/a.b/shot.mng"}, {"/t/shot.jpg", 3, "/t/shot.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::CompleteFileName(c.typed, filter, c.index), c.completed)
            << c.typed << " " << c.index;
    // A pattern that names no single extension leaves the default.
    EXPECT_EQ(kv::CompleteFileName("x", "All (*.*)|*.*", 1), "x.bmp");
}

} // namespace

namespace {

// What the command line promises up front about pixel formats is what the
// writers really do: each storable format saves, each other one fails.
TEST(SaveDispatch, StorablePixelFormatsAreWhatTheWritersTake) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    const std::pair<const char*, int> targets[] = {
        {"p.png", 3}, {"p.mng", 2}, {"p.bmp", 4}, {"p.pcx", 7},  {"p.jpg", 1},  {"p.emf", 5},
        {"p.wmf", 6}, {"p.jpg", 8}, {"p.tif", 9}, {"p.gif", 10}, {"p.pdf", 11},
    };
    const plat::TPixelFormat formats[] = {plat::pfDevice, plat::pf1bit,  plat::pf4bit,
                                          plat::pf8bit,   plat::pf15bit, plat::pf16bit,
                                          plat::pf24bit,  plat::pf32bit};
    for (const auto& [name, index] : targets) {
        const auto storable = kv::StorablePixelFormats(name, index);
        for (plat::TPixelFormat format : formats) {
            auto picture = kvtest::RandomPicture(5, 3, 9);
            picture->SetPixelFormat(format);
            const bool expected =
                std::find(storable.begin(), storable.end(), format) != storable.end();
            bool saved = true;
            std::string message;
            try {
                kv::SaveResultImage(*picture, dir.File(name), index);
            } catch (const std::exception& e) {
                saved = false;
                message = e.what();
            }
            EXPECT_EQ(saved, expected) << name << " entry " << index << " "
                                       << plat::PixelFormatName(format) << ": " << message;
        }
    }
}

// Bitmaps that the library's copy widens to 24 bits are written as JPEG row
// by row, without the copy: the file must be the one the library's writer
// makes of the copy, grey (one component) exactly when the copy is grey.
TEST(SaveDispatch, JpegOfAWidenedBitmapIsTheLibrarysFileOfItsCopy) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    struct TCase {
        const char* name;
        plat::TPixelFormat format;
        std::vector<plat::TPaletteEntry> palette; // empty: the format's own
    };
    const TCase cases[] = {
        {"screen", plat::pfDevice, {}},
        {"black and white", plat::pf1bit, {}},
        {"red and grey", plat::pf1bit, {{255, 0, 0, 0}, {128, 128, 128, 0}}},
        {"grey pair", plat::pf1bit, {{40, 40, 40, 0}, {200, 200, 200, 0}}},
        {"16 colours", plat::pf4bit, {}},
        {"15 bits", plat::pf15bit, {}},
        {"16 bits", plat::pf16bit, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = kvtest::RandomPicture(37, 23, 5);
        picture->SetPixelFormat(c.format);
        if (!c.palette.empty()) picture->SetPaletteColors(c.palette);
        const std::string streamed = dir.File("streamed.jpg");
        kv::SaveResultImage(*picture, streamed, 1);
        kv::TLinearBitmap copy;
        copy.Assign(*picture);
        const std::string expected = dir.File("copy.jpg");
        copy.SaveToFile(expected);
        EXPECT_TRUE(ReadFileBytes(streamed) == ReadFileBytes(expected));
    }
}

// A screen-format bitmap goes to the PNG and MNG writer without its 24-bit
// copy: the files must be those the writer makes of the copy.
TEST(SaveDispatch, PngOfTheScreenFormatIsTheLibrarysFileOfItsCopy) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    const auto picture = kvtest::RandomPicture(41, 19, 8);
    ASSERT_EQ(picture->PixelFormat(), plat::pfDevice);
    ASSERT_EQ(picture->BitsPerPixel(), 32);
    for (const char* ext : {".png", ".mng"}) {
        SCOPED_TRACE(ext);
        const std::string streamed = dir.File(std::string("streamed") + ext);
        kv::SaveResultImage(*picture, streamed, 1);
        kv::TLinearBitmap copy;
        copy.Assign(*picture);
        const std::string expected = dir.File(std::string("copy") + ext);
        copy.SaveToFile(expected);
        EXPECT_TRUE(ReadFileBytes(streamed) == ReadFileBytes(expected));
    }
}

} // namespace

namespace {

struct TDepthCase {
    const char* name;
    plat::TPixelFormat format;
    std::vector<plat::TPaletteEntry> palette; // empty: the conversion's
    bool withoutPalette = false;              // its indices left without colours of their own
};

std::unique_ptr<plat::TBitmap> PictureOf(const TDepthCase& c) {
    auto picture = kvtest::RandomPicture(37, 23, 11);
    picture->SetPixelFormat(c.format);
    if (!c.palette.empty()) picture->SetPaletteColors(c.palette);
    if (c.withoutPalette) picture->SetPalette(nullptr);
    return picture;
}

const std::vector<TDepthCase>& DepthCases() {
    static const std::vector<TDepthCase> cases = {
        {"screen", plat::pfDevice, {}},
        {"1 bit", plat::pf1bit, {}},
        {"1 bit, red and grey", plat::pf1bit, {{255, 0, 0, 0}, {128, 128, 128, 0}}},
        {"4 bits", plat::pf4bit, {}},
        {"8 bits", plat::pf8bit, {}},
        {"8 bits without a palette", plat::pf8bit, {}, true},
        {"8 bits, three colours", plat::pf8bit, {{0, 0, 0, 0}, {10, 200, 30, 0}, {250, 5, 90, 0}}},
        {"15 bits", plat::pf15bit, {}},
        {"16 bits", plat::pf16bit, {}},
        {"32 bits", plat::pf32bit, {}},
    };
    return cases;
}

// The file a save writes, or its error's text.
std::string Outcome(const std::string& fileName, const std::function<void()>& save) {
    try {
        save();
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    return std::string(bytes.begin(), bytes.end());
}

// The save dialog writes a bitmap as rows; the library's writers and the GIF
// writer keep a bitmap's depth as their bitmap roads do: each file (or error)
// equals the one those roads make of the same bitmap (the library's copy of
// it, the GIF image assigned from it).
TEST(SaveDispatch, EveryDepthOfBitmapIsWrittenAsTheBitmapRoadsWriteIt) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    for (const TDepthCase& c : DepthCases()) {
        SCOPED_TRACE(c.name);
        for (const char* ext : {".bmp", ".pcx", ".jpg", ".png", ".mng", ".wmf", ".emf"}) {
            SCOPED_TRACE(ext);
            auto picture = PictureOf(c);
            const std::string streamed = dir.File(std::string("streamed") + ext);
            const std::string expected = dir.File(std::string("copy") + ext);
            EXPECT_EQ(Outcome(streamed, [&] { kv::SaveResultImage(*picture, streamed, 1); }),
                      Outcome(expected, [&] {
                          kv::TLinearBitmap copy;
                          copy.Assign(*PictureOf(c));
                          copy.SaveToFile(expected);
                      }));
        }
        auto picture = PictureOf(c);
        const std::string streamed = dir.File("streamed.gif");
        auto original = PictureOf(c);
        const std::string expected = dir.File("bitmap.gif");
        EXPECT_EQ(
            Outcome(streamed,
                    [&] { kv::SaveResultImage(*picture, streamed, kv::LibraryEntryCount() + 3); }),
            Outcome(expected, [&] { kv::SaveGifFile(*original, expected); }));
        // As the reduction leaves its bitmap, so the save leaves the picture.
        EXPECT_EQ(picture->PixelFormat(), original->PixelFormat());
        EXPECT_EQ(picture->BitsPerPixel(), original->BitsPerPixel());
        for (int32_t y = 0; y < picture->Height(); ++y)
            for (int32_t x = 0; x < picture->Width(); ++x)
                ASSERT_EQ(picture->GetPixelColor(x, y), original->GetPixelColor(x, y));
    }
}

// A bitmap of up to 8 bits, a screen's included, is a palette TIFF of its
// colours; libtiff reads back its pixels.
TEST(SaveDispatch, TiffKeepsABitmapsIndicesAndColours) {
    kv::InitializeImageLibrary();
    kvtest::TempDir dir;
    for (const TDepthCase& c : DepthCases()) {
        SCOPED_TRACE(c.name);
        auto picture = PictureOf(c);
        const std::string written =
            kv::SaveResultImage(*picture, dir.File("p.tif"), kv::LibraryEntryCount() + 2);
        uint16_t bits = 0, samples = 0, photometric = 0;
        {
            std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(written.c_str(), "r"), TIFFClose);
            ASSERT_TRUE(tiff);
            TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
        }
        const int depth = plat::BitsOfPixelFormat(c.format);
        if (depth >= 1 && depth <= 8) {
            EXPECT_EQ(bits, depth);
            EXPECT_EQ(samples, 1);
            // Black and white alone make a bilevel image, other pairs a palette.
            const bool bilevel = depth == 1 && c.palette.empty();
            EXPECT_EQ(photometric, bilevel ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE);
        } else {
            EXPECT_EQ(bits, 8);
            EXPECT_EQ(samples, 3);
        }
        const kvtest::TDecoded decoded = kvtest::DecodeTiff(written);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        for (int32_t y = 0; y < picture->Height(); ++y)
            for (int32_t x = 0; x < picture->Width(); ++x) {
                const plat::TColor color = picture->GetPixelColor(x, y);
                const uint8_t* rgb =
                    &decoded.rgb[(size_t(y) * size_t(picture->Width()) + size_t(x)) * 3];
                ASSERT_EQ(plat::RGB(rgb[0], rgb[1], rgb[2]), color) << x << "," << y;
            }
    }
}

} // namespace
