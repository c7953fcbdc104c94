/*
 * Implements the process-wide audio configuration library wrapper and the headset page's audio
 * state on top of it. HeadsetAudioLibrary::Start loads and starts the library once and chooses an
 * output and an input device. Each forwarding call then runs on the chosen device, or answers
 * kAudioConfNoDevice when that device is absent. HeadsetAudio sets its port from that library, or
 * from a caller's port, through InitAudio, and keeps the editable settings in m_settings,
 * m_eqValues and m_customNames. Most editing operations write to the port first, then copy the
 * settings into the profile and call the page's applyProfile. SetParts should come before
 * InitAudio and the editing calls, since the panels and profile are read from m_parts.
 */
#include "devices/headset/HeadsetAudio.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "editors/CVoice6533ControlUI.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "profiles/CHs6533Profiledata.h"

namespace korvalis {

namespace {

constexpr AudioFlow kOut = AudioFlow::Output;
constexpr AudioFlow kIn = AudioFlow::Input;
// Only this bit of the first input feature value is tested; ReadAudioState reads
// "Enable_MAGICVOICE" only when it is set.
constexpr int32_t kVoiceEffectsFeature = 0x20000;

// Function-local static shared by every HeadsetAudio: it stays empty until SetMessageSink, and
// until then ShowMessage only logs.
std::function<void(std::string_view)>& MessageSink()
{
    static std::function<void(std::string_view)> sink;
    return sink;
}

// Maps the zero-based band index to the one-based property name: i = 0 gives "EQ_Slider1" and i =
// 9 gives "EQ_Slider10".
std::string BandProperty(int i)
{
    return Format("EQ_Slider%d", i + 1);
}

// The whole text must be a decimal integer: "12" gives 12, while "12a" fails because ptr stops
// short of end. An empty text, a leading '+' or leading spaces fail inside from_chars.
std::optional<long long> ParseInteger(const std::string& text)
{
    long long v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return v;
}

// strtod must consume the whole text and give a finite number: "0.5" gives 0.5, while "0.5x",
// "inf" and "nan" give nullopt.
std::optional<double> ParseReal(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

// ---- the shared library ----

HeadsetAudioLibrary& HeadsetAudioLibrary::Shared()
{
    // Built on the first call and shared by every page, so the library is loaded at most once per
    // process unless Reset is called.
    static HeadsetAudioLibrary library;
    return library;
}

// Only the first call does work. Any later call returns the stored state, even NotLoaded or
// NoDevice; a retry needs Rechoose (which needs a loaded library) or Reset.
HeadsetAudioLibrary::State HeadsetAudioLibrary::Start(const std::function<void(std::string_view)>& message)
{
    if (m_state != State::NotStarted) {
        return m_state;
    }
    std::string error;
    m_library = AudioConfLibrary::Load(AudioLibraryPath(), error);
    if (!m_library) {
        DebugPrintf("audio library not loaded: %s", error.c_str());
        m_state = State::NotLoaded;
        return m_state;
    }
    // A failed initialisation is only reported; start-up goes on to list the devices.
    if (m_library->ConfLibInit() != 0) {
        message("ConfLibInit called failed!");
    }
    // Set before the device listing so that each early return below reports NoDevice rather than
    // NotStarted.
    m_state = State::NoDevice;
    int outputs = 0;
    // Short-circuits: if listing fails the count is not read, and a count of zero outputs ends
    // start-up the same way.
    if (m_library->CreateDeviceList() != 0 || m_library->GetDeviceCount(AudioFlow::Output, outputs) != 0 ||
        outputs == 0) {
        DebugLine("audio library: no output device; audio start-up ends");
        return m_state;
    }
    m_choice = ChooseAudioDevices(*m_library);
    // A failed feature read is only reported; the choice is still used.
    if (m_choice.featureReadFailed) {
        message("UpdateAPOAvailable failed!");
    }
    // Ready needs at least one chosen device; a choice with neither leaves NoDevice.
    if (m_choice.output || m_choice.input) {
        m_state = State::Ready;
    }
    return m_state;
}

HeadsetAudioLibrary::State HeadsetAudioLibrary::Rechoose()
{
    // Without a loaded library (NotStarted or NotLoaded) nothing is retried and the state comes
    // back unchanged.
    if (!m_library) {
        return m_state;
    }
    m_choice = ChooseAudioDevices(*m_library);
    m_state = m_choice.output || m_choice.input ? State::Ready : State::NoDevice;
    return m_state;
}

void HeadsetAudioLibrary::Reset()
{
    // Clears the choice and unloads, so the next Start loads the library again.
    m_choice = {};
    m_library.reset();
    m_state = State::NotStarted;
}

const AudioConfDevice* HeadsetAudioLibrary::Device(AudioFlow flow) const
{
    const auto& device = flow == AudioFlow::Output ? m_choice.output : m_choice.input;
    // Null when the library is gone or no device was chosen for that flow. The forwarding calls
    // below turn that null into kAudioConfNoDevice without touching the library.
    return m_library && device ? &*device : nullptr;
}

int HeadsetAudioLibrary::ReadText(AudioFlow flow, std::string_view name, std::string& text,
                                  std::optional<int32_t> value2)
{
    const AudioConfDevice* device = Device(flow);
    return device ? m_library->ReadText(*device, name, text, value2) : kAudioConfNoDevice;
}

int HeadsetAudioLibrary::WriteInteger(AudioFlow flow, std::string_view name, int32_t value,
                                      std::optional<int32_t> value2)
{
    const AudioConfDevice* device = Device(flow);
    return device ? m_library->WriteInteger(*device, name, value, value2) : kAudioConfNoDevice;
}

int HeadsetAudioLibrary::WriteReal(AudioFlow flow, std::string_view name, float value, std::optional<int32_t> value2)
{
    const AudioConfDevice* device = Device(flow);
    return device ? m_library->WriteReal(*device, name, value, value2) : kAudioConfNoDevice;
}

int HeadsetAudioLibrary::WriteIntegerWithBlock(AudioFlow flow, std::string_view name, int32_t value,
                                               const int32_t* block, size_t count)
{
    const AudioConfDevice* device = Device(flow);
    return device ? m_library->WriteIntegerWithBlock(*device, name, value, block, count) : kAudioConfNoDevice;
}

int HeadsetAudioLibrary::ReadTextWithBlock(AudioFlow flow, std::string_view name, std::string& text,
                                           const int32_t* block, size_t count)
{
    const AudioConfDevice* device = Device(flow);
    if (!device) {
        return kAudioConfNoDevice;
    }
    // Unlike the other reads, this one calls PropertyControl itself: value 2 carries the caller's
    // block, and value 1 receives the text.
    AudioValueSlot value1;
    AudioValueSlot value2;
    // The copy is clipped to the slot's room in int32 values, so a longer block is cut rather than
    // overrunning value2.
    std::memcpy(value2.data(), block, std::min(count, value2.bytes.size() / sizeof(int32_t)) * sizeof(int32_t));
    // Widens the name one char at a time, as the library takes UTF-16 property names.
    const std::u16string wide(name.begin(), name.end());
    const int result = m_library->PropertyControl(*device, wide, value1.data(), value2.data(), kAudioConfRead);
    if (result == 0) {
        // text is set only on success; on failure the caller's string keeps its old content.
        text = value1.Text();
    }
    return result;
}

// ---- the page's audio ----

void HeadsetAudio::SetMessageSink(std::function<void(std::string_view)> sink)
{
    MessageSink() = std::move(sink);
}

void HeadsetAudio::ShowMessage(std::string_view text)
{
    // Every message goes to the debug log; it reaches the sink only when one has been set.
    DebugPrintf("%.*s", static_cast<int>(text.size()), text.data());
    if (MessageSink()) {
        MessageSink()(text);
    }
}

std::string_view HeadsetAudio::MessageTextId(std::string_view message)
{
    struct Row {
        std::string_view message;
        std::string_view textId;
    };
    // Exact, case-sensitive match against the two texts Start passes to its message callback; any
    // other message gives an empty id.
    static constexpr Row kStartupMessages[] = {
        {"ConfLibInit called failed!", "hs_audio_start_failed_text"},
        {"UpdateAPOAvailable failed!", "hs_audio_features_failed_text"},
    };
    for (const Row& row : kStartupMessages) {
        if (row.message == message) {
            return row.textId;
        }
    }
    return {};
}

int HeadsetAudio::PercentOfLevel(double level)
{
    // A level of 0.57 is 56.999... in binary: rounding keeps the percent the user set.
    const double percent = std::round(level * 100.0);
    // Rejects NaN, which fails both comparisons, and values too large for int, answering 0. For
    // example 0.75 gives 75.
    if (!(percent >= -1e9 && percent <= 1e9)) {
        return 0;
    }
    return static_cast<int>(percent);
}

void HeadsetAudio::InitAudio()
{
    HeadsetAudioLibrary& library = HeadsetAudioLibrary::Shared();
    // The callback is a captureless lambda, so Start may keep or call it without depending on this
    // object.
    const auto state = library.Start([](std::string_view text) { ShowMessage(text); });
    // Set even when start-up did not reach Ready, so that ApplyToHeadset may later ask the library
    // again for a device.
    m_usesSharedLibrary = true;
    InitAudio(state == HeadsetAudioLibrary::State::Ready ? &library : nullptr);
}

void HeadsetAudio::InitAudio(HeadsetAudioPort* port)
{
    // A null port also clears the surround tab's port, so each audio operation there does nothing
    // as well.
    SetPort(port);
    if (!m_port) {
        return;
    }
    // Probing comes first so that each property read afterwards has a value on the device.
    ProbeAudioProperties();
    ReadAudioState();
    m_surround.Read();
}

void HeadsetAudio::ProbeAudioProperties()
{
    if (!m_port) {
        return;
    }
    struct Probe {
        AudioFlow device;
        const char* name;
        enum Kind { Integer, Real, Surround } kind;
        std::optional<int32_t> value2;
    };
    // Real probes pass value 2 to both the read and the default write. Integer probes write 0
    // without a value 2, and every Integer row has none.
    static const Probe kProbes[] = {
        {kOut, "VirtualSurroundEffectControl", Probe::Surround, std::nullopt},
        {kIn, "Enable_ENC_LFX", Probe::Integer, std::nullopt},
        {kIn, "VolumeControl", Probe::Real, -1},
        {kOut, "Enable_EQ_GFX", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider1", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider2", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider3", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider4", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider5", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider6", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider7", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider8", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider9", Probe::Integer, std::nullopt},
        {kOut, "EQ_Slider10", Probe::Integer, std::nullopt},
        {kOut, "Enable_RFX_GFX", Probe::Integer, std::nullopt},
        {kOut, "RFX_ENVIRONMENT", Probe::Integer, std::nullopt},
        {kOut, "RFX_ROOMSIZE", Probe::Integer, std::nullopt},
        {kIn, "MuteControl", Probe::Integer, std::nullopt},
        {kIn, "VolumeScalarControl", Probe::Real, -1},
        {kIn, "AAVolumeControl", Probe::Real, 0},
        {kIn, "AAMuteControl", Probe::Integer, std::nullopt},
        {kIn, "AAVolumeScalarControl", Probe::Real, 0},
        {kIn, "Enable_MAGICVOICE", Probe::Integer, std::nullopt},
        {kIn, "MagicVoice_Selection", Probe::Integer, std::nullopt},
    };
    static constexpr int32_t kSurroundBlock[3] = {4, -1, 0};
    for (const Probe& p : kProbes) {
        std::string text;
        // The surround property is read with the block as value 2; on a failed read the default 0
        // is written with the same block.
        if (p.kind == Probe::Surround) {
            if (m_port->ReadTextWithBlock(p.device, p.name, text, kSurroundBlock, 3) != 0) {
                m_port->WriteIntegerWithBlock(p.device, p.name, 0, kSurroundBlock, 3);
            }
            continue;
        }
        // A property that reads back is left as it stands; only failed reads get a default, and
        // the write's own result is not looked at.
        if (m_port->ReadText(p.device, p.name, text, p.value2) == 0) {
            continue;
        }
        if (p.kind == Probe::Real) {
            m_port->WriteReal(p.device, p.name, 0.0f, p.value2);
        } else {
            m_port->WriteInteger(p.device, p.name, 0);
        }
    }
}

void HeadsetAudio::ReadAudioState()
{
    if (!m_port) {
        return;
    }
    std::string text;
    // The mute flag is kept as read, and the select field is its inverse: "1" gives m_micMute 1
    // and micInSelect 0.
    if (m_port->ReadText(kIn, "MuteControl", text) == 0) {
        if (auto v = ParseInteger(text)) {
            m_micMute = static_cast<int32_t>(*v);
            m_settings.micInSelect = m_micMute == 0 ? 1 : 0;
        }
    }
    if (m_port->ReadText(kIn, "VolumeScalarControl", text, -1) == 0) {
        if (auto v = ParseReal(text)) {
            m_settings.micInValue = PercentOfLevel(*v);
        }
    }
    // Monitoring is read only if "GetAAMaxVol" answers; otherwise the monitor fields keep their
    // values.
    if (m_port->ReadText(kIn, "GetAAMaxVol", text) == 0) {
        if (m_port->ReadText(kIn, "AAMuteControl", text) == 0) {
            if (auto v = ParseInteger(text)) {
                m_monitorMute = static_cast<int32_t>(*v);
                m_settings.micMonitorSelect = m_monitorMute == 0 ? 1 : 0;
            }
        }
        if (m_port->ReadText(kIn, "AAVolumeScalarControl", text, 0) == 0) {
            if (auto v = ParseReal(text)) {
                m_settings.micMonitorValue = PercentOfLevel(*v);
            }
        }
    }
    if ((m_port->InputFeatures()[0] & kVoiceEffectsFeature) != 0 &&
        m_port->ReadText(kIn, "Enable_MAGICVOICE", text) == 0) {
        if (auto v = ParseInteger(text)) {
            m_settings.magicEnable = static_cast<int32_t>(*v);
        }
    }
    if (m_port->ReadText(kIn, "MagicVoice_Selection", text) == 0) {
        // The library's selection 0..3 is stored as 1..4: "2" gives magicType 3. Values outside
        // that range keep the old type.
        if (auto v = ParseInteger(text); v && *v >= 0 && *v <= 3) {
            m_settings.magicType = static_cast<int32_t>(*v) + 1;
        }
    }
}

void HeadsetAudio::LoadFromProfile()
{
    CHs6533Profiledata* profile = m_parts.profile;
    if (!profile) {
        return;
    }
    // Custom type reads the stored custom slot's bands; any other type reads that preset's stored
    // bands.
    m_settings = profile->GetHeadsetSettings();
    m_eqValues = m_settings.eqType == kCustomEqType ? profile->GetCustomEqValues(m_settings.customEqSelectIndex)
                                                    : profile->GetEqValues(m_settings.eqType);
    // Pads a shorter list with zeros and cuts a longer one, so later indexing by band stays within
    // kEqBandCount.
    m_eqValues.resize(kEqBandCount, 0);
    m_customNames = profile->GetCustomEqNames();
    // The freshly loaded values are now what the panel should show, so no unsaved band moves
    // remain.
    m_bandsMoved = false;
}

void HeadsetAudio::ShowBands()
{
    // Sends every entry of m_eqValues to the panel; without a voice panel nothing is shown.
    if (CVoice6533ControlUI* voice = m_parts.voice) {
        for (int i = 0; i < static_cast<int>(m_eqValues.size()); ++i) {
            voice->ShowBand(i, m_eqValues[static_cast<size_t>(i)]);
        }
    }
}

void HeadsetAudio::ShowSettings()
{
    if (CMagicControlUI* magic = m_parts.magic) {
        magic->ShowVoiceEffectSwitch(m_settings.magicEnable != 0);
        magic->ShowVoiceEffect(m_settings.magicType);
    }
    if (CVoice6533ControlUI* voice = m_parts.voice) {
        voice->ShowMicSwitch(m_settings.micInSelect != 0);
        voice->ShowMicLevel(m_settings.micInValue);
        voice->ShowMonitorSwitch(m_settings.micMonitorSelect != 0);
        voice->ShowMonitorLevel(m_settings.micMonitorValue);
        voice->ShowPreset(m_settings.eqType);
        voice->ClearCustomNames();
        for (const std::string& name : m_customNames) {
            voice->AddCustomName(name);
        }
        voice->SelectCustomName(m_settings.customEqSelectIndex);
        voice->EnableCustomPart(m_settings.eqType == kCustomEqType);
        ShowBands();
    }
    // The surround tab is refreshed even when the voice and effect panels are missing.
    m_surround.Show();
}

void HeadsetAudio::WriteBands(const std::vector<int>& values)
{
    // Turns the equaliser on before the bands. The loop stops at the shorter of values and
    // kEqBandCount, and write results are not checked. Callers must have a port.
    m_port->WriteInteger(kOut, "Enable_EQ_GFX", 1);
    for (size_t i = 0; i < values.size() && i < kEqBandCount; ++i) {
        m_port->WriteInteger(kOut, BandProperty(static_cast<int>(i)), values[i]);
    }
}

void HeadsetAudio::ApplyToHeadset()
{
    HeadsetAudioLibrary& library = HeadsetAudioLibrary::Shared();
    if (!m_port && m_usesSharedLibrary && library.GetState() == HeadsetAudioLibrary::State::NoDevice) {
        // The headset's sound card may reach the sound server after its HID interface reached
        // the program: the library that had no device at start-up is asked again on arrival.
        if (library.Rechoose() == HeadsetAudioLibrary::State::Ready) {
            SetPort(&library);
            ProbeAudioProperties();
        }
    }
    if (!m_port) {
        return;
    }
    // Even a page that already holds the library lists devices again; when the headset is not
    // found, nothing is written. A caller's own port skips this step.
    if (m_port == &library && library.Rechoose() != HeadsetAudioLibrary::State::Ready) {
        return;
    }
    // Only types 1..kCustomEqType write bands; any other stored type leaves the headset's
    // equaliser as it is.
    if (m_settings.eqType >= 1 && m_settings.eqType <= kCustomEqType) {
        WriteBands(m_eqValues);
    }
    // The levels and mutes of the first arrival are the headset's own (ReadAudioState reads
    // them); when it comes back the user's last settings are given to it again.
    if (m_arrivedBefore) {
        m_port->WriteInteger(kIn, "MuteControl", m_micMute);
        m_port->WriteReal(kIn, "VolumeScalarControl", static_cast<float>(m_settings.micInValue) / 100.0f, -1);
        std::string text;
        if (m_port->ReadText(kIn, "GetAAMaxVol", text) == 0) {
            m_port->WriteInteger(kIn, "AAMuteControl", m_monitorMute);
            m_port->WriteReal(kIn, "AAVolumeScalarControl", static_cast<float>(m_settings.micMonitorValue) / 100.0f, 0);
        }
    }
    // The voice effect switch is written on every arrival; turning it on also turns
    // "Enable_MICECHO" off.
    m_port->WriteInteger(kIn, "Enable_MAGICVOICE", m_settings.magicEnable != 0 ? 1 : 0);
    if (m_settings.magicEnable != 0) {
        m_port->WriteInteger(kIn, "Enable_MICECHO", 0);
    }
    // Types 1..4 map to selections 0..3, so type 2 writes 1; other values write nothing.
    if (m_settings.magicType >= 1 && m_settings.magicType <= 4) {
        m_port->WriteInteger(kIn, "MagicVoice_Selection", m_settings.magicType - 1);
    }
    m_arrivedBefore = true;
}

void HeadsetAudio::OnHeadsetArrival(const std::function<void()>& reloadProfile)
{
    std::vector<int> moved;
    int movedSlot = -1;
    // The panel's bands must be read before reloadProfile, since a reload through LoadFromProfile
    // replaces m_eqValues and clears m_bandsMoved.
    if (CVoice6533ControlUI* voice = m_parts.voice; voice && m_bandsMoved) {
        for (int i = 0; i < kEqBandCount; ++i) {
            moved.push_back(voice->ReadBand(i));
        }
        movedSlot = voice->GetCustomSelection();
    }
    if (reloadProfile) {
        reloadProfile();
    }
    // Restores the unsaved bands as a custom equaliser in the slot the panel had, which is -1
    // after SetEqBand left a preset, before ApplyToHeadset writes them.
    if (!moved.empty()) {
        m_settings.eqType = kCustomEqType;
        m_settings.customEqSelectIndex = movedSlot;
        m_eqValues = std::move(moved);
        m_bandsMoved = true;
    }
    ApplyToHeadset();
    // Read back after writing so the settings hold what the headset reports.
    ReadAudioState();
    m_surround.Read();
}

// Copies only the headset settings record; band values are stored by the callers through
// SetEqValues or SetCustomEqValues.
void HeadsetAudio::Save()
{
    if (m_parts.profile) {
        m_parts.profile->SetHeadsetSettings(m_settings);
    }
    if (m_parts.applyProfile) {
        m_parts.applyProfile();
    }
}

void HeadsetAudio::SelectEqPreset(int n)
{
    // n outside 1..kCustomEqType is ignored; n equal to kCustomEqType loads the panel's selected
    // custom slot instead of a preset table row.
    if (!m_port || n < 1 || n > kCustomEqType) {
        return;
    }
    CVoice6533ControlUI* voice = m_parts.voice;
    if (n == kCustomEqType) {
        m_settings.eqType = kCustomEqType;
        if (voice) {
            voice->ShowPreset(kCustomEqType);
            voice->EnableCustomPart(true);
        }
        // SelectCustomEq writes and saves only when a custom name is selected; applyProfile below
        // still writes the document.
        SelectCustomEq();
        if (m_parts.applyProfile) {
            m_parts.applyProfile();
        }
        return;
    }
    // Preset n uses table row n - 1: n = 3 reads row 2.
    const auto& preset = kEqPresetTable[static_cast<size_t>(n - 1)];
    m_eqValues.assign(preset.begin(), preset.end());
    m_bandsMoved = false;
    ShowBands();
    WriteBands(m_eqValues);
    m_settings.eqType = n;
    if (voice) {
        voice->ShowPreset(n);
        voice->EnableCustomPart(false);
    }
    if (m_parts.profile) {
        m_parts.profile->SetEqValues(n, m_eqValues);
    }
    Save();
}

void HeadsetAudio::SetEqBand(int i)
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port || !voice || i < 0 || i >= kEqBandCount) {
        return;
    }
    // The first band moved away from a preset switches to custom with no name selected.
    if (m_settings.eqType != kCustomEqType) {
        m_settings.eqType = kCustomEqType;
        voice->ShowPreset(kCustomEqType);
        voice->SelectCustomName(-1);
        voice->EnableCustomPart(true);
    }
    // Writes only the panel's value for band i; m_eqValues is not changed, and m_bandsMoved marks
    // the panel as newer.
    m_port->WriteInteger(kOut, BandProperty(i), voice->ReadBand(i));
    m_bandsMoved = true;
}

void HeadsetAudio::SelectCustomEq()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port || !voice) {
        return;
    }
    const int s = voice->GetCustomSelection();
    // With no custom name selected nothing changes.
    if (s < 0) {
        return;
    }
    // Without a profile the bands become all zeros.
    m_eqValues = m_parts.profile ? m_parts.profile->GetCustomEqValues(s) : std::vector<int>(kEqBandCount, 0);
    m_eqValues.resize(kEqBandCount, 0);
    m_bandsMoved = false;
    ShowBands();
    WriteBands(m_eqValues);
    m_settings.customEqSelectIndex = s;
    Save();
}

