#pragma once
// The whole headless backend set, installed for the lifetime of the object
// and the previous set put back afterwards: the way a test (or a program
// without a display) runs the shell.
#include "platform/core/Backends.h"
#include "platform/headless/EventLog.h"
#include "platform/headless/HeadlessMessageLoop.h"
#include "platform/headless/HeadlessWindowHost.h"
#include "platform/headless/MemoryClipboard.h"
#include "platform/headless/ScriptedDialogs.h"
#include "platform/headless/VirtualScreen.h"

namespace plat::headless {

class THeadlessPlatform {
public:
    explicit THeadlessPlatform(TScreenDescription screen = {});
    ~THeadlessPlatform();
    THeadlessPlatform(const THeadlessPlatform&) = delete;
    THeadlessPlatform& operator=(const THeadlessPlatform&) = delete;

    TEventLog Log;
    TVirtualScreen Screen;
    TMemoryClipboard Clipboard{&Log};
    TScriptedDialogs Dialogs{&Log};
    THeadlessMessageLoop MessageLoop{&Log};
    THeadlessWindowHost WindowHost{&Log};

    // Everything the backends report as wrong: unused or missing dialog
    // answers, unplayed overlay scripts. Empty when the run went as scripted.
    std::vector<std::string> Problems() const;

private:
    TBackends previous_;
};

} // namespace plat::headless
