#include "profiles/shoot/ShootPatterns.h"

#include "platform/JsonFile.h"
#include "platform/Text.h"
#include "platform/JsonAccess.h"

namespace korvalis {
namespace {

Json::Value Event(const char* action, int64_t button, int64_t delay, int type)
{
    Json::Value v(Json::objectValue);
    v["Action"] = action;
    v["Button"] = static_cast<Json::Int64>(button);
    v["Delay"] = static_cast<Json::Int64>(delay);
    v["Type"] = type;
    return v;
}

bool IsBullet(int bullet)
{
    return bullet >= 0 && bullet < kBulletCount;
}

} // namespace

std::string PatternFileName(int gun)
{
    return gun >= 0 && gun < kGunCount ? Format("ShootData_%d.Shoot", gun) : std::string();
}

Bullet ReadBullet(const Json::Value& pattern, int bullet)
{
    Bullet b;
    if (!IsBullet(bullet)) {
        return b;
    }
    const Json::Value& events = JsonMember(pattern, "Events");
    const auto base = static_cast<Json::ArrayIndex>(kEventsPerBullet * bullet);
    const MacroEvent x = ReadMacroEvent(JsonElement(events, base + 2));
    const MacroEvent y = ReadMacroEvent(JsonElement(events, base + 3));
    b.left = EqualsNoCase(x.action, "down");
    b.x = x.button;
    b.up = EqualsNoCase(y.action, "down");
    b.y = y.button;
    b.delay = y.delay;
    return b;
}

void WriteBullet(Json::Value& pattern, int bullet, const Bullet& value)
{
    if (!IsBullet(bullet)) {
        return;
    }
    Json::Value& events = EnsureJsonArray(JsonObjectMember(pattern, "Events"));
    const auto base = static_cast<Json::ArrayIndex>(kEventsPerBullet * bullet);
    const char* xDir = value.left ? "down" : "up";
    const char* yDir = value.up ? "down" : "up";
    events[base] = Event("down", 1, 10, kMacroMouseButton);
    events[base + 1] = Event("up", 1, 0, kMacroMouseButton);
    events[base + 2] = Event(xDir, value.x, 5, kMacroMoveHorizontal);
    events[base + 3] = Event(yDir, value.y, value.delay, kMacroMoveVertical);
    events[base + 4] = Event(xDir, 0, 0, kMacroMoveHorizontal);
    events[base + 5] = Event(yDir, 0, 0, kMacroMoveVertical);
}

Status ValidatePatternFile(const std::string& bytes)
{
    if (bytes.empty()) {
        return Error{"The file cannot be read or is empty."};
    }
    std::string reason;
    const Json::Value doc = ParseJsonText(bytes, &reason);
    if (doc.isNull()) {
        return Error{"The file is not a shoot pattern: " + reason};
    }
    const Json::Value& events = JsonMember(doc, "Events");
    if (!events.isArray()) {
        return Error{"The file is not a shoot pattern: it has no \"Events\" list."};
    }
    if (events.size() > kMaxPatternEvents) {
        return Error{Format("The shoot pattern is too long (%u events, at most %zu).", events.size(), kMaxPatternEvents)};
    }
    for (const Json::Value& e : events) {
        if (!e.isObject()) {
            return Error{"The file is not a shoot pattern: an entry of \"Events\" is not an event."};
        }
    }
    return Done{};
}

std::string ShootPatternStore::PatternPath(int gun) const
{
    return IsGun(gun) && !m_userFolder.empty() ? m_userFolder + PatternFileName(gun) : std::string();
}

std::string ShootPatternStore::FactoryPatternPath(int gun) const
{
    return IsGun(gun) && !m_defaultFolder.empty() ? m_defaultFolder + PatternFileName(gun) : std::string();
}

void ShootPatternStore::EnsurePatterns()
{
    for (int gun = 0; gun < kGunCount; ++gun) {
        if (!ReadJsonFile(PatternPath(gun)).isNull()) {
            continue;
        }
        KeepAsBad(PatternPath(gun));
        ResetGun(gun);
    }
}

Bullet ShootPatternStore::LoadBullet(int gun, int bullet) const
{
    if (!IsGun(gun)) {
        return {};
    }
    return ReadBullet(ReadJsonFile(PatternPath(gun)), bullet);
}

Status ShootPatternStore::StoreBullet(int gun, int bullet, const Bullet& value)
{
    if (!IsGun(gun) || !IsBullet(bullet)) {
        return Error{"There is no such bullet."};
    }
    Json::Value doc = ReadJsonFile(PatternPath(gun));
    if (!doc.isObject()) {
        doc = Json::Value(Json::objectValue);
    }
    WriteBullet(doc, bullet, value);
    if (!WriteJsonDocument(PatternPath(gun), doc)) {
        return Error{"The pattern file could not be written."};
    }
    return Done{};
}

Status ShootPatternStore::ResetGun(int gun)
{
    if (!IsGun(gun)) {
        return Error{"There is no such gun."};
    }
    const std::string bytes = ReadTextFile(FactoryPatternPath(gun));
    if (!ReplaceFileAtomically(PatternPath(gun), bytes)) {
        return Error{"The pattern file could not be written."};
    }
    if (bytes.empty()) {
        return Error{"The factory pattern " + FactoryPatternPath(gun) + " is missing."};
    }
    return Done{};
}

Status ShootPatternStore::ImportPattern(int gun, const std::string& source)
{
    if (!IsGun(gun)) {
        return Error{"There is no such gun."};
    }
    const std::string bytes = ReadTextFile(source);
    if (Status valid = ValidatePatternFile(bytes); !valid) {
        return valid;
    }
    if (!ReplaceFileAtomically(PatternPath(gun), bytes)) {
        return Error{"The pattern file could not be written."};
    }
    return Done{};
}

Status ShootPatternStore::ExportPattern(int gun, const std::string& destination) const
{
    if (!IsGun(gun) || destination.empty()) {
        return Error{"Nothing to export."};
    }
    const std::string bytes = ReadTextFile(PatternPath(gun));
    if (bytes.empty()) {
        return Error{"The pattern file " + PatternPath(gun) + " cannot be read."};
    }
    if (!ReplaceFileAtomically(destination, bytes)) {
        return Error{"The file " + destination + " could not be written."};
    }
    return Done{};
}

EventLists ShootPatternStore::LoadPatternEvents() const
{
    EventLists patterns;
    for (int gun = 0; gun < kGunCount; ++gun) {
        patterns.push_back(ReadMacroEvents(JsonMember(ReadJsonFile(PatternPath(gun)), "Events")));
    }
    return patterns;
}

std::optional<std::vector<uint8_t>> BuildShootBlock(const EventLists& patterns)
{
    if (patterns.size() != static_cast<size_t>(kGunCount)) {
        return std::nullopt;
    }
    return BuildEventBlock(patterns);
}

} // namespace korvalis
