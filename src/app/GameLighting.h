#pragma once

#include "platform/MessageBus.h"

#include <array>
#include <cstdint>

namespace korvalis {

class CHalvorynUSBDevice;
class DeviceStrip;

// Game lighting: games (or korvalis-ctl game-light) send "Game_Start", "Game_End", "Game_Kill"
// or "Game_Death" with a kind (wParam 0, 1 or 2) and a lighting mode (lParam); the device shown
// now takes that mode for five seconds (timer 1066), then returns to the mode kept in its
// record's last byte. And the diagnostic answer: the device table sent to "WorkTool".
namespace game_lighting {

inline constexpr uint32_t kTimerGameLighting = 1066;
inline constexpr uint32_t kGameLightingMs = 5000;

// What a game message did, returned to the sender.
inline constexpr int kTaken = 1;   // the page shows the mode
inline constexpr int kNoPage = 0;  // no device shown: only the timer runs
inline constexpr int kRefused = -1; // not a mode of the page's lighting list: nothing changed, no timer

// The mode numbers a page takes: those of its lighting editor's list (0–255 without one).
bool IsModeOfPage(CHalvorynUSBDevice& page, int64_t mode);

// The message on the page shown now (null: none). The caller starts the timer unless refused.
int OnGameMessage(CHalvorynUSBDevice* page, int64_t kind, int64_t mode);
// Timer 1066: the page shown now goes back to the mode in its record's last byte.
void OnGameTimer(CHalvorynUSBDevice* page);

// The diagnostic answer (copy-data kind 5, layout in platform/MessageBus.h): the strip's
// connected devices, the page shown and its slot list.
DeviceTable BuildDeviceTable(const DeviceStrip* strip, bool lightOwner);

} // namespace game_lighting
} // namespace korvalis
