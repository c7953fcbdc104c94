#pragma once

#include "ui/UINotify.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvalis {

// Routes notifications by type to handlers (the message map), and by the sender's virtual
// window name to other pumps (a page's own handlers inside its window).
class CNotifyPump {
public:
    using Handler = std::function<void(TNotifyUI&)>;

    virtual ~CNotifyPump() = default;

    // Several handlers may serve one type; they run in the order added.
    void AddMessageHandler(std::string_view type, Handler handler);
    bool AddVirtualWnd(std::string_view name, CNotifyPump* pump);
    bool RemoveVirtualWnd(std::string_view name);
    CNotifyPump* GetVirtualWnd(std::string_view name) const;

    // A notification naming a virtual window goes to that pump; others to this pump's map.
    // True when a handler took it.
    bool NotifyPump(TNotifyUI& msg);

protected:
    bool LoopDispatch(TNotifyUI& msg);

private:
    std::multimap<std::string, Handler, std::less<>> m_handlers;
    std::map<std::string, CNotifyPump*, std::less<>> m_virtualWnds;
};

} // namespace korvalis
