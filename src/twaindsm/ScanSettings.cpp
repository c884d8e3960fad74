/*
 * Turns TWAIN capability values into SANE option settings on an open device: resolution, pixel
 * type, scan frame and feeder choice. Each public setter finds its option by name with Find,
 * checks the value against the option's type and constraint, and writes it with control_option.
 * The setters return a TWAIN condition code rather than a SANE status. String options are matched
 * by lower-case words in their choices, so device-specific mode and source names map onto the
 * TWAIN values.
 */
#include "twaindsm/ScanSettings.h"

#include <sane/saneopts.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace twaindsm {

namespace {

constexpr double kMillimetresPerInch = 25.4;

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct TOption {
    int index = -1;
    const SANE_Option_Descriptor* descriptor = nullptr;
};

// Only active, settable options count because every caller writes the value. An empty TOption,
// with index -1 and no descriptor, means absent and makes SetNumber and SetString return
// TWCC_CAPUNSUPPORTED.
TOption Find(const TSaneApi& sane, SANE_Handle handle, const char* name) {
    SANE_Int count = 0;
    if (sane.control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return {};
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane.get_option_descriptor(handle, i);
        if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap) &&
            SANE_OPTION_IS_SETTABLE(d->cap))
            return {i, d};
    }
    return {};
}

// A number into an INT or FIXED option of one word, checked against its
// range or list first: a backend would otherwise clamp it without a word.
TW_UINT16 SetNumber(const TSaneApi& sane, SANE_Handle handle, const TOption& option, double value) {
    const SANE_Option_Descriptor* d = option.descriptor;
    if (!d) return TWCC_CAPUNSUPPORTED;
    if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
        d->size != SANE_Int(sizeof(SANE_Word)))
        return TWCC_CAPUNSUPPORTED;
    const bool fixed = d->type == SANE_TYPE_FIXED;
    // INT options round to the nearest whole number, so 299.6 dpi is asked for as 300; FIXED
    // options keep the fraction.
    const SANE_Word word = fixed ? SANE_FIX(value) : SANE_Word(std::lround(value));
    auto asNumber = [&](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
    // Half a step of slack: the conversions to inches and back round.
    constexpr double kSlack = 0.01;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d->constraint.range;
        // Example: a range of 50 to 1200 accepts 1200.005 but refuses 1201; the clamp below then
        // brings 1200.005 to exactly 1200.
        if (value < asNumber(r->min) - kSlack || value > asNumber(r->max) + kSlack)
            return TWCC_BADVALUE;
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        bool listed = false;
        // There is no slack here: the converted word must equal a list entry exactly.
        for (SANE_Word k = 1; k <= d->constraint.word_list[0]; ++k)
            listed = listed || d->constraint.word_list[k] == word;
        if (!listed) return TWCC_BADVALUE;
    }
    SANE_Word set = word;
    // Only the range case is clamped, after the slack check, so a value just outside the range
    // from rounding lands on the limit.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        set = std::max(d->constraint.range->min, std::min(d->constraint.range->max, set));
    }
    if (sane.control_option(handle, option.index, SANE_ACTION_SET_VALUE, &set, nullptr) !=
        SANE_STATUS_GOOD)
        return TWCC_BADVALUE;
    return TWCC_SUCCESS;
}

