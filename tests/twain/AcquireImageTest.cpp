// The acquisition component against a scripted manager library: the order of
// requests, the records it sends, and the (state, error) of every failure path.
#include "FakeManagerScript.h"
#include "TestBackends.h"

#include "platform/core/Bitmap.h"
#include "platform/core/Files.h"
#include "twain/AcquireImage.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using fakedsm::Key;
using fakedsm::TCall;

using fakedsm::Script;

// The (state, error) pair that the component's error handler receives. Defaulted equality lets
// EXPECT_EQ compare whole reports.
struct TReport {
    int32_t state;
    int32_t error;
    bool operator==(const TReport&) const = default;
};

// Carries a report out of the error handler up to Acquire's catch, ending the request sequence at
// the failing step.
struct TTwainError : std::exception {
    TReport report;
};

// report stays empty on success; bitmap stays null unless a picture was delivered.
struct TOutcome {
    std::optional<TReport> report;
    std::unique_ptr<plat::TBitmap> bitmap;
};

// The main window's acquisition: the calls in its order, the error handler
// raising an exception, the clean-up on every way out.
TOutcome Acquire(twain::TAcquireImage& acquire, std::string& remembered) {
    TOutcome outcome;
    // Throwing means a failing call never returns to Acquire, so the remaining steps of the try
    // block are skipped.
    acquire.OnTwainError = [](twain::TAcquireImage&, int32_t state, int32_t error) {
        TTwainError e;
        e.report = {state, error};
        throw e;
    };
    // Thrown before the try, so a load failure ends the test without any closing requests.
    if (!acquire.LoadManager()) throw std::runtime_error("no manager");
    try {
        acquire.OpenManager();
        auto names = acquire.GetSourceNames();
        // A source is chosen only when none is remembered. Two or more sources go through the
        // selection dialog; a single one is taken directly. A remembered name such as "Gone" skips
        // both and must be found by SelectSourceByName.
        if (remembered.empty() && names) {
            if (names->size() >= 2) {
                remembered = acquire.SelectSource();
            } else {
                remembered = names->front();
            }
        }
        acquire.SelectSourceByName(remembered);
        acquire.OpenSource();
        acquire.AcquireBitmap(outcome.bitmap);
    } catch (const TTwainError& e) {
        outcome.report = e.report;
    }
    // Runs after success and after a caught report alike; ExpectClosedInOrder checks that its
    // three requests end the log.
    acquire.CloseManager();
    acquire.UnloadManager();
    return outcome;
}

// Fixture shared by the tests below: a fresh component and source name per test, the script
// emptied, and a fixed application identity.
class AcquireImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Script() is reached through a function, not a fixture member, so each test clears it
        // before setting its own answers.
        Script().Clear();
        acquire.SetAppProductName("Korvalet");
        acquire.SetAppManufacturer("Tolvomirak");
        acquire.SetAppProductFamily("Korvalet");
        acquire.SetAppInfo("Korvalet 1.3x");
        // Read back as Version.MinorNum in OpenManagerSendsTheApplicationIdentity.
        acquire.SetAppVersionMinorNum(32);
    }
    // The log's calls with this data argument and message, in the order they were made.
    std::vector<TCall> CallsOf(TW_UINT16 dat, TW_UINT16 msg) const {
        std::vector<TCall> calls;
        for (const TCall& c : Script().log)
            if (c.dat == dat && c.msg == msg) calls.push_back(c);
        return calls;
    }
    // Checks that the last three calls, ignoring status requests, are the disable sent to the
    // source and the two closes sent to the manager.
    static void ExpectClosedInOrder() {
        // The status request of a failed close may follow; it is not one of the three.
        std::vector<TCall> log;
        for (const TCall& c : Script().log)
            if (c.dat != DAT_STATUS) log.push_back(c);
        // An ASSERT in this helper returns only from the helper; the calling test goes on.
        ASSERT_GE(log.size(), 3u);
        const TCall& disable = log[log.size() - 3];
        const TCall& closeDs = log[log.size() - 2];
        const TCall& closeDsm = log[log.size() - 1];
        EXPECT_EQ(disable.dat, DAT_USERINTERFACE);
        EXPECT_EQ(disable.msg, MSG_DISABLEDS);
        EXPECT_TRUE(disable.toSource);
        EXPECT_EQ(closeDs.dat, DAT_IDENTITY);
        EXPECT_EQ(closeDs.msg, MSG_CLOSEDS);
        EXPECT_FALSE(closeDs.toSource);
        EXPECT_EQ(closeDsm.dat, DAT_PARENT);
        EXPECT_EQ(closeDsm.msg, MSG_CLOSEDSM);
        EXPECT_FALSE(closeDsm.toSource);
    }

    // Its clipboard and loop members are set and inspected by the clipboard and message tests
    // below.
    kvtest::ScopedTestBackends backends;
    twain::TAcquireImage acquire;
    // Source name kept between Acquire calls, as a remembered setting;
    // TwoSourcesAskOnceThenTheChoiceIsRemembered relies on it across two jobs.
    std::string remembered;
};

