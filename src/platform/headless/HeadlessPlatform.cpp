/*
 * Installs pointers to its own member backends in the constructor and restores, in the destructor,
 * the set that InstallBackends returned. Log is declared before the backends that receive its
 * address.
 */
#include "platform/headless/HeadlessPlatform.h"

namespace plat::headless {

THeadlessPlatform::THeadlessPlatform(TScreenDescription screen) : Screen(std::move(screen)) {
    TBackends backends;
    backends.Screen = &Screen;
    backends.Clipboard = &Clipboard;
    backends.Dialogs = &Dialogs;
    backends.MessageLoop = &MessageLoop;
    backends.WindowHost = &WindowHost;
    previous_ = InstallBackends(backends);
}

THeadlessPlatform::~THeadlessPlatform() {
    InstallBackends(previous_);
}

// Dialog problems come first, then window-host ones.
std::vector<std::string> THeadlessPlatform::Problems() const {
    std::vector<std::string> problems = Dialogs.UnusedAnswers();
    for (const auto& p : WindowHost.Problems())
        problems.push_back(p);
    return problems;
}

} // namespace plat::headless
