/*
 * Serves HID calls by talking to the device simulator over a Unix stream socket. SocketHidBackend
 * keeps one SimWireSession and connects a new one when the old one has died. The session's reader
 * thread decodes the server's messages. It matches replies to waiting calls by request number and
 * pushes input reports into a HandleQueue per open handle. Open sends a request, takes the queue
 * the reader made when the successful reply arrived, and parses the report descriptor for
 * capabilities; the resulting SocketHidConnection reads from that queue, writes through calls, and
 * sends Close when destroyed. Hot-plug uses a second connection of its own.
 */
#include "platform/hid/SocketHidBackend.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/hid/ReportDescriptor.h"
#include "platform/hid/SimWire.h"

namespace korvalis {

namespace {

// Time-out for calls whose caller gives none: enumeration, open, control and output reports all
// wait at most 5000 ms for their reply.
constexpr uint32_t kCallTimeoutMs = 5000;

// Input reports of one open handle, pushed by the server, waiting for ReadInputReport.
class HandleQueue {
public:
    // The queue is bounded: when a 257th report arrives before any is read, the oldest is dropped,
    // so a slow reader loses old reports, not new ones. Waiters are notified after the lock is
    // released.
    void Push(std::vector<uint8_t> report)
    {
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(std::move(report));
            while (m_reports.size() > kMaxQueued) {
                m_reports.pop_front();
            }
        }
        m_cv.notify_all();
    }

    // Reports already queued stay readable; Pop returns Failed only once they are used up.
    void MarkGone()
    {
        {
            std::lock_guard lock(m_mutex);
            m_gone = true;
        }
        m_cv.notify_all();
    }

    // Sticky: from now on every Pop returns Cancelled, even with reports still queued.
    void Cancel()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_cv.notify_all();
    }

    // The checks run in this order: cancelled first, then a queued report, then gone (Failed). A
    // time-out of 0 checks the predicate once and returns TimedOut at once when nothing is ready;
    // kHidInfinite waits without limit.
    HidIoStatus Pop(std::vector<uint8_t>& report, uint32_t timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return m_cancelled || m_gone || !m_reports.empty(); };
        if (timeoutMs == kHidInfinite) {
            m_cv.wait(lock, ready);
        } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return HidIoStatus::TimedOut;
        }
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (!m_reports.empty()) {
            report = std::move(m_reports.front());
            m_reports.pop_front();
            return HidIoStatus::Ok;
        }
        return HidIoStatus::Failed; // gone
    }

private:
    static constexpr size_t kMaxQueued = 256;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::vector<uint8_t>> m_reports;
    bool m_gone = false;
    bool m_cancelled = false;
};

// Loops over partial sends and retries after EINTR. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. On false, part of the message may already have gone out.
bool SendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Returns a connected descriptor that the caller must close. The path plus its terminating NUL
// must fit sun_path, since memcpy copies size()+1 bytes; a path as long as sun_path or longer is
// refused.
Result<int> ConnectToSimulator(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return Error{"simulator socket path is empty or too long: " + path};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Error{std::string("socket: ") + std::strerror(errno)};
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // errno is saved first because close may change it before the message is built.
        int e = errno;
        ::close(fd);
        return Error{"cannot reach the device simulator at " + path + ": " + std::strerror(e)};
    }
    return fd;
}

// The simulator's hot-plug notification: a connection of its own that asked for
// InterfacesChanged and reads nothing else.
class SimulatorHotplugMonitor : public DescriptorHotplugMonitor {
public:
    // Takes ownership of the descriptor; the destructor closes it.
    explicit SimulatorHotplugMonitor(int fd) : m_fd(fd) {}
    ~SimulatorHotplugMonitor() override { ::close(m_fd); }
    std::string_view Name() const override { return "simulator"; }

protected:
    int Descriptor() const override { return m_fd; }
    // Reads without blocking until the socket is empty. EAGAIN or EWOULDBLOCK means drained, not
    // broken; 0 bytes (the peer hung up), any other error or an undecodable stream sets broken.
    // Returns whether any InterfacesChanged arrived, also on the broken paths; every other message
    // type is ignored.
    bool DrainEvents(bool& broken) override
    {
        bool changed = false;
        std::array<uint8_t, 4096> buffer;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                broken = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                return changed;
            }
            m_stream.Append(std::span(buffer.data(), static_cast<size_t>(n)));
            for (;;) {
                auto next = m_stream.Next();
                if (!next) {
                    broken = true;
                    return changed;
                }
                if (!next.Value()) {
                    break;
                }
                changed = changed || next.Value()->type == SimWireType::InterfacesChanged;
            }
        }
    }

