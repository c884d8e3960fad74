#pragma once
// The options text the host hands to the plug-in: "key=value" items separated
// by spaces, commas or semicolons ("rate=0.05"). Unknown keys are ignored, so
// a host may pass options meant for other plug-ins.
#include <optional>
#include <string>

namespace jp2 {

struct EncodeOptions {
    // Target size as a fraction of the uncompressed size (0 < rate < 1); no
    // value means lossless.
    std::optional<double> rate;
};

// Nothing when an item this plug-in knows has a value it cannot use (a rate
// that is not a number, is not above 0, or is not finite). A rate of 1 or more
// asks for no compression beyond lossless and gives lossless.
std::optional<EncodeOptions> ParseOptions(const char* text);

} // namespace jp2
