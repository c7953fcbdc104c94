/*
 * Turns what a user types into the values the settings commands use, and carries requests to a
 * running program. Effect names are matched against the page's mode list both ways: in dash or
 * underscore form, and with or without the "light_mode_" prefix. Colours are six hex digits, and
 * paths and names travel as hex words so that spaces survive the space-separated request. Commands
 * call AskRunningProgram first: no answer means no program runs and the caller works on the device
 * itself, while any answer becomes the exit code. The profile and key-name helpers work on
 * ProfileListModel and the shared key name table.
 */
#include "CtlSettings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/CtlRequests.h"
#include "platform/SingleInstance.h"
#include "platform/Text.h"
#include "profiles/KeyAssignmentTables.h"

namespace korvalis::ctl {

// from_chars must consume the whole text: "12" gives 12, while "12x", "", " 12" or "+12" give
// nothing, and so does a value outside int's range.
std::optional<int> ParseInt(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> FindEffect(const PageNameLists& names, const std::string& wanted)
{
    std::string key = wanted;
    // Dashes become underscores, so "rainbow-wave" is compared as "rainbow_wave" and as
    // "light_mode_rainbow_wave"; the first position matching either wins.
    std::replace(key.begin(), key.end(), '-', '_');
    for (size_t i = 0; i < names.modeNames.size(); ++i) {
        const std::string& name = names.modeNames[i];
        if (name == key || name == "light_mode_" + key) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::string EffectName(const PageNameLists& names, int mode)
{
    // Outside the list, whether negative or past the end, the number itself is the name: mode 40
    // with 30 names gives "40".
    if (mode < 0 || static_cast<size_t>(mode) >= names.modeNames.size()) {
        return Format("%d", mode);
    }
    std::string name = names.modeNames[static_cast<size_t>(mode)];
    if (name.rfind("light_mode_", 0) == 0) {
        // 11 is the length of "light_mode_", so "light_mode_rainbow_wave" becomes "rainbow_wave"
        // and then "rainbow-wave", the form FindEffect reads back.
        name = name.substr(11);
    }
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string EffectList(const PageNameLists& names, int deviceModes)
{
    std::string out;
    // Stops at whichever ends first, the list or deviceModes; modes with modeVisible 0 are left
    // out and the rest are joined with ", ".
    for (size_t i = 0; i < names.modeNames.size() && static_cast<int>(i) < deviceModes; ++i) {
        if (names.modeVisible[i] != 0) {
            out += (out.empty() ? "" : ", ") + EffectName(names, static_cast<int>(i));
        }
    }
    return out;
}

std::optional<std::array<uint8_t, 3>> ParseColour(std::string text)
{
    // A leading '#' is dropped once; anything other than exactly six characters left is refused
    // before any hex parsing.
    if (!text.empty() && text[0] == '#') {
        text.erase(0, 1);
    }
    auto bytes = text.size() == 6 ? ParsePlainHex(text) : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    // Bytes in the order red, green, blue: "ff8000" gives {0xff, 0x80, 0x00}.
    return std::array<uint8_t, 3>{(*bytes)[0], (*bytes)[1], (*bytes)[2]};
}

Json::Value LightJson(const PageNameLists& names, const LightInfoRecord& l)
{
    Json::Value out;
    out["effect"] = EffectName(names, l.mode);
    // The colour as six lowercase hex digits, the same form ParseColour accepts.
    out["colour"] = Format("%02x%02x%02x", l.red, l.green, l.blue);
    out["multicolour"] = l.multicolour != 0;
    out["brightness"] = l.brightness;
    out["speed"] = l.speed;
    out["direction"] = l.direction;
    return out;
}

namespace {

// The single-instance name the running program registers under; AskPrimary reaches that instance.
constexpr const char* kProgramInstanceName = "korvalis-control-center";
constexpr auto kProgramAnswerTime = std::chrono::seconds(10);

} // namespace

std::optional<int> AskRunningProgram(const std::string& request)
{
    SingleInstance program(kProgramInstanceName);
    const std::optional<std::string> answer = program.AskPrimary(std::string(kCtlRequestWord) + " " + request,
                                                                 kProgramAnswerTime);
    // No answer at all means no program is running, so the caller does the work itself.
    if (!answer) {
        return std::nullopt;
    }
    // An empty answer means the program exists but said nothing within kProgramAnswerTime; Fail
    // gives exit 2.
    if (answer->empty()) {
        return Fail("the running program did not answer in time");
    }
    const size_t space = answer->find(' ');
    // The first word is the code, limited to 0..kExitRefused. When find gives npos, substr takes
    // the whole answer, so "0" alone reads as done.
    const std::optional<int> code = CtlRequestValue(answer->substr(0, space), 0, kExitRefused);
    if (!code || *code < 0) {
        return Fail("the running program answered \"" + *answer + "\"");
    }
    // A valid non-zero code is returned as it is, with the text after the first space as the
    // message: "3 no such profile" prints "no such profile" and exits 3.
    if (*code != kExitDone) {
        return Fail(space == std::string::npos ? std::string("the running program refused") : answer->substr(space + 1),
                    *code);
    }
    return kExitDone;
}

std::string RequestValue(const std::optional<int>& value)
{
    // "-" marks a value the request leaves unchanged: brightness unset and speed 2 go as "- 2".
    return value ? std::to_string(*value) : std::string("-");
}

std::string PathForProgram(const std::string& path)
{
    std::error_code ec;
    // Resolved against this process's working folder, because the program's differs; if resolving
    // fails, the path goes as typed.
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    const std::string& chosen = ec ? path : absolute;
    // Hex of the path's bytes, so a path with spaces still travels as one word.
    return PlainHex(std::span(reinterpret_cast<const uint8_t*>(chosen.data()), chosen.size()));
}


std::string HexWord(const std::string& text)
{
    return PlainHex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int ProfileIndexOf(const ProfileListModel& list, const std::string& name)
{
    const std::vector<std::string>& names = list.Names();
    const auto it = std::find(names.begin(), names.end(), name);
    // The first profile with exactly this name; the comparison is case-sensitive.
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

std::optional<int> RunProfileListAction(const Arguments& args, ProfileListModel& list, const std::string& kindName)
{
    const std::string& action = args.words[0];
    const std::vector<std::string>& names = list.Names();
    // "list DEVICE" is two words; the selected profile is marked "*" in text and "selected": true
    // in JSON.
    if (action == "list" && args.words.size() == 2) {
        if (args.json) {
            Json::Value out(Json::arrayValue);
            for (size_t i = 0; i < names.size(); ++i) {
                Json::Value row;
                row["name"] = names[i];
                row["selected"] = static_cast<int>(i) == list.GetSelectedIndex();
                out.append(row);
            }
            PrintJson(out);
            return kExitDone;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            std::printf("%s %s\n", static_cast<int>(i) == list.GetSelectedIndex() ? "*" : " ", names[i].c_str());
        }
        return kExitDone;
    }
    // "export DEVICE NAME FILE" is four words; an unknown name is refused before anything is
    // written.
    if (action == "export" && args.words.size() == 4) {
        const int index = ProfileIndexOf(list, args.words[2]);
        if (index < 0) {
            return Refuse("the " + kindName + " has no profile named \"" + args.words[2] + "\"");
        }
        const Status done = list.ExportProfile(index, args.words[3]);
        return done ? kExitDone : Refuse("exporting failed: " + done.ErrorMessage());
    }
    // "import DEVICE FILE": on success, the name the list gave the imported profile is printed.
    if (action == "import" && args.words.size() == 3) {
        const Result<std::string> added = list.ImportProfile(args.words[2]);
        if (!added) {
            return Refuse(args.words[2] + " was not imported: " + added.ErrorMessage());
        }
        std::printf("%s\n", added.Value().c_str());
        return kExitDone;
    }
    // Any other action or word count returns nothing, so the caller handles show and use or
    // reports the usage.
    return std::nullopt;
}

void PrintProfileText(const Json::Value& shown, const LightInfoRecord& light)
{
    // Name, effect and colour come from the JSON built for show; brightness and speed come from
    // the light record.
    std::printf("profile:     %s\n", shown["name"].asCString());
    std::printf("effect:      %s\n", shown["lighting"]["effect"].asCString());
    std::printf("colour:      %s%s\n", shown["lighting"]["colour"].asCString(), light.multicolour ? " (multicolour)" : "");
    std::printf("brightness:  %u\n", light.brightness);
    std::printf("speed:       %u\n", light.speed);
    // Only documents that carry a report rate, the mouse's, print this line.
    if (shown.isMember("reportRate")) {
        std::printf("report rate: %d\n", shown["reportRate"].asInt());
    }
}

int KeyRowOf(const std::string& name)
{
    // A name that does not already start with the prefix gets it, so "f1" becomes
    // "keyboard_key_f1"; the match below ignores case.
    const std::string wanted = FindNoCase(name, "keyboard_key_") == 0 ? name : "keyboard_key_" + name;
    // Only the first kKeyNameCodedRows rows are searched; the index returned is the one callers
    // use into kKeyNameTable.
    for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
        if (EqualsNoCase(kKeyNameTable[r].textId, wanted)) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

std::string KeyNames()
{
    std::string out;
    for (size_t r = 0; r < kKeyNameCodedRows; ++r) {
        const std::string_view id = kKeyNameTable[r].textId;
        if (id.rfind("keyboard_key_", 0) == 0) {
            // 13 is the length of "keyboard_key_"; the names are listed without it,
            // space-separated, in the form KeyRowOf accepts.
            out += (out.empty() ? "" : " ") + std::string(id.substr(13));
        }
    }
    return out;
}


} // namespace korvalis::ctl
