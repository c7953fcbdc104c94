/*
 * Implements the hidraw backend. EnumerateInterfaces lists the numeric hidrawN entries under the
 * sysfs root in number order, reads each one through ReadNodeInfo and parses its descriptor,
 * giving one path per top-level collection. Open reverses this: it splits the path at '#', rereads
 * the node, checks the vid and pid keys against it, picks the collection, and wraps a non-blocking
 * node descriptor and an eventfd in a HidrawConnection. Every read and write of the connection
 * waits in WaitFor, which polls both descriptors so that Cancel ends any wait.
 */
#include "platform/hid/HidrawBackend.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/DebugLog.h"
#include "platform/PathParsers.h"
#include "platform/Text.h"
#include "platform/hid/ReportDescriptor.h"

namespace korvalis {
namespace {

namespace fs = std::filesystem;

// hidraw hands out at most this many bytes per report (HID_MAX_BUFFER_SIZE).
constexpr size_t kMaxReportBytes = 16384;
// Ceiling for sysfs attribute reads; the report descriptor is read with kMaxReportBytes instead.
constexpr size_t kMaxSysfsFileBytes = 65536;

// Roots are joined to names by plain string concatenation (dev root + "hidraw3"), so each must end
// in '/': "/sys" becomes "/sys/" and "" becomes "/".
std::string WithSlash(std::string root)
{
    if (root.empty() || root.back() != '/') {
        root += '/';
    }
    return root;
}

// Reads a sysfs attribute. sysfs reports a size of 4096 for every attribute, so we read to the end
// instead of trusting it.
bool ReadSmallFile(const fs::path& path, std::string& out, size_t maxBytes = kMaxSysfsFileBytes)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        // A file longer than maxBytes fails as a whole instead of being cut; out then keeps what
        // was read so far.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            ok = false;
            break;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

std::string Trimmed(std::string text)
{
    // Only trailing newlines, spaces and carriage returns are stripped; leading blanks stay, and
    // ReadHexAttribute then rejects the text.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

bool ReadHexAttribute(const fs::path& path, uint16_t& value)
{
    std::string text;
    if (!ReadSmallFile(path, text)) {
        return false;
    }
    text = Trimmed(text);
    // Every character must be a hex digit, so "01\n" gives 1 but "0x01" or an empty file is
    // refused; the value kept is the low 16 bits of what ParseLeadingHex returns.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return false;
    }
    value = static_cast<uint16_t>(ParseLeadingHex(text) & 0xFFFF);
    return true;
}

// "hidraw12" → 12; -1 for anything else.
long NodeNumber(std::string_view name)
{
    constexpr std::string_view kPrefix = "hidraw";
    // At most six digits may follow the prefix, so the number always fits a long; bare "hidraw",
    // "hidraw1a" and "hidrawx" give -1.
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 6 ||
        name.substr(0, kPrefix.size()) != kPrefix) {
        return -1;
    }
    long number = 0;
    for (char c : name.substr(kPrefix.size())) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

bool IsRealRoot(const std::string& root, const char* real)
{
    std::error_code ec;
    // weakly_canonical follows symlinks, so a root that links to /sys counts as real; if it fails,
    // the lexical form is compared instead. The second test catches the form with a trailing
    // slash, which every root has after WithSlash.
    const fs::path canonical = fs::weakly_canonical(fs::path(root), ec);
    return (ec ? fs::path(root).lexically_normal() : canonical) == fs::path(real) ||
           fs::path(root).lexically_normal() == fs::path(std::string(real) + "/");
}

// Default for HidrawRoots::openNode; errno is left as open(2) set it, and Open reports it.
int DefaultOpenNode(const std::string& nodePath, int openFlags)
{
    return ::open(nodePath.c_str(), openFlags);
}

// Owns the node descriptor and the cancel eventfd and closes both when destroyed; copying is
// deleted so no two objects close the same descriptors. Attributes and capabilities are captured
// at Open and returned unchanged afterwards.
class HidrawConnection final : public HidConnection {
public:
    HidrawConnection(int fd, int cancelFd, std::string nodePath, HidAttributes attributes,
                     TopLevelCollection collection, bool usesReportIds)
        : m_fd(fd), m_cancelFd(cancelFd), m_nodePath(std::move(nodePath)), m_attributes(attributes),
          m_caps(std::move(collection.caps)), m_usesReportIds(usesReportIds)
    {
        // Only the ids of this collection's input reports are marked; ReadInputReport tests each
        // report's first byte against this set.
        for (uint8_t id : collection.reportIds[static_cast<size_t>(HidReportKind::Input)]) {
            m_inputIds.set(id);
        }
    }

