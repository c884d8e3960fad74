#include "shell/PictureTitle.h"

#include "shell/SaveDispatch.h"

namespace kv {

std::string PictureTitle(const std::string& kind, std::time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local)) return kind;
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local) == 0) return kind;
    return kind + " " + stamp;
}

std::string ProposedFileName(const std::string& title, const std::string& filter, int filterIndex) {
    // A title holds no dot, so the entry's extension is always added.
    const std::string completed = CompleteFileName(title, filter, filterIndex);
    const std::string written = SavedFileName(completed, filterIndex);
    return written.empty() ? completed : written;
}

} // namespace kv
