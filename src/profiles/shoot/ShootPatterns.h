#pragma once

#include "platform/Result.h"
#include "profiles/macro/MacroBlock.h"

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Recoil ("shoot") patterns of the mouse: one file "ShootData_<gun>.Shoot" per gun in the user
// device folder, with the factory copy of the same name in the default data folder. A file is a
// JSON document whose "Events" holds macro events; bullet b is elements 6b..6b+5:
//   6b     "down" 1 10 1   left button pressed, then 10 ms
//   6b+1   "up"   1  0 1   left button released
//   6b+2   X dir  X  5 4   horizontal move ("down" = left), then 5 ms
//   6b+3   Y dir  Y  d 5   vertical move ("down" = up), then the bullet's delay d
//   6b+4   X dir  0  0 4
//   6b+5   Y dir  0  0 5
// (columns: "Action", "Button", "Delay", "Type"; all numbers are JSON integers).
namespace korvalis {

inline constexpr int kGunCount = 4;
inline constexpr int kBulletCount = 30;
inline constexpr int kEventsPerBullet = 6;
// More events than a pattern file may hold: four such patterns still fit the shoot block.
inline constexpr size_t kMaxPatternEvents = 1024;
// Largest pattern file read. A file of kMaxPatternEvents events as we write them is about 90 KB
// (a factory pattern is 16 KB); anything larger is refused before a byte of it is read.
inline constexpr size_t kMaxPatternFileBytes = 256 * 1024;
// One byte of counts reaches the mouse for a move, two bytes of milliseconds for a delay.
inline constexpr int32_t kMaxBulletDistance = 255;
inline constexpr int64_t kMaxBulletDelay = 65535;

// "ShootData_<gun>.Shoot"; empty for a gun outside 0..3.
std::string PatternFileName(int gun);

struct Bullet {
    bool left = false; // X direction: to the left
    int32_t x = 0;     // X distance (the device gets the low byte)
    bool up = false;   // Y direction: upwards
    int32_t y = 0;
    int64_t delay = 0; // milliseconds after the bullet

    bool operator==(const Bullet&) const = default;
};

// Bullet b of a pattern document; missing members read as 0 and "up".
Bullet ReadBullet(const Json::Value& pattern, int bullet);
// Sets elements 6b..6b+5; the list grows as needed.
void WriteBullet(Json::Value& pattern, int bullet, const Bullet& value);

// What a bullet edit stores from its text: a decimal number (text that is not one counts as 0)
// held to 0..limit. The value the edit was showing from the file is kept as it is, even outside
// the limit, so that leaving an edit unchanged never alters the file.
int64_t BulletValueFromText(std::string_view text, int64_t shown, int64_t limit);
// Whether the mouse receives a distance other than the one stored: only its low byte is sent.
inline bool SendsOnlyLowByte(int64_t distance) { return distance < 0 || distance > kMaxBulletDistance; }

// Why a file operation on patterns failed, for the message the user is shown.
enum class PatternFault {
    kNone,
    kNoSuchGun,
    kUnreadable,    // missing, not a regular file, or not readable
    kTooLarge,      // above kMaxPatternFileBytes
    kNotAPattern,   // not a JSON object with an "Events" list of events
    kNotWritten,    // the target could not be replaced
    kNoFactoryCopy, // the factory pattern is missing or unusable
};

struct PatternResult {
    PatternFault fault = PatternFault::kNone;
    std::string message; // for the debug log; empty on success

    bool Ok() const { return fault == PatternFault::kNone; }
    explicit operator bool() const { return Ok(); }
    const std::string& ErrorMessage() const { return message; }
};

// Checks that bytes are a pattern file: a JSON object whose "Events" is a list of at most
// kMaxPatternEvents event objects.
Status ValidatePatternFile(const std::string& bytes);
// The bytes of a pattern file, checked: refused without reading when the file is larger than
// kMaxPatternFileBytes, then held to ValidatePatternFile.
// fault (when given) receives kUnreadable, kTooLarge or kNotAPattern on failure.
Result<std::string> ReadPatternFile(const std::string& path, PatternFault* fault = nullptr);

class ShootPatternStore {
public:
    // Folders end with "/". Until a folder is set its paths are empty and nothing is written.
    void SetUserFolder(const std::string& folder) { m_userFolder = folder; }
    void SetDefaultFolder(const std::string& folder) { m_defaultFolder = folder; }
    std::string PatternPath(int gun) const;
    std::string FactoryPatternPath(int gun) const;

    // Restores from the factory copy every gun whose file cannot be read as a JSON document (an
    // unreadable file's bytes are kept as "<file>.bad" first).
    void EnsurePatterns();
    Bullet LoadBullet(int gun, int bullet) const;
    // All kBulletCount bullets of the gun, from one read of its file.
    std::vector<Bullet> LoadBullets(int gun) const;
    Status StoreBullet(int gun, int bullet, const Bullet& value);
    // Copies the factory pattern over the gun's file. Without a usable factory copy an error is
    // returned and a readable pattern of the user's is kept; one that cannot be read becomes an
    // empty pattern (no events), so that its bullets show zeros.
    PatternResult ResetGun(int gun);
    // Copies a checked pattern file over the gun's file; a file that is too large or is not a
    // pattern changes nothing.
    PatternResult ImportPattern(int gun, const std::string& source);
    // Copies the gun's file to destination once it reads as a pattern; otherwise nothing is
    // written there.
    PatternResult ExportPattern(int gun, const std::string& destination) const;

    // The "Events" of the four files (none for a missing file).
    EventLists LoadPatternEvents() const;

private:
    bool IsGun(int gun) const { return gun >= 0 && gun < kGunCount; }

    std::string m_userFolder;
    std::string m_defaultFolder;
};

// The shoot memory block of the four patterns: the event block layout with 4 records, so
// L = 40 + 4 * (E0 + E1 + E2 + E3). None when the block would not fit its length field.
std::optional<std::vector<uint8_t>> BuildShootBlock(const EventLists& patterns);

} // namespace korvalis
