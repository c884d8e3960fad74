// The manager in front of a scripted SANE device, for what SANE's test backend
// cannot do: fail in the middle of a page, vanish, run out of paper in the
// middle of a feeder job, end a page early or pad its lines.
#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One page's script, taken in order by Start; the defaults give a whole page that starts and reads
// without error.
struct FakePage {
    SANE_Status startStatus = SANE_STATUS_GOOD;
    int64_t failAfter = -1; // bytes given before failure; -1: the whole page
    // The status that Read returns once failAfter bytes have been given; it repeats on every later
    // read of the page.
    SANE_Status failure = SANE_STATUS_IO_ERROR;
    bool vanish = false;   // the device is gone from the failure on
    int64_t endAfter = -1; // EOF after this many bytes, short of the page
};

// The single scripted device: all the SANE functions below read and change this one global, which
// SetUp resets before each test.
struct FakeDevice {
    // In SANE_Parameters order: grey, last frame, 40 bytes per line, 37 pixels per line, 25 lines
    // and 8 bits deep, so every line carries 3 padding bytes after its pixels.
    SANE_Parameters params{SANE_FRAME_GRAY, SANE_TRUE, 40, 37, 25, 8};
    std::vector<FakePage> pages{FakePage{}};
    std::string source = "Flatbed";
    // Index of the page that the next Start takes; Read works on nextPage - 1.
    size_t nextPage = 0;
    // Bytes of the current page given so far; Start resets it.
    int64_t position = 0;
    // Call counts, which tests check to see that each open is closed and that scans end with a
    // cancel.
    int starts = 0, cancels = 0, opens = 0, closes = 0;
    bool gone = false;
    bool scanning = false;
};

FakeDevice device;

// Byte i of page p: a pattern that differs from page to page.
uint8_t PatternByte(int64_t i, size_t page) {
    // Truncated to 8 bits: byte 1 of page 0 is 7 and byte 0 of page 1 is 31, so a page read from
    // the wrong index shows up.
    return uint8_t(i * 7 + page * 31);
}

// Null-terminated, as SANE's string-list constraint requires.
const char* const kSources[] = {"Flatbed", "ADF", nullptr};
const SANE_Range kResolutions{50, 600, 1};
// Index 0 stays unused: Descriptor answers only 1 to 3, and option 0's count comes from Control.
SANE_Option_Descriptor kOptions[4];

