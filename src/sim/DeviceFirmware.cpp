/*
 * Simulates one device's firmware. The constructor fills every memory from the factory figures and
 * keys of the device kind. HandleCommand checks a 64-byte command frame and either acts on a
 * control command or maps the code to a memory and copies the payload in or out within that
 * memory's bounds. Every reply echoes the header and carries a fresh checksum. HandleHeadsetLight
 * and PrepareNotification change the planes and the active profile. The member functions defined
 * here lock m_mutex, except the constructor and the private helpers that HandleCommand calls while
 * it already holds the lock.
 */
#include "sim/DeviceFirmware.h"

#include <algorithm>

#include "sim/FactoryDefaults.h"

namespace korvalis::sim {

namespace {

// A kind value outside the four enumerators falls through to the keyboard figures.
const FactoryFigures& FiguresOf(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Keyboard: return kKeyboardFigures;
    case DeviceKind::Mouse: return kMouseFigures;
    case DeviceKind::MousePad: return kMousePadFigures;
    case DeviceKind::Headset: return kHeadsetFigures;
    }
    return kKeyboardFigures;
}

// Stores the value little-endian, low byte first: 0x0212 becomes 0x12 at `at` and 0x02 at `at +
// 1`. The caller must make sure `at + 1` is inside the vector.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Lighting part shared by every record: effect code, brightness, speed (stored as 4 − level),
// direction, colourful flag and the fixed colour.
void PutLighting(std::vector<uint8_t>& p, size_t base, uint8_t profile)
{
    p[base + kRecordEffect] = 0x01;
    p[base + kRecordBrightness] = 4; // brightest
    // Dump turns this back into a level as 4 − 2 = 2.
    p[base + kRecordSpeed] = 2;      // middle speed
    p[base + kRecordDirection] = 0;
    // Only the first profile's record has the colourful flag set.
    p[base + kRecordColourful] = profile == 0 ? 1 : 0; // the first profile colourful
    // The others red, green, blue, white.
    p[base + kRecordRed] = profile == 1 ? 0x00 : 0xFF;
    p[base + kRecordRed + 1] = profile == 2 || profile == 3 ? 0xFF : 0x00;
    p[base + kRecordRed + 2] = profile == 3 ? 0xFF : 0x00;
}

} // namespace

// ParseDeviceKind compares against these same strings, so a name and its kind round-trip.
std::string_view DeviceKindName(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Keyboard: return "keyboard";
    case DeviceKind::Mouse: return "mouse";
    case DeviceKind::MousePad: return "mousepad";
    case DeviceKind::Headset: return "headset";
    }
    return "keyboard";
}

// The match is exact and case-sensitive. On failure `kind` is left untouched.
bool ParseDeviceKind(std::string_view name, DeviceKind& kind)
{
    for (DeviceKind k : {DeviceKind::Keyboard, DeviceKind::Mouse, DeviceKind::MousePad, DeviceKind::Headset}) {
        if (DeviceKindName(k) == name) {
            kind = k;
            return true;
        }
    }
    return false;
}