// One failure path of the table of states: how the script is set, and the
// (state, error) the component must report.
struct TFailureCase {
    const char* name;
    // Captureless lambdas in kFailures convert to this plain function pointer.
    void (*setUp)(fakedsm::TScript&);
    const char* remembered;
    TReport expected;
};

// Cases ordered by state, 2 to 7, along the request sequence. A failure with a condition code
// reports 32768 plus that code, e.g. TWCC_LOWMEMORY at state 2. Without a code the error is 1, and
// other return codes such as TWRC_CANCEL are reported unchanged.
const TFailureCase kFailures[] = {
    {"OpenManagerFailsWithCondition",
     [](fakedsm::TScript& s) {
         // answers maps a (data argument, message) key to the results of successive calls, here
         // one failure for the first call.
         s.answers[Key(DAT_PARENT, MSG_OPENDSM)] = {TWRC_FAILURE};
         s.conditionCode = TWCC_LOWMEMORY;
     },
     "",
     {2, 32768 + TWCC_LOWMEMORY}},
    {"OpenManagerFailsWithoutCondition",
     [](fakedsm::TScript& s) { s.answers[Key(DAT_PARENT, MSG_OPENDSM)] = {TWRC_FAILURE}; },
     "",
     {2, 1}},
    {"StatusRequestFailsWithItsOwnCode",
     [](fakedsm::TScript& s) {
         s.answers[Key(DAT_PARENT, MSG_OPENDSM)] = {TWRC_FAILURE};
         s.conditionCode = TWCC_LOWMEMORY;
         // The status request itself answers TWRC_CHECKSTATUS, and that code replaces the
         // condition code in the report.
         s.statusResult = TWRC_CHECKSTATUS;
     },
     "",
     {2, TWRC_CHECKSTATUS}},
    {"OpenManagerOtherCodeIsReportedUnchanged",
     [](fakedsm::TScript& s) { s.answers[Key(DAT_PARENT, MSG_OPENDSM)] = {TWRC_CANCEL}; },
     "",
     {2, TWRC_CANCEL}},
    {"SourceListFails",
     [](fakedsm::TScript& s) { s.answers[Key(DAT_IDENTITY, MSG_GETFIRST)] = {TWRC_FAILURE}; },
     "",
     {3, TWRC_FAILURE}},
    {"SelectionDialogCancelled",
     [](fakedsm::TScript& s) {
         // Two sources force Acquire into the selection dialog, whose answer is a cancel.
         s.sources = {"First", "Second"};
         s.answers[Key(DAT_IDENTITY, MSG_USERSELECT)] = {TWRC_CANCEL};
     },
     "",
     {3, TWRC_CANCEL}},
    {"RememberedSourceNoLongerListed",
     [](fakedsm::TScript& s) {
         // No dialog runs, because a name is remembered; looking for "Gone" runs to the list's
         // end, giving TWRC_ENDOFLIST at state 3.
         s.sources = {"First", "Second"};
     },
     "Gone",
     {3, TWRC_ENDOFLIST}},
    {"OpenSourceFails",
     [](fakedsm::TScript& s) {
         s.answers[Key(DAT_IDENTITY, MSG_OPENDS)] = {TWRC_FAILURE};
         s.conditionCode = TWCC_NODS;
     },
     "",
     {4, 32768 + TWCC_NODS}},
    {"TransferCountRefused",
     [](fakedsm::TScript& s) {
         // The transfer-count request made while opening the source is refused, which is reported
         // in state 4.
         s.capSetResult = TWRC_FAILURE;
         s.conditionCode = TWCC_BADCAP;
     },
     "",
     {4, 32768 + TWCC_BADCAP}},
    {"TransferCountCheckStatusThenReadBackFails",
     [](fakedsm::TScript& s) {
         // TWRC_CHECKSTATUS makes the component read the count back; that read fails and returns
         // no container, so the condition code is reported.
         s.capSetResult = TWRC_CHECKSTATUS;
         s.answers[Key(DAT_CAPABILITY, MSG_GET)] = {TWRC_FAILURE};
         s.capGetReturnsContainer = false;
         s.conditionCode = TWCC_CAPUNSUPPORTED;
     },
     "",
     {4, 32768 + TWCC_CAPUNSUPPORTED}},
    {"EnableFails",
     [](fakedsm::TScript& s) {
         // Enabling the source fails, reported in state 5.
         s.answers[Key(DAT_USERINTERFACE, MSG_ENABLEDS)] = {TWRC_FAILURE};
         s.conditionCode = TWCC_OPERATIONERROR;
     },
     "",
     {5, 32768 + TWCC_OPERATIONERROR}},
    {"SourceClosedBeforeAnyTransfer",
     [](fakedsm::TScript& s) { s.closeAtStart = true; },
     "",
     {5, TWRC_CANCEL}},
    {"PassingAMessageFails",
     [](fakedsm::TScript& s) {
         // Handing a waiting message to the source fails, reported in state 6.
         s.answers[Key(DAT_EVENT, MSG_PROCESSEVENT)] = {TWRC_FAILURE};
         s.conditionCode = TWCC_SEQERROR;
     },
     "",
     {6, 32768 + TWCC_SEQERROR}},
    {"TransferFails",
     [](fakedsm::TScript& s) {
         // The native transfer fails, reported in state 7.
         s.answers[Key(DAT_IMAGENATIVEXFER, MSG_GET)] = {TWRC_FAILURE};
         s.conditionCode = TWCC_PAPERJAM;
     },
     "",
     {7, 32768 + TWCC_PAPERJAM}},
    {"TransferCancelled",
     [](fakedsm::TScript& s) { s.answers[Key(DAT_IMAGENATIVEXFER, MSG_GET)] = {TWRC_CANCEL}; },
     "",
     {7, TWRC_CANCEL}},
    {"SourceClosedAfterOneTransfer",
     [](fakedsm::TScript& s) {
         // Three images are scripted but the source closes after the first, so the job ends with a
         // cancel in state 7 and no bitmap.
         s.images = 3;
         s.closeAfterFirst = true;
     },
     "",
     {7, TWRC_CANCEL}},
};

