// korvalis-ctl audio: the headset audio library loaded as the program loads it (the simulated
// library with KORVALIS_AUDIO_LIBRARY=sim or in the demo); its devices and properties, or one
// property read or written.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "CtlCommands.h"
#include "platform/Text.h"
#include "platform/audio/AudioConfLibrary.h"

namespace korvalis::ctl {

namespace {

// The audio properties shown by "audio", each with the device and value 2 the program uses.
struct AudioProperty {
    // Passed to the library as the property name, and matched exactly by get and set.
    const char* name;
    // Picks the output device when true and the input device otherwise.
    bool output;
    // Writes go through WriteReal as a float when true, and through WriteInteger otherwise.
    bool real;
    // Passed unchanged to every read and write of the property; most properties have none.
    std::optional<int32_t> value2;
};
// The text listing prints the properties in this order.
constexpr AudioProperty kAudioProperties[] = {
    {"MuteControl", false, false, std::nullopt},
    {"VolumeScalarControl", false, true, -1},
    {"GetAAMaxVol", false, false, std::nullopt},
    {"AAMuteControl", false, false, std::nullopt},
    {"AAVolumeScalarControl", false, true, 0},
    {"Enable_MAGICVOICE", false, false, std::nullopt},
    {"MagicVoice_Selection", false, false, std::nullopt},
    {"Enable_MICECHO", false, false, std::nullopt},
    {"Enable_EQ_GFX", true, false, std::nullopt},
    {"EQ_Slider1", true, false, std::nullopt},
    {"EQ_Slider2", true, false, std::nullopt},
    {"EQ_Slider3", true, false, std::nullopt},
    {"EQ_Slider4", true, false, std::nullopt},
    {"EQ_Slider5", true, false, std::nullopt},
    {"EQ_Slider6", true, false, std::nullopt},
    {"EQ_Slider7", true, false, std::nullopt},
    {"EQ_Slider8", true, false, std::nullopt},
    {"EQ_Slider9", true, false, std::nullopt},
    {"EQ_Slider10", true, false, std::nullopt},
};

// Linear, case-sensitive search; nullptr for an unknown name, which RunAudio reports as a refusal.
const AudioProperty* FindAudioProperty(const std::string& name)
{
    for (const AudioProperty& p : kAudioProperties) {
        if (name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

std::string DeviceText(const AudioConfDevice& d)
{
    return Format("id %d, type %d, card %d, state %d", d.id, d.type, d.card, d.state);
}

Json::Value DeviceJson(const AudioConfDevice& d, const std::array<int32_t, 3>& features)
{
    Json::Value out;
    out["id"] = d.id;
    out["type"] = d.type;
    out["card"] = d.card;
    out["state"] = d.state;
    Json::Value list(Json::arrayValue);
    for (int32_t f : features) {
        list.append(f);
    }
    out["features"] = list;
    return out;
}

// A value the library gave as text: a number when it reads as one, else the text.
Json::Value ValueJson(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod must consume the whole text, so an empty string, "abc" or "12 " stays text.
    if (text.empty() || end == text.c_str() || *end != '\0') {
        return text;
    }
    // A number becomes an integer only when it is whole and written without '.', 'e' or 'E': "42"
    // gives 42, while "3.0" and "1e3" stay doubles.
    if (value == static_cast<double>(static_cast<int64_t>(value)) && text.find_first_of(".eE") == std::string::npos) {
        return static_cast<Json::Int64>(value);
    }
    return value;
}

} // namespace

// audio [get NAME | set NAME VALUE]
int RunAudio(const Arguments& arguments)
{
    const std::vector<std::string>& words = arguments.words;
    std::string error;
    // Load, then init, then device choice must all succeed before any of the three modes (JSON
    // listing, text listing, get or set) runs.
    auto lib = AudioConfLibrary::Load(AudioLibraryPath(), error);
    if (!lib) {
        return Fail(error);
    }
    if (const int r = lib->ConfLibInit(); r != kAudioConfOk) {
        return Fail(Format("the audio library did not start (%d)", r));
    }
    const AudioDeviceChoice choice = ChooseAudioDevices(*lib);
    // Fails only when both devices are missing; with one device, the other device's properties
    // report an error.
    if (!choice.output && !choice.input) {
        return Fail("no headset audio device (is a sound server running?)");
    }
    if (words.empty() && arguments.json) {
        Json::Value out;
        out["library"] = lib->Path();
        out["output"] = choice.output ? DeviceJson(*choice.output, choice.outputFeatures) : Json::Value();
        out["input"] = choice.input ? DeviceJson(*choice.input, choice.inputFeatures) : Json::Value();
        Json::Value properties(Json::objectValue);
        for (const AudioProperty& p : kAudioProperties) {
            const auto& device = p.output ? choice.output : choice.input;
            std::string text;
            // A missing device yields kAudioConfNoDevice, so the property still appears, as null.
            const int r = device ? lib->ReadText(*device, p.name, text, p.value2) : kAudioConfNoDevice;
            properties[p.name] = r == kAudioConfOk ? ValueJson(text) : Json::Value(); // null: the library refused
        }
        out["properties"] = properties;
        PrintJson(out);
        return 0;
    }
    if (words.empty()) {
        std::printf("library: %s\n", lib->Path().c_str());
        if (choice.output) {
            std::printf("output:  %s; features %d, %d, %d\n", DeviceText(*choice.output).c_str(),
                        choice.outputFeatures[0], choice.outputFeatures[1], choice.outputFeatures[2]);
        }
        if (choice.input) {
            std::printf("input:   %s; features %d, %d, %d\n", DeviceText(*choice.input).c_str(),
                        choice.inputFeatures[0], choice.inputFeatures[1], choice.inputFeatures[2]);
        }
        for (const AudioProperty& p : kAudioProperties) {
            const auto& device = p.output ? choice.output : choice.input;
            std::string text;
            const int r = device ? lib->ReadText(*device, p.name, text, p.value2) : kAudioConfNoDevice;
            // %-22s pads the name to 22 columns; the longest name, AAVolumeScalarControl, has 21
            // characters, so a space always follows.
            std::printf("%-22s %s\n", p.name, r == kAudioConfOk ? text.c_str() : Format("(error %d)", r).c_str());
        }
        return 0;
    }
    // The word counts must match exactly: "get NAME extra" is a usage error.
    const bool get = words[0] == "get" && words.size() == 2;
    const bool set = words[0] == "set" && words.size() == 3;
    if (!get && !set) {
        return UsageError("audio takes get NAME or set NAME VALUE");
    }
    const AudioProperty* p = FindAudioProperty(words[1]);
    if (!p) {
        return Refuse("unknown audio property " + words[1]);
    }
    const auto& device = p->output ? choice.output : choice.input;
    if (!device) {
        return Fail(std::string("no ") + (p->output ? "output" : "input") + " device");
    }
    int r = kAudioConfOk;
    if (set) {
        char* end = nullptr;
        // The whole word must parse: "5x" is refused. Integer properties truncate toward zero, so
        // "3.7" writes 3.
        const double value = std::strtod(words[2].c_str(), &end);
        if (end == words[2].c_str() || *end != '\0') {
            return Refuse("not a number: " + words[2]);
        }
        r = p->real ? lib->WriteReal(*device, p->name, static_cast<float>(value), p->value2)
                    : lib->WriteInteger(*device, p->name, static_cast<int32_t>(value), p->value2);
    }
    std::string text;
    if (r == kAudioConfOk) {
        // After a successful set, the value is read back, so the output shows what the library
        // holds; for get, this is the only read.
        r = lib->ReadText(*device, p->name, text, p->value2);
    }
    // r holds the answer of the write or of the read-back, so a failed read-back after a
    // successful set also ends as a refusal.
    if (r != kAudioConfOk) {
        // The library refuses a value outside the property's range; nothing was changed.
        return set ? Refuse(Format("%s: the library answered %d", p->name, r))
                   : Fail(Format("%s: the library answered %d", p->name, r));
    }
    // ValueJson turns numeric answers into JSON numbers, and any other answer stays a string.
    if (arguments.json) {
        Json::Value out;
        out["name"] = p->name;
        out["value"] = ValueJson(text);
        PrintJson(out);
        return 0;
    }
    std::printf("%s\n", text.c_str());
    return 0;
}


} // namespace korvalis::ctl
