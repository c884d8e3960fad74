#pragma once
// Files of the tests: a temporary folder of the test's own, reading and
// writing whole files, and running the reference programs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// A fresh folder under the system's temporary folder (mkdtemp), removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The path of name inside the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& name);
// Writes bytes as the whole file, replacing it.
void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes);

// Runs a shell command and returns its standard output; the exit status (-1
// when it did not exit normally) goes to *status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// text quoted for the shell, so that a path is one word whatever it holds.
std::string Quote(const std::string& text);

} // namespace kvtest