// Writes two digits per byte, high nibble first, so 0x0A becomes "0a". An empty span gives an
// empty string.
std::string ToHex(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

DeviceFirmware::DeviceFirmware(DeviceKind kind) : m_kind(kind)
{
    const FactoryFigures& figures = FiguresOf(kind);
    // The pad and the headset keep an empty span, so their key count is 0 and the matrix loop
    // below does nothing.
    std::span<const FactoryKey> keys;
    if (kind == DeviceKind::Keyboard) {
        keys = KeyboardFactoryKeys();
    } else if (kind == DeviceKind::Mouse) {
        keys = MouseFactoryKeys();
    }

    m_info.bytes.assign(kInfoSize, 0);
    m_info.bytes[kInfoProtocolVersion] = 0x02;
    m_info.bytes[kInfoDeviceClass] = figures.deviceClass;
    m_info.bytes[kInfoProfileCount] = figures.profileCount;
    m_info.bytes[kInfoLightCount] = figures.lightCount;
    // HandleCommand and Dump take the number of usable matrix and attribute bytes from this count.
    // For the keyboard that is 104 keys, so 312 matrix bytes and 104 attribute bytes.
    m_info.bytes[kInfoKeyCount] = static_cast<uint8_t>(keys.size());
    m_info.bytes[kInfoMacroUnits] = figures.macroUnits;
    if (kind == DeviceKind::Mouse) {
        m_info.bytes[kInfoDpiStep] = kMouseDpiStep;
        // 520 slider units are stored as 0x08 at the low offset and 0x02 after it.
        Put16(m_info.bytes, kInfoDpiMaxLow, kMouseDpiMaxUnits);
        Put16(m_info.bytes, kInfoDpiMinLow, kMouseDpiMin);
    }
    Put16(m_info.bytes, kInfoFirmwareLow, figures.firmware);

    m_keyMatrix.bytes.assign(kKeyMatrixSize, 0);
    m_keyAttributes.bytes.assign(kKeyAttributeSize, 0);
    for (size_t k = 0; k < keys.size(); ++k) {
        // Key k takes three bytes starting at 3k, so key 2 occupies bytes 6..8.
        m_keyMatrix.bytes[3 * k] = keys[k].type;
        m_keyMatrix.bytes[3 * k + 1] = keys[k].first;
        m_keyMatrix.bytes[3 * k + 2] = keys[k].second;
        m_keyAttributes.bytes[k] = keys[k].lightPosition;
    }

    // Byte 0 is the active profile; one valid record per profile. Records are written in
    // ascending order because the keyboard's 27-byte records at a 25-byte stride overlap by two
    // bytes: a record's first byte is never read as a setting, so the next record may own it.
    m_parameters.bytes.assign(kParameterMemorySize, 0);
    for (uint8_t p = 0; p < figures.profileCount; ++p) {
        // For example, the keyboard's profile 3 starts at 75 and its 27 bytes run to 101. A mouse
        // record starts every 128 bytes and uses 71 of them.
        size_t base = static_cast<size_t>(p) * figures.recordStride;
        std::fill_n(m_parameters.bytes.begin() + static_cast<ptrdiff_t>(base), figures.recordSize, uint8_t{0});
        PutLighting(m_parameters.bytes, base, p);
        if (kind == DeviceKind::Mouse) {
            auto& r = m_parameters.bytes;
            r[base + kMouseRecordReportRate] = 0; // 1000 Hz
            r[base + kMouseRecordActiveStage] = 1;
            for (size_t i = 0; i < kMouseFactoryStages.size(); ++i) {
                // Stage i starts at base + 14 + 9i. Stage 4 covers base + 50..58, which ends just
                // before the screen flag at 59.
                size_t s = base + kMouseRecordStages + kMouseStageSize * i;
                r[s] = 1;     // enabled
                r[s + 1] = 0; // same DPI on both axes
                // X and Y are both the factory slider value, for example 16 units, which is 800
                // DPI at 50 per unit.
                Put16(r, s + 2, kMouseFactoryStages[i]);
                Put16(r, s + 4, kMouseFactoryStages[i]);
                r[s + 6] = i == 0 || i == 3 ? 0xFF : 0x00;
                r[s + 7] = i == 1 || i == 3 ? 0xFF : 0x00;
                r[s + 8] = i >= 2 ? 0xFF : 0x00;
            }
            r[base + kMouseRecordScreenFlag] = 1;
            Put16(r, base + kMouseRecordScreenWidth, 1920);
            Put16(r, base + kMouseRecordScreenHeight, 1080);
        }
    }
    // Byte 0 lies inside record 0's zeroed span, so the active profile is set only after all
    // records are written.
    m_parameters.bytes[0] = 0;

    // Keyboard: 32 units × 128 = 4096 bytes. The pad and the headset have zero units, so their
    // macro memory is empty.
    m_macro.bytes.assign(static_cast<size_t>(figures.macroUnits) * kMacroUnitBytes, 0);
    m_lightPages.bytes.assign(kind == DeviceKind::Keyboard ? kLightPageStride * kLightPageCount : 0, 0);
    m_shoot.bytes.assign(kind == DeviceKind::Mouse ? kShootMemorySize : 0, 0);
    m_liveFrame.bytes.assign(kLiveFrameSize, 0);
    // The status area is 56 bytes so that a full-payload read fits; only the first six bytes carry
    // values.
    m_status.bytes.assign(kStatusAreaSize, 0);
    m_status.bytes[kStatusBattery] = figures.battery;
    m_status.bytes[kStatusCharge] = figures.charge;
    m_status.bytes[kStatusPhone] = figures.phone;
}

// Seven commands work on every kind. The rest depend on m_kind. A refusal here makes HandleCommand
// answer kStatusError.
bool DeviceFirmware::Supports(FirmwareCommand code) const
{
    switch (code) {
    case FirmwareCommand::BeginTransfer:
    case FirmwareCommand::EndTransfer:
    case FirmwareCommand::ReadInfo:
    case FirmwareCommand::ReadParameters:
    case FirmwareCommand::WriteParameters:
    case FirmwareCommand::ReadStatus:
    case FirmwareCommand::LinkQuery:
        return true;
    case FirmwareCommand::StreamLight:
    case FirmwareCommand::EnterHostLighting:
        return m_kind != DeviceKind::Headset; // the headset takes its light planes as 0xFF reports
    case FirmwareCommand::ReadKeyMatrix:
    case FirmwareCommand::WriteKeyMatrix:
    case FirmwareCommand::ReadKeyAttributes:
    case FirmwareCommand::WriteMacro:
        return m_kind == DeviceKind::Keyboard || m_kind == DeviceKind::Mouse;
    case FirmwareCommand::WriteLightData:
        return m_kind == DeviceKind::Keyboard;
    case FirmwareCommand::WriteShoot:
        return m_kind == DeviceKind::Mouse;
    }
    // Only a code byte that is none of the enumerators gets here.
    return false;
}

// Decides the copy direction in HandleCommand. Every supported code that reaches the copy and is
// not listed here is treated as a write of the payload into memory.
bool DeviceFirmware::IsRead(FirmwareCommand code)
{
    switch (code) {
    case FirmwareCommand::ReadInfo:
    case FirmwareCommand::ReadParameters:
    case FirmwareCommand::ReadKeyMatrix:
    case FirmwareCommand::ReadKeyAttributes:
    case FirmwareCommand::ReadStatus:
        return true;
    default:
        return false;
    }
}

// Returns null for the control commands, which HandleCommand answers before it asks for a memory.
DeviceFirmware::Memory* DeviceFirmware::MemoryFor(FirmwareCommand code)
{
    switch (code) {
    case FirmwareCommand::ReadInfo: return &m_info;
    case FirmwareCommand::ReadParameters:
    case FirmwareCommand::WriteParameters: return &m_parameters;
    case FirmwareCommand::ReadKeyMatrix:
    case FirmwareCommand::WriteKeyMatrix: return &m_keyMatrix;
    case FirmwareCommand::ReadKeyAttributes: return &m_keyAttributes;
    case FirmwareCommand::WriteLightData: return &m_lightPages;
    case FirmwareCommand::StreamLight: return &m_liveFrame;
    case FirmwareCommand::WriteMacro: return &m_macro;
    case FirmwareCommand::WriteShoot: return &m_shoot;
    case FirmwareCommand::ReadStatus: return &m_status;
    default: return nullptr;
    }
}

Frame DeviceFirmware::HandleCommand(std::span<const uint8_t> report)
{
    std::lock_guard lock(m_mutex);
    // Counted before any check, so frames rejected below are included too.
    ++m_counters.commands;

    Frame command{};
    // A short report is copied as far as it goes and the rest stays zero. A long one is cut at 64
    // bytes. Either way it is rejected at the size check, but a reply is still built.
    std::copy_n(report.begin(), std::min(report.size(), kFrameSize), command.begin());

    Frame reply{};
    reply[kFrameReportId] = kCommandReportId;
    // The header is echoed so that the host can match the reply to its command.
    std::copy(command.begin() + kFrameCode, command.begin() + kFramePayload, reply.begin() + kFrameCode);
    reply[kFrameStatus] = kStatusOk;

    // Every exit goes through here, so the counters match the status sent and the checksum is
    // computed over the final status and payload.
    auto finish = [&](uint8_t status) {
        reply[kFrameStatus] = status;
        if (status == kStatusBadChecksum) {
            ++m_counters.checksumErrors;
        } else if (status == kStatusError) {
            ++m_counters.refused;
        }
        StoreChecksum(reply);
        return reply;
    };

    // Size, report id and checksum failures all get kStatusBadChecksum, not kStatusError.
    if (report.size() != kFrameSize || command[kFrameReportId] != kCommandReportId || !ChecksumMatches(command)) {
        return finish(kStatusBadChecksum);
    }
    auto code = static_cast<FirmwareCommand>(command[kFrameCode]);
    size_t length = command[kFrameLength];
    size_t offset = FrameOffset(command);
    // A length over 56 would overrun the payload. A command must also carry 0 in its status byte.
    if (!Supports(code) || length > kFramePayloadMax || command[kFrameStatus] != 0) {
        return finish(kStatusError);
    }

    // The memory commands below do not look at m_transferOpen; the flag is only recorded and
    // reported.
    switch (code) {
    case FirmwareCommand::BeginTransfer:
        m_transferOpen = true;
        ++m_counters.transfers;
        return finish(kStatusOk);
    case FirmwareCommand::EndTransfer:
        m_transferOpen = false;
        return finish(kStatusOk);
    case FirmwareCommand::EnterHostLighting:
        m_hostLighting = true;
        return finish(kStatusOk);
    case FirmwareCommand::LinkQuery:
        // A device on its cable is always there.
        reply[kFramePayload] = kLinkUp;
        return finish(kStatusOk);
    default:
        break;
    }

    Memory* memory = MemoryFor(code);
    if (memory == nullptr) {
        return finish(kStatusError);
    }
    // The key matrix and the attribute table hold as many keys as the information block says.
    size_t limit = memory->bytes.size();
    const size_t keys = m_info.bytes[kInfoKeyCount];
    if (memory == &m_keyMatrix) {
        limit = std::min(limit, 3 * keys);
    } else if (memory == &m_keyAttributes) {
        limit = std::min(limit, keys);
    }
    // Testing `offset > limit` first keeps `limit - offset` from wrapping around.
    if (offset > limit || length > limit - offset) {
        return finish(kStatusError);
    }
    auto at = memory->bytes.begin() + static_cast<ptrdiff_t>(offset);
    if (IsRead(code)) {
        // Payload bytes past `length` stay zero in the reply.
        std::copy_n(at, length, reply.begin() + kFramePayload);
    } else {
        std::copy_n(command.begin() + kFramePayload, length, at);
        if (code == FirmwareCommand::StreamLight) {
            ++m_counters.streamedFrames;
        }
    }
    return finish(kStatusOk);
}

// Reads the target from byte 1, the plane from byte 2 and seven values from bytes 4..10; byte 3 is
// not read. The fixed size of 17 guarantees those bytes exist.
bool DeviceFirmware::HandleHeadsetLight(std::span<const uint8_t> report)
{
    std::lock_guard lock(m_mutex);
    if (m_kind != DeviceKind::Headset || report.size() != kHeadsetLightReportSize ||
        report[0] != kHeadsetLightReportId) {
        ++m_counters.rejectedReports;
        return false;
    }
    size_t target;
    if (report[1] == 0x22) {
        target = 0;
    } else if (report[1] == 0x44) {
        target = 1;
    } else {
        ++m_counters.rejectedReports;
        return false;
    }
    if (report[2] < 0xAA || report[2] > 0xAF) {
        ++m_counters.rejectedReports;
        return false;
    }
    // Planes 0xAA..0xAF give 0..5. For target 1 and plane 0xAD the values land at (6 + 3) × 7 =
    // 63..69.
    size_t plane = report[2] - 0xAA;
    std::copy_n(report.begin() + 4, 7, m_headsetPlanes.begin() + static_cast<ptrdiff_t>((target * 6 + plane) * 7));
    ++m_counters.headsetLightReports;
    return true;
}

// The profile is the low nibble, so 0x1102 selects profile 2. A profile at or above the profile
// count, or any other high byte, leaves memory unchanged. The code is returned unchanged in every
// case.
uint16_t DeviceFirmware::PrepareNotification(uint16_t code)
{
    std::lock_guard lock(m_mutex);
    uint8_t high = static_cast<uint8_t>(code >> 8);
    uint8_t profile = code & 0x0F;
    if ((high == 0x10 || high == 0x11) && profile < m_info.bytes[kInfoProfileCount]) {
        m_parameters.bytes[0] = profile;
    }
    return code;
}

// The values are stored as given, with no range check.
void DeviceFirmware::SetStatus(uint8_t battery, uint8_t charge, uint8_t phone)
{
    std::lock_guard lock(m_mutex);
    m_status.bytes[kStatusBattery] = battery;
    m_status.bytes[kStatusCharge] = charge;
    m_status.bytes[kStatusPhone] = phone;
}

// Each generated accessor returns a copy taken under the lock, so callers never hold a reference
// into live memory.
#define KORVALIS_SIM_COPY(name, member)                                                                       \
    std::vector<uint8_t> DeviceFirmware::name() const                                                         \
    {                                                                                                         \
        std::lock_guard lock(m_mutex);                                                                        \
        return member.bytes;                                                                                  \
    }
KORVALIS_SIM_COPY(Info, m_info)
KORVALIS_SIM_COPY(Parameters, m_parameters)
KORVALIS_SIM_COPY(KeyMatrix, m_keyMatrix)
KORVALIS_SIM_COPY(KeyAttributes, m_keyAttributes)
KORVALIS_SIM_COPY(MacroMemory, m_macro)
KORVALIS_SIM_COPY(LightPages, m_lightPages)
KORVALIS_SIM_COPY(ShootMemory, m_shoot)
KORVALIS_SIM_COPY(LiveFrame, m_liveFrame)
#undef KORVALIS_SIM_COPY

std::vector<uint8_t> DeviceFirmware::StatusBlock() const
{
    std::lock_guard lock(m_mutex);
    // Only the six meaningful bytes, not the whole 56-byte area.
    return {m_status.bytes.begin(), m_status.bytes.begin() + kStatusBlockSize};
}

std::array<uint8_t, 2 * 6 * 7> DeviceFirmware::HeadsetPlanes() const
{
    std::lock_guard lock(m_mutex);
    return m_headsetPlanes;
}

// Lights 7..12 use only the first six values of planes 0xAD..0xAF, so the seventh byte of those
// planes never shows. For example, target 0, light 9, green reads plane index 4, value 2, which is
// array index 30.
std::array<std::array<uint8_t, 3>, 13> DeviceFirmware::HeadsetLights(size_t target) const
{
    std::lock_guard lock(m_mutex);
    std::array<std::array<uint8_t, 3>, 13> lights{};
    // Any target above 1 is treated as 1.
    target = std::min<size_t>(target, 1);
    for (size_t colour = 0; colour < 3; ++colour) {
        // Planes 0xAA..0xAC carry lights 0..6 of red, green, blue; 0xAD..0xAF lights 7..12.
        const uint8_t* first = &m_headsetPlanes[(target * 6 + colour) * 7];
        const uint8_t* second = &m_headsetPlanes[(target * 6 + 3 + colour) * 7];
        for (size_t i = 0; i < 7; ++i) {
            lights[i][colour] = first[i];
        }
        for (size_t i = 0; i < 6; ++i) {
            lights[7 + i][colour] = second[i];
        }
    }
    return lights;
}

uint8_t DeviceFirmware::KeyCount() const
{
    std::lock_guard lock(m_mutex);
    return m_info.bytes[kInfoKeyCount];
}

uint8_t DeviceFirmware::ActiveProfile() const
{
    std::lock_guard lock(m_mutex);
    return m_parameters.bytes[0];
}

bool DeviceFirmware::HostLighting() const
{
    std::lock_guard lock(m_mutex);
    return m_hostLighting;
}

bool DeviceFirmware::TransferOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_transferOpen;
}