private:
    int m_fd;
    SimWireStream m_stream;
};

} // namespace

// One connection to the simulator: a reader thread takes the server's messages apart, hands
// replies to the calls that wait for them and input reports to the open handles.
class SimWireSession {
public:
    static Result<std::shared_ptr<SimWireSession>> Connect(const std::string& path)
    {
        Result<int> fd = ConnectToSimulator(path);
        if (!fd) {
            return Error{fd.ErrorMessage()};
        }
        return std::make_shared<SimWireSession>(fd.Value());
    }

    // The reader thread starts here and captures this, so the session must stay where it is;
    // Connect places it in a shared_ptr.
    explicit SimWireSession(int fd) : m_fd(fd)
    {
        m_reader = std::thread([this] { ReaderLoop(); });
    }

    // shutdown makes the reader's blocked recv return, so join can finish. The descriptor is
    // closed only after the join, so the reader never uses a closed descriptor.
    ~SimWireSession()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable()) {
            m_reader.join();
        }
        ::close(m_fd);
    }

    bool Dead()
    {
        std::lock_guard lock(m_mutex);
        return m_dead;
    }

    // m_sendMutex keeps whole messages from interleaving between threads. It is separate from
    // m_mutex, so a slow send does not block the reader's bookkeeping.
    bool Send(const SimWireMessage& message)
    {
        std::lock_guard lock(m_sendMutex);
        return SendAll(m_fd, EncodeSimWire(message));
    }

    enum class CallResult { Ok, TimedOut, Cancelled, Dead };

    // Sends the request with a fresh request number and waits for its reply.
    CallResult Call(SimWireMessage request, uint32_t timeoutMs, SimWireMessage& reply,
                    const std::atomic<bool>* cancelled = nullptr)
    {
        // A batch of one; replies[0] exists only when the result is Ok.
        std::vector<SimWireMessage> requests(1);
        requests[0] = std::move(request);
        std::vector<SimWireMessage> replies;
        const CallResult result = CallAll(std::move(requests), timeoutMs, replies, cancelled);
        if (result == CallResult::Ok) {
            reply = std::move(replies[0]);
        }
        return result;
    }

    // Sends the requests in one write, each with a fresh request number, and waits until every
    // one is answered (the replies in the requests' order): a batch costs one wakeup of the
    // caller, not one per request. Only the caller waiting for a reply is woken by it.
    CallResult CallAll(std::vector<SimWireMessage> requests, uint32_t timeoutMs, std::vector<SimWireMessage>& replies,
                       const std::atomic<bool>* cancelled = nullptr)
    {
        // Shared with the reader, which wakes the waiter after letting go of our mutex.
        auto waiter = std::make_shared<Waiter>();
        // Entries are registered before anything is sent, because a reply can arrive before
        // SendAll returns; Dispatch must already find its number in m_pending.
        std::vector<uint32_t> numbers;
        std::vector<uint8_t> bytes;
        {
            std::lock_guard lock(m_mutex);
            if (m_dead) {
                return CallResult::Dead;
            }
            for (SimWireMessage& request : requests) {
                // Numbers start at 1 and wrap around after 2^32 requests, since unsigned overflow
                // is defined.
                const uint32_t number = m_nextRequest++;
                numbers.push_back(number);
                m_pending[number].waiter = waiter;
                request.request = number;
            }
            // Dispatch counts this down under m_mutex, once per reply. An empty batch starts at 0,
            // sends nothing, and returns Ok with no replies.
            waiter->outstanding = numbers.size();
        }
        for (const SimWireMessage& request : requests) {
            const std::vector<uint8_t> encoded = EncodeSimWire(request);
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        bool sent = false;
        {
            std::lock_guard lock(m_sendMutex);
            sent = SendAll(m_fd, bytes);
        }
        std::unique_lock lock(m_mutex);
        // A failed send ends the wait at once. So does a dead session, the last reply, or the
        // cancel flag; WakeAll and ReaderLoop notify so that those last two are seen.
        auto done = [&] {
            return sent == false || m_dead || waiter->outstanding == 0 || (cancelled != nullptr && cancelled->load());
        };
        bool inTime = true;
        if (timeoutMs == kHidInfinite) {
            waiter->cv.wait(lock, done);
        } else {
            inTime = waiter->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
        }
        // Only a complete batch counts: when 2 of 3 replies arrived before the time-out, none is
        // returned.
        const bool answered = sent && waiter->outstanding == 0;
        replies.clear();
        // Every entry is erased whatever the outcome. A reply that arrives later finds no entry
        // and is dropped; if it was a successful OpenReply, Dispatch closes the handle. Entries
        // are erased only here, so find always succeeds.
        for (uint32_t number : numbers) {
            auto it = m_pending.find(number);
            if (answered) {
                replies.push_back(std::move(*it->second.reply));
            }
            m_pending.erase(it);
        }
        if (answered) {
            return CallResult::Ok;
        }
        if (!sent || m_dead) {
            return CallResult::Dead;
        }
        if (cancelled != nullptr && cancelled->load()) {
            return CallResult::Cancelled;
        }
        return inTime ? CallResult::Dead : CallResult::TimedOut;
    }

    // The queue of a handle the server opened for us; null when the server never named it.
    std::shared_ptr<HandleQueue> TakeQueue(uint32_t handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_handles.find(handle);
        return it == m_handles.end() ? nullptr : it->second;
    }

    // The queue is removed first, so reports still arriving for the handle are dropped by
    // Dispatch. The Close is sent afterwards, and a failed send is ignored.
    void Forget(uint32_t handle)
    {
        {
            std::lock_guard lock(m_mutex);
            m_handles.erase(handle);
        }
        SimWireMessage close;
        close.type = SimWireType::Close;
        close.handle = handle;
        Send(close);
    }

    // Wakes the calls waiting for replies so that they look at their cancel flags again. The
    // flag is set without our mutex; taking it here means a waiter is either still before its
    // check (and sees the flag) or already asleep (and gets the notification), never in between.
    void WakeAll()
    {
        std::lock_guard lock(m_mutex);
        NotifyAllWaiters();
    }

private:
    // Ends on end of stream, a receive error or bytes that do not decode. It then marks the
    // session dead, marks every handle gone and wakes every waiting call.
    void ReaderLoop()
    {
        SimWireStream stream;
        // The stream keeps what a message still lacks; this only carries what one read brings
        // (messages are a report or two), and its pages stay resident for the connection's life.
        std::vector<uint8_t> buffer(4096);
        for (;;) {
            ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            stream.Append(std::span(buffer.data(), static_cast<size_t>(n)));
            bool broken = false;
            for (;;) {
                auto next = stream.Next();
                if (!next) {
                    broken = true; // the server speaks something else: drop the connection
                    break;
                }
                if (!next.Value()) {
                    break;
                }
                Dispatch(std::move(*next.Value()));
            }
            if (broken) {
                break;
            }
        }
        // Hang up, so that a server we stopped understanding sees the connection end too.
        ::shutdown(m_fd, SHUT_RDWR);
        // The queues are moved out under m_mutex and marked gone outside it, so no HandleQueue
        // mutex is taken while m_mutex is held.
        std::map<uint32_t, std::shared_ptr<HandleQueue>> handles;
        {
            std::lock_guard lock(m_mutex);
            m_dead = true;
            handles.swap(m_handles);
        }
        for (auto& [handle, queue] : handles) {
            queue->MarkGone();
        }
        // m_dead is already set, so a caller that checks later sees it. Notifying under the lock
        // reaches those already asleep.
        std::lock_guard lock(m_mutex);
        NotifyAllWaiters();
    }

    // Under m_mutex.
    void NotifyAllWaiters()
    {
        for (auto& [number, call] : m_pending) {
            call.waiter->cv.notify_all();
        }
    }

    // Input reports and HandleGone go to the handle's queue; a handle without a queue (never
    // opened, or already forgotten) is dropped. Replies fill the pending entry with their request
    // number.
    void Dispatch(SimWireMessage message)
    {
        switch (message.type) {
        case SimWireType::InputReport:
        case SimWireType::HandleGone: {
            std::shared_ptr<HandleQueue> queue = TakeQueue(message.handle);
            if (queue && message.type == SimWireType::InputReport) {
                queue->Push(std::move(message.bytes));
            } else if (queue) {
                queue->MarkGone();
            }
            return;
        }
        case SimWireType::EnumerateReply:
        case SimWireType::OpenReply:
        case SimWireType::WriteReply:
        case SimWireType::SetOutputReply:
        case SimWireType::ControlReply: {
            const bool opened = message.type == SimWireType::OpenReply && message.ok != 0;
            const uint32_t handle = message.handle;
            bool orphan = false;
            std::shared_ptr<Waiter> answered;
            {
                std::lock_guard lock(m_mutex);
                auto it = m_pending.find(message.request);
                // A reply with no entry (its caller gave up) or a second reply to the same number
                // is discarded.
                if (it == m_pending.end() || it->second.reply) {
                    orphan = opened; // its caller gave up waiting
                } else {
                    if (opened) {
                        // Reports may follow the reply at once; the queue must exist before them.
                        m_handles[handle] = std::make_shared<HandleQueue>();
                    }
                    it->second.reply = std::move(message);
                    // The batch's waiter is woken only when its last reply arrives, not once per
                    // reply.
                    if (--it->second.waiter->outstanding == 0) {
                        answered = it->second.waiter;
                    }
                }
            }
            // Woken after our mutex is free, so that the caller does not wake only to wait for it.
            if (answered) {
                answered->cv.notify_one();
            }
            // Without this Close the server would keep a handle that no client will ever use or
            // close.
            if (orphan) {
                SimWireMessage close;
                close.type = SimWireType::Close;
                close.handle = handle;
                Send(close);
            }
            break;
        }
        default:
            return; // requests are not for us; ignore them
        }
    }

    // Owned; closed by the destructor after the reader thread has joined.
    int m_fd;
    std::thread m_reader;
    std::mutex m_sendMutex;
    // One caller waiting for the replies to its requests.
    struct Waiter {
        std::condition_variable cv;
        size_t outstanding = 0;
    };
    struct PendingCall {
        std::shared_ptr<Waiter> waiter;
        std::optional<SimWireMessage> reply;
    };
    // Guards m_dead, m_nextRequest, m_pending, m_handles and every Waiter's outstanding count.
    std::mutex m_mutex;
    bool m_dead = false;
    uint32_t m_nextRequest = 1;
    // Request number to waiting call; reply stays empty until Dispatch fills it.
    std::map<uint32_t, PendingCall> m_pending;
    std::map<uint32_t, std::shared_ptr<HandleQueue>> m_handles;
};