class FailurePathTest : public AcquireImageTest,
                        public ::testing::WithParamInterface<TFailureCase> {};

// Every failure path must produce a report, no bitmap and nothing on the hand-over clipboard, and
// must still end with the three closing requests.
TEST_P(FailurePathTest, ReportsStateAndErrorAndStillClosesEverything) {
    // Runs after the fixture's SetUp has cleared the script, so the case's settings are the ones
    // in force.
    GetParam().setUp(Script());
    // Set before Acquire so that the "Gone" case skips source selection.
    remembered = GetParam().remembered;
    const TOutcome outcome = Acquire(acquire, remembered);
    ASSERT_TRUE(outcome.report.has_value());
    EXPECT_EQ(outcome.report->state, GetParam().expected.state);
    EXPECT_EQ(outcome.report->error, GetParam().expected.error);
    EXPECT_EQ(outcome.bitmap, nullptr);
    EXPECT_FALSE(acquire.HandOverClipboard().HasPicture());
    ExpectClosedInOrder();
}

// The case name becomes the test name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(TableOfStates, FailurePathTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// With a single listed source, its name is remembered and no selection dialog is shown.
TEST_F(AcquireImageTest, OneSourceIsUsedWithoutAskingAndTheRequestsComeInOrder) {
    Script().sources = {"Flatbed One"};
    const TOutcome outcome = Acquire(acquire, remembered);
    ASSERT_FALSE(outcome.report.has_value());
    ASSERT_NE(outcome.bitmap, nullptr);
    EXPECT_EQ(remembered, "Flatbed One");
    EXPECT_TRUE(CallsOf(DAT_IDENTITY, MSG_USERSELECT).empty());

    std::vector<std::pair<TW_UINT16, TW_UINT16>> sequence;
    // Status and event requests are left out because their number depends on failure paths and
    // waiting messages.
    for (const TCall& c : Script().log)
        if (c.dat != DAT_STATUS && c.dat != DAT_EVENT) sequence.emplace_back(c.dat, c.msg);
    // GETFIRST and GETNEXT list the sources; the second GETFIRST is SelectSourceByName walking the
    // list again. Each image gets an ENDXFER, and the job one RESET.
    const std::vector<std::pair<TW_UINT16, TW_UINT16>> expected = {
        {DAT_PARENT, MSG_OPENDSM},
        {DAT_IDENTITY, MSG_GETFIRST},
        {DAT_IDENTITY, MSG_GETNEXT},
        {DAT_IDENTITY, MSG_GETFIRST},
        {DAT_IDENTITY, MSG_OPENDS},
        {DAT_CAPABILITY, MSG_SET},
        {DAT_USERINTERFACE, MSG_ENABLEDS},
        // The image's announced length, to tell a page ended early.
        {DAT_IMAGEINFO, MSG_GET},
        {DAT_IMAGENATIVEXFER, MSG_GET},
        {DAT_PENDINGXFERS, MSG_ENDXFER},
        {DAT_PENDINGXFERS, MSG_RESET},
        {DAT_USERINTERFACE, MSG_DISABLEDS},
        {DAT_IDENTITY, MSG_CLOSEDS},
        {DAT_PARENT, MSG_CLOSEDSM},
    };
    EXPECT_EQ(sequence, expected);
    // With the script's default announced length, no short page is recorded here.
    EXPECT_FALSE(acquire.ShortPage().has_value());
}

