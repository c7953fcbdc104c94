// The calling contract, held against both builds of the library through the program's loader.
#include "LibraryFixture.h"
#include "Properties.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace korvalis::audioconf::test {
namespace {

// Runs once per build, as instantiated below. A build that cannot load here is skipped rather than
// failed. A load error has already been recorded as a failure by the fixture.
class AudioContract : public testing::TestWithParam<Build> {
protected:
    void SetUp() override
    {
        if (std::string why = m_fixture.Open(GetParam()); !why.empty()) {
            GTEST_SKIP() << why;
        }
        // Borrowed from the fixture, so it is valid only while m_fixture lives, that is, for this
        // one test.
        lib = m_fixture.library.get();
    }

    // Init, list and device choice, as the program starts.
    void Start()
    {
        // Every property call needs this first; the last test shows that calls made before
        // ConfLibInit are refused.
        ASSERT_EQ(lib->ConfLibInit(), kAudioConfOk);
        choice = ChooseAudioDevices(*lib);
        ASSERT_TRUE(choice.output.has_value());
        ASSERT_TRUE(choice.input.has_value());
    }

    // Turns a failed read into "error N" so a test compares one string for both outcomes. For
    // example, a read refused with kAudioConfUnavailable equals "error " plus that code's decimal
    // value.
    std::string Read(const AudioConfDevice& d, const char* name, std::optional<int32_t> v2 = std::nullopt)
    {
        std::string text;
        const int r = lib->ReadText(d, name, text, v2);
        return r == kAudioConfOk ? text : "error " + std::to_string(r);
    }

