#include "app/CommandLine.h"
#include "app/WindowProgram.h"
#include "platform/qt/ClipboardServer.h"
#include "platform/qt/X11Screen.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    if (argc == 1) return kv::RunWindowProgram(argc, argv);
    // The desktop entry's "Area" action: the window's own area capture.
    if (argc == 2 && std::strcmp(argv[1], "--select-area") == 0)
        return kv::RunWindowProgram(1, argv, kv::TStartCommand::AreaCapture);

    // The command line reads X directly and never starts the GUI toolkit.
    kv::TCommandLineServices services;
    services.OpenScreen = [] { return std::unique_ptr<plat::IScreen>(plat::TX11Screen::Open()); };
    services.ServeClipboard = [](const plat::TBitmap& bitmap) {
        plat::ServeClipboardInBackground(bitmap);
    };
    return kv::RunCommandLine(argc, argv, std::cout, std::cerr, services);
}