// The announced length against the lines that came (the fake's images have
// 2): only fewer lines than announced make a short page; a source that
// announces nothing, or refuses the request, still delivers its image.
struct TAnnouncedCase {
    int32_t announced;
    TW_UINT16 infoResult;
    bool shortPage;
};

class AcquireImageShortPageTest : public AcquireImageTest,
                                  public ::testing::WithParamInterface<TAnnouncedCase> {};

// The picture stays 2 lines high in every case, including when the image-information request
// fails.
TEST_P(AcquireImageShortPageTest, ShortPageOnlyWhenFewerLinesCameThanAnnounced) {
    const TAnnouncedCase& c = GetParam();
    Script().announcedLength = c.announced;
    // Only non-success results are scripted; a success uses the fake's normal answer.
    if (c.infoResult != TWRC_SUCCESS)
        Script().answers[Key(DAT_IMAGEINFO, MSG_GET)] = {c.infoResult};
    const TOutcome outcome = Acquire(acquire, remembered);
    ASSERT_FALSE(outcome.report.has_value());
    ASSERT_NE(outcome.bitmap, nullptr);
    EXPECT_EQ(outcome.bitmap->Height(), 2);
    ASSERT_EQ(acquire.ShortPage().has_value(), c.shortPage);
    if (c.shortPage) {
        EXPECT_EQ(acquire.ShortPage()->Lines, 2);
        EXPECT_EQ(acquire.ShortPage()->AnnouncedLines, c.announced);
    }
}

// Worked cases against the 2 lines delivered: 3 and 1181 announced are short pages. 2 and 1 are
// not, and 0 and -1 announce nothing. A failed information request with 5 announced is not short
// either.
INSTANTIATE_TEST_SUITE_P(Announced, AcquireImageShortPageTest,
                         ::testing::Values(TAnnouncedCase{3, TWRC_SUCCESS, true},
                                           TAnnouncedCase{1181, TWRC_SUCCESS, true},
                                           TAnnouncedCase{2, TWRC_SUCCESS, false},
                                           TAnnouncedCase{1, TWRC_SUCCESS, false},
                                           TAnnouncedCase{0, TWRC_SUCCESS, false},
                                           TAnnouncedCase{-1, TWRC_SUCCESS, false},
                                           TAnnouncedCase{5, TWRC_FAILURE, false}));

// First job: two sources bring up the dialog, and userChoice 1 picks the second, "Second". The
// second job finds that name without a dialog.
TEST_F(AcquireImageTest, TwoSourcesAskOnceThenTheChoiceIsRemembered) {
    Script().sources = {"First", "Second"};
    Script().userChoice = 1;
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    EXPECT_EQ(remembered, "Second");
    EXPECT_EQ(CallsOf(DAT_IDENTITY, MSG_USERSELECT).size(), 1u);
    EXPECT_EQ(acquire.GetSourceInfo().ProductName, "Second");

    // Only the log is cleared; sources, choice and remembered stay for the second job.
    Script().log.clear();
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    EXPECT_TRUE(CallsOf(DAT_IDENTITY, MSG_USERSELECT).empty());
    EXPECT_EQ(acquire.GetSourceInfo().ProductName, "Second");
}

// The widths of the images (image k of a job is k + 1 pixels wide), which
// are then released.
std::vector<int32_t> WidthsOf(std::vector<plat::HGLOBAL> images) {
    // Each block's bytes 4 to 7 hold the width, after the 4-byte size at the start of a
    // device-independent bitmap header. memcpy reads them whatever the alignment.
    std::vector<int32_t> widths;
    for (plat::HGLOBAL image : images) {
        int32_t width = 0;
        std::memcpy(&width, static_cast<const uint8_t*>(plat::GlobalLock(image)) + 4, 4);
        plat::GlobalUnlock(image);
        // Freed here, so the caller must not use the handles afterwards.
        plat::GlobalFree(image);
        widths.push_back(width);
    }
    return widths;
}