std::vector<std::string> Choices(const TOption& option) {
    std::vector<std::string> choices;
    const SANE_Option_Descriptor* d = option.descriptor;
    if (!d || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return choices;
    for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
        choices.emplace_back(*s);
    return choices;
}

TW_UINT16 SetString(const TSaneApi& sane, SANE_Handle handle, const TOption& option,
                    const std::string& text) {
    const SANE_Option_Descriptor* d = option.descriptor;
    if (!d || d->type != SANE_TYPE_STRING || d->size <= 0) return TWCC_CAPUNSUPPORTED;
    // The text must leave room for its terminating zero: an option of size 8 takes at most 7
    // characters.
    if (text.size() >= size_t(d->size)) return TWCC_BADVALUE;
    std::vector<char> value(size_t(d->size), 0);
    std::memcpy(value.data(), text.data(), text.size());
    if (sane.control_option(handle, option.index, SANE_ACTION_SET_VALUE, value.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return TWCC_BADVALUE;
    return TWCC_SUCCESS;
}

// The first choice whose lower-case name holds one of the words.
std::string Choose(const std::vector<std::string>& choices,
                   std::initializer_list<const char*> words) {
    // Words are tried in order of preference, each against every choice. With choices "Gray" and
    // "Color24" and the words color, rgb, "Color24" wins. The result is empty when nothing
    // matches.
    for (const char* word : words)
        for (const std::string& choice : choices)
            if (Lower(choice).find(word) != std::string::npos) return choice;
    return {};
}

} // namespace

bool NamesFeeder(const std::string& source) {
    // A case-insensitive substring test: "ADF Front" and "Automatic Document Feeder" count as
    // feeders, "Flatbed" does not.
    const std::string lower = Lower(source);
    for (const char* word : {"adf", "feeder", "automatic", "duplex"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

TW_UINT16 SetResolutionOption(const TSaneApi& sane, SANE_Handle handle, double dotsPerInch) {
    // The negated comparison also refuses NaN, which fails every comparison.
    if (!(dotsPerInch > 0)) return TWCC_BADVALUE;
    return SetNumber(sane, handle, Find(sane, handle, SANE_NAME_SCAN_RESOLUTION), dotsPerInch);
}

TW_UINT16 SetPixelTypeOption(const TSaneApi& sane, SANE_Handle handle, TW_UINT16 pixelType) {
    const TOption mode = Find(sane, handle, SANE_NAME_SCAN_MODE);
    const std::vector<std::string> choices = Choices(mode);
    if (choices.empty()) return TWCC_CAPUNSUPPORTED;
    std::string choice;
    // Stays 8 except in the grey fallback for black and white, which sets it to 1.
    int depth = 8;
    switch (pixelType) {
    case TWPT_RGB:
        choice = Choose(choices, {"color", "colour", "rgb"});
        break;
    case TWPT_GRAY:
        choice = Choose(choices, {"gray", "grey"});
        break;
    case TWPT_BW:
        choice = Choose(choices, {"lineart", "line art", "binary", "black"});
        // A device without a line-art mode: grey with one bit a sample.
        if (choice.empty()) {
            choice = Choose(choices, {"gray", "grey"});
            depth = 1;
        }
        break;
    default:
        return TWCC_BADVALUE;
    }
    if (choice.empty()) return TWCC_BADVALUE;
    if (const TW_UINT16 c = SetString(sane, handle, mode, choice); c != TWCC_SUCCESS) return c;
    // A line-art mode chooses its own depth; grey and colour are asked for 8
    // bits (a device left at 16 would give twice the data for the same
    // picture).
    const TOption bitDepth = Find(sane, handle, SANE_NAME_BIT_DEPTH);
    // The grey fallback needs a bit-depth option: without one, SetNumber returns
    // TWCC_CAPUNSUPPORTED.
    if (depth == 1) return SetNumber(sane, handle, bitDepth, 1);
    // Grey and colour set 8 bits only when the device has a bit-depth option; a true line-art mode
    // leaves depth alone.
    if (pixelType != TWPT_BW && bitDepth.descriptor) return SetNumber(sane, handle, bitDepth, 8);
    return TWCC_SUCCESS;
}

TW_UINT16 SetFrameOption(const TSaneApi& sane, SANE_Handle handle, const TW_FRAME& inches) {
    const double left = FromFix32(inches.Left), top = FromFix32(inches.Top);
    const double right = FromFix32(inches.Right), bottom = FromFix32(inches.Bottom);
    // Edges are in inches. A negative origin, or a frame with zero or negative width or height, is
    // refused.
    if (left < 0 || top < 0 || right <= left || bottom <= top) return TWCC_BADVALUE;
    const std::pair<const char*, double> corners[] = {{SANE_NAME_SCAN_TL_X, left},
                                                      {SANE_NAME_SCAN_TL_Y, top},
                                                      {SANE_NAME_SCAN_BR_X, right},
                                                      {SANE_NAME_SCAN_BR_Y, bottom}};
    // Every corner is checked before one is set: a refused frame leaves the
    // device's area as it was.
    std::vector<std::pair<TOption, double>> values;
    for (const auto& [name, value] : corners) {
        const TOption option = Find(sane, handle, name);
        if (!option.descriptor) return TWCC_CAPUNSUPPORTED;
        // Millimetres by default: a right edge at 8.5 inches becomes 215.9 mm.
        double converted = value * kMillimetresPerInch;
        if (option.descriptor->unit == SANE_UNIT_PIXEL) {
            // Pixels of the device's resolution.
            const TOption resolution = Find(sane, handle, SANE_NAME_SCAN_RESOLUTION);
            SANE_Word dpi = 0;
            if (!resolution.descriptor ||
                sane.control_option(handle, resolution.index, SANE_ACTION_GET_VALUE, &dpi,
                                    nullptr) != SANE_STATUS_GOOD)
                return TWCC_CAPUNSUPPORTED;
            // Pixel-unit corners use the current resolution read as one word: 2 inches at 300 dpi
            // give 600 pixels.
            converted = value * (resolution.descriptor->type == SANE_TYPE_FIXED ? SANE_UNFIX(dpi)
                                                                                : double(dpi));
        } else if (option.descriptor->unit != SANE_UNIT_MM) {
            return TWCC_CAPUNSUPPORTED;
        }
        const SANE_Option_Descriptor* d = option.descriptor;
        // Range corners use the same 0.01 slack as SetNumber; word-list corners are checked only
        // when SetNumber sets them.
        if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
            const bool fixed = d->type == SANE_TYPE_FIXED;
            auto asNumber = [&](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
            if (converted < asNumber(d->constraint.range->min) - 0.01 ||
                converted > asNumber(d->constraint.range->max) + 0.01)
                return TWCC_BADVALUE;
        }
        values.emplace_back(option, converted);
    }
    for (const auto& [option, value] : values) {
        // Looked up again: setting one corner may change the others' options.
        const TOption fresh = Find(sane, handle, option.descriptor->name);
        if (const TW_UINT16 c = SetNumber(sane, handle, fresh, value); c != TWCC_SUCCESS) return c;
    }
    return TWCC_SUCCESS;
}

TW_UINT16 SetFeederOption(const TSaneApi& sane, SANE_Handle handle, bool enabled) {
    const TOption source = Find(sane, handle, SANE_NAME_SCAN_SOURCE);
    const std::vector<std::string> choices = Choices(source);
    std::string choice;
    // A simplex feeder before a duplex one: one side a sheet, as asked.
    for (const std::string& c : choices)
        if (choice.empty() && NamesFeeder(c) == enabled &&
            !(enabled && Lower(c).find("duplex") != std::string::npos))
            choice = c;
    for (const std::string& c : choices)
        if (choice.empty() && NamesFeeder(c) == enabled) choice = c;
    // With no matching choice, turning the feeder off counts as already done and turning it on
    // fails. A device without a source option therefore accepts off.
    if (choice.empty()) return enabled ? TWCC_BADVALUE : TWCC_SUCCESS;
    return SetString(sane, handle, source, choice);
}

} // namespace twaindsm