int HeadsetAudio::SaveCustomEq()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port || !voice) {
        return -1;
    }
    const std::string name = voice->ReadNameText();
    auto readBands = [&] {
        for (int i = 0; i < kEqBandCount; ++i) {
            m_eqValues[static_cast<size_t>(i)] = voice->ReadBand(i);
        }
        m_bandsMoved = false;
    };
    CHs6533Profiledata* profile = m_parts.profile;
    // An empty name overwrites the selected slot with the panel's bands; with no slot selected
    // nothing is saved.
    if (name.empty()) {
        const int s = voice->GetCustomSelection();
        if (s < 0) {
            return -1;
        }
        readBands();
        m_settings.customEqSelectIndex = s;
        if (profile) {
            profile->SetHeadsetSettings(m_settings);
            profile->SetCustomEqValues(s, m_eqValues);
        }
        if (m_parts.applyProfile) {
            m_parts.applyProfile();
        }
        return 1;
    }
    const int count = voice->GetCustomCount();
    // The limit counts the panel's names, so a full list of kMaxCustomEqs refuses one more.
    if (count >= kMaxCustomEqs) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Duplicates are checked against the panel's names, ignoring case; a match saves nothing.
        if (EqualsNoCase(voice->GetCustomName(i), name)) {
            return 0;
        }
    }
    voice->AddCustomName(name);
    m_customNames.push_back(name);
    readBands();
    // The new name is last: with three names before, it gets index 3.
    const int index = voice->GetCustomCount() - 1;
    m_settings.customEqSelectIndex = index;
    voice->SelectCustomName(index);
    if (profile) {
        profile->SetHeadsetSettings(m_settings);
        profile->SetCustomEqValues(index, m_eqValues);
        profile->SetCustomEqNames(m_customNames);
    }
    if (m_parts.applyProfile) {
        m_parts.applyProfile();
    }
    return 1;
}