// The third image (3 pixels wide) becomes the bitmap, and images 1 and 2 wait in the component.
// There is one transfer and one ENDXFER per image, but a single RESET.
TEST_F(AcquireImageTest, ThreeImagesInOneJobReturnTheLastAndKeepTheOthersInOrder) {
    Script().images = 3;
    const TOutcome outcome = Acquire(acquire, remembered);
    ASSERT_FALSE(outcome.report.has_value());
    ASSERT_NE(outcome.bitmap, nullptr);
    EXPECT_EQ(outcome.bitmap->Width(), 3);
    EXPECT_EQ(CallsOf(DAT_IMAGENATIVEXFER, MSG_GET).size(), 3u);
    EXPECT_EQ(CallsOf(DAT_PENDINGXFERS, MSG_ENDXFER).size(), 3u);
    EXPECT_EQ(CallsOf(DAT_PENDINGXFERS, MSG_RESET).size(), 1u);
    EXPECT_EQ(Script().blocksHandedOut, 3);
    EXPECT_EQ(acquire.ImagesTransferred(), 3);
    EXPECT_EQ(WidthsOf(acquire.TakeImages()), (std::vector<int32_t>{1, 2}));
    // Taken once: the component holds them no longer.
    EXPECT_TRUE(acquire.TakeImages().empty());
}

// A job whose image N fails keeps the images before it, whatever the
// failure; the report is the one of the table of states.
struct TLaterFailureCase {
    const char* name;
    TW_UINT16 failure; // the answer to the transfer of the third image
    TReport expected;
};

class LaterImageFailsTest : public AcquireImageTest,
                            public ::testing::WithParamInterface<TLaterFailureCase> {};

// Five images are scripted and the third transfer fails. The two done before it stay in order even
// though the job reports an error.
TEST_P(LaterImageFailsTest, ImagesBeforeTheFailureAreKeptInOrder) {
    Script().images = 5;
    Script().conditionCode = TWCC_PAPERJAM;
    // Results for successive transfer calls: the first two succeed and the third gets the case's
    // answer.
    Script().answers[fakedsm::Key(DAT_IMAGENATIVEXFER, MSG_GET)] = {TWRC_XFERDONE, TWRC_XFERDONE,
                                                                    GetParam().failure};
    const TOutcome outcome = Acquire(acquire, remembered);
    ASSERT_TRUE(outcome.report.has_value());
    EXPECT_EQ(*outcome.report, GetParam().expected);
    EXPECT_EQ(outcome.bitmap, nullptr);
    EXPECT_EQ(acquire.ImagesTransferred(), 2);
    EXPECT_EQ(WidthsOf(acquire.TakeImages()), (std::vector<int32_t>{1, 2}));
    ExpectClosedInOrder();
}

