#pragma once
// The main window's design: caption, client size, font, controls and menus,
// as data that the toolkit's widget reads, so that every text, size and
// position lives in one place (and is tested without a display).
#include <cstdint>

namespace kv {

class TForm1;
using TFormHandler = void (TForm1::*)();

enum class TControlKind { DropDownToolButton, ToolButton, MenuToolButton, CheckBox };

struct TMenuItemLayout {
    const char* Name;
    const char* Caption;
    TFormHandler Handler;
};

struct TMenuLayout {
    const char* Name;
    const TMenuItemLayout* Items;
    int ItemCount;
};

struct TControlLayout {
    const char* Name;
    TControlKind Kind;
    const char* Caption;
    int32_t Left, Top, Width, Height;
    // The menu the control opens (DropDownToolButton: on every click;
    // MenuToolButton: from its arrow), or nullptr.
    const char* Menu;
    // The click handler of a plain tool button, or nullptr.
    TFormHandler Click;
    // Check box only: ticked at start.
    bool Checked;
};

struct TMainFormLayout {
    const char* Caption;
    int32_t ClientWidth, ClientHeight;
    // "MS Sans Serif" at height -11: the desktop's sans-serif font at 8 points.
    const char* FontName;
    int32_t FontHeight;
    int FontPoints;
    bool Centered;         // placed in the centre of the screen
    bool ButtonFaceColour; // background in the toolkit's button-face colour
    const TControlLayout* Controls;
    int ControlCount;
    const TMenuLayout* Menus;
    int MenuCount;

    // nullptr when there is no such control or menu.
    const TControlLayout* Control(const char* name) const;
    const TMenuLayout* Menu(const char* name) const;
};

const TMainFormLayout& MainFormLayout();

} // namespace kv
