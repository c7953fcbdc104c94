/*
 * Keeps one process-wide ShellMessages record and fills it from the framework's name registration.
 * RegisterInstanceMessage sets the instance number alone, RegisterShellMessages sets the rest, and
 * FindRegisteredMessage maps a name back to its stored number. Any lookup made before registration
 * gives 0.
 */
#include "app/ShellMessages.h"

#include "ui/UIDefines.h"
#include "ui/WindowImplBase.h"

namespace korvalis {

ShellMessages& Messages()
{
    // A function-local static, built on the first call, with every field 0 until registration
    // fills it.
    static ShellMessages messages;
    return messages;
}

uint32_t RegisterInstanceMessage()
{
    // Only this function sets MsgInstance; RegisterShellMessages leaves it alone, so the instance
    // name looks up as 0 until this has run.
    Messages().MsgInstance = WindowImplBase::RegisterWindowMessage(kMsgInstanceName);
    return Messages().MsgInstance;
}

void RegisterShellMessages()
{
    ShellMessages& m = Messages();
    m.MsgSettingsRelay = WindowImplBase::RegisterWindowMessage(kMsgSettingsRelayName);
    m.MsgLightOwnerAnnounce = WindowImplBase::RegisterWindowMessage(kMsgLightOwnerAnnounceName);
    m.MsgLightOwnerSet = WindowImplBase::RegisterWindowMessage(kMsgLightOwnerSetName);
    m.MsgWorkToolQuery = WindowImplBase::RegisterWindowMessage(kMsgWorkToolQueryName);
    m.MsgRecorderCommand = WindowImplBase::RegisterWindowMessage(kMsgRecorderCommandName);
    // hook and game are sized with std::size of the name arrays, so index i pairs each name with
    // its number.
    for (size_t i = 0; i < std::size(kHookMessageNames); ++i) {
        m.hook[i] = WindowImplBase::RegisterWindowMessage(kHookMessageNames[i]);
    }
    for (size_t i = 0; i < std::size(kGameMessageNames); ++i) {
        m.game[i] = WindowImplBase::RegisterWindowMessage(kGameMessageNames[i]);
    }
}

uint32_t FindRegisteredMessage(std::string_view name)
{
    const ShellMessages& m = Messages();
    // A fixed table of the six named messages, scanned in order; the first matching name gives the
    // result.
    const std::pair<std::string_view, uint32_t> known[] = {
        {kMsgInstanceName, m.MsgInstance},
        {kMsgSettingsRelayName, m.MsgSettingsRelay},
        {kMsgLightOwnerAnnounceName, m.MsgLightOwnerAnnounce},
        {kMsgLightOwnerSetName, m.MsgLightOwnerSet},
        {kMsgWorkToolQueryName, m.MsgWorkToolQuery},
        {kMsgRecorderCommandName, m.MsgRecorderCommand},
    };
    for (const auto& [n, id] : known) {
        if (n == name) {
            return id;
        }
    }
    for (size_t i = 0; i < std::size(kHookMessageNames); ++i) {
        if (kHookMessageNames[i] == name) {
            return m.hook[i];
        }
    }
    for (size_t i = 0; i < std::size(kGameMessageNames); ++i) {
        if (kGameMessageNames[i] == name) {
            return m.game[i];
        }
    }
    // Also 0 for a known name whose registration gave 0.
    return 0;
}

bool IsRegisteredMessageNumber(uint32_t id)
{
    // The range is inclusive at both ends.
    return id >= WM_FIRST_REGISTERED && id <= WM_LAST_REGISTERED;
}

} // namespace korvalis
