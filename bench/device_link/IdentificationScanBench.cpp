// CPU cost of one pass of the detection scan when nothing changed: twenty interfaces are listed,
// every supported one already claimed, so identification must turn each path away by the tables
// alone, without opening a device. Two backends: an in-memory list (the cost of our own code) and
// the hidraw backend over a recorded sysfs tree (what a user's machine pays every 100 ms).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device_link/HidDevice.h"
#include "device_link/SupportedDevices.h"
#include "platform/Text.h"
#include "platform/hid/HidrawBackend.h"

namespace {

using namespace korvalis;
namespace fs = std::filesystem;

// Hands out a fixed path list and counts every Open, failing each one, so RunScan can show that
// identification never tried to open a device.
class ListBackend final : public HidBackend {
public:
    explicit ListBackend(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    Result<std::vector<std::string>> EnumerateInterfaces() override { return m_paths; }
    Result<std::shared_ptr<HidConnection>> Open(const std::string& path, const HidOpenFlags&) override
    {
        ++opens;
        return Error{"not expected to open " + path};
    }
    // Public so the benchmark can pass it by reference to RunScan, which reads it after the timed
    // loop.
    int opens = 0;

private:
    std::vector<std::string> m_paths;
};

// The slot list after the first scan: every supported interface claimed.
SlotList AllClaimed()
{
    // Each slot is marked present with a non-empty path, so identification finds no free slot for
    // any supported interface.
    SlotList slots;
    for (size_t i = 0; i < slots.Size(); ++i) {
        slots[i].present = true;
        slots[i].path = "claimed";
    }
    return slots;
}

// Each timed pass enumerates again and walks NextPath until it returns null. paths is reset at the
// start of every pass, so the counter and the check report the last pass.
void RunScan(benchmark::State& state, HidDevice& scanner, SlotList& slots, const int& opens)
{
    size_t paths = 0;
    for (auto _ : state) {
        scanner.EnumerateInterfaces();
        paths = 0;
        while (const std::string* path = scanner.NextPath()) {
            benchmark::DoNotOptimize(IdentifyInterface(scanner, *path, slots));
            ++paths;
        }
    }
    state.counters["interfaces"] = static_cast<double>(paths);
    // Runs after timing, so a scan that opens a device or sees a list other than twenty interfaces
    // is reported as an error rather than as a result.
    if (opens != 0 || paths != 20) {
        state.SkipWithError("the scan opened a device or did not see twenty interfaces");
    }
}

void BM_IdentificationScanUnchanged(benchmark::State& state)
{
    // One path per table row, carrying its vendor, product and interface numbers, plus a
    // collection suffix only when the row has one.
    std::vector<std::string> paths;
    for (const SupportedInterface& row : kSupportedInterfaces) {
        std::string path = Format("/dev/hidraw%zu#vid_%04x&pid_%04x&mi_%02x", paths.size(), row.vendorId,
                                  row.productId, row.interfaceNumber);
        if (row.collection != 0) {
            path += Format("&col%02x", row.collection);
        }
        paths.push_back(path);
    }
    // The fill paths are built from their own index: index 10 gives mi_01&col03. The twenty-path
    // check in RunScan needs the table to have at most twenty rows.
    while (paths.size() < 20) { // a mouse and a keyboard of other makers
        paths.push_back(Format("/dev/hidraw%zu#vid_046d&pid_c52b&mi_%02zx&col%02zx", paths.size(),
                               paths.size() % 3, paths.size() % 4 + 1));
    }
    auto backend = std::make_shared<ListBackend>(paths);
    HidDevice scanner(backend);
    SlotList slots = AllClaimed();
    // Passes the backend's counter by reference so RunScan sees every Open made during the passes.
    RunScan(state, scanner, slots, backend->opens);
}
BENCHMARK(BM_IdentificationScanUnchanged);

// Five USB interfaces with four collections each, as sysfs shows them.
class RecordedSysfs {
public:
    // The process id in the folder name keeps two concurrent runs from writing into the same tree.
    RecordedSysfs()
        : m_root(fs::temp_directory_path() / Format("korvalis-bench-%d", static_cast<int>(::getpid())))
    {
        const std::vector<uint8_t> descriptor = FourCollections();
        // For each of the five devices this writes the USB device, interface and HID folders with
        // their attribute files. The node's device link resolves from hidrawN up three levels to
        // the interface folder, and from there into the HID folder.
        for (int n = 0; n < 5; ++n) {
            const std::string usb = Format("sys/devices/pci0000:00/0000:00:14.0/usb1/1-%d", n + 1);
            const std::string interface = Format("%s/1-%d:1.1", usb.c_str(), n + 1);
            const std::string hid = Format("%s/0003:320F:505B.%04X", interface.c_str(), n + 1);
            Write(usb + "/bcdDevice", "0100\n");
            Write(interface + "/bInterfaceNumber", "01\n");
            Write(hid + "/uevent", "HID_ID=0003:0000320F:0000505B\nHID_NAME=bench\n");
            Write(hid + "/report_descriptor", std::string(descriptor.begin(), descriptor.end()));
            const fs::path node = m_root / hid / "hidraw" / Format("hidraw%d", n);
            fs::create_directories(node);
            fs::create_symlink(Format("../../../0003:320F:505B.%04X", n + 1), node / "device");
            fs::create_directories(m_root / "sys/class/hidraw");
            // The class entry links to the absolute node path, while each node's device link is
            // relative.
            fs::create_symlink(node, m_root / "sys/class/hidraw" / Format("hidraw%d", n));
        }
    }
    ~RecordedSysfs()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        fs::remove_all(m_root, ec);
    }
    const fs::path& Root() const { return m_root; }

private:
    void Write(const std::string& name, const std::string& bytes)
    {
        fs::create_directories((m_root / name).parent_path());
        // Written in binary so the descriptor bytes reach the file unchanged.
        std::ofstream(m_root / name, std::ios::binary) << bytes;
    }
    static std::vector<uint8_t> FourCollections()
    {
        // Four copies of one block, differing only where the loop's id is placed.
        std::vector<uint8_t> bytes;
        for (uint8_t id = 1; id <= 4; ++id) {
            bytes.insert(bytes.end(),
                         {0x06, 0x00, 0xFF, 0x09, id,   0xA1, 0x01, 0x85, id,   0x15, 0x00, 0x26, 0xFF, 0x00,
                          0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x02, 0x91, 0x02, 0xC0});
        }
        return bytes;
    }

    fs::path m_root;
};

void BM_IdentificationScanUnchangedHidraw(benchmark::State& state)
{
    RecordedSysfs tree;
    HidrawRoots roots;
    roots.sysfs = (tree.Root() / "sys").string();
    roots.dev = (tree.Root() / "dev").string();
    int opens = 0;
    // Replaces the opening of nodes: each attempt is counted and fails with -1, so no real device
    // is ever touched.
    roots.openNode = [&opens](const std::string&, int) {
        ++opens;
        return -1;
    };
    HidDevice scanner(std::make_shared<HidrawBackend>(roots));
    SlotList slots = AllClaimed();
    RunScan(state, scanner, slots, opens);
}
BENCHMARK(BM_IdentificationScanUnchangedHidraw)->Unit(benchmark::kMicrosecond);

} // namespace