void HeadsetAudio::DeleteCustomEq()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port || !voice) {
        return;
    }
    // With no selection nothing is deleted.
    const int s = voice->GetCustomSelection();
    if (s < 0) {
        return;
    }
    const int before = voice->GetCustomCount();
    voice->RemoveCustomName(s);
    m_bandsMoved = false;
    const int c = voice->GetCustomCount();
    CHs6533Profiledata* profile = m_parts.profile;
    // Each remaining equaliser keeps its own bands: the stored values after the deleted slot
    // move down one place with their names, and the freed last slot is cleared.
    if (profile) {
        // With before = 4 and s = 1, slot 1 takes slot 2's bands, slot 2 takes slot 3's bands, and
        // slot 3 is cleared.
        for (int j = s; j + 1 < before; ++j) {
            profile->SetCustomEqValues(j, profile->GetCustomEqValues(j + 1));
        }
        profile->SetCustomEqValues(before - 1, std::vector<int>(kEqBandCount, 0));
    }
    // Deleting the last name falls back to preset 1, from the profile or else from the first
    // preset table row.
    if (c == 0) {
        m_customNames.clear();
        voice->ShowPreset(1);
        m_settings.eqType = 1;
        if (profile) {
            profile->SetHeadsetSettings(m_settings);
            m_eqValues = profile->GetEqValues(1);
        } else {
            m_eqValues.assign(kEqPresetTable[0].begin(), kEqPresetTable[0].end());
        }
        m_eqValues.resize(kEqBandCount, 0);
        ShowBands();
        voice->EnableCustomPart(false);
        if (profile) {
            profile->SetCustomEqNames(m_customNames);
        }
    } else {
        // Names are rebuilt from the panel, and the selection moves to the first slot.
        m_customNames.clear();
        for (int i = 0; i < c; ++i) {
            m_customNames.push_back(voice->GetCustomName(i));
        }
        m_settings.customEqSelectIndex = 0;
        voice->SelectCustomName(0);
        if (profile) {
            profile->SetHeadsetSettings(m_settings);
            m_eqValues = profile->GetCustomEqValues(0);
            m_eqValues.resize(kEqBandCount, 0);
            profile->SetCustomEqNames(m_customNames);
        }
        ShowBands();
    }
    if (m_parts.applyProfile) {
        m_parts.applyProfile();
    }
}

