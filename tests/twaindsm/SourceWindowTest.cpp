// The source's own window as the manager library builds it with Qt when the
// program runs a QApplication (here on Qt's offscreen platform, so no display
// is needed): its settings come from the device's options, Scan scans what
// they say, and Cancel or closing the window is the user's close request.
#include "ManagerTestSupport.h"
#include "PnmImage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Offers the posted messages while Qt's events go on being processed, as the
// program's message loop does.
class QtPumpLoop : public plat::IMessageLoop {
public:
    // The lock lets any thread post, and messages come out of PeekMessage in the order they were
    // posted.
    void PostMessage(plat::HWND hwnd, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(plat::MSG{hwnd, message, wParam, lParam});
    }
    // Returns false only for WM_QUIT. While the queue is empty it lets Qt handle its events for up
    // to 20 ms at a time, so timers and the source window keep running. After 60 s with nothing
    // posted it aborts, so a stuck acquisition fails the test run instead of hanging it.
    bool GetMessage(plat::MSG& msg) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (PeekMessage(msg)) return msg.message != plat::WM_QUIT;
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "GetMessage: nothing was posted within 60 s\n");
                std::abort();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Takes the oldest message and removes it, so each posted message is handed out exactly once.
    bool PeekMessage(plat::MSG& msg) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return false;
        msg = queue_.front();
        queue_.pop_front();
        return true;
    }
    // A message whose window is null, or has no Handler, is dropped; the WM_QUIT posted by Quit
    // has a null window.
    void DispatchMessage(const plat::MSG& msg) override {
        if (msg.hwnd && msg.hwnd->Handler) msg.hwnd->Handler(msg);
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    // Messages posted before this one are still handed out first; only then does GetMessage return
    // false.
    void Quit() override { PostMessage(nullptr, plat::WM_QUIT, 0, 0); }

private:
    std::mutex mutex_;
    std::deque<plat::MSG> queue_;
};

// One QApplication for the whole process, made on the first call and never deleted. argc and argv
// are static because QApplication keeps references to them. The platform variable is set first
// because Qt reads it when the application is constructed.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "test_twaindsm";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The source window: the top-level widget that has a "Scan" button.
QWidget* SourceWindow() {
    // Hidden top-level widgets are skipped, so a window that has been closed no longer counts; the
    // result is null when no visible window has a Scan button.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Scan") return w;
    }
    return nullptr;
}

// Returns null when no button has exactly this text; callers use the result unchecked.
QPushButton* Button(QWidget* window, const QString& text) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

class SourceWindowTest : public ::testing::Test {
protected:
    // The application must exist before any widget is made. Only the message loop and clipboard
    // are replaced, the other backends stay as they were, and the previous set is restored in
    // TearDown. SHOWhideUI asks the source for its own window.
    void SetUp() override {
        Application();
        plat::TBackends set = plat::Backends();
        set.MessageLoop = &loop;
        set.Clipboard = &clipboard;
        previous = plat::InstallBackends(set);
        acquire.SHOWhideUI = true;
    }
    void TearDown() override { plat::InstallBackends(previous); }
    // Runs what the user does once the window is up, from the event loop.
    void WhenWindowIsShown(std::function<void(QWidget*)> user) {
        // The timer is parented to the application and polls every 10 ms. It fires only while Qt
        // events are processed, that is inside QtPumpLoop::GetMessage during the acquisition. It
        // stops at the first window found, so the user action runs once.
        auto* timer = new QTimer(&Application());
        QObject::connect(timer, &QTimer::timeout, [timer, user] {
            if (QWidget* window = SourceWindow()) {
                timer->stop();
                timer->deleteLater();
                user(window);
            }
        });
        timer->start(10);
    }
    QtPumpLoop loop;
    kvtest::TestClipboard clipboard;
    plat::TBackends previous;
    twain::TAcquireImage acquire;
};

