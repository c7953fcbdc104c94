/*
 * Converts the mouse's DPI stages, system settings and correction presets between the device
 * section and fixed records. Each getter caches its result in a member. Each setter writes both
 * that cache and the section, creating missing objects and array elements along the way.
 * GetDpiStages merges into its cache by position instead of rebuilding it.
 */
#include "profiles/CMouseProfiledata.h"

#include "platform/JsonAccess.h"

namespace korvalis {

std::vector<DpiStage> CMouseProfiledata::GetDpiStages()
{
    const Json::Value& dpi = Member("DPIStages");
    if (!dpi.isObject()) {
        // When there is no DPIStages object, the stages from the last read or set are returned
        // unchanged.
        return m_stages;
    }
    // The active stage is cached here but not returned; SetActiveDpiStage writes the same member.
    m_activeStage = SaturateInt32(JsonIntMember(dpi, "StageActive"));
    const Json::Value& list = JsonMember(dpi, "StageDPIs");
    for (Json::ArrayIndex i = 0; i < JsonArraySize(list); ++i) {
        const Json::Value& e = list[i];
        DpiStage s;
        s.enabled = LowByte(JsonIntMember(e, "StageActive"));
        s.separateXY = LowByte(JsonIntMember(e, "StageXY"));
        s.dpiX = Low16(JsonIntMember(e, "StageDPIX"));
        s.dpiY = Low16(JsonIntMember(e, "StageDPIY"));
        s.red = LowByte(JsonIntMember(e, "StageColorR"));
        s.green = LowByte(JsonIntMember(e, "StageColorG"));
        s.blue = LowByte(JsonIntMember(e, "StageColorB"));
        // Stages are replaced by position. If the section lists fewer stages than the cache holds,
        // the later cached stages stay as they were.
        if (i < m_stages.size()) {
            m_stages[i] = s;
        } else {
            m_stages.push_back(s);
        }
    }
    return m_stages;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStage>& stages)
{
    m_stages = stages;
    Json::Value& list = JsonObjectMember(JsonObjectMember(MutableSection(), "DPIStages"), "StageDPIs");
    // Only the first stages.size() elements are written; any further stages already in the section
    // remain.
    for (Json::ArrayIndex i = 0; i < stages.size(); ++i) {
        // Each element is made an object before its keys are set, so a stored value of another
        // type is replaced.
        Json::Value& e = EnsureJsonObject(JsonArrayElement(list, i));
        const DpiStage& s = stages[i];
        e["StageActive"] = s.enabled;
        e["StageXY"] = s.separateXY;
        e["StageDPIX"] = s.dpiX;
        e["StageDPIY"] = s.dpiY;
        e["StageColorR"] = s.red;
        e["StageColorG"] = s.green;
        e["StageColorB"] = s.blue;
    }
}

void CMouseProfiledata::SetActiveDpiStage(int stage)
{
    m_activeStage = stage;
    JsonObjectMember(JsonObjectMember(MutableSection(), "DPIStages"), "StageActive") = stage;
}

MouseSystemRecord CMouseProfiledata::GetMouseSystem()
{
    const Json::Value& s = Member("SystemStages");
    MouseSystemRecord r;
    if (s.isObject()) {
        r.doubleClickTime = Low16(JsonIntMember(s, "DoubleClickTime"));
        r.mouseSpeed = Low16(JsonIntMember(s, "MouseSpeed"));
        r.pointerPrecision = Low16(JsonIntMember(s, "PointerPrecision"));
        r.scrollPage = Low16(JsonIntMember(s, "ScorllPage"));
        r.wheelScrollLines = Low16(JsonIntMember(s, "WheelScorlllinse"));
        // reportStage comes from the separate "ReportStages" member, yet it is read only when
        // "SystemStages" is an object.
        r.reportStage = Low16(JsonIntMember(Member("ReportStages"), "StageActive"));
    }
    m_system = r;
    return m_system;
}

void CMouseProfiledata::SetMouseSystem(const MouseSystemRecord& r)
{
    m_system = r;
    Json::Value& s = EnsureJsonObject(JsonObjectMember(MutableSection(), "SystemStages"));
    s["DoubleClickTime"] = r.doubleClickTime;
    s["MouseSpeed"] = r.mouseSpeed;
    s["PointerPrecision"] = r.pointerPrecision;
    s["ScorllPage"] = r.scrollPage;
    s["WheelScorlllinse"] = r.wheelScrollLines;
    // The report stage goes to "ReportStages", mirroring where GetMouseSystem reads it.
    JsonObjectMember(JsonObjectMember(MutableSection(), "ReportStages"), "StageActive") = r.reportStage;
}

std::vector<CorrectPreset> CMouseProfiledata::GetCorrectPresets()
{
    const Json::Value& list = Member("CorrectInfo");
    // One preset is made per element of the list, and each preset's fields come from that
    // element's members.
    std::vector<CorrectPreset> presets(JsonArraySize(list));
    for (Json::ArrayIndex i = 0; i < presets.size(); ++i) {
        const Json::Value& e = list[i];
        presets[i].pixThresh = LowByte(JsonIntMember(e, "CorrectPixThresh"));
        presets[i].minSq = LowByte(JsonIntMember(e, "CorrectMinSq"));
        presets[i].select = LowByte(JsonIntMember(e, "CorrectSelect"));
        presets[i].name = JsonStringMember(e, "CorrectName");
    }
    m_presets = presets;
    return m_presets;
}

} // namespace korvalis