namespace {

// Each connection holds the session, so the session and its reader thread live on while any handle
// is open, even after the backend has connected a new session.
class SocketHidConnection : public HidConnection {
public:
    SocketHidConnection(std::shared_ptr<SimWireSession> session, uint32_t handle, HidOpenFlags flags,
                        HidAttributes attributes, HidCapabilities caps, std::shared_ptr<HandleQueue> queue)
        : m_session(std::move(session)), m_handle(handle), m_flags(flags), m_attributes(attributes),
          m_caps(std::move(caps)), m_queue(std::move(queue))
    {
    }

    // Forget drops the queue and sends Close.
    ~SocketHidConnection() override { m_session->Forget(m_handle); }

    Result<HidAttributes> GetAttributes() override { return m_attributes; }
    Result<HidCapabilities> GetCapabilities() override { return m_caps; }

    // A report longer than the buffer is cut to the buffer's size, and the rest is lost. Without
    // read access it fails at once instead of waiting.
    HidIoStatus ReadInputReport(std::span<uint8_t> buffer, uint32_t timeoutMs, size_t& bytesRead) override
    {
        bytesRead = 0;
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (!m_flags.read) {
            return HidIoStatus::Failed;
        }
        std::vector<uint8_t> report;
        HidIoStatus status = m_queue->Pop(report, timeoutMs);
        if (status == HidIoStatus::Ok) {
            bytesRead = std::min(report.size(), buffer.size());
            std::copy_n(report.begin(), bytesRead, buffer.begin());
        }
        return status;
    }

