#include "profiles/CBasicProfiledata.h"

#include "platform/JsonFile.h"
#include "platform/Paths.h"
#include "platform/JsonAccess.h"

#include <utility>

namespace korvalis {
namespace {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A document that is about to be updated, as read from path. A file that exists but is not a
// JSON object (invalid, too large, not a regular file) cannot be updated in place; it is kept as
// "<path>.bad" so that nothing is lost when the caller writes a fresh document there.
Json::Value DocumentForUpdate(Json::Value doc, const std::string& path)
{
    if (!doc.isObject()) {
        KeepAsBad(path);
        doc = Json::Value(Json::objectValue);
    }
    return doc;
}

Json::Value ReadDocumentForUpdate(const std::string& path)
{
    return DocumentForUpdate(ReadJsonFile(path), path);
}

void PutSection(Json::Value& doc, Json::ArrayIndex index, const Json::Value& section)
{
    Json::Value& devices = JsonObjectMember(doc, "Device");
    JsonArrayElement(devices, index) = section;
}

} // namespace

void CBasicProfiledata::SetProfilePath(const std::string& path)
{
    if (!path.empty()) {
        m_profilePath = path;
    }
}

void CBasicProfiledata::SetDefaultPath(const std::string& path)
{
    if (!path.empty()) {
        m_defaultPath = path;
    }
}

void CBasicProfiledata::SetDeviceIndex(int index)
{
    m_deviceIndex = index < 0 || index > kMaxDeviceIndex ? 0 : static_cast<Json::ArrayIndex>(index);
}

const Json::Value& CBasicProfiledata::LoadProfile(const std::string& path)
{
    Json::Value doc = ReadJsonFile(path);
    if (JsonElement(JsonMember(doc, "Device"), m_deviceIndex).isObject()) {
        // The document is not needed any more: its section is taken, not copied.
        m_section.swap(doc["Device"][m_deviceIndex]);
    } else {
        Json::Value defaults = ReadJsonFile(m_defaultPath);
        Json::Value section;
        if (JsonElement(JsonMember(defaults, "Device"), m_deviceIndex).isObject()) {
            section.swap(defaults["Device"][m_deviceIndex]);
        }
        if (!path.empty() && path != m_defaultPath) {
            // The document just read is the one completed; it is not read a second time.
            Json::Value updated = DocumentForUpdate(std::move(doc), path);
            PutSection(updated, m_deviceIndex, section);
            WriteJsonDocument(path, updated);
        }
        m_section.swap(section);
    }
    m_loaded = true;
    SectionReplaced();
    return m_section;
}

bool CBasicProfiledata::Save()
{
    if (!m_loaded) {
        return false;
    }
    PutBackSetAside();
    return SaveDeviceSection(m_section, m_profilePath);
}

bool CBasicProfiledata::SaveDeviceSection(const Json::Value& section, const std::string& path)
{
    if (path.empty() || path == m_defaultPath) {
        return false;
    }
    Json::Value doc = ReadDocumentForUpdate(path);
    PutSection(doc, m_deviceIndex, section);
    return WriteJsonDocument(path, doc);
}

bool CBasicProfiledata::WriteDocument(const Json::Value& document, const std::string& path)
{
    if (path == m_defaultPath) {
        return false;
    }
    return WriteJsonDocument(path, document);
}

Json::Value& CBasicProfiledata::MutableSection()
{
    return EnsureJsonObject(m_section);
}

const Json::Value& CBasicProfiledata::Member(const char* key) const
{
    return JsonMember(m_section, key);
}

LightInfoRecord CBasicProfiledata::GetLightInfo()
{
    const Json::Value& info = Member("LightInfo");
    if (!info.isObject()) {
        m_lightInfo = kDefaultLightInfo;
        return m_lightInfo;
    }
    LightInfoRecord r;
    r.mode = LowByte(JsonIntMember(info, "SelectItem"));
    r.brightness = LowByte(JsonIntMember(info, "Light"));
    r.speed = LowByte(JsonIntMember(info, "Speed"));
    r.direction = LowByte(JsonIntMember(info, "Fx"));
    r.multicolour = JsonFlagMember(info, "MultiColor") ? 1 : 0;
    r.red = LowByte(JsonIntMember(info, "Red"));
    r.green = LowByte(JsonIntMember(info, "Green"));
    r.blue = LowByte(JsonIntMember(info, "Blue"));
    r.secondaryMode = LowByte(JsonIntMember(info, "ZZCCLedMode"));
    r.customGroup = LowByte(JsonIntMember(info, "CustomGroup"));
    r.previousMode = LowByte(JsonIntMember(info, "OldLedmode"));
    m_lightInfo = r;
    return m_lightInfo;
}

void CBasicProfiledata::SetLightInfo(const LightInfoRecord& info)
{
    m_lightInfo = info;
    Json::Value v(Json::objectValue);
    v["SelectItem"] = info.mode;
    v["Light"] = info.brightness;
    v["Speed"] = info.speed;
    v["Fx"] = info.direction;
    v["MultiColor"] = info.multicolour != 0 ? 1 : 0;
    v["Red"] = info.red;
    v["Green"] = info.green;
    v["Blue"] = info.blue;
    v["ZZCCLedMode"] = info.secondaryMode;
    v["CustomGroup"] = info.customGroup;
    v["OldLedmode"] = info.previousMode;
    MutableSection()["LightInfo"] = std::move(v);
}

AudioLightInfoRecord CBasicProfiledata::GetAudioLightInfo()
{
    const Json::Value& info = Member("AudioLightInfo");
    AudioLightInfoRecord r;
    if (info.isObject()) {
        r.mode = LowByte(JsonIntMember(info, "AudioMode"));
        r.backRed = LowByte(JsonIntMember(info, "BkColorR"));
        r.backGreen = LowByte(JsonIntMember(info, "BkColorG"));
        r.backBlue = LowByte(JsonIntMember(info, "BkColorB"));
        r.foreRed = LowByte(JsonIntMember(info, "FgColorR"));
        r.foreGreen = LowByte(JsonIntMember(info, "FgColorG"));
        r.foreBlue = LowByte(JsonIntMember(info, "FgColorB"));
        r.multicolour = JsonFlagMember(info, "7ColorFlags") ? 1 : 0;
        r.colorType = JsonFlagMember(info, "ColorTypeFlags") ? 1 : 0;
    }
    m_audioLightInfo = r;
    return m_audioLightInfo;
}

void CBasicProfiledata::SetAudioLightInfo(const AudioLightInfoRecord& info)
{
    m_audioLightInfo = info;
    Json::Value v(Json::objectValue);
    v["AudioMode"] = info.mode;
    v["BkColorR"] = info.backRed;
    v["BkColorG"] = info.backGreen;
    v["BkColorB"] = info.backBlue;
    v["FgColorR"] = info.foreRed;
    v["FgColorG"] = info.foreGreen;
    v["FgColorB"] = info.foreBlue;
    v["7ColorFlags"] = info.multicolour != 0 ? 1 : 0;
    v["ColorTypeFlags"] = info.colorType != 0 ? 1 : 0;
    MutableSection()["AudioLightInfo"] = std::move(v);
}

std::vector<LightListEntry> CBasicProfiledata::GetLightList()
{
    const Json::Value& list = Member("LightList");
    std::vector<LightListEntry> entries(JsonArraySize(list));
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& e = list[i];
        if (e.isNull()) {
            continue;
        }
        LightListEntry& r = entries[i];
        r.mode = LowByte(JsonIntMember(e, "LEDREGMode"));
        r.brightness = LowByte(JsonIntMember(e, "LEDBrightness"));
        r.speed = LowByte(JsonIntMember(e, "LEDSpeed"));
        r.direction = JsonFlagMember(e, "LEDDirection") ? 1 : 0;
        r.multicolour = JsonFlagMember(e, "LEDMultiColor") ? 1 : 0;
        r.red = LowByte(JsonIntMember(e, "red"));
        r.green = LowByte(JsonIntMember(e, "green"));
        r.blue = LowByte(JsonIntMember(e, "blue"));
        r.present = 1;
    }
    m_lightList = entries;
    return m_lightList;
}

