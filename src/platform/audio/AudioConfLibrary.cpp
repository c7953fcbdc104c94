/*
 * Loads the headset audio configuration library with dlopen and wraps its property call in typed
 * reads and writes that pass fresh zeroed value slots and NUL-terminated UTF-16 property names.
 * AudioLibraryPath picks the file from environment variables, the installed SDK folder or the
 * build tree. ChooseAudioDevices builds the device list, picks an output by type preference and
 * the first type-2 input, and parses each chosen device's feature text. The wrappers return the
 * library's status code as it comes, except ReadNumber, which also fails on a text that is not a
 * number.
 */
#include "platform/audio/AudioConfLibrary.h"

#include "BuildConfig.h"
#include "platform/DebugLog.h"
#include "platform/Paths.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <vector>

namespace korvalis {
namespace {

constexpr const char* kServerLibraryFile = "libkorvalis-audioconf.so";
constexpr const char* kSimLibraryFile = "libkorvalis-audioconf-sim.so";

// True only when the variable exists and is non-empty; an empty assignment counts as unset.
bool EnvSet(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

// One UTF-16 code unit per byte, with no UTF-8 decoding, so it serves ASCII names only.
std::u16string Wide(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// A missing symbol gives a null pointer, which Load checks for every entry point.
template <class Fn>
Fn Symbol(void* handle, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

} // namespace

// Reads two bytes at a time as native-order UTF-16 units until a zero unit or the slot's end; an
// odd last byte is ignored and units past ASCII become '?'. Units 0x31 0x2E 0x35 0 give "1.5".
std::string AudioValueSlot::Text() const
{
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit;
        std::memcpy(&unit, bytes.data() + i, sizeof unit);
        if (unit == 0) {
            break;
        }
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

// An absolute path in KORVALIS_AUDIO_LIBRARY is returned without checking that it exists.
std::string AudioLibraryPath()
{
    const char* chosen = std::getenv("KORVALIS_AUDIO_LIBRARY");
    const std::string choice = chosen ? chosen : "";
    if (!choice.empty() && choice.front() == '/') {
        return choice;
    }
    // The demo variables count only when KORVALIS_AUDIO_LIBRARY is unset or empty; KORVALIS_DEMO
    // must be exactly "1". Any other relative value selects the sound-server file.
    const bool sim = choice == "sim" || (choice.empty() && (std::getenv("KORVALIS_DEMO") != nullptr &&
                                                             std::strcmp(std::getenv("KORVALIS_DEMO"), "1") == 0)) ||
                     (choice.empty() && EnvSet("KORVALIS_SIM_SOCKET"));
    const std::string file = sim ? kSimLibraryFile : kServerLibraryFile;
    const std::string installed = ProgramDataFolder() + "SDK/" + KORVALIS_SDK_ARCH + "/" + file;
    std::error_code ec;
    // The error_code overloads keep a filesystem error from throwing; such an error counts as the
    // file being absent.
    if (std::filesystem::exists(installed, ec)) {
        return installed;
    }
    const std::string built = std::string(KORVALIS_BUILD_SDK_DIR) + "/" + KORVALIS_SDK_ARCH + "/" + file;
    // With neither file present the installed path is returned, so the load error names where an
    // installed program looks.
    return std::filesystem::exists(built, ec) ? built : installed;
}

std::unique_ptr<AudioConfLibrary> AudioConfLibrary::Load(const std::string& path, std::string& error)
{
    // RTLD_NOW resolves all the library's symbols now, so a missing dependency fails here instead
    // of on a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load the audio library " + path + ": " + (why ? why : "unknown reason");
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<AudioConfLibrary> lib(new AudioConfLibrary);
    lib->m_path = path;
    lib->m_handle = handle;
    lib->m_init = Symbol<AudioConfLibInitFn>(handle, "ConfLibInit");
    lib->m_createList = Symbol<AudioConfCreateDeviceListFn>(handle, "CreateDeviceList");
    lib->m_count = Symbol<AudioConfGetDeviceCountFn>(handle, "GetDeviceCount");
    lib->m_byId = Symbol<AudioConfGetDeviceByIdFn>(handle, "GetDeviceById");
    lib->m_property = Symbol<AudioConfPropertyControlFn>(handle, "PropertyControl");
    // Returning nullptr destroys the object, and its destructor closes the handle.
    if (!lib->m_init || !lib->m_createList || !lib->m_count || !lib->m_byId || !lib->m_property) {
        error = "the audio library " + path + " lacks an entry point";
        return nullptr;
    }
    return lib;
}

AudioConfLibrary::~AudioConfLibrary()
{
    if (m_handle) {
        dlclose(m_handle);
    }
}

int AudioConfLibrary::ConfLibInit() { return m_init(); }
int AudioConfLibrary::CreateDeviceList() { return m_createList(); }

int AudioConfLibrary::GetDeviceCount(AudioFlow flow, int& count)
{
    // Zeroed first, so a failing call leaves a count of 0.
    count = 0;
    return m_count(static_cast<int>(flow), &count);
}

int AudioConfLibrary::GetDeviceById(AudioFlow flow, int index, AudioConfDevice& device)
{
    device = {};
    return m_byId(static_cast<int>(flow), index, &device);
}

int AudioConfLibrary::PropertyControl(const AudioConfDevice& device, std::u16string_view name, void* value1,
                                      void* value2, int direction)
{
    // The copy supplies the terminating zero unit the library reads up to, which a string_view
    // does not promise.
    const std::u16string terminated(name);
    static_assert(sizeof(char16_t) == sizeof(uint16_t));
    return m_property(device, reinterpret_cast<const uint16_t*>(terminated.c_str()), value1, value2, direction);
}

int AudioConfLibrary::ReadText(const AudioConfDevice& device, std::string_view name, std::string& text,
                               std::optional<int32_t> value2)
{
    AudioValueSlot v1;
    AudioValueSlot v2;
    if (value2) {
        // value2's four bytes go at the start of an otherwise zero slot; without value2 the
        // library gets a null pointer.
        std::memcpy(v2.data(), &*value2, sizeof *value2);
    }
    const int r = PropertyControl(device, Wide(name), v1.data(), value2 ? v2.data() : nullptr, kAudioConfRead);
    if (r == kAudioConfOk) {
        // text is assigned only on success and is otherwise left as it was.
        text = v1.Text();
    }
    return r;
}

int AudioConfLibrary::ReadNumber(const AudioConfDevice& device, std::string_view name, double& value,
                                 std::optional<int32_t> value2)
{
    std::string text;
    if (const int r = ReadText(device, name, text, value2); r != kAudioConfOk) {
        return r;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // The whole text must parse and be finite: "12.5" gives 12.5, while "", "12.5dB" or "inf" give
    // kAudioConfBadArgument and leave value unchanged. strtod follows the current C locale's
    // decimal point.
    const double parsed = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || !std::isfinite(parsed)) {
        return kAudioConfBadArgument;
    }
    value = parsed;
    return kAudioConfOk;
}

int AudioConfLibrary::WriteInteger(const AudioConfDevice& device, std::string_view name, int32_t value,
                                   std::optional<int32_t> value2)
{
    AudioValueSlot v1;
    AudioValueSlot v2;
    std::memcpy(v1.data(), &value, sizeof value);
    if (value2) {
        std::memcpy(v2.data(), &*value2, sizeof *value2);
    }
    return PropertyControl(device, Wide(name), v1.data(), value2 ? v2.data() : nullptr, kAudioConfWrite);
}

int AudioConfLibrary::WriteReal(const AudioConfDevice& device, std::string_view name, float value,
                                std::optional<int32_t> value2)
{
    AudioValueSlot v1;
    AudioValueSlot v2;
    std::memcpy(v1.data(), &value, sizeof value);
    if (value2) {
        std::memcpy(v2.data(), &*value2, sizeof *value2);
    }
    return PropertyControl(device, Wide(name), v1.data(), value2 ? v2.data() : nullptr, kAudioConfWrite);
}

int AudioConfLibrary::WriteIntegerWithBlock(const AudioConfDevice& device, std::string_view name, int32_t value,
                                            const int32_t* block, size_t count)
{
    AudioValueSlot v1;
    AudioValueSlot v2;
    std::memcpy(v1.data(), &value, sizeof value);
    // Copies no more than the slot holds, so extra values are dropped; fewer values leave the rest
    // of the slot zero.
    std::memcpy(v2.data(), block, std::min(count * sizeof(int32_t), v2.bytes.size()));
    return PropertyControl(device, Wide(name), v1.data(), v2.data(), kAudioConfWrite);
}

std::optional<std::array<int32_t, 3>> ParseFeatureText(std::string_view text)
{
    std::vector<std::string_view> items;
    size_t start = 0;
    // Splitting keeps empty items: "a,,b" gives three items, a trailing comma adds an empty last
    // item, and "" gives one empty item.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        items.push_back(text.substr(start, end - start));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (items.size() < 7) {
        return std::nullopt;
    }
    std::array<int32_t, 3> values{};
    // "1,0,0,0,5,0,7" gives {1, 5, 7}.
    const size_t picks[3] = {0, 4, 6};
    for (int i = 0; i < 3; ++i) {
        std::string_view item = items[picks[i]];
        // Only leading spaces are removed; from_chars stops at the first non-digit without error,
        // so "5x" reads as 5, while "+5" fails.
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), values[i]);
        if (ec != std::errc() || item.empty()) {
            return std::nullopt;
        }
        (void)end;
    }
    return values;
}

std::optional<AudioConfDevice> ChooseOutputDevice(const std::vector<AudioConfDevice>& outputs)
{
    // Type preference outranks list order: an active type-1 record late in the list beats an
    // active type-12 record before it.
    for (const int32_t type : {1, 12, 7, 4}) {
        for (const AudioConfDevice& d : outputs) {
            if (d.state == 1 && d.type == type) {
                return d;
            }
        }
    }
    return std::nullopt;
}

AudioDeviceChoice ChooseAudioDevices(AudioConfLibrary& library)
{
    AudioDeviceChoice choice;
    // Its status is not checked; a failed build shows up as a failed or zero output count.
    library.CreateDeviceList();
    int outputs = 0;
    if (library.GetDeviceCount(AudioFlow::Output, outputs) != kAudioConfOk || outputs == 0) {
        DebugLine("audio library: no output device (no sound server, or no headset on it)");
        return choice;
    }
    std::vector<AudioConfDevice> outs;
    for (int i = 0; i < outputs; ++i) {
        AudioConfDevice d;
        // Records that fail to read are skipped, so positions in outs may differ from the
        // library's indices.
        if (library.GetDeviceById(AudioFlow::Output, i, d) == kAudioConfOk) {
            outs.push_back(d);
        }
    }
    choice.output = ChooseOutputDevice(outs);
    int inputs = 0;
    if (library.GetDeviceCount(AudioFlow::Input, inputs) == kAudioConfOk) {
        // Stops at the first type-2 input; a failed input count leaves input empty without a debug
        // line.
        for (int i = 0; i < inputs && !choice.input; ++i) {
            AudioConfDevice d;
            if (library.GetDeviceById(AudioFlow::Input, i, d) == kAudioConfOk && d.type == 2) {
                choice.input = d;
            }
        }
    }
    // A failed read and an unparsable text both set featureReadFailed and leave the zero feature
    // values; an unchosen device sets nothing.
    auto features = [&](const std::optional<AudioConfDevice>& device, std::array<int32_t, 3>& into) {
        if (!device) {
            return;
        }
        std::string text;
        const auto parsed = library.ReadText(*device, "GetSupportFeature", text) == kAudioConfOk
                                ? ParseFeatureText(text)
                                : std::nullopt;
        if (parsed) {
            into = *parsed;
        } else {
            choice.featureReadFailed = true;
        }
    };
    features(choice.input, choice.inputFeatures);
    features(choice.output, choice.outputFeatures);
    // Reached when outputs exist but none is active with a preferred type.
    if (!choice.output) {
        DebugLine("audio library: no output device of a known type");
    }
    return choice;
}

} // namespace korvalis
