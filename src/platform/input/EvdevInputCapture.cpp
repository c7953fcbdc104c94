#include "platform/input/EvdevInputCapture.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/DebugLog.h"
#include "platform/input/EvdevScanCodes.h"

namespace korvalis::input {

namespace {

constexpr size_t kBits = sizeof(unsigned long) * 8;

bool TestBit(const std::vector<unsigned long>& bits, unsigned bit)
{
    return bit / kBits < bits.size() && (bits[bit / kBits] >> (bit % kBits) & 1UL) != 0;
}

std::vector<unsigned long> Bits(int fd, unsigned type, unsigned max)
{
    std::vector<unsigned long> bits(max / kBits + 1, 0);
    if (ioctl(fd, EVIOCGBIT(type, bits.size() * sizeof(unsigned long)), bits.data()) < 0) {
        std::fill(bits.begin(), bits.end(), 0);
    }
    return bits;
}

uint64_t NowMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

MouseButton ButtonOf(uint16_t code)
{
    switch (code) {
    case BTN_LEFT:
        return MouseButton::kLeft;
    case BTN_RIGHT:
        return MouseButton::kRight;
    case BTN_MIDDLE:
        return MouseButton::kMiddle;
    case BTN_SIDE:
        return MouseButton::kBack;
    case BTN_EXTRA:
        return MouseButton::kForward;
    default:
        return MouseButton::kNone;
    }
}

bool IsKeyboard(EvdevInputCapture::Role role)
{
    return role == EvdevInputCapture::Role::kKeyboard || role == EvdevInputCapture::Role::kKeyboardAndMouse;
}

} // namespace

EvdevInputCapture::EvdevInputCapture(Post post) : EvdevInputCapture(std::move(post), Options{})
{
}

EvdevInputCapture::EvdevInputCapture(Post post, Options options)
    : m_post(std::move(post)), m_options(std::move(options))
{
}

EvdevInputCapture::~EvdevInputCapture()
{
    Stop();
    for (auto& [fd, role] : m_given) {
        ::close(fd);
    }
}

EvdevInputCapture::Role EvdevInputCapture::RoleOf(int fd)
{
    const std::vector<unsigned long> types = Bits(fd, 0, EV_MAX);
    if (!TestBit(types, EV_KEY)) {
        return Role::kNone;
    }
    const std::vector<unsigned long> keys = Bits(fd, EV_KEY, KEY_MAX);
    // A keyboard has letters and Space; a power button or a headset's volume keys do not.
    bool keyboard = TestBit(keys, KEY_SPACE);
    for (unsigned k : {KEY_A, KEY_Q, KEY_Z, KEY_ENTER}) {
        keyboard = keyboard && TestBit(keys, k);
    }
    bool mouse = false;
    if (TestBit(keys, BTN_LEFT) && TestBit(types, EV_REL)) {
        const std::vector<unsigned long> rel = Bits(fd, EV_REL, REL_MAX);
        mouse = TestBit(rel, REL_X) && TestBit(rel, REL_Y);
    }
    if (keyboard && mouse) {
        return Role::kKeyboardAndMouse;
    }
    return keyboard ? Role::kKeyboard : mouse ? Role::kMouse : Role::kNone;
}

std::vector<EvdevInputCapture::Node> EvdevInputCapture::ReadableNodes(const std::string& folder)
{
    std::vector<Node> nodes;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return nodes;
    }
    while (dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue; // not this user's to read
        }
        const Role role = RoleOf(fd);
        ::close(fd);
        if (role != Role::kNone) {
            nodes.push_back({path, role});
        }
    }
    ::closedir(dir);
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.path < b.path; });
    return nodes;
}

bool EvdevInputCapture::Available(const std::string& folder)
{
    const std::vector<Node> nodes = ReadableNodes(folder);
    return std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return IsKeyboard(n.role); });
}

void EvdevInputCapture::AddSource(int fd, Role role)
{
    m_given.emplace_back(fd, role);
}

