// The host's names for the bytes of the link (device_link) against the firmware's own layout
// (sim/FirmwareLayout.h), which is written independently: a byte moved on one side only shows up
// here, and the blocks the firmware serves decode to the figures it was built with.

#include <gtest/gtest.h>

#include "device_link/CommandFrame.h"
#include "device_link/DeviceBlocks.h"
#include "device_link/DeviceKinds.h"
#include "device_link/DeviceProtocol.h"
#include "platform/Text.h"
#include "sim/FactoryDefaults.h"
#include "sim/FirmwareLayout.h"
#include "sim/SimHidBackend.h"
#include "sim/SimWorld.h"

namespace korvalis::sim {
namespace {

// One layout fact as the host's constant and as the firmware's, under a name for the failure
// message.
struct Pair {
    const char* name;
    size_t host;
    size_t firmware;
};

// Names on the two sides need not match: the host's failed and refused statuses pair with the
// firmware's error and bad-checksum statuses, and where the firmware splits a two-byte field, the
// host's offset pairs with its low byte.
TEST(LinkVocabulary, HostAndFirmwareNameTheSameBytes)
{
    const Pair pairs[] = {
        // the frame
        {"frame size", korvalis::kFrameSize, sim::kFrameSize},
        {"payload size", kFramePayloadSize, kFramePayloadMax},
        {"report id offset", frame::kReportId, kFrameReportId},
        {"checksum offset", frame::kChecksum, kFrameChecksumLow},
        {"checksum from", frame::kChecksumFrom, kChecksumFirst},
        {"code offset", frame::kCode, kFrameCode},
        {"length offset", frame::kLength, kFrameLength},
        {"memory offset", frame::kOffset, kFrameOffsetLow},
        {"status offset", frame::kStatus, kFrameStatus},
        {"payload offset", frame::kPayload, kFramePayload},
        {"command report id", korvalis::kCommandReportId, sim::kCommandReportId},
        {"status failed", kStatusFailed, kStatusError},
        {"status refused", kStatusRefused, kStatusBadChecksum},
        {"receiver answer code", kReceiverAnswerCode, static_cast<size_t>(FirmwareCommand::LinkQuery)},
        {"receiver link up", kReceiverLinkUp, kLinkUp},
        // the information block
        {"info size", kDeviceInfoSize, kInfoSize},
        {"info key count", device_info::kKeyCount, kInfoKeyCount},
        {"info macro memory", device_info::kMacroMemory, kInfoMacroUnits},
        {"info macro unit", kMacroUnitBytes, sim::kMacroUnitBytes},
        {"info dpi step", device_info::kDpiStep, kInfoDpiStep},
        {"info dpi highest", device_info::kDpiHighest, kInfoDpiMaxLow},
        {"info dpi lowest", device_info::kDpiLowest, kInfoDpiMinLow},
        // the status block
        {"status size", kStatusBlockSize, sim::kStatusBlockSize},
        {"status battery", status_block::kBattery, kStatusBattery},
        {"status charge", status_block::kCharge, kStatusCharge},
        {"status link", status_block::kLink, kStatusLink},
        {"status phone", status_block::kPhone, kStatusPhone},
        // the memories the commands address
        {"key matrix page", kKeyMatrixPageSize, kKeyMatrixSize},
        {"longest key matrix", kMaxBlockLength, kKeyMatrixSize},
    };
    // Checked pair by pair, so one mismatch names itself and the rest are still compared.
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.host, p.firmware) << p.name;
    }
}

TEST(LinkVocabulary, HostAndFirmwareAgreeOnEveryCommandCode)
{
    // Each host command constant beside the firmware enum value that must carry the same byte.
    const std::pair<uint8_t, FirmwareCommand> codes[] = {
        {command::kBeginTransfer, FirmwareCommand::BeginTransfer},
        {command::kEndTransfer, FirmwareCommand::EndTransfer},
        {command::kReadDeviceInfo, FirmwareCommand::ReadInfo},
        {command::kReadParameters, FirmwareCommand::ReadParameters},
        {command::kWriteParameters, FirmwareCommand::WriteParameters},
        {command::kReadKeyMatrix, FirmwareCommand::ReadKeyMatrix},
        {command::kWriteKeyMatrix, FirmwareCommand::WriteKeyMatrix},
        {command::kWriteLightData, FirmwareCommand::WriteLightData},
        {command::kStreamLightFrame, FirmwareCommand::StreamLight},
        {command::kWriteMacroData, FirmwareCommand::WriteMacro},
        {command::kWriteShootData, FirmwareCommand::WriteShoot},
        {command::kReadStatus, FirmwareCommand::ReadStatus},
        {command::kReadKeyAttributes, FirmwareCommand::ReadKeyAttributes},
        {command::kEnterHostLighting, FirmwareCommand::EnterHostLighting},
        {command::kQueryWirelessLink, FirmwareCommand::LinkQuery},
    };
    // The failure message prints the host's code in hex.
    for (const auto& [host, firmware] : codes) {
        EXPECT_EQ(host, static_cast<uint8_t>(firmware)) << Format("0x%02x", host);
    }
}

