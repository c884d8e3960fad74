#pragma once
// The program's windows as the shell drives them: the main window (show, hide
// with its taskbar entry) and the area-selection overlay, shown modally. The
// Qt backend drives real widgets; the headless one records what happened and
// replays scripted mouse input into the overlay.
#include <cstdint>

namespace plat {

class TCanvas;

enum class TMouseButton { Left, Right, Middle };

// Virtual key codes, as the platform numbers them.
constexpr uint16_t VK_ESCAPE = 0x1B;

// What the overlay window reports; the shell's overlay logic implements it.
class IOverlayHandler {
public:
    virtual ~IOverlayHandler() = default;
    virtual void FormShow() = 0;
    virtual void FormPaint() = 0;
    virtual void FormMouseDown(TMouseButton button, int32_t x, int32_t y) = 0;
    virtual void FormMouseMove(int32_t x, int32_t y) = 0;
    virtual void FormMouseUp() = 0;
    // A key pressed while the overlay is up (a virtual key code).
    virtual void FormKeyDown(uint16_t key) = 0;
};

class IWindowHost {
public:
    virtual ~IWindowHost() = default;
    virtual void ShowMainWindow() = 0; // with its taskbar entry, normal state
    virtual void HideMainWindow() = 0; // with its taskbar entry
    virtual bool MainWindowVisible() const = 0;
    virtual void CloseMainWindow() = 0; // ends the application's message loop
    // Shows the borderless full-screen overlay modally and returns when the
    // handler asks it to close (CloseOverlay). Painting draws the frozen screen
    // (the handler's FormPaint), and the screen's device context draws on the
    // overlay while it is shown.
    virtual void ShowOverlayModal(IOverlayHandler& handler) = 0;
    virtual void CloseOverlay() = 0;
    // The overlay window's canvas while it is shown: a screen-sized surface
    // that the window shows 1:1 (device pixels), which FormPaint draws on.
    virtual TCanvas& OverlayCanvas() = 0;
};

} // namespace plat
