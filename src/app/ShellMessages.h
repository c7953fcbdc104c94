#pragma once

#include "discovery/DeviceStrip.h"
#include "platform/MessageBus.h"

#include <cstdint>
#include <string_view>

// The window messages the shell exchanges: named messages shared with sibling programs and the
// input hooks (numbers handed out once per process in 0xC000–0xFFFF), and the private numbers
// windows of this program send each other.
namespace korvalis {

// Named messages, registered in this order at start-up.
inline constexpr std::string_view kMsgInstanceName = "VESPRAN TKL";
inline constexpr std::string_view kMsgSettingsRelayName = "{4695579F-999A-41d4-9FAF-EFFCE93EBF15}";
inline constexpr std::string_view kMsgLightOwnerAnnounceName = "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}";
inline constexpr std::string_view kMsgLightOwnerSetName = "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}";
inline constexpr std::string_view kMsgWorkToolQueryName = kWorkToolQueryMessage;
// EBE19, not EBF19: the companion program listens for exactly this name.
inline constexpr std::string_view kMsgRecorderCommandName = kRecorderCommandMessage;

// Messages of the input hooks (key capture, macro recording) and of games.
inline constexpr std::string_view kHookMessageNames[] = {
    "WM_HOOK_KEY_SINGLEKEY_MSG",     "WM_HOOK_KEY_HITKEY_MSG",          "WM_HOOK_KEY_KBMACRO_MSG",
    "WM_HOOK_KEY_KBMACROLATER_MSG",  "WM_HOOK_KEY_KBMACROPREVIOUS_MSG", "WM_HOOK_KEY_KBMACROSINGLE_MSG",
    "WM_HOOK_KEY_MSMACRO_MSG",       "WM_HOOK_KEY_MSMACROLATER_MSG",    "WM_HOOK_KEY_MSMACROPREVIOUS_MSG",
    "WM_HOOK_KEY_MSMACROSINGLE_MSG", "UWM_MOUSEMOVE_USER_MSG",
};
inline constexpr std::string_view kGameMessageNames[] = {"Game_Start", "Game_End", "Game_Kill", "Game_Death"};

// The numbers of the named messages for this run. 0 until RegisterShellMessages ran (or when
// the range was used up).
struct ShellMessages {
    uint32_t MsgInstance = 0;
    uint32_t MsgSettingsRelay = 0;
    uint32_t MsgLightOwnerAnnounce = 0;
    uint32_t MsgLightOwnerSet = 0;
    uint32_t MsgWorkToolQuery = 0;
    uint32_t MsgRecorderCommand = 0;
    uint32_t hook[std::size(kHookMessageNames)] = {};
    uint32_t game[std::size(kGameMessageNames)] = {};
};

// The process-wide record; read by every window.
ShellMessages& Messages();
// MsgInstance alone (it is needed before the instance check); gives its number.
uint32_t RegisterInstanceMessage();
// The other five, then the hook and game names.
void RegisterShellMessages();
// The registered number of a name; 0 for a name nobody registered.
uint32_t FindRegisteredMessage(std::string_view name);
bool IsRegisteredMessageNumber(uint32_t id);

// Private messages between the program's own windows and threads.
inline constexpr uint32_t kMsgLanguageChanged = 3089;
// 3090, 3091 (interface claimed, lost) and 3331 (strip item shown or hidden) belong to the
// device strip: kMsgInterfaceClaimed, kMsgInterfaceLost, kMsgStripItem in discovery/DeviceStrip.h.
inline constexpr uint32_t kMsgOpenSettingsCentred = 3093;
inline constexpr uint32_t kMsgClearSettingsBadge = 3094;
// The settings window's own: its update thread finished an entry (3096) or all of them (3097,
// wParam = the entries without an answer); a check found updates, so "setbtn" shows its badge (3098).
inline constexpr uint32_t kMsgUpdateEntryChecked = 3096;
inline constexpr uint32_t kMsgUpdateCheckFinished = 3097;
inline constexpr uint32_t kMsgSetSettingsBadge = 3098;
// The audio companion's watchdog (worker slot 1): a companion was started (or connected to the
// bus) and gets its start-up commands (3100); one could not be started (3101).
inline constexpr uint32_t kMsgCompanionStarted = 3100;
inline constexpr uint32_t kMsgCompanionStartFailed = 3101;
// kSameModeMessage from the bus (korvalis-ctl sync): the same-mode button of the page shown.
inline constexpr uint32_t kMsgSameModeRequest = 3102;
inline constexpr uint32_t kMsgNothing = 3330;
inline constexpr uint32_t kMsgShowProgress = 3072;
inline constexpr uint32_t kMsgDpiNote = 1224;
inline constexpr uint32_t kMsgKeyCapture = 1054;
inline constexpr uint32_t kMsgTrayIcon = 1025;
inline constexpr uint32_t kMsgPowerBroadcast = 0x0218;
inline constexpr uint32_t kMsgDisplayChange = 0x007E;
inline constexpr uint32_t kMsgCopyData = 0x004A;
inline constexpr uint32_t kMsgMouseHover = 0x02A1;
inline constexpr uint32_t kMsgMouseLeave = 0x02A3;
inline constexpr uintptr_t kPowerResumeAutomatic = 18;

// What kMsgCopyData carries in lParam: a block another program sent (the audio companion's frames
// and colour blocks, the diagnostic answer). Sent synchronously on the UI thread, so the data lives
// for the call only; a block of size 0 is ignored by every receiver.
struct CopyDataBlock {
    uint32_t kind = 0; // 1 audio frame, 2 audio colour block, 5 diagnostic answer
    uint32_t size = 0; // bytes at data
    const void* data = nullptr;
};
inline constexpr uintptr_t kPowerSuspend = 4;

} // namespace korvalis