    HidIoStatus WriteOutputReport(std::span<const uint8_t> report, uint32_t timeoutMs,
                                  size_t& bytesWritten) override
    {
        bytesWritten = 0;
        if (m_cancelled) {
            return HidIoStatus::Cancelled;
        }
        if (!m_flags.write) {
            return HidIoStatus::Failed;
        }
        SimWireMessage request;
        request.type = SimWireType::Write;
        request.handle = m_handle;
        request.timeoutMs = timeoutMs;
        request.bytes.assign(report.begin(), report.end());
        SimWireMessage reply;
        // The same time-out goes to the server, in the request, and to the local wait for the
        // reply.
        switch (m_session->Call(std::move(request), timeoutMs, reply, &m_cancelled)) {
        case SimWireSession::CallResult::Ok: break;
        case SimWireSession::CallResult::TimedOut: return HidIoStatus::TimedOut;
        case SimWireSession::CallResult::Cancelled: return HidIoStatus::Cancelled;
        case SimWireSession::CallResult::Dead: return HidIoStatus::Failed;
        }
        // The status byte comes from the peer: any value above Failed is treated as Failed instead
        // of being cast to an enumerator.
        if (reply.type != SimWireType::WriteReply || reply.status > static_cast<uint8_t>(HidIoStatus::Failed)) {
            return HidIoStatus::Failed;
        }
        auto status = static_cast<HidIoStatus>(reply.status);
        if (status == HidIoStatus::Ok) {
            // Capped at the report's size, so a larger count from the server is never reported to
            // the caller.
            bytesWritten = std::min<size_t>(reply.count, report.size());
        }
        return status;
    }