    LibraryFixture m_fixture;
    AudioConfLibrary* lib = nullptr;
    AudioDeviceChoice choice;
};

TEST_P(AudioContract, ListsTheHeadsetAndItsFeatures)
{
    Start();
    EXPECT_EQ(choice.output->type, kAudioConfHeadsetOutput);
    EXPECT_EQ(choice.output->state, 1);
    EXPECT_EQ(choice.input->type, kAudioConfHeadsetInput);
    EXPECT_FALSE(choice.featureReadFailed);
    // inputFeatures[0] is the input's feature mask, while outputFeatures[1] carries the
    // equaliser's band count.
    EXPECT_NE(choice.inputFeatures[0] & kAudioConfFeatureVoiceEffects, 0);
    EXPECT_EQ(choice.outputFeatures[1], kEqBandCount);

    int count = -1;
    // A flow value outside the enum is an argument error. Below, a negative index is also an
    // argument error, while an unused index such as 99 means no such device.
    EXPECT_EQ(lib->GetDeviceCount(static_cast<AudioFlow>(2), count), kAudioConfBadArgument);
    AudioConfDevice d;
    EXPECT_EQ(lib->GetDeviceById(AudioFlow::Output, 99, d), kAudioConfNoDevice);
    EXPECT_EQ(lib->GetDeviceById(AudioFlow::Output, -1, d), kAudioConfBadArgument);
}

TEST_P(AudioContract, WritesAreBinaryAndReadsAreWideDecimalText)
{
    Start();
    const AudioConfDevice in = *choice.input;
    const AudioConfDevice out = *choice.output;
    struct Case {
        const char* name;
        bool output;
        bool real;
        double value;
        std::optional<int32_t> value2;
        const char* text;
    };
    // Each case writes the binary value and then reads it back as text with the same value 2. For
    // levels, value 2 is the channel: -1 for all, 0 for the mono microphone.
    const Case cases[] = {
        {"MuteControl", false, false, 1, std::nullopt, "1"},
        {"MuteControl", false, false, 0, std::nullopt, "0"},
        {"VolumeScalarControl", false, true, 0.57, -1, "0.57"},
        {"VolumeScalarControl", false, true, 0.35, 0, "0.35"},
        {"VolumeControl", false, true, 0.0, -1, "0"},
        {"Enable_ENC_LFX", false, false, 1, std::nullopt, "1"},
        {"MagicVoice_Selection", false, false, 2, std::nullopt, "2"},
        {"EQ_Slider3", true, false, -7, std::nullopt, "-7"},
        {"RFX_ROOMSIZE", true, false, 12, std::nullopt, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioConfDevice& d = c.output ? out : in;
        // Real cases are narrowed to float, so 0.57 is stored as about 0.5699999928. The read
        // still gives "0.57", which shows that reads round rather than print every digit.
        const int r = c.real ? lib->WriteReal(d, c.name, static_cast<float>(c.value), c.value2)
                             : lib->WriteInteger(d, c.name, static_cast<int32_t>(c.value), c.value2);
        ASSERT_EQ(r, kAudioConfOk);
        EXPECT_EQ(Read(d, c.name, c.value2), c.text);
    }

    // The text is UTF-16, NUL-terminated, in the caller's zeroed slot.
    AudioValueSlot slot;
    ASSERT_EQ(lib->PropertyControl(in, u"MagicVoice_Selection", slot.data(), nullptr, kAudioConfRead), kAudioConfOk);
    // One code unit '2' in little-endian order, followed by the zero unit that ends the text.
    const unsigned char expected[] = {'2', 0, 0, 0};
    EXPECT_EQ(std::memcmp(slot.bytes.data(), expected, sizeof expected), 0);

    // The surround property takes its block of three as value 2.
    const int32_t block[3] = {4, -1, 0};
    // The last argument, 3, is the count of the block; the property's own value then reads back as
    // "0".
    EXPECT_EQ(lib->WriteIntegerWithBlock(out, "VirtualSurroundEffectControl", 0, block, 3), kAudioConfOk);
    EXPECT_EQ(Read(out, "VirtualSurroundEffectControl"), "0");
}

TEST_P(AudioContract, StoredPropertiesReadOnlyOnceGivenAValue)
{
    Start();
    // The program probes: a failed read is answered by writing the default.
    for (const char* name : {"Enable_RFX_GFX", "RFX_ENVIRONMENT", "VirtualSurroundEffectControl"}) {
        SCOPED_TRACE(name);
        // A stored property that has never been written has no default: it reports
        // kAudioConfUnavailable until a value is written.
        EXPECT_EQ(Read(*choice.output, name), "error " + std::to_string(kAudioConfUnavailable));
        ASSERT_EQ(lib->WriteInteger(*choice.output, name, 0), kAudioConfOk);
        EXPECT_EQ(Read(*choice.output, name), "0");
    }
    // Nothing writes AAVolumeControl here, so it stays unavailable.
    EXPECT_EQ(Read(*choice.input, "AAVolumeControl", 0), "error " + std::to_string(kAudioConfUnavailable));
}

TEST_P(AudioContract, RefusesWhatTheContractDoesNotAllow)
{
    Start();
    const AudioConfDevice in = *choice.input;
    const AudioConfDevice out = *choice.output;
    // Known values are set first, so the refused writes below can be shown to leave them
    // unchanged.
    ASSERT_EQ(lib->WriteInteger(in, "MuteControl", 0), kAudioConfOk);
    ASSERT_EQ(lib->WriteReal(in, "VolumeScalarControl", 0.5f, -1), kAudioConfOk);

    AudioValueSlot v1;
    AudioValueSlot v2;
    // Names must match exactly: unknown, lower-case and non-ASCII names are all refused. So is a
    // property of the other flow, such as an EQ band on the input or MuteControl on the output.
    EXPECT_EQ(lib->PropertyControl(in, u"NoSuchControl", v1.data(), nullptr, kAudioConfRead), kAudioConfUnknownProperty);
    EXPECT_EQ(lib->PropertyControl(in, u"mutecontrol", v1.data(), nullptr, kAudioConfRead), kAudioConfUnknownProperty);
    EXPECT_EQ(lib->PropertyControl(in, u"Mute\u00e9Control", v1.data(), nullptr, kAudioConfRead), kAudioConfUnknownProperty);
    EXPECT_EQ(lib->PropertyControl(in, u"EQ_Slider1", v1.data(), nullptr, kAudioConfRead), kAudioConfUnknownProperty);
    EXPECT_EQ(lib->PropertyControl(out, u"MuteControl", v1.data(), nullptr, kAudioConfRead), kAudioConfUnknownProperty);
    // A null value slot, or an operation that is neither read nor write (2), is an argument error.
    EXPECT_EQ(lib->PropertyControl(in, u"MuteControl", nullptr, nullptr, kAudioConfRead), kAudioConfBadArgument);
    EXPECT_EQ(lib->PropertyControl(in, u"MuteControl", v1.data(), nullptr, 2), kAudioConfBadArgument);
    // A device record the library did not list, including a default-constructed one, is answered
    // with kAudioConfNoDevice.
    EXPECT_EQ(lib->PropertyControl(AudioConfDevice{777, 2, 0, 1}, u"MuteControl", v1.data(), nullptr, kAudioConfRead),
              kAudioConfNoDevice);
    EXPECT_EQ(lib->PropertyControl(AudioConfDevice{}, u"MuteControl", v1.data(), nullptr, kAudioConfRead),
              kAudioConfNoDevice);

    // Out-of-range values are refused and change nothing.
    EXPECT_EQ(lib->WriteInteger(in, "MuteControl", 2), kAudioConfBadArgument);
    // Levels must lie within 0 to 1 and must not be NaN. MagicVoice_Selection refuses 4 although
    // it accepted 2 above, an EQ slider refuses 25, and the read-only GetSupportFeature and
    // GetAAMaxVol refuse any write.
    EXPECT_EQ(lib->WriteReal(in, "VolumeScalarControl", 1.5f, -1), kAudioConfBadArgument);
    EXPECT_EQ(lib->WriteReal(in, "VolumeScalarControl", std::numeric_limits<float>::quiet_NaN(), -1), kAudioConfBadArgument);
    EXPECT_EQ(lib->WriteInteger(in, "MagicVoice_Selection", 4), kAudioConfBadArgument);
    EXPECT_EQ(lib->WriteInteger(out, "EQ_Slider10", 25), kAudioConfBadArgument);
    EXPECT_EQ(lib->WriteInteger(in, "GetSupportFeature", 1), kAudioConfBadArgument);
    EXPECT_EQ(lib->WriteInteger(in, "GetAAMaxVol", 1), kAudioConfBadArgument);
    EXPECT_EQ(Read(in, "MuteControl"), "0");
    EXPECT_EQ(Read(in, "VolumeScalarControl", -1), "0.5");

    // Value 2 of a level names a channel, -1 for all; the microphone is mono.
    EXPECT_EQ(lib->WriteReal(in, "VolumeScalarControl", 0.25f, 1), kAudioConfBadArgument);
    // A mono input has channel 0 only, so 1 and -2 name no channel, while 0 addresses the single
    // channel.
    EXPECT_EQ(lib->WriteReal(in, "VolumeScalarControl", 0.25f, -2), kAudioConfBadArgument);
    EXPECT_EQ(lib->WriteReal(in, "VolumeScalarControl", 0.25f, 0), kAudioConfOk);
    EXPECT_EQ(Read(in, "VolumeScalarControl"), "0.25");
    (void)v2;
}

TEST_P(AudioContract, NothingWorksBeforeConfLibInit)
{
    // Start is not called here, so ConfLibInit never runs. Device-list and property calls answer
    // kAudioConfNotInitialised, yet GetDeviceCount succeeds and reports zero devices.
    EXPECT_EQ(lib->CreateDeviceList(), kAudioConfNotInitialised);
    AudioValueSlot v1;
    EXPECT_EQ(lib->PropertyControl(AudioConfDevice{1, 1, 0, 1}, u"EQ_Slider1", v1.data(), nullptr, kAudioConfRead),
              kAudioConfNotInitialised);
    int count = -1;
    EXPECT_EQ(lib->GetDeviceCount(AudioFlow::Output, count), kAudioConfOk);
    EXPECT_EQ(count, 0);
}

// BuildName names the instances "Simulated" and "SoundServer".
INSTANTIATE_TEST_SUITE_P(Builds, AudioContract, testing::Values(Build::Sim, Build::Server), BuildName);

} // namespace
} // namespace korvalis::audioconf::test
