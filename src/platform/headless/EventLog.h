#pragma once
// One ordered record of what the headless backends were asked to do ("hide",
// "sleep 500", "message box: ...", "save dialog"...), shared by them so that
// a test can check the order of a command's steps across backends.
#include <string>
#include <vector>

namespace plat::headless {

class TEventLog {
public:
    void Add(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

} // namespace plat::headless