    ~HidrawConnection() override
    {
        ::close(m_fd);
        ::close(m_cancelFd);
    }

    HidrawConnection(const HidrawConnection&) = delete;
    HidrawConnection& operator=(const HidrawConnection&) = delete;

    Result<HidAttributes> GetAttributes() override { return m_attributes; }
    Result<HidCapabilities> GetCapabilities() override { return m_caps; }

    HidIoStatus ReadInputReport(std::span<uint8_t> buffer, uint32_t timeoutMs, size_t& bytesRead) override
    {
        bytesRead = 0;
        // Without report ids the node hands out bare data; we put the 0 id byte in front so that
        // every backend delivers the same layout.
        const size_t idPrefix = m_usesReportIds ? 0 : 1;
        // One reader at a time per connection, so one buffer serves every read.
        std::vector<uint8_t>& report = m_readBuffer;
        // Sized for the largest hidraw report plus the optional prefix byte, so the read at offset
        // idPrefix can take kMaxReportBytes without overrunning.
        report.resize(kMaxReportBytes + idPrefix);
        // When the read lands at offset 1 this stays the 0 id byte; with report ids the read
        // overwrites it.
        report[0] = 0;
        // The deadline is fixed once, so skipped reports and retried reads do not extend the total
        // wait.
        const auto deadline = Deadline(timeoutMs);
        for (;;) {
            const HidIoStatus waited = WaitFor(POLLIN, timeoutMs, deadline);
            if (waited != HidIoStatus::Ok) {
                return waited;
            }
            const ssize_t n = ::read(m_fd, report.data() + idPrefix, kMaxReportBytes);
            if (n < 0) {
                // The node is non-blocking, so EAGAIN after a wake-up just means nothing was
                // there; both cases go back to waiting with the time left.
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                DebugPrintf("hidraw: read from %s failed: %s", m_nodePath.c_str(), std::strerror(errno));
                return HidIoStatus::Failed;
            }
            if (n == 0) {
                return HidIoStatus::Failed; // the node went away
            }
            const size_t total = static_cast<size_t>(n) + idPrefix;
            // Every collection of a node sees every report of the node; deliver only ours.
            if (m_usesReportIds && !m_inputIds.test(report[0])) {
                continue;
            }
            // A 65-byte total into a 64-byte buffer gives bytesRead 64, and the last byte is
            // dropped.
            bytesRead = std::min(total, buffer.size());
            std::copy_n(report.begin(), bytesRead, buffer.begin());
            return HidIoStatus::Ok;
        }
    }

    HidIoStatus WriteOutputReport(std::span<const uint8_t> report, uint32_t timeoutMs,
                                  size_t& bytesWritten) override
    {
        bytesWritten = 0;
        // An empty report has no id byte and is refused without touching the node.
        if (report.empty()) {
            return HidIoStatus::Failed;
        }
        const auto deadline = Deadline(timeoutMs);
        for (;;) {
            const HidIoStatus waited = WaitFor(POLLOUT, timeoutMs, deadline);
            if (waited != HidIoStatus::Ok) {
                return waited;
            }
            const ssize_t n = ::write(m_fd, report.data(), report.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                DebugPrintf("hidraw: write to %s failed: %s", m_nodePath.c_str(), std::strerror(errno));
                return HidIoStatus::Failed;
            }
            bytesWritten = static_cast<size_t>(n);
            // A short write still sets bytesWritten to the count taken but reports Failed; the
            // remainder is not retried.
            return bytesWritten == report.size() ? HidIoStatus::Ok : HidIoStatus::Failed;
        }
    }

    Status SetOutputReport(std::span<const uint8_t> report) override
    {
        if (report.empty() || report.size() > kMaxReportBytes) {
            return Error{"output report length out of range"};
        }
        // The ioctl takes a non-const buffer and its request number encodes the length, so the
        // report is copied first.
        std::vector<uint8_t> copy(report.begin(), report.end());
        if (::ioctl(m_fd, HIDIOCSOUTPUT(copy.size()), copy.data()) >= 0) {
            return Done{};
        }
        // Only errors meaning the ioctl is unknown fall back to the interrupt pipe; any other
        // error is final.
        if (errno != ENOTTY && errno != EINVAL && errno != ENOSYS) {
            return Error{
                Format("set output report on %s failed: %s", m_nodePath.c_str(), std::strerror(errno))};
        }
        // Kernels before 5.11 have no HIDIOCSOUTPUT; the interrupt pipe is the next best way.
        size_t written = 0;
        // The fallback waits up to 1000 ms for the node to take the report.
        if (WriteOutputReport(report, 1000, written) != HidIoStatus::Ok) {
            return Error{Format("set output report on %s failed", m_nodePath.c_str())};
        }
        return Done{};
    }