// The blocks as a device serves them, read through the protocol and decoded by the host's views.
class ServedBlocks : public testing::Test {
protected:
    // A protocol over the command interface of kind's cable, plugged into the shared world.
    std::unique_ptr<DeviceProtocol> Connect(DeviceKind kind)
    {
        // The protocol is returned even when plugging fails, so callers can always dereference it;
        // the failure is recorded instead.
        auto protocol = std::make_unique<DeviceProtocol>(backend);
        uint16_t vid = 0, pid = 0;
        if (!world->Plug(kind).Ok() || !SimWorld::UsbIdsOf(kind, SimLink::Cable, vid, pid)) {
            ADD_FAILURE() << "cannot plug " << DeviceKindName(kind);
            return protocol;
        }
        // Paths follow the backend's naming: the headset's command interface is interface 03 with
        // no collection, every other kind uses collection 04 with its cable ids.
        const std::string path = kind == DeviceKind::Headset
                                     ? std::string("sim:headset#vid_0c76&pid_1630&mi_03")
                                     : "sim:" + SimWorld::DeviceName(kind, SimLink::Cable) +
                                           Format("#vid_%04x&pid_%04x&mi_01&col04", vid, pid);
        // After the wired channel is opened, the protocol is marked open and set to wired mode so
        // its calls go over this channel.
        EXPECT_TRUE(protocol->WiredChannel().Open(path, kHidOpenForCommands)) << path;
        protocol->SetOpen(true);
        protocol->SetLinkMode(kLinkModeWired);
        return protocol;
    }

    // Reads the information block and wraps it in the host's view; a failed read leaves the
    // zero-filled block.
    static DeviceInfoBlock ReadInfo(DeviceProtocol& protocol)
    {
        std::array<uint8_t, kDeviceInfoSize> info{};
        EXPECT_EQ(protocol.ReadDeviceInfo(info), kLinkOk);
        return DeviceInfoBlock(info);
    }

    std::shared_ptr<SimWorld> world = std::make_shared<SimWorld>();
    std::shared_ptr<SimHidBackend> backend = std::make_shared<SimHidBackend>(world);
};

TEST_F(ServedBlocks, InformationBlockDecodesToTheFactoryFigures)
{
    // The decoded figures must equal the ones the firmware was built from: key counts from the
    // factory key tables, and macro units × 128 bytes.
    const DeviceInfoBlock keyboard = ReadInfo(*Connect(DeviceKind::Keyboard));
    EXPECT_EQ(keyboard.KeyCount(), KeyboardFactoryKeys().size());
    EXPECT_EQ(keyboard.MacroMemoryBytes(), kKeyboardFigures.macroUnits * 128u);

    const DeviceInfoBlock mouse = ReadInfo(*Connect(DeviceKind::Mouse));
    EXPECT_EQ(mouse.KeyCount(), MouseFactoryKeys().size());
    EXPECT_EQ(mouse.MacroMemoryBytes(), kMouseFigures.macroUnits * 128u);
    EXPECT_EQ(mouse.DpiStep(), kMouseDpiStep);
    EXPECT_EQ(mouse.DpiHighestUnits(), kMouseDpiMaxUnits);
    // The highest DPI is derived from the highest slider units times the step, the same 520 × 50 =
    // 26000 the firmware model serves.
    EXPECT_EQ(mouse.DpiHighest(), 26000u);
    EXPECT_EQ(mouse.DpiLowest(), kMouseDpiMin);
}

TEST_F(ServedBlocks, StatusBlockDecodesWhatTheFirmwareHolds)
{
    auto protocol = Connect(DeviceKind::MousePad);
    // Battery 37, charge code 1 and phone code 2 are set in the model and must decode to the
    // host's charging and phone enum values.
    world->Firmware(DeviceKind::MousePad)->SetStatus(37, 1, 2);
    StatusBlock status;
    ASSERT_EQ(protocol->ReadStatus(status.MutableBytes(), 0), kLinkOk);
    EXPECT_EQ(status.BatteryPercent(), 37);
    EXPECT_EQ(status.ChargeCode(), static_cast<uint8_t>(ChargeState::Charging));
    EXPECT_EQ(status.PhoneCode(), static_cast<uint8_t>(PhoneOnPad::Samsung));
    // The firmware leaves the link byte at zero; the host sets it itself, and the setter writes 1
    // at the link offset.
    EXPECT_FALSE(status.OnReceiver()) << "the firmware leaves the link byte to the host";
    status.SetOnReceiver(true);
    EXPECT_EQ(status.Bytes()[kStatusLink], 1);
}

TEST(StatusBlockView, CutsALongBlockAndZeroFillsAShortOne)
{
    // Eight bytes for a view of kStatusBlockSize: the extra bytes are dropped, and the shorter
    // block below reads as zero past its two bytes.
    const std::vector<uint8_t> longer = {90, 2, 7, 1, 7, 3, 0xEE, 0xEE};
    const StatusBlock cut(longer);
    EXPECT_EQ(std::vector<uint8_t>(cut.Bytes().begin(), cut.Bytes().end()),
              std::vector<uint8_t>(longer.begin(), longer.begin() + kStatusBlockSize));
    const StatusBlock shorter(std::vector<uint8_t>{55, 1});
    EXPECT_EQ(shorter.BatteryPercent(), 55);
    EXPECT_EQ(shorter.ChargeCode(), 1);
    EXPECT_FALSE(shorter.OnReceiver());
    EXPECT_EQ(shorter.PhoneCode(), 0);
    // An empty span gives the same block as the default constructor.
    EXPECT_EQ(StatusBlock(std::span<const uint8_t>{}), StatusBlock());
}

} // namespace
} // namespace korvalis::sim