    // Unlike the I/O calls it does not return early on a set cancel flag. The flag reaches Call,
    // so a Cancel ends the wait and the result is reported as no answer.
    Status SetOutputReport(std::span<const uint8_t> report) override
    {
        if (!m_flags.write) {
            return Error{"the interface was opened without write access"};
        }
        SimWireMessage request;
        request.type = SimWireType::SetOutputReport;
        request.handle = m_handle;
        request.bytes.assign(report.begin(), report.end());
        SimWireMessage reply;
        if (m_session->Call(std::move(request), kCallTimeoutMs, reply, &m_cancelled) !=
            SimWireSession::CallResult::Ok) {
            return Error{"the device simulator did not answer"};
        }
        if (reply.type != SimWireType::SetOutputReply || reply.ok == 0) {
            return Error{reply.text.empty() ? "the device refused the output report" : reply.text};
        }
        return Done{};
    }

    // All reports go out in one write and wait for one wake-up. The first refused reply decides
    // the error, even though the later reports were sent too. An empty span sends nothing and
    // returns Done.
    Status SetOutputReports(std::span<const std::span<const uint8_t>> reports) override
    {
        if (!m_flags.write) {
            return Error{"the interface was opened without write access"};
        }
        std::vector<SimWireMessage> requests(reports.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            requests[i].type = SimWireType::SetOutputReport;
            requests[i].handle = m_handle;
            requests[i].bytes.assign(reports[i].begin(), reports[i].end());
        }
        std::vector<SimWireMessage> replies;
        if (m_session->CallAll(std::move(requests), kCallTimeoutMs, replies, &m_cancelled) !=
            SimWireSession::CallResult::Ok) {
            return Error{"the device simulator did not answer"};
        }
        for (const SimWireMessage& reply : replies) {
            if (reply.type != SimWireType::SetOutputReply || reply.ok == 0) {
                return Error{reply.text.empty() ? "the device refused the output report" : reply.text};
            }
        }
        return Done{};
    }

    // The flag is set first and then the queue is cancelled and the waiting calls woken, so a
    // woken reader or writer sees it. WakeAll also wakes other connections' calls on the same
    // session; they recheck and sleep again.
    void Cancel() override
    {
        m_cancelled = true;
        m_queue->Cancel();
        m_session->WakeAll();
    }

private:
    std::shared_ptr<SimWireSession> m_session;
    uint32_t m_handle;
    HidOpenFlags m_flags;
    HidAttributes m_attributes;
    HidCapabilities m_caps;
    std::shared_ptr<HandleQueue> m_queue;
    std::atomic<bool> m_cancelled{false};
};

} // namespace

// No connection is made here; Session connects on first use.
SocketHidBackend::SocketHidBackend(std::string socketPath) : m_path(std::move(socketPath)) {}

SocketHidBackend::~SocketHidBackend() = default;

std::string SocketHidBackend::DefaultSocketPath()
{
    // A non-empty KORVALIS_SIM_SOCKET overrides the default path.
    const char* env = std::getenv("KORVALIS_SIM_SOCKET");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    return RuntimeFolder() + "korvalis-devsim.sock";
}