// A jam reports its condition code plus 32768, and a cancel is reported unchanged; both happen at
// state 7.
INSTANTIATE_TEST_SUITE_P(
    Failures, LaterImageFailsTest,
    ::testing::Values(TLaterFailureCase{"Jam", TWRC_FAILURE, {7, 32768 + TWCC_PAPERJAM}},
                      TLaterFailureCase{"Cancel", TWRC_CANCEL, {7, TWRC_CANCEL}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drives the steps directly instead of Acquire. The handler gets each image with its number
// counting from 1, by reference. Setting the reference to null takes ownership, so the component
// keeps none and the last-image out parameter ends null.
TEST_F(AcquireImageTest, ImageHandlerSeesEveryImageNumberedAndMayTakeIt) {
    Script().images = 3;
    std::vector<int> numbers;
    std::vector<plat::HGLOBAL> taken;
    acquire.OnImage = [&](plat::HGLOBAL& image, int number) {
        numbers.push_back(number);
        taken.push_back(image);
        image = nullptr;
    };
    ASSERT_TRUE(acquire.LoadManager());
    ASSERT_EQ(acquire.OpenManager(), 0);
    // "Only Source" is the fake's single source when the script sets none, as
    // SourceInfoTakesEveryFieldOfTheIdentity shows.
    ASSERT_EQ(acquire.SelectSourceByName("Only Source"), 0);
    ASSERT_EQ(acquire.OpenSource(), 0);
    plat::HGLOBAL last = nullptr;
    EXPECT_EQ(acquire.EnableAndWait(&last), 0);
    acquire.CloseManager();
    EXPECT_EQ(last, nullptr); // the handler took it too
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(acquire.TakeImages().empty());
    // The handler took the blocks, so the test releases them, through WidthsOf.
    EXPECT_EQ(WidthsOf(taken), (std::vector<int32_t>{1, 2, 3}));
}

// The first job leaves two images untaken, and the second job of one image starts by releasing
// them, so nothing remains afterwards.
TEST_F(AcquireImageTest, ImagesNotTakenAreReleasedByTheNextJob) {
    Script().images = 3;
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    Script().images = 1;
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    // The first job's two earlier images went with the second job's start;
    // the sanitizer build's leak check counts them.
    EXPECT_TRUE(acquire.TakeImages().empty());
}

// The user's block on the test clipboard must survive the job, because the component hands its
// picture over through a clipboard of its own.
TEST_F(AcquireImageTest, BitmapHasTheTransferredPixelsAndTheUsersClipboardIsUntouched) {
    // What the user copied stays: the hand-over clipboard is the component's.
    plat::HGLOBAL users = plat::GlobalAlloc(plat::GHND, 64);
    // A recognisable fill, so that any change shows in the count below.
    std::memset(plat::GlobalLock(users), 0x5A, 64);
    plat::GlobalUnlock(users);
    backends.clipboard.SetDib(users);
    const TOutcome outcome = Acquire(acquire, remembered);
    ASSERT_NE(outcome.bitmap, nullptr);
    plat::HGLOBAL still = backends.clipboard.GetDib();
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(plat::GlobalSize(still), 64u);
    const auto* bytes = static_cast<const uint8_t*>(plat::GlobalLock(still));
    EXPECT_EQ(std::count(bytes, bytes + 64, 0x5A), 64);
    plat::GlobalUnlock(still);
    // The test releases the block it read back.
    plat::GlobalFree(still);
    EXPECT_FALSE(acquire.HandOverClipboard().HasPicture());
    const plat::TBitmap& b = *outcome.bitmap;
    // The device pixel format, without a palette.
    EXPECT_EQ(b.PixelFormat(), plat::pfDevice);
    EXPECT_EQ(b.Palette(), nullptr);
    ASSERT_EQ(b.Width(), 1);
    ASSERT_EQ(b.Height(), 2);
    // Stored bottom-up: the top row is the second stored row (green 101).
    EXPECT_EQ(b.GetPixelColor(0, 0), plat::RGB(200, 101, 0));
    EXPECT_EQ(b.GetPixelColor(0, 1), plat::RGB(200, 100, 0));
}

// The picture stays on the component's hand-over clipboard; the test clipboard gets nothing.
TEST_F(AcquireImageTest, AcquireToClipboardLeavesThePictureThere) {
    ASSERT_TRUE(acquire.LoadManager());
    ASSERT_EQ(acquire.OpenManager(), 0);
    ASSERT_EQ(acquire.SelectSourceByName("Only Source"), 0);
    ASSERT_EQ(acquire.OpenSource(), 0);
    EXPECT_EQ(acquire.AcquireToClipboard(), 0);
    EXPECT_TRUE(acquire.HandOverClipboard().HasPicture());
    EXPECT_FALSE(backends.clipboard.HasPicture());
    acquire.CloseManager();
}

// The test clipboard becomes the hand-over clipboard and refuses to open. AcquireBitmap returns 1
// with no bitmap, and the error handler is not called.
TEST_F(AcquireImageTest, ClipboardThatCannotBeOpenedGivesOneWithoutAReport) {
    bool reported = false;
    acquire.OnTwainError = [&](twain::TAcquireImage&, int32_t, int32_t) { reported = true; };
    ASSERT_TRUE(acquire.LoadManager());
    acquire.OpenManager();
    acquire.SelectSourceByName("Only Source");
    acquire.OpenSource();
    acquire.SetHandOverClipboard(&backends.clipboard);
    backends.clipboard.refuseOpen = true;
    std::unique_ptr<plat::TBitmap> bitmap;
    EXPECT_EQ(acquire.AcquireBitmap(bitmap), 1);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_FALSE(reported);
    acquire.CloseManager();
}

class ShowUiTest : public AcquireImageTest, public ::testing::WithParamInterface<bool> {};

// The one boolean sets both the ShowUI and ModalUI fields of the enable request, as all bits set
// (0xFFFF) or zero.
TEST_P(ShowUiTest, EnableSendsBothFlagsFromSHOWhideUI) {
    acquire.SHOWhideUI = GetParam();
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    const auto enable = CallsOf(DAT_USERINTERFACE, MSG_ENABLEDS);
    ASSERT_EQ(enable.size(), 1u);
    const TW_UINT16 expected = GetParam() ? 0xFFFF : 0;
    EXPECT_EQ(enable[0].showUI, expected);
    EXPECT_EQ(enable[0].modalUI, expected);
}

// Test names Shown and Hidden, for true and false.
INSTANTIATE_TEST_SUITE_P(Values, ShowUiTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Shown" : "Hidden"; });

// The only capability request goes to the source: CAP_XFERCOUNT in a one-value container. Its six
// bytes are the two-byte item type and the four-byte item, which holds all ones.
TEST_F(AcquireImageTest, OpenSourceAsksForAnyNumberOfImagesInASixByteBlock) {
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    const auto set = CallsOf(DAT_CAPABILITY, MSG_SET);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TRUE(set[0].toSource);
    EXPECT_EQ(set[0].cap, CAP_XFERCOUNT);
    EXPECT_EQ(set[0].conType, TWON_ONEVALUE);
    EXPECT_EQ(set[0].containerSize, 6u);
    EXPECT_EQ(set[0].itemType, TWTY_INT16);
    EXPECT_EQ(set[0].item, 0xFFFFFFFFu);
}

// A TWRC_CHECKSTATUS answer to the count request leads to exactly one read-back of CAP_XFERCOUNT,
// with container type TWON_DONTCARE16.
TEST_F(AcquireImageTest, CheckStatusReadsTheCountBackAndFreesTheReturnedContainer) {
    Script().capSetResult = TWRC_CHECKSTATUS;
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    const auto get = CallsOf(DAT_CAPABILITY, MSG_GET);
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].cap, CAP_XFERCOUNT);
    EXPECT_EQ(get[0].conType, TWON_DONTCARE16);
}

// The first logged request is the manager opening, whose origin is the application identity set in
// SetUp: protocol 1.8, image group only.
TEST_F(AcquireImageTest, OpenManagerSendsTheApplicationIdentity) {
    ASSERT_TRUE(acquire.LoadManager());
    ASSERT_EQ(acquire.OpenManager(), 0);
    const TW_IDENTITY& origin = Script().log.at(0).origin;
    // The record is packed: its numbers are read by value, not bound.
    const TW_UINT32 id = origin.Id, groups = origin.SupportedGroups;
    const TW_UINT16 major = origin.ProtocolMajor, minor = origin.ProtocolMinor,
                    versionMinor = origin.Version.MinorNum;
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 8);
    EXPECT_EQ(groups, DG_IMAGE);
    EXPECT_EQ(versionMinor, 32);
    EXPECT_STREQ(origin.ProductName, "Korvalet");
    EXPECT_STREQ(origin.Manufacturer, "Tolvomirak");
    EXPECT_STREQ(origin.Version.Info, "Korvalet 1.3x");
    acquire.CloseManager();
}

// Called without OpenManager, with all three closing requests failing. All three are still sent,
// the result is the condition code plus 32768, and no error report is made.
TEST_F(AcquireImageTest, CloseManagerSendsItsThreeRequestsEvenWithNothingOpen) {
    ASSERT_TRUE(acquire.LoadManager());
    Script().answers[Key(DAT_USERINTERFACE, MSG_DISABLEDS)] = {TWRC_FAILURE};
    Script().answers[Key(DAT_IDENTITY, MSG_CLOSEDS)] = {TWRC_FAILURE};
    Script().answers[Key(DAT_PARENT, MSG_CLOSEDSM)] = {TWRC_FAILURE};
    Script().conditionCode = TWCC_SEQERROR;
    bool reported = false;
    acquire.OnTwainError = [&](twain::TAcquireImage&, int32_t, int32_t) { reported = true; };
    EXPECT_EQ(acquire.CloseManager(), 32768 + TWCC_SEQERROR);
    EXPECT_FALSE(reported);
    ExpectClosedInOrder();
}

// The message posted before the job is offered to the source first, during the wait, and then
// dispatched to its window. The second event request carries TW_HOSTMSG_NOTIFY.
TEST_F(AcquireImageTest, OwnMessagesGoToTheSourceFirstAndThenToTheirWindow) {
    std::vector<uint32_t> handled;
    plat::TWindow window;
    window.Handler = [&](const plat::MSG& m) { handled.push_back(m.message); };
    backends.loop.PostMessage(&window, plat::WM_USER + 7, 0, 0);
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    EXPECT_EQ(handled, std::vector<uint32_t>{plat::WM_USER + 7});
    const auto events = CallsOf(DAT_EVENT, MSG_PROCESSEVENT);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventMessage, plat::WM_USER + 7);
    EXPECT_EQ(events[1].eventMessage, TW_HOSTMSG_NOTIFY);
}