void HeadsetAudio::SetMicLevel()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port || !voice) {
        return;
    }
    const int v = voice->ReadMicLevel();
    // Percent to level: 75 writes 0.75. A refused write puts the panel back to the stored level
    // and saves nothing.
    if (m_port->WriteReal(kIn, "VolumeScalarControl", static_cast<float>(v) / 100.0f, -1) != 0) {
        voice->ShowMicLevel(m_settings.micInValue);
        return;
    }
    m_settings.micInValue = v;
    Save();
}

void HeadsetAudio::SetMonitorLevel()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port || !voice) {
        return;
    }
    const int v = voice->ReadMonitorLevel();
    // As for the microphone, a refused write restores the panel's monitor level.
    if (m_port->WriteReal(kIn, "AAVolumeScalarControl", static_cast<float>(v) / 100.0f, 0) != 0) {
        voice->ShowMonitorLevel(m_settings.micMonitorValue);
        return;
    }
    m_settings.micMonitorValue = v;
    Save();
}

void HeadsetAudio::ToggleMicMute()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port) {
        return;
    }
    // Toggles from the stored flag, not from the panel; the switch shows on when not muted.
    const int32_t mute = m_micMute == 0 ? 1 : 0;
    // A refused write leaves the flag and the switch showing what the headset really has.
    if (m_port->WriteInteger(kIn, "MuteControl", mute) != 0) {
        if (voice) {
            voice->ShowMicSwitch(m_micMute == 0);
        }
        return;
    }
    m_micMute = mute;
    if (voice) {
        voice->ShowMicSwitch(mute == 0);
    }
    m_settings.micInSelect = mute == 0 ? 1 : 0;
    Save();
}

