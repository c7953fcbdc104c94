/*
 * Reads, edits and copies the per-gun recoil pattern files, each a JSON document whose "Events"
 * list holds six macro events per bullet. ReadBullet and WriteBullet map a Bullet to and from
 * elements 6b..6b+5. ShootPatternStore builds user and factory paths from its two folders and
 * sends every load, store, reset, import and export through them. Whole-file copies go through
 * ReadPatternFile, which checks the size with stat before reading and then validates the JSON, and
 * they land with ReplaceFileAtomically. Bullet edits instead reread the document, patch one bullet
 * and write it all back.
 */
#include "profiles/shoot/ShootPatterns.h"

#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"
#include "platform/Text.h"

#include <sys/stat.h>

#include <algorithm>

namespace korvalis {
namespace {

// Button and Delay go in as Json::Int64, so they are stored as JSON integers whatever their value.
Json::Value Event(const char* action, int64_t button, int64_t delay, int type)
{
    Json::Value v(Json::objectValue);
    v["Action"] = action;
    v["Button"] = static_cast<Json::Int64>(button);
    v["Delay"] = static_cast<Json::Int64>(delay);
    v["Type"] = type;
    return v;
}

// Bullets 0..29; a bullet outside that range is neither read nor written.
bool IsBullet(int bullet)
{
    return bullet >= 0 && bullet < kBulletCount;
}

PatternResult Failed(PatternFault fault, std::string message)
{
    return PatternResult{fault, std::move(message)};
}

// A stored pattern document; a file above the pattern bound reads as null like a damaged one.
Json::Value ReadPatternDocument(const std::string& path)
{
    return ReadJsonFile(path, JsonLimits{kMaxPatternFileBytes});
}

// A pattern without bullets: what a gun holds when neither its own file nor a factory copy can
// be read. A valid document, so that the next start does not take it for a damaged file.
std::string EmptyPatternText()
{
    Json::Value doc(Json::objectValue);
    doc["Events"] = Json::Value(Json::arrayValue);
    return ToStyledJson(doc);
}

} // namespace

// Gun 2 gives "ShootData_2.Shoot"; the store's path functions also test the gun before joining a
// folder to this name.
std::string PatternFileName(int gun)
{
    return gun >= 0 && gun < kGunCount ? Format("ShootData_%d.Shoot", gun) : std::string();
}

// Only the two move events carry anything a Bullet keeps; the click events and the zero-distance
// follow-ups are not read. The delay comes from the vertical move, because WriteBullet stores it
// there.
Bullet ReadBullet(const Json::Value& pattern, int bullet)
{
    Bullet b;
    if (!IsBullet(bullet)) {
        return b;
    }
    const Json::Value& events = JsonMember(pattern, "Events");
    // Bullet 3 gives base 18, so it reads elements 20 and 21; bullet 29 ends at element 179, so a
    // full pattern has 180 events.
    const auto base = static_cast<Json::ArrayIndex>(kEventsPerBullet * bullet);
    const MacroEvent x = ReadMacroEvent(JsonElement(events, base + 2));
    const MacroEvent y = ReadMacroEvent(JsonElement(events, base + 3));
    // "down" in any letter case means left (or up); any other action text, including none, means
    // the other direction.
    b.left = EqualsNoCase(x.action, "down");
    b.x = x.button;
    b.up = EqualsNoCase(y.action, "down");
    b.y = y.button;
    b.delay = y.delay;
    return b;
}

// Assigning past the end of a Json array pads it with nulls, so writing bullet 10 into a 6-element
// list leaves elements 6..59 null.
void WriteBullet(Json::Value& pattern, int bullet, const Bullet& value)
{
    if (!IsBullet(bullet)) {
        return;
    }
    Json::Value& events = EnsureJsonArray(JsonObjectMember(pattern, "Events"));
    const auto base = static_cast<Json::ArrayIndex>(kEventsPerBullet * bullet);
    // Both events of an axis share its direction; the follow-ups at base+4 and base+5 repeat it
    // with distance 0 and delay 0.
    const char* xDir = value.left ? "down" : "up";
    const char* yDir = value.up ? "down" : "up";
    // The click is fixed: button 1 down with 10 ms, then up with no delay; no Bullet field changes
    // it.
    events[base] = Event("down", 1, 10, kMacroMouseButton);
    events[base + 1] = Event("up", 1, 0, kMacroMouseButton);
    events[base + 2] = Event(xDir, value.x, 5, kMacroMoveHorizontal);
    events[base + 3] = Event(yDir, value.y, value.delay, kMacroMoveVertical);
    events[base + 4] = Event(xDir, 0, 0, kMacroMoveHorizontal);
    events[base + 5] = Event(yDir, 0, 0, kMacroMoveVertical);
}

// With limit 255 and 300 shown from the file, the text "300" returns 300, "301" returns 255 and
// "-4" returns 0.
int64_t BulletValueFromText(std::string_view text, int64_t shown, int64_t limit)
{
    const int64_t typed = ParseLeadingInt(text, 0);
    if (typed == shown) {
        return shown;
    }
    return std::clamp<int64_t>(typed, 0, limit);
}

Status ValidatePatternFile(const std::string& bytes)
{
    // An empty input is refused before it reaches the parser.
    if (bytes.empty()) {
        return Error{"The file cannot be read or is empty."};
    }
    std::string reason;
    // Any text that parses to null is refused, as well as text that does not parse.
    const Json::Value doc = ParseJsonText(bytes, &reason);
    if (doc.isNull()) {
        return Error{"The file is not a shoot pattern: " + reason};
    }
    const Json::Value& events = JsonMember(doc, "Events");
    if (!events.isArray()) {
        return Error{"The file is not a shoot pattern: it has no \"Events\" list."};
    }
    // The count is checked before the loop, so at most 1024 entries are walked; the members of
    // each event are not checked at all.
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

// Checks run in a fixed order: path, stat, regular file, size, read, validation. A caller's fault
// is set on every return, with kNone on success.
Result<std::string> ReadPatternFile(const std::string& path, PatternFault* fault)
{
    auto fail = [fault](PatternFault why, std::string message) -> Result<std::string> {
        if (fault != nullptr) {
            *fault = why;
        }
        return Error{std::move(message)};
    };
    // The size is known before anything is read: a file of megabytes is never brought in.
    struct stat st {};
    // An empty path (unknown gun or unset folder) is refused here, before stat.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return fail(PatternFault::kUnreadable, "The file " + path + " cannot be read.");
    }
    // Directories, devices and pipes are refused, since their st_size says nothing about how much
    // a read would bring in.
    if (!S_ISREG(st.st_mode)) {
        return fail(PatternFault::kUnreadable, "The file " + path + " is not a regular file.");
    }
    // A file of exactly 262144 bytes passes; one byte more is refused.
    if (static_cast<uint64_t>(st.st_size) > kMaxPatternFileBytes) {
        return fail(PatternFault::kTooLarge, Format("The file is too large to be a shoot pattern (%lld bytes, at most %zu).",
                                                    static_cast<long long>(st.st_size), kMaxPatternFileBytes));
    }
    std::string bytes = ReadTextFile(path, kMaxPatternFileBytes);
    // An empty read is an error only when stat saw content; a zero-byte file goes on to
    // validation, which refuses it as empty.
    if (bytes.empty() && st.st_size > 0) {
        return fail(PatternFault::kUnreadable, "The file " + path + " cannot be read.");
    }
    if (Status valid = ValidatePatternFile(bytes); !valid) {
        return fail(PatternFault::kNotAPattern, valid.ErrorMessage());
    }
    if (fault != nullptr) {
        *fault = PatternFault::kNone;
    }
    return bytes;
}

std::string ShootPatternStore::PatternPath(int gun) const
{
    return IsGun(gun) && !m_userFolder.empty() ? m_userFolder + PatternFileName(gun) : std::string();
}

std::string ShootPatternStore::FactoryPatternPath(int gun) const
{
    return IsGun(gun) && !m_defaultFolder.empty() ? m_defaultFolder + PatternFileName(gun) : std::string();
}

// A file that parses as any JSON value is kept, even one without "Events"; a missing, damaged or
// oversized file reads as null. Its bytes are kept before ResetGun can overwrite them, and the
// result of ResetGun is not looked at.
void ShootPatternStore::EnsurePatterns()
{
    if (m_userFolder.empty()) {
        return;
    }
    for (int gun = 0; gun < kGunCount; ++gun) {
        if (!ReadPatternDocument(PatternPath(gun)).isNull()) {
            continue;
        }
        KeepAsBad(PatternPath(gun));
        ResetGun(gun);
    }
}

// Reads the whole file for each call.
Bullet ShootPatternStore::LoadBullet(int gun, int bullet) const
{
    if (!IsGun(gun)) {
        return {};
    }
    return ReadBullet(ReadPatternDocument(PatternPath(gun)), bullet);
}

std::vector<Bullet> ShootPatternStore::LoadBullets(int gun) const
{
    std::vector<Bullet> bullets(kBulletCount);
    if (!IsGun(gun)) {
        return bullets;
    }
    const Json::Value doc = ReadPatternDocument(PatternPath(gun));
    for (int b = 0; b < kBulletCount; ++b) {
        bullets[static_cast<size_t>(b)] = ReadBullet(doc, b);
    }
    return bullets;
}

// Read, modify, write: the other bullets and any events beyond them are kept. A document that is
// not an object is set aside first, and the new one holds only this bullet's six events, with
// nulls before them.
Status ShootPatternStore::StoreBullet(int gun, int bullet, const Bullet& value)
{
    if (!IsGun(gun) || !IsBullet(bullet)) {
        return Error{"There is no such bullet."};
    }
    Json::Value doc = ReadPatternDocument(PatternPath(gun));
    if (!doc.isObject()) {
        KeepAsBad(PatternPath(gun)); // whatever is there is not ours to overwrite unseen
        doc = Json::Value(Json::objectValue);
    }
    WriteBullet(doc, bullet, value);
    if (!WriteJsonDocument(PatternPath(gun), doc)) {
        return Error{"The pattern file could not be written."};
    }
    return Done{};
}

// The factory copy is read through ReadPatternFile, so one that is too large or not a pattern
// counts as missing. That test is stricter than the one in EnsurePatterns: a user file without
// "Events" is also replaced by the empty pattern here. kNoFactoryCopy is returned even when the
// user's file was kept or replaced.
PatternResult ShootPatternStore::ResetGun(int gun)
{
    if (!IsGun(gun)) {
        return Failed(PatternFault::kNoSuchGun, "There is no such gun.");
    }
    Result<std::string> factory = ReadPatternFile(FactoryPatternPath(gun));
    if (!factory) {
        // Without a factory copy a pattern of the user's stays; only an unusable one is
        // replaced (its bytes were kept as ".bad" by EnsurePatterns).
        if (!ReadPatternFile(PatternPath(gun)) && !ReplaceFileAtomically(PatternPath(gun), EmptyPatternText())) {
            return Failed(PatternFault::kNotWritten, "The pattern file could not be written.");
        }
        return Failed(PatternFault::kNoFactoryCopy,
                      "The factory pattern " + FactoryPatternPath(gun) + " cannot be used: " + factory.ErrorMessage());
    }
    if (!ReplaceFileAtomically(PatternPath(gun), factory.Value())) {
        return Failed(PatternFault::kNotWritten, "The pattern file could not be written.");
    }
    // A default PatternResult holds kNone, which is success.
    return {};
}

// The fault from ReadPatternFile is passed on, so the caller can tell a file that is too large
// from one that is not a pattern. The bytes are copied as read, not rewritten.
PatternResult ShootPatternStore::ImportPattern(int gun, const std::string& source)
{
    if (!IsGun(gun)) {
        return Failed(PatternFault::kNoSuchGun, "There is no such gun.");
    }
    PatternFault fault = PatternFault::kNone;
    Result<std::string> bytes = ReadPatternFile(source, &fault);
    if (!bytes) {
        return Failed(fault, bytes.ErrorMessage());
    }
    if (!ReplaceFileAtomically(PatternPath(gun), bytes.Value())) {
        return Failed(PatternFault::kNotWritten, "The pattern file could not be written.");
    }
    return {};
}

// The gun's own file goes through the same checks, so a damaged or oversized file is never copied
// out.
PatternResult ShootPatternStore::ExportPattern(int gun, const std::string& destination) const
{
    if (!IsGun(gun)) {
        return Failed(PatternFault::kNoSuchGun, "There is no such gun.");
    }
    if (destination.empty()) {
        return Failed(PatternFault::kNotWritten, "No file name was given.");
    }
    PatternFault fault = PatternFault::kNone;
    Result<std::string> bytes = ReadPatternFile(PatternPath(gun), &fault);
    if (!bytes) {
        return Failed(fault, "The pattern of this gun cannot be exported: " + bytes.ErrorMessage());
    }
    if (!ReplaceFileAtomically(destination, bytes.Value())) {
        return Failed(PatternFault::kNotWritten, "The file " + destination + " could not be written.");
    }
    return {};
}

// Always kGunCount lists in gun order, an empty one for each unreadable file, which is the count
// BuildShootBlock requires.
EventLists ShootPatternStore::LoadPatternEvents() const
{
    EventLists patterns;
    for (int gun = 0; gun < kGunCount; ++gun) {
        patterns.push_back(ReadMacroEvents(JsonMember(ReadPatternDocument(PatternPath(gun)), "Events")));
    }
    return patterns;
}

// Any count other than four is refused here; the length limit is left to BuildEventBlock.
std::optional<std::vector<uint8_t>> BuildShootBlock(const EventLists& patterns)
{
    if (patterns.size() != static_cast<size_t>(kGunCount)) {
        return std::nullopt;
    }
    return BuildEventBlock(patterns);
}

} // namespace korvalis
