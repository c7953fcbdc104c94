/*
 * Holds the keyboard's system settings and the custom per-key colours of the device section. The
 * colours live in one of two places at a time. They are either JSON in
 * "CustomLightMode"."LightColorInfo", or packed in m_aside while that JSON is removed.
 * SetColoursAside moves them out after a read or a save, but only when every group has the exact
 * shape PackColour accepts. PutBackSetAside rebuilds the same JSON before the section is given
 * out, saved or touched directly through ColourGroups. SectionReplaced drops the packed copy when
 * a new section arrives.
 */
#include "profiles/CKeyboardProfiledata.h"

#include "platform/JsonAccess.h"
#include "platform/Memory.h"

#include <algorithm>
#include <string_view>
#include <utility>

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

// A colour object as the accessors write it, packed; false for any other value.
bool PackColour(const Json::Value& value, LightColor& colour)
{
    // Exactly four members means no extra key is lost in packing. UnpackColour then rebuilds an
    // object equal to the one read.
    if (!value.isObject() || value.size() != 4) {
        return false;
    }
    const std::pair<std::string_view, uint8_t*> parts[] = {
        {"Red", &colour.red}, {"Green", &colour.green}, {"Blue", &colour.blue}, {"Alpha", &colour.alpha}};
    for (const auto& [name, part] : parts) {
        const Json::Value* member = value.find(name.data(), name.data() + name.size());
        // Only the type the accessors write (and the reader gives small whole numbers): a 7.0 or
        // an unsigned 7 would be put back as a different value.
        if (member == nullptr || member->type() != Json::intValue || member->asLargestInt() < 0 ||
            member->asLargestInt() > 255) {
            return false;
        }
        *part = static_cast<uint8_t>(member->asLargestInt());
    }
    return true;
}

Json::Value UnpackColour(const LightColor& colour)
{
    Json::Value v(Json::objectValue);
    v[kRed] = colour.red;
    v[kGreen] = colour.green;
    v[kBlue] = colour.blue;
    v[kAlpha] = colour.alpha;
    return v;
}