FirmwareCounters DeviceFirmware::Counters() const
{
    std::lock_guard lock(m_mutex);
    return m_counters;
}

namespace {
// An offset past the end writes nothing, and bytes that would run past the end are dropped. A
// 34-byte memory poked at offset 30 with 8 bytes takes only 4.
void Poke(std::vector<uint8_t>& memory, size_t offset, std::span<const uint8_t> bytes)
{
    if (offset > memory.size()) {
        return;
    }
    size_t n = std::min(bytes.size(), memory.size() - offset);
    std::copy_n(bytes.begin(), n, memory.begin() + static_cast<ptrdiff_t>(offset));
}
} // namespace

void DeviceFirmware::PokeParameters(size_t offset, std::span<const uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    Poke(m_parameters.bytes, offset, bytes);
}

void DeviceFirmware::PokeKeyMatrix(size_t offset, std::span<const uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    Poke(m_keyMatrix.bytes, offset, bytes);
}

void DeviceFirmware::PokeInfo(size_t offset, std::span<const uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    Poke(m_info.bytes, offset, bytes);
}

Json::Value DeviceFirmware::Dump() const
{
    std::lock_guard lock(m_mutex);
    Json::Value out(Json::objectValue);
    out["kind"] = std::string(DeviceKindName(m_kind));
    out["info"] = ToHex(m_info.bytes);
    out["parameters"] = ToHex(m_parameters.bytes);
    size_t keyCount = m_info.bytes[kInfoKeyCount];
    // Only the announced keys are shown, and the count is capped by the buffer size, because
    // PokeInfo can set any key count.
    out["keyMatrix"] = ToHex(std::span(m_keyMatrix.bytes).first(std::min(3 * keyCount, m_keyMatrix.bytes.size())));
    out["keyAttributes"] =
        ToHex(std::span(m_keyAttributes.bytes).first(std::min(keyCount, m_keyAttributes.bytes.size())));
    out["macro"] = ToHex(m_macro.bytes);
    out["lightPages"] = ToHex(m_lightPages.bytes);
    out["shoot"] = ToHex(m_shoot.bytes);
    out["liveFrame"] = ToHex(m_liveFrame.bytes);
    out["status"] = ToHex(std::span(m_status.bytes).first(kStatusBlockSize));
    if (m_kind == DeviceKind::Headset) {
        out["headsetPlanes"] = ToHex(m_headsetPlanes);
    }
    out["activeProfile"] = m_parameters.bytes[0];
    if (m_kind == DeviceKind::Keyboard) {
        // The keyboard's settings records as the firmware reads them, one per profile.
        Json::Value records(Json::arrayValue);
        const uint8_t profiles = m_info.bytes[kInfoProfileCount];
        // Uses the keyboard's stride and size constants. The loop stops at the first record that
        // would not fit in the memory, even if the profile count says more.
        for (size_t p = 0; p < profiles && p * kKeyboardRecordStride + kKeyboardRecordSize <= m_parameters.bytes.size(); ++p) {
            const uint8_t* r = &m_parameters.bytes[p * kKeyboardRecordStride];
            Json::Value record(Json::objectValue);
            record["effect"] = r[kRecordEffect];
            record["brightness"] = r[kRecordBrightness];
            // Clamping at 4 turns any stored value above 4 into level 0 instead of a negative
            // number.
            record["speed"] = 4 - std::min<int>(r[kRecordSpeed], 4);
            record["direction"] = r[kRecordDirection];
            record["colourful"] = r[kRecordColourful];
            record["colour"] = ToHex(std::span(r + kRecordRed, 3));
            record["zoneMode"] = r[kKeyboardRecordZoneMode];
            record["wFlag"] = r[kKeyboardRecordWFlag];
            record["key6Flag"] = r[kKeyboardRecordKey6Flag];
            record["winFlag"] = r[kKeyboardRecordWinFlag];
            record["pollingRate"] = r[kKeyboardRecordPollingRate];
            record["customGroup"] = r[kKeyboardRecordCustomGroup];
            records.append(record);
        }
        out["keyboardRecords"] = records;
    } else {
        // The lighting of the first profile's record, which the mouse, the pad and the headset
        // keep at the start of their parameter memory.
        const uint8_t* r = m_parameters.bytes.data();
        Json::Value record(Json::objectValue);
        record["effect"] = r[kRecordEffect];
        record["brightness"] = r[kRecordBrightness];
        record["speed"] = 4 - std::min<int>(r[kRecordSpeed], 4);
        record["direction"] = r[kRecordDirection];
        record["colourful"] = r[kRecordColourful];
        record["colour"] = ToHex(std::span(r + kRecordRed, 3));
        if (m_kind == DeviceKind::Mouse) {
            record["reportRate"] = r[kMouseRecordReportRate];
            record["activeStage"] = r[kMouseRecordActiveStage];
        }
        out["lightRecord"] = record;
    }
    // Both flags are reported as they are. The transfer flag shows whether the last BeginTransfer
    // has been matched by an EndTransfer.
    out["hostLighting"] = m_hostLighting;
    out["transferOpen"] = m_transferOpen;
    Json::Value counters(Json::objectValue);
    counters["commands"] = m_counters.commands;
    counters["checksumErrors"] = m_counters.checksumErrors;
    counters["refused"] = m_counters.refused;
    counters["transfers"] = m_counters.transfers;
    counters["streamedFrames"] = m_counters.streamedFrames;
    counters["headsetLightReports"] = m_counters.headsetLightReports;
    counters["rejectedReports"] = m_counters.rejectedReports;
    out["counters"] = counters;
    return out;
}

} // namespace korvalis::sim
