/*
 * Turns a reported (state, error) pair into text for the user. Error values from 32768 through
 * 32768 + 65535 are taken as condition codes and get a sentence from ConditionSentence. Other
 * values are read as TWAIN return codes, and any unlisted value falls back to a sentence quoting
 * its number.
 */
#include "twain/TwainErrorText.h"

#include "twain/twainh.h"

namespace twain {

namespace {

constexpr int32_t kConditionBase = 32768;

// Several protocol-level codes share one sentence, and unknown codes are quoted by number, so the
// result is never empty.
std::string ConditionSentence(TW_UINT16 condition) {
    switch (condition) {
    case TWCC_PAPERJAM:
        return "The scanner reports a paper jam: clear the paper path and scan again.";
    case TWCC_INTERLOCK:
        return "The scanner's cover is open: close it and scan again.";
    case TWCC_NOMEDIA:
        return "The document feeder is empty: load the pages and scan again.";
    case TWCC_MAXCONNECTIONS:
        return "The scanner is busy: another program is using it.";
    case TWCC_CHECKDEVICEONLINE:
        return "The scanner stopped answering (input/output error): check that it is "
               "connected and switched on.";
    case TWCC_LOWMEMORY:
        return "There is not enough memory for the scan.";
    case TWCC_DENIED:
        return "Access to the scanner was denied: check the permissions of its device.";
    case TWCC_NODS:
        return "No scanner source was found.";
    case TWCC_BADVALUE:
        return "The scanner refused a setting or a value it was given.";
    case TWCC_SEQERROR:
    case TWCC_BADPROTOCOL:
    case TWCC_BADDEST:
        return "The scanner manager refused a request it did not expect.";
    case TWCC_BADCAP:
    case TWCC_CAPUNSUPPORTED:
        return "The scanner does not support a setting it was given.";
    case TWCC_OPERATIONERROR:
        return "The scanner could not carry out the operation.";
    case TWCC_BUMMER:
        return "The scanner failed without saying why.";
    default:
        return "The scanner reported condition " + std::to_string(condition) + ".";
    }
}

} // namespace

std::string TwainConditionText(int32_t state, int32_t error) {
    if (error >= kConditionBase && error <= kConditionBase + 0xFFFF)
        return ConditionSentence(TW_UINT16(error - kConditionBase));
    switch (error) {
    // State 3 is the state in which SelectSource reports its failures, so a cancel there is a
    // cancelled choice of source.
    case TWRC_CANCEL:
        return state == 3 ? "The choice of a scanner source was cancelled."
                          : "The scan was cancelled.";
    case TWRC_ENDOFLIST:
        return "No scanner source was found.";
    case TWRC_FAILURE:
        return "The scanner manager failed without saying why.";
    default:
        return "The scanner manager answered with code " + std::to_string(error) + ".";
    }
}

std::string TwainErrorMessage(int32_t state, int32_t error) {
    // For state 6 and error 32788 (32768 plus paper jam 20), this gives "Error from state: 6.
    // Error type: 32788", a line feed, and the paper-jam sentence.
    return "Error from state: " + std::to_string(state) + ". Error type: " + std::to_string(error) +
           "\n" + TwainConditionText(state, error);
}

} // namespace twain
