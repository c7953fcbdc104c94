#pragma once

// What the commands that change settings share: the values a user types (numbers, colours,
// effect names from the page's mode list), the lighting as JSON, and the request to the running
// program, which makes the change through its page when it runs.

#include <json/value.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CtlSupport.h"
#include "profiles/LightDocuments.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfileRecords.h"

namespace korvalis::ctl {

// A whole decimal number, nothing else.
std::optional<int> ParseInt(std::string_view text);

// "static", "rainbow-wave", "light_mode_rainbow_wave" or a position in the mode list.
std::optional<int> FindEffect(const PageNameLists& names, const std::string& wanted);
// "rainbow-wave" for the mode at a position; the number for a position the list lacks.
std::string EffectName(const PageNameLists& names, int mode);
// The visible effects among the first deviceModes positions (the ones the device plays itself).
std::string EffectList(const PageNameLists& names, int deviceModes);
// "ff8000" or "#ff8000".
std::optional<std::array<uint8_t, 3>> ParseColour(std::string text);
// {"effect", "colour", "multicolour", "brightness", "speed", "direction"}.
Json::Value LightJson(const PageNameLists& names, const LightInfoRecord& l);

// Sends "ctl REQUEST" to the running program and returns the exit code its answer gives
// (message printed); nothing when no program runs.
std::optional<int> AskRunningProgram(const std::string& request);
// "-" for a value left as it is.
std::string RequestValue(const std::optional<int>& value);
// A file path for the running program, which has its own working folder: absolute, in
// hexadecimal so that any name travels as one word.
std::string PathForProgram(const std::string& path);
// A name in hexadecimal UTF-8, one word whatever it holds.
std::string HexWord(const std::string& text);

// "profile" on any device: the index of a profile by its name (-1 when the list has none so
// named); the list's own actions "list" (with --json), "export" and "import", nothing when the
// action is another one (show and use are the device's); "show" as text, with the report rate
// when the shown document has one.
int ProfileIndexOf(const ProfileListModel& list, const std::string& name);
std::optional<int> RunProfileListAction(const Arguments& args, ProfileListModel& list, const std::string& kindName);
void PrintProfileText(const Json::Value& shown, const LightInfoRecord& light);

// "A", "f1", "keyboard_key_Esc": a row of the key name table; -1 for a name it lacks.
int KeyRowOf(const std::string& name);
// The key names korvalis-ctl takes, for the message about one it does not know.
std::string KeyNames();

} // namespace korvalis::ctl
