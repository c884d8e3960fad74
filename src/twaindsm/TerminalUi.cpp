/*
 * Implements the source UI for use without a toolkit. Selection prints a numbered list on standard
 * error and reads a number from standard input; there is never a source window, so the scan starts
 * at once.
 */
#include "twaindsm/SourceUi.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace twaindsm {

namespace {

class TTerminalUi : public ISourceUi {
public:
    int SelectSource(const std::vector<std::string>& names, int current) override {
        if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return -2;
        for (size_t i = 0; i < names.size(); ++i)
            std::fprintf(stderr, "%c %zu: %s\n", int(i) == current ? '*' : ' ', i + 1,
                         names[i].c_str());
        std::fprintf(stderr, "Source number (empty line cancels): ");
        std::string line;
        if (!std::getline(std::cin, line)) return -1;
        try {
            // std::stoul throws on an empty or non-numeric line, which the catch turns into -1. A
            // reply such as "3x" reads as 3.
            const size_t chosen = std::stoul(line);
            // The list is shown counting from 1, so a reply of 2 returns index 1.
            if (chosen >= 1 && chosen <= names.size()) return int(chosen - 1);
        } catch (const std::exception&) {
        }
        return -1;
    }
    std::unique_ptr<ISourceWindow> OpenSourceWindow(ISourceController&,
                                                    const std::string&) override {
        return nullptr;
    }
};

} // namespace

std::unique_ptr<ISourceUi> MakeTerminalUi() {
    return std::make_unique<TTerminalUi>();
}

} // namespace twaindsm