// The colour a missing position is completed with, built once; a copy costs the object itself.
const Json::Value& ZeroColour()
{
    // This is built on the first call only; each missing position is filled with a copy.
    static const Json::Value zero = UnpackColour(LightColor{});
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
    // Example: 600 becomes 512 and -3 becomes 0, so the vector has between 0 and 512 entries.
    keyCount = std::clamp(keyCount, 0, kMaxCustomLightKeys);
    std::vector<LightColor> colors(static_cast<size_t>(keyCount));
    if (IsGroup(group) && m_aside) {
        AsideGroup& kept = AsideGroupAt(group);
        // Reading makes the group an array of colours, the same as EnsureJsonArray does in the
        // section branch.
        kept.null = false;
        if (kept.colours.size() < colors.size()) {
            kept.colours.resize(colors.size()); // completed with zero colours, as below
        }
        std::copy_n(kept.colours.begin(), colors.size(), colors.begin());
    } else if (IsGroup(group)) {
        Json::Value& keys = JsonArrayElement(ColourGroups(), static_cast<Json::ArrayIndex>(group));
        EnsureJsonArray(keys);
        for (Json::ArrayIndex i = 0; i < colors.size(); ++i) {
            // Non-const operator[] lengthens the group to keyCount entries, which completes the
            // stored group.
            Json::Value& key = keys[i];
            if (!key.isObject()) {
                // A non-object entry is replaced by a zero colour, and colors[i] keeps its default
                // value.
                key = ZeroColour();
                continue;
            }
            colors[i].red = LowByte(JsonIntMember(key, "Red"));
            colors[i].green = LowByte(JsonIntMember(key, "Green"));
            colors[i].blue = LowByte(JsonIntMember(key, "Blue"));
            colors[i].alpha = LowByte(JsonIntMember(key, "Alpha"));
        }
        // After this read the group is in the section's full shape, so the colours can be packed
        // unless another part of the section has a different shape.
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
    // Only the first count positions change; any later keys of the group keep their colours.
    const size_t count = std::min(colors.size(), static_cast<size_t>(kMaxCustomLightKeys));
    if (m_aside) {
        AsideGroup& kept = AsideGroupAt(group);
        if (count == 0) {
            return; // the group stays as it was, as in the section
        }
        kept.null = false;
        if (kept.colours.size() < count) {
            kept.colours.resize(count);
        }
        std::copy_n(colors.begin(), count, kept.colours.begin());
        return;
    }
    Json::Value& keys = JsonArrayElement(ColourGroups(), static_cast<Json::ArrayIndex>(group));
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
    // The value is stored as given; only GetCustomLightGroup maps an out-of-range index to 0.
    JsonObjectMember(JsonObjectMember(MutableSection(), "CustomLightMode"), "CustomLightModeGroupIndex") = group;
}

bool CKeyboardProfiledata::Save()
{
    // The colours are packed again whether or not the file was written, because the section itself
    // is unchanged by Save.
    const bool saved = CBasicProfiledata::Save(); // puts the colours back first
    SetColoursAside();
    return saved;
}

void CKeyboardProfiledata::PutBackSetAside()
{
    if (!m_aside) {
        return;
    }
    Json::Value groups(Json::arrayValue);
    // Each group becomes null or an array of colour objects, in the same order, which restores the
    // exact JSON that was packed.
    for (const AsideGroup& kept : *m_aside) {
        if (kept.null) {
            groups.append(Json::Value());
            continue;
        }
        Json::Value keys(Json::arrayValue);
        for (const LightColor& colour : kept.colours) {
            keys.append(UnpackColour(colour));
        }
        groups.append(std::move(keys));
    }
    // m_aside is emptied before the section gets the colours back, so they are never in both
    // places.
    m_aside.reset();
    // swap moves the rebuilt array into the section without copying the large array again.
    JsonObjectMember(MutableSection(), "CustomLightMode")["LightColorInfo"].swap(groups);
}

void CKeyboardProfiledata::SectionReplaced()
{
    m_aside.reset(); // the new section holds its own colours
}

CKeyboardProfiledata::AsideGroup& CKeyboardProfiledata::AsideGroupAt(int group)
{
    std::vector<AsideGroup>& groups = *m_aside;
    if (groups.size() <= static_cast<size_t>(group)) {
        // Example: with 2 groups kept, asking for group 5 adds groups 2 to 5 as null. A
        // precondition is that m_aside holds a value.
        groups.resize(static_cast<size_t>(group) + 1, AsideGroup{true, {}});
    }
    return groups[static_cast<size_t>(group)];
}

Json::Value& CKeyboardProfiledata::ColourGroups()
{
    // The colours are put back first, so the returned JSON is the complete array and edits to it
    // are not overwritten later.
    PutBackSetAside();
    return JsonObjectMember(JsonObjectMember(MutableSection(), "CustomLightMode"), "LightColorInfo");
}

void CKeyboardProfiledata::SetColoursAside()
{
    const Json::Value& mode = Member("CustomLightMode");
    // This does nothing when the colours are already aside, or when there is no object holding
    // them.
    if (m_aside || !mode.isObject()) {
        return;
    }
    const std::string_view name = "LightColorInfo";
    const Json::Value* info = mode.find(name.data(), name.data() + name.size());
    if (info == nullptr || !info->isArray()) {
        return;
    }
    // The groups are built in a local vector, so an early return leaves both the section and
    // m_aside untouched.
    std::vector<AsideGroup> groups(info->size());
    for (Json::ArrayIndex g = 0; g < info->size(); ++g) {
        const Json::Value& keys = (*info)[g];
        if (keys.isNull()) {
            groups[g].null = true;
            continue;
        }
        if (!keys.isArray()) {
            // One group of another type keeps every group in the section, so what is stored stays
            // exactly what was read.
            return; // kept in the section as it is
        }
        groups[g].colours.resize(keys.size());
        for (Json::ArrayIndex k = 0; k < keys.size(); ++k) {
            if (!PackColour(keys[k], groups[g].colours[k])) {
                return;
            }
        }
    }
    m_aside = std::move(groups);
    // The member is removed only after every group has packed, which frees the JSON copy.
    MutableSection()["CustomLightMode"].removeMember("LightColorInfo");
    ReturnFreedMemory();
}

} // namespace korvalis
