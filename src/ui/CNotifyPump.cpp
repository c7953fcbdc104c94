/*
 * Dispatches notifications through a multimap of handlers keyed by type and a map of named
 * sub-pumps. NotifyPump uses a sub-pump when the message names a registered virtual window. It
 * falls back to this pump's own handlers when that name is empty or unknown. Either way,
 * LoopDispatch runs every handler registered for the message type.
 */
#include "ui/CNotifyPump.h"

namespace korvalis {

void CNotifyPump::AddMessageHandler(std::string_view type, Handler handler)
{
    m_handlers.emplace(std::string(type), std::move(handler));
}

bool CNotifyPump::AddVirtualWnd(std::string_view name, CNotifyPump* pump)
{
    // Null, the pump itself and a name already in use are refused, so an existing entry is never
    // replaced.
    if (pump == nullptr || pump == this || m_virtualWnds.count(std::string(name)) != 0) {
        return false;
    }
    m_virtualWnds.emplace(std::string(name), pump);
    return true;
}

bool CNotifyPump::RemoveVirtualWnd(std::string_view name)
{
    auto it = m_virtualWnds.find(name);
    if (it == m_virtualWnds.end()) {
        return false;
    }
    m_virtualWnds.erase(it);
    return true;
}

CNotifyPump* CNotifyPump::GetVirtualWnd(std::string_view name) const
{
    auto it = m_virtualWnds.find(name);
    return it == m_virtualWnds.end() ? nullptr : it->second;
}

bool CNotifyPump::NotifyPump(TNotifyUI& msg)
{
    if (!msg.sVirtualWnd.empty()) {
        if (CNotifyPump* pump = GetVirtualWnd(msg.sVirtualWnd)) {
            // A sub-pump's answer is final: if it has no handler for the type, this pump's own
            // handlers are not tried.
            return pump->LoopDispatch(msg);
        }
    }
    return LoopDispatch(msg);
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg)
{
    auto range = m_handlers.equal_range(msg.sType);
    if (range.first == range.second) {
        return false;
    }
    // Copied: a handler may add handlers.
    std::vector<Handler> handlers;
    for (auto it = range.first; it != range.second; ++it) {
        handlers.push_back(it->second);
    }
    for (Handler& handler : handlers) {
        // Handlers run in insertion order, since the multimap keeps equal keys in the order they
        // were added.
        handler(msg);
    }
    return true;
}

} // namespace korvalis