    void Cancel() override
    {
        const uint64_t one = 1;
        // The counter is never read back, so the connection stays cancelled.
        [[maybe_unused]] const ssize_t n = ::write(m_cancelFd, &one, sizeof one);
    }

private:
    using Clock = std::chrono::steady_clock;

    // For kHidInfinite, WaitFor never computes with this time point, since it passes -1 to poll
    // instead.
    static Clock::time_point Deadline(uint32_t timeoutMs)
    {
        return timeoutMs == kHidInfinite ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeoutMs);
    }

    // Waits until the node is ready for events, the connection is cancelled or time runs out.
    HidIoStatus WaitFor(short events, uint32_t timeoutMs, Clock::time_point deadline)
    {
        for (;;) {
            int waitMs = -1;
            if (timeoutMs != kHidInfinite) {
                // Rounding the rest up keeps a 0.3 ms remainder at 1 ms instead of 0, so poll does
                // not return before the deadline. A past deadline clamps to 0, a single check that
                // yields TimedOut when nothing is ready.
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                waitMs = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
            }
            // The cancel eventfd is polled beside the node; Cancel's write leaves it readable for
            // good.
            pollfd fds[2] = {{m_fd, events, 0}, {m_cancelFd, POLLIN, 0}};
            const int r = ::poll(fds, 2, waitMs);
            if (r < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return HidIoStatus::Failed;
            }
            // Cancel is checked first, so it wins even when the node is also ready or time has run
            // out.
            if (fds[1].revents & POLLIN) {
                return HidIoStatus::Cancelled;
            }
            if (r == 0) {
                return HidIoStatus::TimedOut;
            }
            if (fds[0].revents & events) {
                return HidIoStatus::Ok;
            }
            // Error bits count only when the awaited event is absent; with neither set, the loop
            // polls again.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                return HidIoStatus::Failed;
            }
        }
    }

    int m_fd;
    int m_cancelFd;
    std::string m_nodePath;
    HidAttributes m_attributes;
    HidCapabilities m_caps;
    bool m_usesReportIds;
    // One bit per possible report id 0..255.
    std::bitset<256> m_inputIds;
    // Reused across reads; it grows once to at most kMaxReportBytes + 1.
    std::vector<uint8_t> m_readBuffer;
};

} // namespace

// Example: "/dev/hidraw0", vendor 0x1234, product 0xab, interface -1, collection 11 of 12 gives
// "/dev/hidraw0#vid_1234&pid_00ab&col0b"; the collection is written in two-digit hex.
std::string MakeHidrawInterfacePath(const std::string& nodePath, uint16_t vendorId, uint16_t productId,
                                    int interfaceNumber, size_t collection, size_t collectionCount)
{
    std::string path = Format("%s#vid_%04x&pid_%04x", nodePath.c_str(), vendorId, productId);
    if (interfaceNumber >= 0) {
        path += Format("&mi_%02x", static_cast<unsigned>(interfaceNumber));
    }
    if (collectionCount > 1) {
        path += Format("&col%02zx", collection);
    }
    return path;
}

HidrawBackend::HidrawBackend() : HidrawBackend(HidrawRoots{})
{
}

// Normalizing here lets ListsSystemDevices treat a "/sys" root like "/sys/".
HidrawBackend::HidrawBackend(HidrawRoots roots) : m_roots(std::move(roots))
{
    m_roots.sysfs = WithSlash(m_roots.sysfs);
    m_roots.dev = WithSlash(m_roots.dev);
    if (!m_roots.openNode) {
        m_roots.openNode = DefaultOpenNode;
    }
}

// Any value of KORVALIS_FORBID_REAL_HID, even an empty one, arms the check; once armed, either
// root being the real one is enough to refuse.
Status HidrawBackend::CheckAllowed(const char* what) const
{
    if (std::getenv("KORVALIS_FORBID_REAL_HID") == nullptr) {
        return Done{};
    }
    if (!IsRealRoot(m_roots.sysfs, "/sys") && !IsRealRoot(m_roots.dev, "/dev")) {
        return Done{};
    }
    std::fprintf(
        stderr,
        "*** KORVALIS_FORBID_REAL_HID is set: the hidraw backend refuses to %s on the real /sys and /dev. "
        "Install a simulated backend or give recorded roots. ***\n",
        what);
    return Error{
        Format("real HID devices are forbidden here (KORVALIS_FORBID_REAL_HID); refused to %s", what)};
}

