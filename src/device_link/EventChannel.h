#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device_link/HidDevice.h"
#include "platform/WorkerThread.h"

// A device's notification interface (collection 3, consumer page) on one link, with the thread
// that reads it. Each report's first pressed usage is the event code handed to the owner.
namespace korvalis {

class EventChannel {
public:
    // Called on the notification thread with each event code.
    using Handler = std::function<void(uint16_t code)>;

    EventChannel() = default;
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    void SetBackend(std::shared_ptr<HidBackend> backend) { m_channel.SetBackend(std::move(backend)); }

    // Opens path read-write and starts the notification thread; the thread is started even
    // when the open fails and idles until the channel is opened. True when opened.
    bool Open(const std::string& path, Handler handler, std::string exitLine);
    // Stops the thread, then clears the open flag and closes the channel.
    void Close();

    bool IsOpen() const { return m_open.load(); }
    bool IsThreadRunning() const { return m_thread.IsRunning(); }
    const std::string& Path() const { return m_channel.DevicePath(); }

    // The event code of one input report, or 0 when it carries no pressed usage.
    static uint16_t EventCodeOf(HidDevice& channel, std::span<const uint8_t> report);

private:
    std::chrono::milliseconds Pass();

    HidDevice m_channel;
    std::mutex m_lock;
    std::atomic<bool> m_open{false};
    Handler m_handler;
    WorkerThread m_thread;
};

} // namespace korvalis
