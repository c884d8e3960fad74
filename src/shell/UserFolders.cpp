#include "shell/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {
bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: a quoted "$HOME/..." or
// absolute path, as the desktop writes it; "" when absent or of another form.
std::string ConfiguredPictures(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string folder =
        config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config";
    std::ifstream in(folder + "/user-dirs.dirs");
    std::string line, value;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 17, "XDG_PICTURES_DIR=") != 0)
            continue;
        std::string text = line.substr(start + 17);
        if (text.size() < 2 || text.front() != '"') continue;
        const size_t close = text.find('"', 1);
        if (close == std::string::npos) continue;
        text = text.substr(1, close - 1);
        if (text.compare(0, 5, "$HOME") == 0 && (text.size() == 5 || text[5] == '/'))
            value = home + text.substr(5);
        else if (!text.empty() && text[0] == '/')
            value = text;
        // The last assignment wins, as when the file is sourced by a shell.
    }
    return value;
}
} // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return "/";
}

std::string PicturesFolder() {
    const std::string home = HomeFolder();
    const std::string configured = ConfiguredPictures(home);
    if (IsFolder(configured)) return configured;
    if (IsFolder(home + "/Pictures")) return home + "/Pictures";
    return home;
}

} // namespace kv