Result<HidrawBackend::NodeInfo> HidrawBackend::ReadNodeInfo(const std::string& node) const
{
    // The name is checked against the hidrawN form before it is joined into any sysfs or dev path.
    if (NodeNumber(node) < 0) {
        return Error{Format("\"%s\" is not a hidraw node name", node.c_str())};
    }
    NodeInfo info;
    info.node = node;
    info.nodePath = m_roots.dev + node;
    const fs::path classDir = fs::path(m_roots.sysfs) / "class/hidraw" / node;
    std::error_code ec;
    // Resolves the class entry's device link to the HID device's own folder, whose parent folders
    // supply the USB attributes below.
    const fs::path hidDir = fs::canonical(classDir / "device", ec);
    if (ec) {
        return Error{Format("%s has no device link", classDir.c_str())};
    }

    std::string uevent;
    if (!ReadSmallFile(hidDir / "uevent", uevent)) {
        return Error{Format("cannot read %s/uevent", hidDir.c_str())};
    }
    bool haveId = false;
    size_t lineStart = 0;
    while (lineStart < uevent.size()) {
        size_t lineEnd = uevent.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = uevent.size();
        }
        const std::string_view line(uevent.data() + lineStart, lineEnd - lineStart);
        // If there are several HID_ID lines, the last valid one wins; a value without two colons
        // is ignored.
        if (line.substr(0, 7) == "HID_ID=") {
            // HID_ID=<bus>:<vendor>:<product>, each in hexadecimal (0003:0000320F:0000505B).
            const std::string_view value = line.substr(7);
            const size_t first = value.find(':');
            const size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
            if (second != std::string_view::npos) {
                // The text after the first colon starts with the vendor and the text after the
                // second with the product; each keeps only its low 16 bits.
                info.vendorId = static_cast<uint16_t>(ParseLeadingHex(value.substr(first + 1)) & 0xFFFF);
                info.productId = static_cast<uint16_t>(ParseLeadingHex(value.substr(second + 1)) & 0xFFFF);
                haveId = true;
            }
        }
        // Past the last line, lineStart moves beyond the string and ends the loop; an empty line
        // just advances.
        lineStart = lineEnd + 1;
    }
    if (!haveId) {
        return Error{Format("%s/uevent has no valid HID_ID", hidDir.c_str())};
    }

    std::string descriptor;
    // An empty descriptor counts as unreadable, as does one longer than kMaxReportBytes.
    if (!ReadSmallFile(hidDir / "report_descriptor", descriptor, kMaxReportBytes) || descriptor.empty()) {
        return Error{Format("cannot read %s/report_descriptor", hidDir.c_str())};
    }
    info.descriptor.assign(descriptor.begin(), descriptor.end());

    // On USB the HID device sits in the interface folder, which sits in the device folder.
    const fs::path interfaceDir = hidDir.parent_path();
    // Without bInterfaceNumber the node is taken as not on USB: interfaceNumber stays -1, version
    // stays 0, and bcdDevice is not looked for.
    if (uint16_t number = 0; ReadHexAttribute(interfaceDir / "bInterfaceNumber", number)) {
        info.interfaceNumber = number;
        uint16_t version = 0;
        if (ReadHexAttribute(interfaceDir.parent_path() / "bcdDevice", version)) {
            info.version = version;
        }
    }
    return info;
}