TEST_F(SourceWindowTest, ModeChosenInTheWindowIsScannedWithProgressShown) {
    kvtest::SaneConfig config("resolution 100\n");
    bool hadProgressBar = false;
    int comboItems = 0;
    WhenWindowIsShown([&](QWidget* window) {
        hadProgressBar = window->findChild<QProgressBar*>() != nullptr;
        for (QComboBox* combo : window->findChildren<QComboBox*>())
            if (combo->findText("Color") >= 0) {
                comboItems = combo->count();
                combo->setCurrentText("Color");
                // Qt emits textActivated only for a choice the user makes, not for setCurrentText,
                // so it is emitted here by hand to act as that choice.
                emit combo->textActivated("Color");
            }
        // The window is rebuilt after the mode change; Scan is pressed after.
        QTimer::singleShot(50, [] {
            // The window is looked up again because the one handed to the lambda may have been
            // replaced by the rebuild.
            if (QWidget* w = SourceWindow()) Button(w, "Scan")->click();
        });
    });
    kvtest::TAcquired acquired = kvtest::AcquireWith(acquire, "frontend-tester (test:0)");
    ASSERT_FALSE(acquired.report.has_value())
        << acquired.report->state << ", " << acquired.report->error;
    ASSERT_NE(acquired.bitmap, nullptr);
    EXPECT_TRUE(hadProgressBar);
    EXPECT_EQ(comboItems, 2); // Gray and Color
    // The reference picture is made by scanimage with the same test.conf plus the mode given on
    // its command line.
    const kvtest::PnmImage expected = kvtest::ParsePnm(config.Scanimage("test:0", "--mode Color"));
    ASSERT_EQ(acquired.bitmap->Width(), expected.width);
    ASSERT_EQ(acquired.bitmap->Height(), expected.height);
    // ASSERT stops at the first pixel that differs, so one bad scan reports a single mismatch.
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const uint8_t* p = &expected.rgb[(size_t(y) * expected.width + x) * 3];
            ASSERT_EQ(acquired.bitmap->GetPixelColor(x, y), plat::RGB(p[0], p[1], p[2]));
        }
    // Disabling the source took its window away.
    EXPECT_EQ(SourceWindow(), nullptr);
}

class WindowCloseTest : public SourceWindowTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowCloseTest, IsTheUsersCloseRequest) {
    kvtest::SaneConfig config;
    const std::string how = GetParam();
    WhenWindowIsShown([how](QWidget* window) {
        if (how == "Cancel") {
            Button(window, "Cancel")->click();
        } else if (how == "Escape") {
            // sendEvent delivers the key press straight away, as if it came from the keyboard with
            // the window focused.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window, &press);
        } else {
            window->close();
        }
    });
    kvtest::TAcquired acquired = kvtest::AcquireWith(acquire, "frontend-tester (test:0)");
    ASSERT_TRUE(acquired.report.has_value());
    // A close request ends the acquisition with the source back in state 5 and a cancel return
    // code, not a condition code.
    EXPECT_EQ(acquired.report->state, 5);
    EXPECT_EQ(acquired.report->error, TWRC_CANCEL);
    EXPECT_EQ(SourceWindow(), nullptr);
}

// Each parameter is also the test's name, giving Cancel, Close and Escape.
INSTANTIATE_TEST_SUITE_P(Ways, WindowCloseTest, ::testing::Values("Cancel", "Close", "Escape"),
                         [](const auto& info) { return std::string(info.param); });