// A quit request made before the job is offered to the source during the wait, and is still in the
// loop afterwards for the application.
TEST_F(AcquireImageTest, AQuitDuringTheWaitIsOfferedToTheSourceAndPassedOnAfterwards) {
    backends.loop.Quit();
    ASSERT_FALSE(Acquire(acquire, remembered).report.has_value());
    const auto events = CallsOf(DAT_EVENT, MSG_PROCESSEVENT);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].eventMessage, plat::WM_QUIT);
    plat::MSG after;
    ASSERT_TRUE(backends.loop.PeekMessage(after));
    EXPECT_EQ(after.message, plat::WM_QUIT);
}

// Before LoadManager, every call fails at once: 1, an empty name, no list or false. Nothing
// reaches the script's log, and the handler is never called.
TEST_F(AcquireImageTest, WithoutALoadedManagerEveryOperationGivesOneAndCallsNothing) {
    bool reported = false;
    acquire.OnTwainError = [&](twain::TAcquireImage&, int32_t, int32_t) { reported = true; };
    EXPECT_EQ(acquire.OpenManager(), 1);
    EXPECT_EQ(acquire.SelectSource(), "");
    EXPECT_FALSE(acquire.GetSourceNames().has_value());
    EXPECT_EQ(acquire.SelectSourceByName("x"), 1);
    EXPECT_EQ(acquire.OpenSource(), 1);
    EXPECT_EQ(acquire.AcquireToClipboard(), 1);
    std::unique_ptr<plat::TBitmap> bitmap;
    EXPECT_EQ(acquire.AcquireBitmap(bitmap), 1);
    EXPECT_EQ(acquire.CloseManager(), 1);
    EXPECT_FALSE(acquire.UnloadManager());
    EXPECT_FALSE(reported);
    EXPECT_TRUE(Script().log.empty());
}

