#pragma once
// The main window on Qt: a fixed panel of the layout's client size, centred
// on the screen, in the button-face colour and the desktop's sans-serif font
// at the layout's point size, with the layout's tool buttons, menus and check
// box at their positions. Every command runs through TForm1::Run, from Qt's
// main event loop (never from inside a menu's own loop).
#include <QWidget>

#include <map>
#include <string>

class QMenu;

namespace kv {

class TForm1;

class TMainWindow final : public QWidget {
public:
    explicit TMainWindow(TForm1& form);

    // The menu of the layout by name (nullptr when there is none).
    QMenu* Menu(const std::string& name) const;
    // Moves the window so that its client area is centred on the screen.
    void CenterOnScreen();

private:
    TForm1& form_;
    std::map<std::string, QMenu*> menus_;
};

} // namespace kv