bool EvdevInputCapture::Start(Sink sink)
{
    Stop();
    m_sink = std::move(sink);
    m_error.clear();
    if (!m_given.empty()) {
        for (auto& [fd, role] : m_given) {
            m_sources.push_back({fd, role, false, {}, false});
        }
        m_given.clear();
    } else {
        for (const Node& node : ReadableNodes(m_options.folder)) {
            const int fd = ::open(node.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_sources.push_back({fd, node.role, false, {}, false});
            }
        }
    }
    if (m_sources.empty()) {
        m_error = "no keyboard or mouse under " + m_options.folder + " can be read by this user";
        return false;
    }
    m_grabbed = 0;
    for (Source& s : m_sources) {
        if (m_options.grabKeyboards && IsKeyboard(s.role) && ioctl(s.fd, EVIOCGRAB, 1) == 0) {
            s.grabbed = true;
            ++m_grabbed;
        }
    }
    if (m_grabbed > 0 && !m_lockKeysGiven && !m_options.uinputPath.empty() && !m_lockKeys.Open(m_options.uinputPath)) {
        DebugLine("evdev capture: no virtual keyboard for the lock keys; they are held while grabbed");
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const uint64_t generation = ++m_shared->generation;
    m_thread = std::thread([this, generation] { Run(generation); });
    return true;
}

void EvdevInputCapture::Stop()
{
    ++m_shared->generation; // events already posted are dropped
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (::write(m_wake, &one, sizeof one) < 0) {
            DebugLine("evdev capture: the worker could not be woken");
        }
        m_thread.join();
    }
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
    CloseSources();
    if (!m_lockKeysGiven) {
        m_lockKeys.Close();
    }
    m_sink = {};
}

void EvdevInputCapture::CloseSources()
{
    for (Source& s : m_sources) {
        if (s.grabbed) {
            ioctl(s.fd, EVIOCGRAB, 0);
        }
        ::close(s.fd);
    }
    m_sources.clear();
    m_grabbed = 0;
}

void EvdevInputCapture::Deliver(const InputEvent& event, uint64_t generation)
{
    m_post([this, event, generation, shared = m_shared] {
        // A stopped capture (or one restarted since) delivers nothing more; the object may be
        // gone, but then the generation moved on first.
        if (shared->generation.load() != generation || !m_sink) {
            return;
        }
        InputEvent shown = event;
        if ((event.button != MouseButton::kNone || event.kind == InputKind::kPointerMove) && m_options.pointer) {
            const std::pair<int, int> at = m_options.pointer();
            shown.x = at.first;
            shown.y = at.second;
        }
        const Sink sink = m_sink; // the sink may stop the capture
        sink(shown);
    });
}

void EvdevInputCapture::Run(uint64_t generation)
{
    std::vector<pollfd> fds;
    while (m_shared->generation.load() == generation) {
        fds.clear();
        fds.push_back({m_wake, POLLIN, 0});
        for (const Source& s : m_sources) {
            fds.push_back({s.fd, POLLIN, 0});
        }
        if (fds.size() == 1) {
            break; // every device went away
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            Source& s = m_sources[i - 1];
            uint8_t buffer[64 * sizeof(input_event)];
            const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                // Unplugged, or the end of a recorded stream: the device is read no more.
                ::close(s.fd);
                s.fd = -1;
                continue;
            }
            s.pending.insert(s.pending.end(), buffer, buffer + n);
            size_t at = 0;
            for (; at + sizeof(input_event) <= s.pending.size(); at += sizeof(input_event)) {
                input_event ev;
                std::memcpy(&ev, s.pending.data() + at, sizeof ev);
                InputEvent out;
                out.timeMs = NowMs();
                if (ev.type == EV_KEY) {
                    const MouseButton button = ButtonOf(ev.code);
                    if (button != MouseButton::kNone) {
                        if (ev.value == 2) {
                            continue;
                        }
                        out.kind = ev.value != 0 ? InputKind::kButtonDown : InputKind::kButtonUp;
                        out.button = button;
                        Deliver(out, generation);
                    } else if (ev.code < BTN_MISC) {
                        if (IsKeyboard(s.role) && UinputLockKeys::IsLockKey(ev.code)) {
                            m_lockKeys.Relay(ev.code, ev.value); // the desktop keeps its lock state
                        }
                        out.kind = ev.value != 0 ? InputKind::kKeyDown : InputKind::kKeyUp;
                        out.repeat = ev.value == 2;
                        out.evdevCode = ev.code;
                        if (const std::optional<Set1Code> code = Set1OfEvdev(ev.code)) {
                            out.scanCode = code->scanCode;
                            out.extended = code->extended;
                        }
                        Deliver(out, generation);
                    }
                } else if (ev.type == EV_REL && (ev.code == REL_X || ev.code == REL_Y)) {
                    s.moved = true;
                } else if (ev.type == EV_SYN && ev.code == SYN_REPORT && s.moved) {
                    s.moved = false;
                    out.kind = InputKind::kPointerMove;
                    Deliver(out, generation);
                }
            }
            s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Drop sources that ended.
        m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), [](const Source& s) { return s.fd < 0; }),
                        m_sources.end());
    }
}

} // namespace korvalis::input
