#pragma once
// The manager's dialogs as Qt widgets, for a program that runs a QApplication.
#include "twaindsm/SourceUi.h"

#include <memory>

namespace twaindsm {

// nullptr when the program runs no QApplication (no display, command line).
std::unique_ptr<ISourceUi> MakeQtUiIfRunning();

} // namespace twaindsm