Result<std::vector<std::string>> HidrawBackend::EnumerateInterfaces()
{
    // A refusal reaches the caller as an error, not as an empty list.
    if (Status allowed = CheckAllowed("enumerate"); !allowed) {
        return Error{allowed.ErrorMessage()};
    }
    const fs::path classDir = fs::path(m_roots.sysfs) / "class/hidraw";
    std::error_code ec;
    fs::directory_iterator it(classDir, ec);
    if (ec) {
        // No hidraw class at all (module not loaded) means no interfaces, not a failure.
        return std::vector<std::string>{};
    }
    std::vector<std::pair<long, std::string>> nodes;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        const long number = NodeNumber(name);
        if (number >= 0) {
            nodes.emplace_back(number, name);
        }
    }
    // Pairs sort by number first, so hidraw2 precedes hidraw10, and the order stays the same
    // between calls while the nodes do not change.
    std::sort(nodes.begin(), nodes.end());

    std::vector<std::string> paths;
    for (const auto& [number, name] : nodes) {
        Result<NodeInfo> info = ReadNodeInfo(name);
        // An unreadable or unparsable node is skipped with a debug message; it does not fail the
        // enumeration.
        if (!info) {
            DebugPrintf("hidraw: %s skipped: %s", name.c_str(), info.ErrorMessage().c_str());
            continue;
        }
        Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(info.Value().descriptor);
        if (!parsed) {
            DebugPrintf("hidraw: %s skipped: %s", name.c_str(), parsed.ErrorMessage().c_str());
            continue;
        }
        const size_t count = parsed.Value().collections.size();
        // Collections count from 1; a descriptor with none yields no path.
        for (size_t c = 1; c <= count; ++c) {
            paths.push_back(MakeHidrawInterfacePath(info.Value().nodePath, info.Value().vendorId,
                                                    info.Value().productId, info.Value().interfaceNumber, c,
                                                    count));
        }
    }
    return paths;
}

Result<std::shared_ptr<HidConnection>> HidrawBackend::Open(const std::string& path, const HidOpenFlags& flags)
{
    if (Status allowed = CheckAllowed("open a device"); !allowed) {
        return Error{allowed.ErrorMessage()};
    }
    const size_t hash = path.find('#');
    // Without '#', find returns npos, the whole path is taken as the node path, and the keys are
    // empty.
    const std::string nodePath = path.substr(0, hash);
    // The node path must start with the dev root and name something after it; "/dev/hidraw3#..."
    // gives node "hidraw3".
    if (nodePath.size() <= m_roots.dev.size() || nodePath.compare(0, m_roots.dev.size(), m_roots.dev) != 0) {
        return Error{Format("\"%s\" is not a hidraw interface path", path.c_str())};
    }
    const std::string node = nodePath.substr(m_roots.dev.size());
    Result<NodeInfo> info = ReadNodeInfo(node);
    if (!info) {
        return Error{info.ErrorMessage()};
    }
    const std::string_view keys =
        hash == std::string::npos ? std::string_view() : std::string_view(path).substr(hash);
    // A node number can pass to another device between enumeration and Open; matching vid and pid
    // against what sysfs says now refuses such a path. Without keys there is nothing to compare.
    if (!keys.empty() &&
        (ParseVid(keys) != info.Value().vendorId || ParsePid(keys) != info.Value().productId)) {
        return Error{Format("%s now belongs to another device", nodePath.c_str())};
    }
    Result<ParsedReportDescriptor> parsed = ParseReportDescriptor(info.Value().descriptor);
    if (!parsed) {
        return Error{parsed.ErrorMessage()};
    }
    std::vector<TopLevelCollection>& collections = parsed.Value().collections;
    size_t collection = ParseCollectionNumber(keys);
    // When the keys yield 0 and the node has just one collection, that collection is meant,
    // matching paths built without "&col"; with several collections, 0 is refused below.
    if (collection == 0 && collections.size() == 1) {
        collection = 1;
    }
    if (collection == 0 || collection > collections.size()) {
        return Error{Format("%s names no collection of %s, which has %zu", path.c_str(), node.c_str(),
                            collections.size())};
    }

    // O_NONBLOCK keeps read and write from blocking, so all waiting, with its time-out and cancel,
    // happens in WaitFor. The exclusive and overlapped flags take no part here.
    int openFlags = O_CLOEXEC | O_NONBLOCK;
    if (flags.read && flags.write) {
        openFlags |= O_RDWR;
    } else if (flags.write) {
        openFlags |= O_WRONLY;
    } else {
        // With neither read nor write requested, the node still opens read-only.
        openFlags |= O_RDONLY;
    }
    const int fd = m_roots.openNode(nodePath, openFlags);
    if (fd < 0) {
        return Error{Format("cannot open %s: %s", nodePath.c_str(), std::strerror(errno))};
    }
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure the node descriptor is closed here, since no connection owns it yet.
    if (cancelFd < 0) {
        ::close(fd);
        return Error{Format("eventfd: %s", std::strerror(errno))};
    }
    const HidAttributes attributes{info.Value().vendorId, info.Value().productId, info.Value().version};
    // The chosen collection is moved out of the parsed descriptor, which is discarded after this.
    return std::shared_ptr<HidConnection>(std::make_shared<HidrawConnection>(
        fd, cancelFd, nodePath, attributes, std::move(collections[collection - 1]),
        parsed.Value().usesReportIds));
}

} // namespace korvalis