// Serialised by m_mutex, so concurrent callers share one new session. A dead session is replaced,
// but connections opened on it keep it and fail from then on.
Result<std::shared_ptr<SimWireSession>> SocketHidBackend::Session()
{
    std::lock_guard lock(m_mutex);
    if (m_session && !m_session->Dead()) {
        return m_session;
    }
    auto session = SimWireSession::Connect(m_path);
    if (!session) {
        return Error{session.ErrorMessage()};
    }
    m_session = session.Value();
    return m_session;
}

// Uses a separate connection so InterfacesChanged never mixes with replies. Any failure gives null
// instead of an error, and the descriptor is closed if Watch cannot be sent.
std::unique_ptr<HotplugMonitor> SocketHidBackend::CreateHotplugMonitor()
{
    Result<int> fd = ConnectToSimulator(m_path);
    if (!fd) {
        return nullptr;
    }
    SimWireMessage watch;
    watch.type = SimWireType::Watch;
    if (!SendAll(fd.Value(), EncodeSimWire(watch))) {
        ::close(fd.Value());
        return nullptr;
    }
    return std::make_unique<SimulatorHotplugMonitor>(fd.Value());
}

Result<std::vector<std::string>> SocketHidBackend::EnumerateInterfaces()
{
    auto session = Session();
    if (!session) {
        return Error{session.ErrorMessage()};
    }
    SimWireMessage request;
    request.type = SimWireType::Enumerate;
    SimWireMessage reply;
    // A reply of any other type counts the same as no answer.
    if (session.Value()->Call(std::move(request), kCallTimeoutMs, reply) != SimWireSession::CallResult::Ok ||
        reply.type != SimWireType::EnumerateReply) {
        return Error{"the device simulator did not answer the enumeration"};
    }
    return std::move(reply.paths);
}

Result<std::shared_ptr<HidConnection>> SocketHidBackend::Open(const std::string& path, const HidOpenFlags& flags)
{
    auto session = Session();
    if (!session) {
        return Error{session.ErrorMessage()};
    }
    SimWireMessage request;
    request.type = SimWireType::Open;
    // Bit 0 read, bit 1 write, bit 2 exclusive, as the server expects.
    request.flags = static_cast<uint8_t>((flags.read ? 1 : 0) | (flags.write ? 2 : 0) | (flags.exclusive ? 4 : 0));
    request.text = path;
    SimWireMessage reply;
    if (session.Value()->Call(std::move(request), kCallTimeoutMs, reply) != SimWireSession::CallResult::Ok ||
        reply.type != SimWireType::OpenReply) {
        return Error{"the device simulator did not answer the open of " + path};
    }
    if (reply.ok == 0) {
        return Error{reply.text.empty() ? "cannot open " + path : reply.text};
    }
    // The queue was created by the reader before this caller was woken, so null means the handle
    // was already forgotten or the session died.
    std::shared_ptr<HandleQueue> queue = session.Value()->TakeQueue(reply.handle);
    if (!queue) {
        return Error{"the device simulator closed " + path + " at once"};
    }
    auto parsed = ParseReportDescriptor(reply.bytes);
    // Collection 0 (one collection) and 1 both select index 0; collection 3 selects index 2, which
    // must be below the parsed count.
    size_t index = reply.collection == 0 ? 0 : reply.collection - 1u;
    if (!parsed || index >= parsed.Value().collections.size()) {
        // The server has already opened the handle, so it is closed before the error is returned.
        session.Value()->Forget(reply.handle);
        return Error{"report descriptor of " + path + ": " +
                     (parsed ? std::string("no such collection") : parsed.ErrorMessage())};
    }
    HidAttributes attributes{reply.vendorId, reply.productId, reply.version};
    std::shared_ptr<HidConnection> connection = std::make_shared<SocketHidConnection>(
        session.Value(), reply.handle, flags, attributes, parsed.Value().collections[index].caps, std::move(queue));
    return connection;
}

Result<std::string> SocketHidBackend::Control(const std::string& json)
{
    auto session = Session();
    if (!session) {
        return Error{session.ErrorMessage()};
    }
    SimWireMessage request;
    request.type = SimWireType::Control;
    request.text = json;
    SimWireMessage reply;
    if (session.Value()->Call(std::move(request), kCallTimeoutMs, reply) != SimWireSession::CallResult::Ok ||
        reply.type != SimWireType::ControlReply) {
        return Error{"the device simulator did not answer the command"};
    }
    // Returns the server's text as the error, even when it is empty.
    if (reply.ok == 0) {
        return Error{reply.text};
    }
    return std::move(reply.text);
}

} // namespace korvalis
