#include "shell/qt/MainWindow.h"

#include "shell/MainForm.h"
#include "shell/MainFormLayout.h"

#include <QCheckBox>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace kv {

namespace {
// Queued, so that a command starts once the menu or button that chose it has
// closed and Qt's own event loop runs it.
void RunLater(QObject* context, TForm1& form, TFormHandler handler) {
    QMetaObject::invokeMethod(
        context, [&form, handler] { form.Run(handler); }, Qt::QueuedConnection);
}
} // namespace

TMainWindow::TMainWindow(TForm1& form) : QWidget(nullptr), form_(form) {
    const TMainFormLayout& layout = MainFormLayout();
    setWindowTitle(QString::fromUtf8(layout.Caption));
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(layout.ClientWidth, layout.ClientHeight);
    // A fixed panel: the window manager offers no maximise button for it
    // (the fixed size alone leaves that to the window manager's judgement).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(layout.FontPoints);
    setFont(font);
    if (layout.ButtonFaceColour) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::Button));
        setPalette(colours);
        setAutoFillBackground(true);
    }

    for (int m = 0; m < layout.MenuCount; ++m) {
        const TMenuLayout& menuLayout = layout.Menus[m];
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromUtf8(menuLayout.Name));
        for (int i = 0; i < menuLayout.ItemCount; ++i) {
            const TMenuItemLayout& item = menuLayout.Items[i];
            QAction* action = menu->addAction(QString::fromUtf8(item.Caption));
            action->setObjectName(QString::fromUtf8(item.Name));
            const TFormHandler handler = item.Handler;
            connect(action, &QAction::triggered, this,
                    [this, handler] { RunLater(this, form_, handler); });
        }
        menus_[menuLayout.Name] = menu;
    }

    for (int c = 0; c < layout.ControlCount; ++c) {
        const TControlLayout& control = layout.Controls[c];
        QWidget* widget = nullptr;
        if (control.Kind == TControlKind::CheckBox) {
            auto* box = new QCheckBox(QString::fromUtf8(control.Caption), this);
            box->setChecked(control.Checked);
            form_.CheckBox1Checked = control.Checked;
            connect(box, &QCheckBox::toggled, this,
                    [this](bool checked) { form_.CheckBox1Checked = checked; });
            widget = box;
        } else {
            auto* button = new QToolButton(this);
            button->setText(QString::fromUtf8(control.Caption));
            button->setAutoRaise(true);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            if (control.Menu) {
                QMenu* menu = Menu(control.Menu);
                button->setMenu(menu);
                // The pointer leaves the button for the menu, which holds the
                // pointer meanwhile: the button never hears that it left and
                // would stay drawn raised. Once the menu is gone it is told.
                connect(menu, &QMenu::aboutToHide, button, [button] {
                    QMetaObject::invokeMethod(
                        button,
                        [button] {
                            button->setDown(false);
                            if (!button->rect().contains(button->mapFromGlobal(QCursor::pos())))
                                button->setAttribute(Qt::WA_UnderMouse, false);
                            button->update();
                        },
                        Qt::QueuedConnection);
                });
                // The drop-down button opens its menu on every click; the menu
                // button has no click of its own, so a click opens it too.
                button->setPopupMode(control.Click ? QToolButton::MenuButtonPopup
                                                   : QToolButton::InstantPopup);
            }
            if (control.Click) {
                const TFormHandler handler = control.Click;
                connect(button, &QToolButton::clicked, this,
                        [this, handler] { RunLater(this, form_, handler); });
            }
            widget = button;
        }
        widget->setObjectName(QString::fromUtf8(control.Name));
        // The desktop's sans-serif font may run wider than the design's, so a
        // caption that would be cut off widens its control, up to the
        // window's edge; position and height stay as designed.
        const int fitting = std::min(widget->sizeHint().width(), layout.ClientWidth - control.Left);
        widget->setGeometry(control.Left, control.Top, std::max(control.Width, fitting),
                            control.Height);
    }
    if (layout.Centered) CenterOnScreen();
}

QMenu* TMainWindow::Menu(const std::string& name) const {
    const auto found = menus_.find(name);
    return found == menus_.end() ? nullptr : found->second;
}

void TMainWindow::CenterOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

} // namespace kv
