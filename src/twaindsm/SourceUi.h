#pragma once
// The manager's user interface, kept behind an interface so that the manager's
// logic needs no toolkit: a Qt implementation lives in the library when the
// program runs a QApplication, and a terminal one serves headless use.
#include <memory>
#include <string>
#include <vector>

namespace twaindsm {

// One device setting as the source window shows it.
struct TOptionView {
    int index = 0;    // the SANE option number
    std::string name; // "source", "mode", "resolution"...
    std::string title;
    std::vector<std::string> choices;          // empty for a range
    std::string current;                       // current value as text
    double minimum = 0, maximum = 0, step = 0; // a range
    // Set by the program for this job (through a capability): the window
    // does not replace it with the value the user chose last time.
    bool setByProgram = false;
};

// What the source window asks of its source (on the user-interface thread).
class ISourceController {
public:
    virtual ~ISourceController() = default;
    virtual std::vector<TOptionView> Options() = 0;
    // Sets an option from its text; true when the device says its options
    // changed and the window must be rebuilt.
    virtual bool SetOption(int index, const std::string& value) = 0;
    virtual void Scan() = 0;
    // Stops a running scan and asks the program to close the source.
    virtual void Cancel() = 0;
    // Per mille of the page read, or -1 when no scan runs.
    virtual int Progress() = 0;
};

class ISourceWindow {
public:
    virtual ~ISourceWindow() = default;
};

class ISourceUi {
public:
    virtual ~ISourceUi() = default;
    // The index of the chosen name, or -1 when the user cancelled; -2 when no
    // dialog can be shown here.
    virtual int SelectSource(const std::vector<std::string>& names, int current) = 0;
    // A window for the source, or nullptr when none can be shown (the scan
    // then starts at once).
    virtual std::unique_ptr<ISourceWindow> OpenSourceWindow(ISourceController& source,
                                                            const std::string& title) = 0;
};

// Without a toolkit: the selection is asked on the terminal when standard
// input and error are terminals (refused otherwise) and there is no source
// window.
std::unique_ptr<ISourceUi> MakeTerminalUi();

} // namespace twaindsm