std::vector<KeyAssignmentEntry> CBasicProfiledata::GetKeyList()
{
    const Json::Value& list = Member("KeyList");
    std::vector<KeyAssignmentEntry> keys(JsonArraySize(list));
    for (Json::ArrayIndex i = 0; i < keys.size(); ++i) {
        const int64_t assignment = JsonIntMember(list[i], "Assignment");
        const int64_t defaults = JsonIntMember(list[i], "DefaultAssignment");
        KeyAssignmentEntry& k = keys[i];
        k.key = Low16(i);
        k.type = LowByte(assignment >> 16);
        k.high = LowByte(assignment >> 8);
        k.low = LowByte(assignment);
        k.defaultKey = Low16(i);
        k.defaultType = LowByte(defaults >> 16);
        k.defaultHigh = LowByte(defaults >> 8);
        k.defaultLow = LowByte(defaults);
    }
    m_keyList = keys;
    return m_keyList;
}

void CBasicProfiledata::SetKeyList(const std::vector<KeyAssignmentEntry>& keys)
{
    m_keyList = keys;
    if (keys.empty()) {
        return;
    }
    Json::Value& list = JsonObjectMember(MutableSection(), "KeyList");
    for (Json::ArrayIndex i = 0; i < keys.size(); ++i) {
        const KeyAssignmentEntry& k = keys[i];
        JsonObjectMember(JsonArrayElement(list, i), "Assignment") = PackAssignment(k.type, k.high, k.low);
    }
}

Json::Value CBasicProfiledata::LoadLightConfig(const std::string& path)
{
    m_lightConfig = ReadJsonFile(path);
    return m_lightConfig;
}

std::vector<LightEffectStep> CBasicProfiledata::GetLightEffect()
{
    std::vector<LightEffectStep> steps;
    const Json::Value& entry =
        JsonElement(JsonElement(JsonMember(m_lightConfig, "LightInfo"), m_deviceIndex), m_lightInfo.mode);
    const std::string guid = JsonStringMember(entry, "Guid");
    if (IsPlainFileName(guid)) {
        const Json::Value doc = ReadJsonFile(FolderOf(m_lightConfigPath) + guid + ".light");
        const Json::Value& list = JsonMember(doc, "LEDEffectList");
        steps.resize(JsonArraySize(list));
        for (Json::ArrayIndex k = 0; k < steps.size(); ++k) {
            const Json::Value& e = list[k];
            LightEffectStep& s = steps[k];
            s.mode = LowByte(JsonIntMember(e, "LEDREGMode"));
            s.brightness = LowByte(JsonIntMember(e, "LEDBrightness"));
            s.speed = LowByte(JsonIntMember(e, "LEDSpeed"));
            s.direction = LowByte(JsonIntMember(e, "LEDDirection"));
            s.multicolour = LowByte(JsonIntMember(e, "LEDMultiColor"));
            s.red = LowByte(JsonIntMember(e, "red"));
            s.green = LowByte(JsonIntMember(e, "green"));
            s.blue = LowByte(JsonIntMember(e, "blue"));
            s.time = SaturateInt32(JsonIntMember(e, "Time"));
            s.cycle = SaturateInt32(JsonIntMember(e, "Cyle"));
        }
    }
    m_lightEffect = steps;
    return m_lightEffect;
}

} // namespace korvalis