void HeadsetAudio::ToggleMonitorMute()
{
    CVoice6533ControlUI* voice = m_parts.voice;
    if (!m_port) {
        return;
    }
    // Toggles from the stored monitor flag; a refused write puts the switch back to it.
    const int32_t mute = m_monitorMute == 0 ? 1 : 0;
    if (m_port->WriteInteger(kIn, "AAMuteControl", mute) != 0) {
        if (voice) {
            voice->ShowMonitorSwitch(m_monitorMute == 0);
        }
        return;
    }
    m_monitorMute = mute;
    if (voice) {
        voice->ShowMonitorSwitch(mute == 0);
    }
    m_settings.micMonitorSelect = mute == 0 ? 1 : 0;
    Save();
}

void HeadsetAudio::ToggleVoiceEffect()
{
    CMagicControlUI* magic = m_parts.magic;
    if (!m_port || !magic) {
        return;
    }
    // Takes the panel switch's state rather than flipping a flag. The write's result is not looked
    // at, so the settings follow the switch.
    const bool on = magic->ReadVoiceEffectSwitch();
    magic->EnableEffectOptions(on);
    m_port->WriteInteger(kIn, "Enable_MAGICVOICE", on ? 1 : 0);
    if (on) {
        m_port->WriteInteger(kIn, "Enable_MICECHO", 0);
    }
    m_settings.magicEnable = on ? 1 : 0;
    Save();
}

void HeadsetAudio::SelectVoiceEffect(int n)
{
    // Effects 1..4 map to selections 0..3: 4 writes 3. The write's result is not looked at.
    if (!m_port || n < 1 || n > 4) {
        return;
    }
    m_port->WriteInteger(kIn, "MagicVoice_Selection", n - 1);
    m_settings.magicType = n;
    if (m_parts.magic) {
        m_parts.magic->ShowVoiceEffect(n);
    }
    Save();
}

} // namespace korvalis
