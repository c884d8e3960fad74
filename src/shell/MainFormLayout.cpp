/*
 * Holds the main window's design as constant tables: the menus' items with their handlers, the
 * controls with position, kind and the menu they open by name, and one form record pointing at
 * both. Control() and Menu() find entries by name in that record.
 */
#include "shell/MainFormLayout.h"

#include "shell/MainForm.h"

#include <cstring>

namespace kv {

namespace {
// Each menu's item count in Menus (3 and 2), and the control and menu counts in Layout (5 and 2),
// must equal these arrays' lengths, since the lookups loop by those counts.
const TMenuItemLayout TwainItems[] = {
    {"Acquire1", "Acquire", &TForm1::Acquire1Click},
    {"Savescanresultnew1", "Save scanresult new", &TForm1::Savescanresultnew1Click},
    {"SelectTwainSource1", "Select Twain Source", &TForm1::SelectTwainSource1Click},
};
const TMenuItemLayout SnapshotItems[] = {
    {"AeraScreenshot1", "Area Screenshot", &TForm1::AeraScreenshot1Click},
    {"Fullscreen1", "Full screen", &TForm1::Fullscreen1Click},
};
const TMenuLayout Menus[] = {
    {"PopupMenu1", TwainItems, 3},
    {"PopupMenu2", SnapshotItems, 2},
};
// A Menu field must match a name in Menus for Menu() to find it.
const TControlLayout Controls[] = {
    {"ToolbarButton971", TControlKind::DropDownToolButton, "Snapshot", 8, 16, 73, 22, "PopupMenu2",
     nullptr, false},
    {"ToolbarButton972", TControlKind::ToolButton, "Close", 112, 16, 57, 22, nullptr,
     &TForm1::ToolbarButton972Click, false},
    {"ToolbarButton973", TControlKind::ToolButton, "About", 112, 56, 57, 22, nullptr,
     &TForm1::ToolbarButton973Click, false},
    {"twainbutt", TControlKind::MenuToolButton, "Twain", 16, 56, 57, 22, "PopupMenu1", nullptr,
     false},
    {"CheckBox1", TControlKind::CheckBox, "Show SCAN USER Interface", 8, 88, 161, 17, nullptr,
     nullptr, true},
};
const TMainFormLayout Layout = {
    "Korvalet 1.38", 204, 110, "MS Sans Serif", -11, 8, true, true, Controls, 5, Menus, 2,
};
} // namespace

// Linear strcmp scan over ControlCount entries; the first match wins, and name must not be null.
const TControlLayout* TMainFormLayout::Control(const char* name) const {
    for (int i = 0; i < ControlCount; ++i)
        if (std::strcmp(Controls[i].Name, name) == 0) return &Controls[i];
    return nullptr;
}

const TMenuLayout* TMainFormLayout::Menu(const char* name) const {
    for (int i = 0; i < MenuCount; ++i)
        if (std::strcmp(Menus[i].Name, name) == 0) return &Menus[i];
    return nullptr;
}

const TMainFormLayout& MainFormLayout() {
    return Layout;
}

} // namespace kv