// The settings scanned with last on a device come back when its window opens
// again (the device itself starts from its defaults at every open), kept in
// the user's configuration folder.
TEST_F(SourceWindowTest, LastSettingsOfTheDeviceComeBackWhenItsWindowOpensAgain) {
    kvtest::SaneConfig config("resolution 100\n");
    kvtest::TempDir home;
    // The value is kept so that it can be put back after the second acquisition.
    const char* previousConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = previousConfig ? previousConfig : "";
    // Points the user's configuration folder at the temporary one, so the settings file is written
    // there and starts out absent.
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    WhenWindowIsShown([&](QWidget* window) {
        for (QComboBox* combo : window->findChildren<QComboBox*>())
            if (combo->findText("Color") >= 0) {
                combo->setCurrentText("Color");
                emit combo->textActivated("Color");
            }
        QTimer::singleShot(50, [] {
            if (QWidget* w = SourceWindow()) Button(w, "Scan")->click();
        });
    });
    kvtest::TAcquired first = kvtest::AcquireWith(acquire, "frontend-tester (test:0)");
    ASSERT_NE(first.bitmap, nullptr);
    // The first scan with Color chosen is what writes the settings file.
    EXPECT_TRUE(std::filesystem::exists(home.File("korvalet/scanners.ini")));

    std::string modeShown;
    // This time the user changes nothing: the mode shown is read, then Scan is pressed at once.
    WhenWindowIsShown([&](QWidget* window) {
        for (QComboBox* combo : window->findChildren<QComboBox*>())
            if (combo->findText("Color") >= 0) modeShown = combo->currentText().toStdString();
        Button(window, "Scan")->click();
    });
    kvtest::TAcquired second = kvtest::AcquireWith(acquire, "frontend-tester (test:0)");
    if (previousConfig)
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Color comes only from the settings file, since test.conf sets no mode.
    EXPECT_EQ(modeShown, "Color");
    ASSERT_NE(second.bitmap, nullptr);
    const kvtest::PnmImage expected = kvtest::ParsePnm(config.Scanimage("test:0", "--mode Color"));
    EXPECT_EQ(second.bitmap->Width(), expected.width);
    EXPECT_EQ(second.bitmap->Height(), expected.height);
    // A colour scan: some pixel is not grey.
    bool colour = false;
    // Both loops stop at the first pixel whose red, green and blue differ.
    for (int y = 0; y < second.bitmap->Height() && !colour; ++y)
        for (int x = 0; x < second.bitmap->Width() && !colour; ++x) {
            const plat::TColor c = second.bitmap->GetPixelColor(x, y);
            colour = plat::GetRValue(c) != plat::GetGValue(c) ||
                     plat::GetGValue(c) != plat::GetBValue(c);
        }
    EXPECT_TRUE(colour);
}

} // namespace

namespace {

// The selection dialog: the visible dialog with the list of sources.
QDialog* SelectionDialog() {
    // A dialog counts only while it is visible and has a list widget among its children.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog && dialog->isVisible() && dialog->findChild<QListWidget*>())
            return dialog;
    return nullptr;
}

// Keeps the base fixture's Qt message loop and clipboard; only the widget it waits for differs.
class SelectionDialogTest : public SourceWindowTest {
protected:
    // Polls every 10 ms, like WhenWindowIsShown, and runs the user action once on the first
    // visible selection dialog.
    void WhenDialogIsShown(std::function<void(QDialog*)> user) {
        auto* timer = new QTimer(&Application());
        QObject::connect(timer, &QTimer::timeout, [timer, user] {
            if (QDialog* dialog = SelectionDialog()) {
                timer->stop();
                timer->deleteLater();
                user(dialog);
            }
        });
        timer->start(10);
    }
};

TEST_F(SelectionDialogTest, ListsTheSourcesAndGivesTheChosenOne) {
    kvtest::SaneConfig config;
    QStringList shown;
    WhenDialogIsShown([&](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        // Row 1 is the second source, so the name expected back is test:1's.
        list->setCurrentRow(1);
        dialog->accept();
    });
    // The dialog opens inside SelectSource, and the timer fires while that call processes Qt
    // events.
    ASSERT_TRUE(acquire.LoadManager());
    ASSERT_EQ(acquire.OpenManager(), 0);
    EXPECT_EQ(acquire.SelectSource(), "frontend-tester (test:1)");
    EXPECT_EQ(shown, (QStringList{"frontend-tester (test:0)", "frontend-tester (test:1)"}));
    acquire.CloseManager();
    acquire.UnloadManager();
}

TEST_F(SelectionDialogTest, CancelIsReportedAsStateThreeCancel) {
    kvtest::SaneConfig config;
    WhenDialogIsShown([](QDialog* dialog) { dialog->reject(); });
    std::vector<std::pair<int32_t, int32_t>> reports;
    // Every report is collected, so an extra or missing report makes the comparison below fail.
    acquire.OnTwainError = [&](twain::TAcquireImage&, int32_t state, int32_t error) {
        reports.emplace_back(state, error);
    };
    ASSERT_TRUE(acquire.LoadManager());
    ASSERT_EQ(acquire.OpenManager(), 0);
    EXPECT_EQ(acquire.SelectSource(), "");
    // Exactly one report: state 3 with a cancel return code.
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{3, TWRC_CANCEL}}));
    acquire.CloseManager();
    acquire.UnloadManager();
}

} // namespace
