#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceBlocks.h"
#include "profiles/DeviceDefaultTables.h"
#include "profiles/ProfileRecords.h"

// The mouse's settings record in its parameter memory: lighting, report rate, DPI stages, the
// screen size and the selected correction preset. Plain functions, so that tests and tools build
// exactly what the page sends.
namespace korvalis {

namespace mouse_record {
inline constexpr size_t kSize = 71;        // read back whole
inline constexpr size_t kWriteLength = 66; // bytes 0..65 are written
inline constexpr size_t kStride = 128;     // the record of profile p starts at p * 128
inline constexpr size_t kFirstByte = 0;    // the caller's first byte; read back as the active profile
inline constexpr size_t kEffectCode = 1;
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kSpeed = 3; // 4 - speed level
inline constexpr size_t kDirection = 4;
inline constexpr size_t kColourful = 5;
inline constexpr size_t kRed = 6; // then green, blue
inline constexpr size_t kReportRate = 11;
inline constexpr size_t kActiveStage = 12;
inline constexpr size_t kStages = 14;   // five stages of kStageSize bytes
inline constexpr size_t kStageSize = 9; // enabled, separate X/Y, X (16), Y (16), red, green, blue
inline constexpr size_t kStageCount = 5;
inline constexpr size_t kScreenFlag = 59;   // the caller's second argument
inline constexpr size_t kScreenWidth = 60;  // 16 bits
inline constexpr size_t kScreenHeight = 62; // 16 bits
inline constexpr size_t kCorrectMinSq = 64;
inline constexpr size_t kCorrectPixThresh = 65;
static_assert(kStages + kStageCount * kStageSize == kScreenFlag);
static_assert(kCorrectPixThresh < kWriteLength);
// Modes from this position on are the host's own (custom light effects) and send entry 0's code.
inline constexpr int kFirstCustomMode = 9;
} // namespace mouse_record

using MouseSettingsRecord = std::array<uint8_t, mouse_record::kSize>;

struct MouseSettings {
    LightInfoRecord light;
    std::vector<DpiStage> stages;
    MouseSystemRecord system;
    int activeStage = 0;
    std::vector<CorrectPreset> presets;
    uint8_t firstByte = 0;
    uint8_t screenFlag = 1;
    int screenWidth = 0;
    int screenHeight = 0;
};

// The device code of a mode list position; positions from kFirstCustomMode on and positions past
// the list send the code of entry 0 (0 without a list).
uint8_t MouseEffectCodeOf(int selectItem, std::span<const int> modeCodes);

MouseSettingsRecord BuildMouseSettingsRecord(const MouseSettings& settings, std::span<const int> modeCodes);

// The record read back. The effect is the first mode list position whose code equals byte 1 (an
// unknown code stays as the number itself); speed is 4 - byte 3, kept within 0..4. Bytes 4 and
// 11 (direction, report rate) are not taken back.
struct ParsedMouseSettings {
    uint8_t activeProfile = 0;
    int effect = 0;
    uint8_t brightness = 0;
    uint8_t speed = 0;
    uint8_t colourful = 0;
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t activeStage = 0;
};
ParsedMouseSettings ParseMouseSettingsRecord(std::span<const uint8_t, mouse_record::kSize> record,
                                             std::span<const int> modeCodes);

// Page key (0..9) -> position in the mouse's key matrix, found by the page key's default code;
// the first position that carries it wins. kMouseKeyNotFound marks a key the mouse lacks.
inline constexpr uint32_t kMouseKeyNotFound = 0xAA;
using MousePageKeyMap = std::array<uint32_t, kMousePageKeyCount>;
MousePageKeyMap BuildMousePageKeyMap(std::span<const uint8_t> matrix, int keyCount);

// The key matrix to send: the mouse's own matrix (3N bytes) with each mapped page key's code
// replaced by its assignment. Macro codes (0x70, 0x71) are renumbered by first use; a macro
// number at or above macroCount gives the key its default key field and code instead.
struct MouseKeyMatrixPlan {
    std::vector<uint8_t> matrix;
    std::vector<int> usedMacros; // macro numbers in the order they are stored on the mouse
};
MouseKeyMatrixPlan BuildMouseKeyMatrix(std::span<const uint8_t> currentMatrix, const MousePageKeyMap& map,
                                       std::span<const KeyAssignmentEntry> assignments, size_t macroCount);

// What the DPI edit stores, in slider units: the typed DPI ("0" when empty or not a number),
// raised to the mouse's lowest DPI, divided by the DPI step. A step of 0 read from a mouse
// counts as 1.
uint16_t MouseDpiUnitsFromText(std::string_view text, int dpiStep, int lowestDpi);
inline int MouseDpiStepOf(uint8_t infoByte) { return infoByte == 0 ? 1 : infoByte; }

// A DPI value given whole (from a script rather than the page's edit), in slider units: it must
// lie between the mouse's lowest DPI and its highest slider value times the DPI step (bytes of
// the information block) and be a whole number of steps. Nothing, with the reason in `refused`,
// when it is not.
std::optional<uint16_t> MouseDpiUnitsChecked(std::span<const uint8_t, kDeviceInfoSize> info, int dpi,
                                             std::string& refused);

// The report rate of each of the mouse's options ("ReportStages"."StageActive", record byte 11).
inline constexpr std::array<int, 5> kMouseReportRates = {1000, 500, 250, 125, 2000};

// The pointer, scroll and double-click values of the profile as the desktop counts them. The
// profile keeps slider positions; the page shows these beside the sliders. Nothing applies them
// to the desktop.
namespace mouse_pointer {
inline constexpr int kSpeedMax = 9;        // pointer speed slider: 0..9 -> 2..20
inline constexpr int kScrollMax = 19;      // scroll slider: 0..19 -> 1..20 lines
inline constexpr int kDoubleClickMax = 10; // double-click slider: 0..10 -> 1100..100 ms
} // namespace mouse_pointer
struct MouseDesktopValues {
    int pointerSpeed = 10;      // 1..20
    int scrollLines = 3;        // lines per notch; 0 when the wheel scrolls a page
    int doubleClickMs = 500;
};
MouseDesktopValues MouseDesktopValuesOf(const MouseSystemRecord& system);

// A notification from the mouse's event channels: 0x10pq switches to profile q, 0x11sq to
// profile q with DPI stage s. Other codes change nothing.
struct MouseEventEffect {
    bool profileSwitch = false;
    uint8_t profile = 0;
    bool stageChange = false;
    uint8_t stage = 0;
};
MouseEventEffect DecodeMouseEvent(uint16_t code);

} // namespace korvalis
