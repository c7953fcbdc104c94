#include "profiles/CKeyboardProfiledata.h"

#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Memory.h"

#include <algorithm>

namespace korvalis {
namespace {

bool IsGroup(int group)
{
    return group >= 0 && group < CKeyboardProfiledata::kCustomLightGroupCount;
}

// Member names of a colour. Static: the names are not copied into every one of the up to
// 8 x 512 colour objects of a document (nor freed with them).
const Json::StaticString kRed("Red");
const Json::StaticString kGreen("Green");
const Json::StaticString kBlue("Blue");
const Json::StaticString kAlpha("Alpha");

// The colour a missing position is completed with, built once; a copy costs the object itself.
const Json::Value& ZeroColour()
{
    static const Json::Value zero = [] {
        Json::Value v(Json::objectValue);
        v[kRed] = 0;
        v[kGreen] = 0;
        v[kBlue] = 0;
        v[kAlpha] = 0;
        return v;
    }();
    return zero;
}

} // namespace

KeyboardSystemRecord CKeyboardProfiledata::GetKeyboardSystem()
{
    const Json::Value& s = Member("SystemStages");
    KeyboardSystemRecord r;
    if (s.isObject()) {
        r.repeat = Low16(JsonIntMember(s, "Repeat"));
        r.repeatDelay = Low16(JsonIntMember(s, "RepeatDelay"));
        r.key6Flag = Low16(JsonIntMember(s, "Key6Flag"));
        r.pollingRate = Low16(JsonIntMember(s, "PollingRate"));
        r.wFlag = Low16(JsonIntMember(s, "WFlag"));
        r.winFlag = Low16(JsonIntMember(s, "WinFlag"));
    }
    m_system = r;
    return m_system;
}

void CKeyboardProfiledata::SetKeyboardSystem(const KeyboardSystemRecord& r)
{
    m_system = r;
    Json::Value& s = JsonObjectMember(MutableSection(), "SystemStages");
    EnsureJsonObject(s);
    s["Repeat"] = r.repeat;
    s["RepeatDelay"] = r.repeatDelay;
    s["Key6Flag"] = r.key6Flag;
    s["PollingRate"] = r.pollingRate;
    s["WFlag"] = r.wFlag;
    s["WinFlag"] = r.winFlag;
}

std::vector<LightColor> CKeyboardProfiledata::GetCustomLightColors(int group, int keyCount)
{
    keyCount = std::clamp(keyCount, 0, kMaxCustomLightKeys);
    std::vector<LightColor> colors(static_cast<size_t>(keyCount));
    if (IsGroup(group)) {
        Json::Value& keys = JsonArrayElement(ColourGroups(), static_cast<Json::ArrayIndex>(group));
        EnsureJsonArray(keys);
        for (Json::ArrayIndex i = 0; i < colors.size(); ++i) {
            Json::Value& key = keys[i];
            if (!key.isObject()) {
                key = ZeroColour();
                continue;
            }
            colors[i].red = LowByte(JsonIntMember(key, "Red"));
            colors[i].green = LowByte(JsonIntMember(key, "Green"));
            colors[i].blue = LowByte(JsonIntMember(key, "Blue"));
            colors[i].alpha = LowByte(JsonIntMember(key, "Alpha"));
        }
        SetColoursAside();
    }
    m_colors = colors;
    return m_colors;
}

void CKeyboardProfiledata::SetCustomLightColors(const std::vector<LightColor>& colors, int group)
{
    if (!IsGroup(group)) {
        return;
    }
    m_colors = colors;
    Json::Value& keys = JsonArrayElement(ColourGroups(), static_cast<Json::ArrayIndex>(group));
    const size_t count = std::min(colors.size(), static_cast<size_t>(kMaxCustomLightKeys));
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        Json::Value& key = JsonArrayElement(keys, i);
        EnsureJsonObject(key);
        key[kRed] = colors[i].red;
        key[kGreen] = colors[i].green;
        key[kBlue] = colors[i].blue;
        key[kAlpha] = colors[i].alpha;
    }
    // Left in the section: the page saves every change at once, which sets them aside.
}

int CKeyboardProfiledata::GetCustomLightGroup()
{
    const int64_t g = JsonIntMember(Member("CustomLightMode"), "CustomLightModeGroupIndex");
    m_customGroup = g >= 0 && g < kCustomLightGroupCount ? static_cast<int>(g) : 0;
    return m_customGroup;
}

void CKeyboardProfiledata::SetCustomLightGroup(int group)
{
    m_customGroup = group;
    JsonObjectMember(JsonObjectMember(MutableSection(), "CustomLightMode"), "CustomLightModeGroupIndex") = group;
}

bool CKeyboardProfiledata::Save()
{
    const bool saved = CBasicProfiledata::Save(); // puts the colours back first
    SetColoursAside();
    return saved;
}

void CKeyboardProfiledata::PutBackSetAside()
{
    if (!m_colourText) {
        return;
    }
    // Our own text of a value the reader accepted: it reads back as the same value.
    Json::Value colours = ParseJsonText(*m_colourText);
    m_colourText.reset();
    JsonObjectMember(MutableSection(), "CustomLightMode")["LightColorInfo"].swap(colours);
}

void CKeyboardProfiledata::SectionReplaced()
{
    m_colourText.reset(); // the new section holds its own colours
}

Json::Value& CKeyboardProfiledata::ColourGroups()
{
    PutBackSetAside();
    return JsonObjectMember(JsonObjectMember(MutableSection(), "CustomLightMode"), "LightColorInfo");
}

void CKeyboardProfiledata::SetColoursAside()
{
    const Json::Value& mode = Member("CustomLightMode");
    if (m_colourText || !mode.isObject() || !mode.isMember("LightColorInfo")) {
        return;
    }
    Json::Value& writable = MutableSection()["CustomLightMode"];
    m_colourText = ToCompactJson(writable["LightColorInfo"]);
    writable.removeMember("LightColorInfo");
    ReturnFreedMemory();
}

} // namespace korvalis
