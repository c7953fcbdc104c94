#pragma once

#include "ui/UIGeometry.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Skin changes: the picker broadcasts the chosen background to every receiver (the main window),
// and the choice is kept in the settings store so the next start shows it again.
namespace korvalis {

// The message of a skin change: a colour, or an image (a skin-relative path or a full path).
struct SkinChangedParam {
    bool colorMode = false;
    UIColor color = 0;
    std::string image;
};

template <class P> class ObserverImpl;

template <class P> class ReceiverImpl {
public:
    virtual ~ReceiverImpl() { RemoveObserver(); }

    virtual void AddObserver(ObserverImpl<P>* observer) { m_observers.push_back(observer); }
    // Leaves every observer it was added to.
    virtual void RemoveObserver()
    {
        std::vector<ObserverImpl<P>*> observers;
        observers.swap(m_observers);
        for (ObserverImpl<P>* o : observers) {
            o->RemoveReceiver(this);
        }
    }
    virtual bool Receive(const P& param) = 0;
    virtual bool Respond(const P&) { return false; }

private:
    friend class ObserverImpl<P>;
    std::vector<ObserverImpl<P>*> m_observers;
};

template <class P> class ObserverImpl {
public:
    virtual ~ObserverImpl()
    {
        for (ReceiverImpl<P>* r : m_receivers) {
            auto& list = r->m_observers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
    }

    virtual void AddReceiver(ReceiverImpl<P>* receiver)
    {
        if (receiver == nullptr ||
            std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) {
            return;
        }
        m_receivers.push_back(receiver);
        receiver->AddObserver(this);
    }
    virtual void RemoveReceiver(ReceiverImpl<P>* receiver)
    {
        m_receivers.erase(std::remove(m_receivers.begin(), m_receivers.end(), receiver), m_receivers.end());
    }
    // Every receiver in registration order; one that leaves meanwhile is skipped.
    virtual void Broadcast(const P& param)
    {
        const std::vector<ReceiverImpl<P>*> receivers = m_receivers;
        for (ReceiverImpl<P>* r : receivers) {
            if (std::find(m_receivers.begin(), m_receivers.end(), r) != m_receivers.end()) {
                r->Receive(param);
            }
        }
    }
    virtual void Notify(const P& param)
    {
        const std::vector<ReceiverImpl<P>*> receivers = m_receivers;
        for (ReceiverImpl<P>* r : receivers) {
            r->Respond(param);
        }
    }
    size_t ReceiverCount() const { return m_receivers.size(); }

private:
    std::vector<ReceiverImpl<P>*> m_receivers;
};

// The process-wide observer of skin changes, created on first use (UI thread only).
ObserverImpl<SkinChangedParam>& SkinObserver();

// The layout's background image restored by "skin_reset".
inline constexpr const char* kDefaultSkinImage = "common/background.png";

// The stored choice ("SkinMode" 0 image / 1 colour, "SkinColor", "SkinImage" in the settings
// store). Nothing when none was stored or the stored one is unusable (a colour out of range, an
// image path that leaves the skin folder or a full path to a file that is gone).
std::optional<SkinChangedParam> ReadSkinChoice();
bool SaveSkinChoice(const SkinChangedParam& param);

} // namespace korvalis