SANE_Status Init(SANE_Int* version, SANE_Auth_Callback) {
    *version = SANE_VERSION_CODE(1, 0, 0);
    // Source holds up to 16 bytes including the terminator, which Control's strcpy relies on, and
    // both Flatbed and ADF fit; the constraint pointers are set after brace initialisation because
    // they share SANE's constraint union.
    kOptions[1] = {"source",
                   "Source",
                   "",
                   SANE_TYPE_STRING,
                   SANE_UNIT_NONE,
                   16,
                   SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
                   SANE_CONSTRAINT_STRING_LIST,
                   {}};
    kOptions[1].constraint.string_list = kSources;
    kOptions[3] = {"resolution",
                   "Resolution",
                   "",
                   SANE_TYPE_INT,
                   SANE_UNIT_DPI,
                   sizeof(SANE_Word),
                   SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
                   SANE_CONSTRAINT_RANGE,
                   {}};
    kOptions[3].constraint.range = &kResolutions;
    // A detect-only boolean for which Control never returns a value.
    kOptions[2] = {"scripted",           "Scripted",           "",
                   SANE_TYPE_BOOL,       SANE_UNIT_NONE,       sizeof(SANE_Word),
                   SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_NONE, {}};
    return SANE_STATUS_GOOD;
}
void Exit() {}
// Once gone is set, the list is empty, so a later search for the source finds nothing.
SANE_Status GetDevices(const SANE_Device*** list, SANE_Bool) {
    static const SANE_Device fake{"fake:0", "Fakemaker", "Scripted", "flatbed scanner"};
    static const SANE_Device* present[] = {&fake, nullptr};
    static const SANE_Device* none[] = {nullptr};
    *list = device.gone ? none : present;
    return SANE_STATUS_GOOD;
}
// Every handle points at the global device, and opens are counted against closes.
SANE_Status Open(SANE_String_Const, SANE_Handle* handle) {
    if (device.gone) return SANE_STATUS_INVAL;
    ++device.opens;
    *handle = &device;
    return SANE_STATUS_GOOD;
}
void Close(SANE_Handle) {
    ++device.closes;
}
const SANE_Option_Descriptor* Descriptor(SANE_Handle, SANE_Int option) {
    if (option < 1 || option > 3) return nullptr;
    return &kOptions[option];
}
SANE_Status Control(SANE_Handle, SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
    if (info) *info = 0;
    // Option 0 reports the number of options, 4 including option 0 itself, as SANE requires.
    if (option == 0 && action == SANE_ACTION_GET_VALUE) {
        *static_cast<SANE_Word*>(value) = 4;
        return SANE_STATUS_GOOD;
    }
    if (option == 1 && action == SANE_ACTION_GET_VALUE) {
        std::strcpy(static_cast<char*>(value), device.source.c_str());
        return SANE_STATUS_GOOD;
    }
    if (option == 1 && action == SANE_ACTION_SET_VALUE) {
        device.source = static_cast<const char*>(value);
        return SANE_STATUS_GOOD;
    }
    // Resolution always reads as 100; setting it, like any other request, returns
    // SANE_STATUS_INVAL.
    if (option == 3 && action == SANE_ACTION_GET_VALUE) {
        *static_cast<SANE_Word*>(value) = 100;
        return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}
SANE_Status Parameters(SANE_Handle, SANE_Parameters* params) {
    if (device.gone) return SANE_STATUS_IO_ERROR;
    *params = device.params;
    return SANE_STATUS_GOOD;
}
// nextPage advances even when the page's start status is a failure, so the next Start takes the
// following page.
SANE_Status Start(SANE_Handle) {
    if (device.gone) return SANE_STATUS_IO_ERROR;
    ++device.starts;
    // Past the last scripted page, the feeder is empty.
    if (device.nextPage >= device.pages.size()) return SANE_STATUS_NO_DOCS;
    device.position = 0;
    device.scanning = true;
    return device.pages[device.nextPage++].startStatus;
}
// Gives the page in chunks of at most 1000 bytes and at most max, stopping at failAfter or
// endAfter.
SANE_Status Read(SANE_Handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    *length = 0;
    if (device.gone) return SANE_STATUS_IO_ERROR;
    // After Cancel, a read reports cancellation instead of bytes.
    if (!device.scanning) return SANE_STATUS_CANCELLED;
    const size_t page = device.nextPage - 1;
    const FakePage& script = device.pages[page];
    // With the default parameters a whole page is 40 × 25 = 1000 bytes; endAfter cuts it short.
    const int64_t total = script.endAfter >= 0
                              ? script.endAfter
                              : int64_t(device.params.bytes_per_line) * device.params.lines;
    // This is checked before EOF so that a failure at byte 0 comes on the first read; a vanishing
    // device stays gone for every later call.
    if (script.failAfter >= 0 && device.position >= script.failAfter) {
        if (script.vanish) device.gone = true;
        return script.failure;
    }
    if (device.position >= total) return SANE_STATUS_EOF;
    int64_t n = std::min<int64_t>({max, 1000, total - device.position});
    // With failAfter at 500, the first read gives 500 bytes and the second read fails.
    if (script.failAfter >= 0) n = std::min(n, script.failAfter - device.position);
    for (int64_t i = 0; i < n; ++i)
        data[i] = PatternByte(device.position + i, page);
    device.position += n;
    *length = SANE_Int(n);
    return SANE_STATUS_GOOD;
}
// Cancel ends the page, and Read then returns SANE_STATUS_CANCELLED.
void Cancel(SANE_Handle) {
    ++device.cancels;
    device.scanning = false;
}

// The scripted functions that the manager calls in place of the SANE library.
const twaindsm::TSaneApi kFakeSane{Init,    Exit,       GetDevices, Open, Close, Descriptor,
                                   Control, Parameters, Start,      Read, Cancel};

class FakeSaneTest : public ::testing::Test {
protected:
    // Resetting the global device keeps one test's leftover state from changing the next;
    // SHOWhideUI false asks for a scan without the source's window.
    void SetUp() override {
        device = FakeDevice();
        acquire.SHOWhideUI = false;
    }
    kvtest::TAcquired Acquire() {
        return kvtest::AcquireWith(acquire, "Scripted", &kvtest::InProcessManager::Entry);
    }
    // The grey picture of page p as the device sent it, lines of the given
    // count, each bytes_per_line long of which the first width are pixels.
    static void ExpectPage(const plat::TBitmap& bitmap, size_t page, int32_t lines) {
        const SANE_Parameters& p = device.params;
        ASSERT_EQ(bitmap.Width(), p.pixels_per_line);
        ASSERT_EQ(bitmap.Height(), lines);
        for (int32_t y = 0; y < lines; ++y)
            for (int32_t x = 0; x < p.pixels_per_line; ++x) {
                // The pixel at x,y is byte y × 40 + x, so pixel 0,1 of page 0 is byte 40, which is
                // 280 truncated to 24.
                const uint8_t v = PatternByte(int64_t(y) * p.bytes_per_line + x, page);
                ASSERT_EQ(bitmap.GetPixelColor(x, y), plat::RGB(v, v, v)) << x << "," << y;
            }
    }
    kvtest::ScopedTestBackends backends;
    // Makes itself the manager that InProcessManager::Entry serves for the test's lifetime.
    kvtest::InProcessManager dsm{kFakeSane};
    twain::TAcquireImage acquire;
};

// The default page has 37 pixels a line out of 40 bytes; it needs one Start and at least one
// Cancel.
TEST_F(FakeSaneTest, PaddedLinesGiveThePixelsAndEveryScanEndsWithCancel) {
    kvtest::TAcquired acquired = Acquire();
    ASSERT_NE(acquired.bitmap, nullptr);
    ExpectPage(*acquired.bitmap, 0, device.params.lines);
    EXPECT_FALSE(acquire.ShortPage().has_value()); // the page came whole
    EXPECT_EQ(device.starts, 1);
    EXPECT_GE(device.cancels, 1);
    EXPECT_EQ(device.opens, device.closes);
}

TEST_F(FakeSaneTest, FailureAfterSomeBytesIsReportedAndTheNextScanStartsClean) {
    // Page 0 fails after 500 of its 1000 bytes, and page 1 is whole for the second acquisition.
    device.pages = {FakePage{SANE_STATUS_GOOD, 500, SANE_STATUS_IO_ERROR}, FakePage{}};
    kvtest::TAcquired failed = Acquire();
    ASSERT_TRUE(failed.report.has_value());
    EXPECT_EQ(failed.report->state, 7);
    EXPECT_EQ(failed.report->error, 32768 + TWCC_CHECKDEVICEONLINE);
    EXPECT_EQ(failed.bitmap, nullptr);
    EXPECT_GE(device.cancels, 1);

    // A fresh component must get page index 1, because the failed page used up index 0, and the
    // picture must carry page 1's pattern with nothing left over from page 0.
    twain::TAcquireImage again;
    again.SHOWhideUI = false;
    kvtest::TAcquired next =
        kvtest::AcquireWith(again, "Scripted", &kvtest::InProcessManager::Entry);
    ASSERT_NE(next.bitmap, nullptr);
    ExpectPage(*next.bitmap, 1, device.params.lines);
}

TEST_F(FakeSaneTest, DeviceThatDisappearsDuringAScanIsAFailureNotAHang) {
    // vanish makes the failure at byte 300 also mark the device gone.
    device.pages = {FakePage{SANE_STATUS_GOOD, 300, SANE_STATUS_IO_ERROR, true}};
    kvtest::TAcquired failed = Acquire();
    ASSERT_TRUE(failed.report.has_value());
    EXPECT_EQ(failed.report->state, 7);
    EXPECT_EQ(failed.report->error, 32768 + TWCC_CHECKDEVICEONLINE);
    EXPECT_EQ(device.opens, device.closes);

    // Afterwards the device is no longer listed.
    twain::TAcquireImage again;
    kvtest::TAcquired next =
        kvtest::AcquireWith(again, "Scripted", &kvtest::InProcessManager::Entry);
    ASSERT_TRUE(next.report.has_value());
    // The search for the source fails in state 3 with the end of the list, because GetDevices now
    // lists nothing.
    EXPECT_EQ(next.report->state, 3);
    EXPECT_EQ(next.report->error, TWRC_ENDOFLIST);
}

TEST_F(FakeSaneTest, FeederThatRunsOutInAReadEndsTheJobAfterThePagesItGave) {
    device.source = "ADF";
    // The third page starts, but its first read returns NO_DOCS; the job keeps the two pages
    // before it, so the last bitmap is page index 1.
    device.pages = {FakePage{}, FakePage{}, FakePage{SANE_STATUS_GOOD, 0, SANE_STATUS_NO_DOCS}};
    kvtest::TAcquired acquired = Acquire();
    ASSERT_FALSE(acquired.report.has_value())
        << acquired.report->state << ", " << acquired.report->error;
    ASSERT_NE(acquired.bitmap, nullptr);
    ExpectPage(*acquired.bitmap, 1, device.params.lines);
    // Two transfers, one for each page given.
    EXPECT_EQ(dsm.Count(DAT_IMAGENATIVEXFER, MSG_GET), 2u);
    EXPECT_GE(device.cancels, 1);
}

TEST_F(FakeSaneTest, FeederThatRunsOutAtTheStartEndsTheJobAfterThePagesItGave) {
    device.source = "ADF";
    // Three whole pages; the fourth Start returns NO_DOCS, which ends the job after page index 2.
    device.pages = {FakePage{}, FakePage{}, FakePage{}};
    kvtest::TAcquired acquired = Acquire();
    ASSERT_NE(acquired.bitmap, nullptr);
    ExpectPage(*acquired.bitmap, 2, device.params.lines);
    EXPECT_EQ(dsm.Count(DAT_IMAGENATIVEXFER, MSG_GET), 3u);
    EXPECT_EQ(device.starts, 4); // the fourth finds the feeder empty
}

TEST_F(FakeSaneTest, EmptyFeederBeforeTheFirstPageIsAFailure) {
    device.source = "ADF";
    // The first Start already reports an empty feeder, so there is no page at all.
    device.pages = {FakePage{SANE_STATUS_NO_DOCS}};
    kvtest::TAcquired acquired = Acquire();
    ASSERT_TRUE(acquired.report.has_value());
    EXPECT_EQ(acquired.report->state, 7);
    EXPECT_EQ(acquired.report->error, 32768 + TWCC_NOMEDIA);
}

TEST_F(FakeSaneTest, PageThatEndsEarlyKeepsTheLinesGiven) {
    // 417 bytes are 10 lines of 40 bytes plus 17 bytes of the eleventh line, which is dropped.
    device.pages = {FakePage{SANE_STATUS_GOOD, -1, SANE_STATUS_IO_ERROR, false, 40 * 10 + 17}};
    kvtest::TAcquired acquired = Acquire();
    ASSERT_NE(acquired.bitmap, nullptr);
    ExpectPage(*acquired.bitmap, 0, 10);
    // The component learns that the page is short: 10 of the lines the
    // device announced.
    ASSERT_TRUE(acquire.ShortPage().has_value());
    EXPECT_EQ(acquire.ShortPage()->Lines, 10);
    EXPECT_EQ(acquire.ShortPage()->AnnouncedLines, device.params.lines);
}

TEST_F(FakeSaneTest, PageWithoutAnyLineIsAFailure) {
    // EOF comes before any byte.
    device.pages = {FakePage{SANE_STATUS_GOOD, -1, SANE_STATUS_IO_ERROR, false, 0}};
    kvtest::TAcquired acquired = Acquire();
    ASSERT_TRUE(acquired.report.has_value());
    EXPECT_EQ(acquired.report->state, 7);
}

TEST_F(FakeSaneTest, StartFailureBecomesItsConditionCode) {
    // The cover-open status from Start is reported as a condition code.
    device.pages = {FakePage{SANE_STATUS_COVER_OPEN}};
    kvtest::TAcquired acquired = Acquire();
    ASSERT_TRUE(acquired.report.has_value());
    EXPECT_EQ(acquired.report->error, 32768 + TWCC_INTERLOCK);
}

} // namespace
