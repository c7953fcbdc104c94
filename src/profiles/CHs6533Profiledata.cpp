/*
 * Reads and writes the headset's part of the device section: one settings object, a list of custom
 * equaliser names, and two lists of ten-band equalisers, one indexed by preset type and one by
 * custom slot. The settings and names getters only read the section. The band getters go through
 * MutableSection, so any bands they find missing are filled into it. Each public equaliser method
 * first turns its type or slot into an array element and then shares ReadBands and WriteBands for
 * the work.
 */
#include "profiles/CHs6533Profiledata.h"

#include "platform/JsonAccess.h"

#include <utility>

namespace korvalis {

int CHs6533Profiledata::EqPresetElement(int type)
{
    // Custom type 13 maps to no element. Examples: 5 gives 5, 13 gives -1, and 0 or 14 gives 1.
    if (type == kCustomEqPreset) {
        return -1;
    }
    return type >= 1 && type <= 12 ? type : 1;
}

HeadsetSettingsRecord CHs6533Profiledata::GetHeadsetSettings()
{
    const Json::Value& s = Member("SystemSetStages");
    HeadsetSettingsRecord r;
    // When the member is missing or not an object, every field keeps the default of
    // HeadsetSettingsRecord; otherwise each value is saturated into int range.
    if (s.isObject()) {
        r.magicEnable = SaturateInt32(JsonIntMember(s, "MagicEnable"));
        r.magicType = SaturateInt32(JsonIntMember(s, "MagicType"));
        r.eqType = SaturateInt32(JsonIntMember(s, "EqType"));
        r.customEqSelectIndex = SaturateInt32(JsonIntMember(s, "CustomEqSeletIndex"));
        r.micInSelect = SaturateInt32(JsonIntMember(s, "MicInSelect"));
        r.micInValue = SaturateInt32(JsonIntMember(s, "MicInValue"));
        r.micMonitorSelect = SaturateInt32(JsonIntMember(s, "MicMoniterSelect"));
        r.micMonitorValue = SaturateInt32(JsonIntMember(s, "MicMoniterValue"));
    }
    // The result is also kept in m_settings, which SetHeadsetSettings overwrites.
    m_settings = r;
    return m_settings;
}

void CHs6533Profiledata::SetHeadsetSettings(const HeadsetSettingsRecord& r)
{
    m_settings = r;
    // The member is made an object first, so a value of another type is replaced before the keys
    // below are assigned.
    Json::Value& s = EnsureJsonObject(JsonObjectMember(MutableSection(), "SystemSetStages"));
    s["MagicEnable"] = r.magicEnable;
    s["MagicType"] = r.magicType;
    s["EqType"] = r.eqType;
    s["CustomEqSeletIndex"] = r.customEqSelectIndex;
    s["MicInSelect"] = r.micInSelect;
    s["MicInValue"] = r.micInValue;
    s["MicMoniterSelect"] = r.micMonitorSelect;
    s["MicMoniterValue"] = r.micMonitorValue;
}

std::vector<int> CHs6533Profiledata::ReadBands(const char* key, int element)
{
    std::vector<int> values(kBandCount, 0);
    // The section is taken as mutable because this read also completes it: a missing element or
    // array is created on the way.
    Json::Value& bands = JsonArrayElement(JsonObjectMember(MutableSection(), key), static_cast<Json::ArrayIndex>(element));
    EnsureJsonArray(bands);
    for (Json::ArrayIndex i = 0; i < kBandCount; ++i) {
        // Non-const operator[] on a Json array grows it up to index i, so a short list is
        // lengthened to ten entries.
        Json::Value& band = bands[i];
        if (!JsonHasMember(band, "value")) {
            // The 0 written here matches the 0 already in values, so the returned list and the
            // section agree.
            JsonObjectMember(band, "value") = 0;
            continue;
        }
        values[i] = SaturateInt32(JsonIntMember(band, "value"));
    }
    return values;
}

void CHs6533Profiledata::WriteBands(const char* key, int element, const std::vector<int>& values)
{
    Json::Value& bands = JsonArrayElement(JsonObjectMember(MutableSection(), key), static_cast<Json::ArrayIndex>(element));
    for (Json::ArrayIndex i = 0; i < kBandCount; ++i) {
        // This reads values[0] to values[9]; the callers check that at least ten values were
        // passed.
        JsonObjectMember(JsonArrayElement(bands, i), "value") = values[i];
    }
}

std::vector<int> CHs6533Profiledata::GetEqValues(int type)
{
    const int element = EqPresetElement(type);
    if (element < 0) {
        return {};
    }
    return ReadBands("EQHzValueInfo", element);
}

void CHs6533Profiledata::SetEqValues(int type, const std::vector<int>& values)
{
    const int element = EqPresetElement(type);
    // A shorter list returns before anything is written, so the section never holds half an
    // update; values past the tenth are ignored.
    if (element < 0 || values.size() < kBandCount) {
        return;
    }
    WriteBands("EQHzValueInfo", element, values);
}

std::vector<std::string> CHs6533Profiledata::GetCustomEqNames()
{
    const Json::Value& list = Member("CustomEQNameInfo");
    std::vector<std::string> names;
    for (Json::ArrayIndex i = 0; i < JsonArraySize(list); ++i) {
        names.push_back(JsonStringMember(list[i], "Name"));
    }
    return names;
}

void CHs6533Profiledata::SetCustomEqNames(const std::vector<std::string>& names)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& name : names) {
        Json::Value e(Json::objectValue);
        e["Name"] = ToStorableText(name);
        list.append(std::move(e));
    }
    // The whole list is replaced, so names not passed in are dropped from the section.
    MutableSection()["CustomEQNameInfo"] = std::move(list);
}

std::vector<int> CHs6533Profiledata::GetCustomEqValues(int slot)
{
    if (slot < 0 || slot >= kMaxCustomEqCount) {
        return std::vector<int>(kBandCount, 0);
    }
    return ReadBands("CustomEQHzValueInfo", slot);
}

void CHs6533Profiledata::SetCustomEqValues(int slot, const std::vector<int>& values)
{
    // An out-of-range slot or a short list leaves the section untouched, the same as the getter's
    // ten-zero fallback.
    if (slot < 0 || slot >= kMaxCustomEqCount || values.size() < kBandCount) {
        return;
    }
    WriteBands("CustomEQHzValueInfo", slot, values);
}

} // namespace korvalis
