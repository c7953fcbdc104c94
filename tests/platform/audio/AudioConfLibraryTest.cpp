// The program's side of the headset audio library: which file it loads, what it refuses to
// load, how it reads the feature text and which devices it chooses. The calling contract itself
// is held against both builds of the library in sdk/headset-audio/tests.
#include "platform/audio/AudioConfLibrary.h"

#include "BuildConfig.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

namespace korvalis {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Returns the text after the last '/'. When there is no '/', rfind gives npos and npos + 1 wraps
// to 0, so the whole string comes back.
std::string FileName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// Only the file name is compared, so where the chosen path points does not matter here. The demo
// flag or a simulator socket picks the simulated build. The "server" setting overrides the demo. A
// setting that is a path is used as given, so "/opt/vendor/libconf.so" yields "libconf.so".
TEST(AudioLibraryPath, TheDemoAndTheSettingChooseTheSimulatedBuild)
{
    struct Case {
        const char* what;
        const char* library;
        const char* demo;
        const char* socket;
        const char* file;
    } const cases[] = {
        {"a desktop", nullptr, nullptr, nullptr, "libkorvalis-audioconf.so"},
        {"the demo", nullptr, "1", nullptr, "libkorvalis-audioconf-sim.so"},
        {"simulated devices", nullptr, nullptr, "/tmp/devsim.sock", "libkorvalis-audioconf-sim.so"},
        {"asked for by name", "sim", nullptr, nullptr, "libkorvalis-audioconf-sim.so"},
        {"the sound server asked for in the demo", "server", "1", nullptr, "libkorvalis-audioconf.so"},
        {"a file named", "/opt/vendor/libconf.so", "1", nullptr, "libconf.so"},
    };
    for (const Case& c : cases) {
        // The three settings are made inside the loop, so each case's values exist only for its
        // own pass.
        ScopedEnv library("KORVALIS_AUDIO_LIBRARY", c.library ? std::string(c.library) : std::string());
        ScopedEnv demo("KORVALIS_DEMO", c.demo ? std::string(c.demo) : std::string());
        ScopedEnv socket("KORVALIS_SIM_SOCKET", c.socket ? std::string(c.socket) : std::string());
        EXPECT_EQ(FileName(AudioLibraryPath()), c.file) << c.what;
    }
}

// With the data folder empty, the result is the library under the build tree's SDK folder for this
// architecture. Once a file of that name exists under the data folder's SDK/<arch>/, the same call
// returns that file instead.
TEST(AudioLibraryPath, TheDataFolderWinsOverTheBuildTree)
{
    TempDir data;
    ScopedEnv library("KORVALIS_AUDIO_LIBRARY", "sim");
    ScopedEnv folder("KORVALIS_DATA_DIR", data.Path().string());
    // Nothing in the data folder: a build-tree run takes the library just built.
    EXPECT_EQ(AudioLibraryPath(),
              std::string(KORVALIS_BUILD_SDK_DIR) + "/" + KORVALIS_SDK_ARCH + "/libkorvalis-audioconf-sim.so");
    // The file is written empty: only its existence is tested, not its contents.
    const auto installed = data.WriteFile(std::string("SDK/") + KORVALIS_SDK_ARCH + "/libkorvalis-audioconf-sim.so", "");
    EXPECT_EQ(AudioLibraryPath(), installed.string());
}

// Each of the three cases fails in a different way. A missing file yields an error text that names
// the path. An existing file that is no shared object cannot be loaded. The C math library loads
// but lacks the library's entry point.
TEST(AudioConfLibraryLoad, RefusesMissingFilesAndForeignLibraries)
{
    std::string error;
    EXPECT_FALSE(AudioConfLibrary::Load("/nonexistent/libkorvalis-audioconf.so", error));
    EXPECT_NE(error.find("/nonexistent/libkorvalis-audioconf.so"), std::string::npos) << error;

    TempDir dir;
    const auto notALibrary = dir.WriteFile("libfake.so", "not an ELF file");
    EXPECT_FALSE(AudioConfLibrary::Load(notALibrary.string(), error));

    EXPECT_FALSE(AudioConfLibrary::Load("libm.so.6", error));
    EXPECT_NE(error.find("lacks an entry point"), std::string::npos) << error;
}

// The text is split at commas, and items 0, 4 and 6 become the values. For example,
// "131335,1,2,1,0,4,1" gives 131335, 0 and 1. Spaces after commas are accepted, and extra items
// are ignored. Fewer than seven items, or an item that is empty, not a number or beyond int32_t,
// gives nullopt.
TEST(AudioFeatureText, ItemsZeroFourAndSixAreTheFeatureValues)
{
    struct Case {
        const char* text;
        std::optional<std::array<int32_t, 3>> values;
    } const cases[] = {
        {"131335,1,2,1,0,4,1", std::array<int32_t, 3>{131335, 0, 1}},
        {"1,2,3,4,5,6,7,8,9", std::array<int32_t, 3>{1, 5, 7}},
        {"-1, 2, 3, 4, 10, 6, 0", std::array<int32_t, 3>{-1, 10, 0}},
        {"1,2,3,4,5,6", std::nullopt},
        {"", std::nullopt},
        {"1,2,3,4,x,6,7", std::nullopt},
        {"1,2,3,4,,6,7", std::nullopt},
        {"99999999999,2,3,4,5,6,7", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFeatureText(c.text), c.values) << '"' << c.text << '"';
    }
}

// The second field acts as the type and the fourth as the state. A type-1 record wins over type
// 12, type 12 wins over type 4, and type 7 wins over type 4. A state-0 record is passed over, and
// a list holding only it and a type-2 record yields nothing.
TEST(AudioDeviceChoice, OutputTypesInTheirOrderOfPreference)
{
    const AudioConfDevice builtin{1, 4, 0, 1};
    const AudioConfDevice otherUsb{2, 12, 1, 1};
    const AudioConfDevice headsetAbsent{3, 1, 2, 0};
    const AudioConfDevice headset{4, 1, 2, 1};
    const AudioConfDevice type7{5, 7, 3, 1};
    EXPECT_EQ(ChooseOutputDevice({builtin, otherUsb, headset})->id, 4);
    EXPECT_EQ(ChooseOutputDevice({builtin, headsetAbsent, otherUsb})->id, 2) << "a record in state 0 is not chosen";
    EXPECT_EQ(ChooseOutputDevice({builtin, type7})->id, 5);
    EXPECT_EQ(ChooseOutputDevice({builtin})->id, 1);
    EXPECT_FALSE(ChooseOutputDevice({headsetAbsent, AudioConfDevice{6, 2, 0, 1}}));
    EXPECT_FALSE(ChooseOutputDevice({}));
}

// With the simulated library told to offer no devices, neither direction is chosen.
// featureReadFailed stays false, so an absent device is not reported as a failed read.
TEST(AudioDeviceChoice, NoHeadsetIsTheNoOutputDevicePath)
{
    ScopedEnv library("KORVALIS_AUDIO_LIBRARY", "sim");
    ScopedEnv none("KORVALIS_AUDIO_SIM_DEVICES", "none");
    std::string error;
    auto lib = AudioConfLibrary::Load(AudioLibraryPath(), error);
    ASSERT_TRUE(lib) << error;
    ASSERT_EQ(lib->ConfLibInit(), kAudioConfOk);
    const AudioDeviceChoice choice = ChooseAudioDevices(*lib);
    EXPECT_FALSE(choice.output);
    EXPECT_FALSE(choice.input);
    EXPECT_FALSE(choice.featureReadFailed);
}

// The value is written as the float 0.57f but compared as the double 0.57. Converting the float's
// bits would give about 0.5699999928, which is too far off to pass, so the match shows the number
// was carried as text.
TEST(AudioConfLibraryRead, NumbersComeFromTheText)
{
    ScopedEnv library("KORVALIS_AUDIO_LIBRARY", "sim");
    // No device list is set here, unlike the "none" case above, and the simulated library then
    // offers an input device.
    ScopedEnv devices("KORVALIS_AUDIO_SIM_DEVICES", nullptr);
    std::string error;
    auto lib = AudioConfLibrary::Load(AudioLibraryPath(), error);
    ASSERT_TRUE(lib) << error;
    ASSERT_EQ(lib->ConfLibInit(), kAudioConfOk);
    const AudioDeviceChoice choice = ChooseAudioDevices(*lib);
    ASSERT_TRUE(choice.input);
    ASSERT_EQ(lib->WriteReal(*choice.input, "VolumeScalarControl", 0.57f, -1), kAudioConfOk);
    double level = 0;
    ASSERT_EQ(lib->ReadNumber(*choice.input, "VolumeScalarControl", level, -1), kAudioConfOk);
    EXPECT_DOUBLE_EQ(level, 0.57);
    EXPECT_EQ(lib->ReadNumber(*choice.input, "GetSupportFeature", level), kAudioConfBadArgument)
        << "a list is no number";
}

} // namespace
} // namespace korvalis
