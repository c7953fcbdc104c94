#pragma once

// What korvalis-ctl asks the running program over the single-instance socket (the same socket a
// second start sends "wake" on), so that a setting changed from a script goes through the page
// that shows it: the page, its profile document and the device stay in step.
//
//   "ctl report-rate DEVICE CODE"                          CODE: report rate option 0..3 (mouse 0..4)
//   "ctl lighting DEVICE MODE BRIGHTNESS SPEED RRGGBB"     "-" for a value left as it is
//   "ctl dpi mouse STAGE DPI"                              STAGE 0..4, DPI as typed
//   "ctl profile-use DEVICE NAME"                          NAME in hexadecimal UTF-8
//   "ctl keymap DEVICE INDEX CODE"                         page key index, packed 3-byte code (keyboard, mouse)
//   "ctl backup DEVICE PATH", "ctl restore DEVICE PATH"    absolute PATH in hexadecimal UTF-8
// DEVICE: keyboard, mouse, mousepad or headset.
//
// The answer is one line: "0" when done, else "<exit code> <message>" with korvalis-ctl's exit
// codes (2 device absent or not answering, 3 refused). korvalis-ctl checks every value before it
// asks; the program checks them again. The format helpers are inline so that the tool needs no
// part of the program's library.

#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

class DeviceStrip;

inline constexpr std::string_view kCtlRequestWord = "ctl";

// The words of a request after "ctl"; nothing when the line is not a request.
inline std::optional<std::vector<std::string>> SplitCtlRequest(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::string word;
    if (!(in >> word) || word != kCtlRequestWord) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// "-" or a whole number in [lowest, highest]; -1 for "-", nothing when neither.
inline std::optional<int> CtlRequestValue(std::string_view word, int lowest, int highest)
{
    if (word == "-") {
        return -1;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

// Runs the request on the page of the device it names and returns the answer line. UI thread.
std::string HandleCtlRequest(DeviceStrip* strip, const std::vector<std::string>& words);

} // namespace korvalis