// No error handler is set, so the failed GETFIRST does not stop the listing; the list holds one
// empty name.
TEST_F(AcquireImageTest, SourceListWithoutHandlerStartsWithWhatTheFailedRequestLeft) {
    Script().answers[Key(DAT_IDENTITY, MSG_GETFIRST)] = {TWRC_FAILURE};
    ASSERT_TRUE(acquire.LoadManager());
    acquire.OpenManager();
    const auto names = acquire.GetSourceNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, std::vector<std::string>{""});
    acquire.CloseManager();
}

// Every field of the fake source's identity comes back as text or number, e.g. protocol "1.9",
// version "2.5", language 13.
TEST_F(AcquireImageTest, SourceInfoTakesEveryFieldOfTheIdentity) {
    ASSERT_TRUE(acquire.LoadManager());
    acquire.OpenManager();
    EXPECT_EQ(acquire.SelectSource(true), "Only Source");
    const twain::TSourceInfo info = acquire.GetSourceInfo();
    EXPECT_EQ(info.ProtocolVersion, "1.9");
    EXPECT_EQ(info.Manufacturer, "Fake Maker");
    EXPECT_EQ(info.ProductFamily, "Fake Family");
    EXPECT_EQ(info.ProductName, "Only Source");
    EXPECT_EQ(info.Version, "2.5");
    EXPECT_EQ(info.Language, 13);
    EXPECT_EQ(info.VersionInfo, "fake info");
    acquire.CloseManager();
}

// A plain TEST, without fixture, script or backends. Texts are cut to 33 characters, with the
// terminating zero at index 33; "short" ends with its zero at index 5.
TEST(IdentityTextTest, NewComponentDefaultsAndLongTextsCutWithTheirZero) {
    twain::TAcquireImage acquire;
    EXPECT_TRUE(acquire.SHOWhideUI);
    EXPECT_EQ(acquire.AppInfo(), "Twain Freeware Component");
    EXPECT_EQ(acquire.AppProductName(), "none");
    EXPECT_EQ(acquire.AppVersionMajorNum(), 0);
    EXPECT_EQ(acquire.Language(), 0);
    EXPECT_EQ(acquire.Country(), 0);

    const std::string longText(40, 'x');
    acquire.SetAppProductName(longText);
    EXPECT_EQ(acquire.AppProductName(), std::string(33, 'x'));
    EXPECT_EQ(acquire.AppIdentity().ProductName[33], '\0');
    acquire.SetAppManufacturer(std::string(33, 'm'));
    EXPECT_EQ(acquire.AppManufacturer(), std::string(33, 'm'));
    acquire.SetAppInfo("short");
    EXPECT_EQ(acquire.AppInfo(), "short");
    EXPECT_EQ(acquire.AppIdentity().Version.Info[5], '\0');
}

} // namespace
