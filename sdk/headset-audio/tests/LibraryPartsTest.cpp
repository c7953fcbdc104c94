// The library's parts that decide something on their own: which sound-server nodes are the
// headset, which mixer element is the sidetone, how values become text, and that a device
// name cannot break a filter's arguments.
#include "Properties.h"

#ifdef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY
#include "AlsaSidetone.h"
#include "DeviceMatch.h"
#include "FilterGraphs.h"
#endif

#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvalis::audioconf {
namespace {

TEST(AudioConfTexts, ValuesBecomeDecimalText)
{
    struct Case {
        double value;
        ValueKind kind;
        const char* text;
    } const cases[] = {
        {1, ValueKind::Integer, "1"},          {-12, ValueKind::Integer, "-12"},
        {0.57f, ValueKind::Real, "0.57"},      {1.0, ValueKind::Real, "1"},
        {0.0, ValueKind::Real, "0"},           {-0.00001, ValueKind::Real, "0"},
        {0.123456, ValueKind::Real, "0.1235"}, {31, ValueKind::ReadOnlyInteger, "31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecimalText(c.value, c.kind), c.text) << c.value;
    }
}

TEST(AudioConfTexts, PropertyNamesAreShortPrintableAscii)
{
    // The input is NUL-terminated UTF-16 and is accepted only as printable ASCII. A non-ASCII unit
    // (0xE9), a null pointer, or a name running past 64 units gives no name; 100 'A's stand for
    // the over-long case.
    const uint16_t good[] = {'E', 'Q', '_', 'S', 'l', 'i', 'd', 'e', 'r', '1', '0', 0};
    EXPECT_EQ(NameFromWide(good).value_or("?"), "EQ_Slider10");
    const uint16_t accented[] = {'M', 0xE9, 0};
    EXPECT_FALSE(NameFromWide(accented));
    EXPECT_FALSE(NameFromWide(nullptr));
    std::vector<uint16_t> endless(100, 'A');
    endless.push_back(0);
    EXPECT_FALSE(NameFromWide(endless.data())) << "a name is at most 64 units";
}

#ifdef KORVALIS_HAVE_AUDIO_SERVER_LIBRARY

// A stereo, non-monitor node unless told otherwise. Only the name and properties vary between
// cases.
ServerNode Node(std::string name, std::map<std::string, std::string> props, bool monitor = false, int channels = 2)
{
    return {std::move(name), "desc", channels, monitor, std::move(props)};
}

TEST(HeadsetMatch, FindsTheHeadsetByTheUsbIdOfItsCard)
{
    // A fake /proc root in which asound/cardN/usbid holds each card's USB id. Card 2 carries
    // 0c76:1630; card 1 carries another id.
    korvalis::test::TempDir proc;
    const std::string root = proc.Path().string();
    std::filesystem::create_directories(root + "/asound/card2");
    std::ofstream(root + "/asound/card2/usbid") << "0c76:1630\n";
    std::filesystem::create_directories(root + "/asound/card1");
    std::ofstream(root + "/asound/card1/usbid") << "046d:0a44\n";

    const std::vector<ServerNode> sinks = {
        Node("alsa_output.pci-0000_00_1f.3.analog-stereo", {{"alsa.card", "0"}, {"device.bus", "pci"}}),
        Node("other_usb_headset", {{"alsa.card", "1"}, {"device.bus", "usb"}, {"device.form_factor", "headset"}}),
        Node("korvalis_sink", {{"api.alsa.card", "2"}}),
        Node("korvalis_eq", {{"korvalis.virtual", "1"}, {"device.vendor.id", "0x0c76"}, {"device.product.id", "0x1630"}}),
    };
    const std::vector<ServerNode> sources = {
        Node("korvalis_sink.monitor", {{"alsa.card", "2"}}, true),
        Node("korvalis_mic", {{"alsa.card", "2"}}, false, 1),
    };
    // Only the card-2 nodes match. The card can come from api.alsa.card as well as alsa.card. The
    // PCI sink, the other USB headset on card 1, the node marked korvalis.virtual despite carrying
    // the ids, and the monitor source are all left out. The microphone has a card, so it gets the
    // sidetone feature.
    const auto devices = MatchHeadsetDevices(sinks, sources, root);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].key, "korvalis_sink");
    EXPECT_EQ(devices[0].record.type, kAudioConfHeadsetOutput);
    EXPECT_EQ(devices[0].record.card, 2);
    EXPECT_EQ(devices[1].key, "korvalis_mic");
    EXPECT_EQ(devices[1].record.type, kAudioConfHeadsetInput);
    EXPECT_EQ(devices[1].channels, 1);
    EXPECT_NE(devices[1].features & kAudioConfFeatureSidetone, 0u);
}

TEST(HeadsetMatch, FallsBackToEveryUsbHeadset)
{
    korvalis::test::TempDir proc;
    const std::string root = proc.Path().string();
    const std::vector<ServerNode> sinks = {
        Node("builtin", {{"device.bus", "pci"}}),
        Node("usb_speaker", {{"device.bus", "usb"}, {"device.form_factor", "speaker"}}),
        Node("usb_headset_a", {{"device.bus", "usb"}, {"device.form_factor", "headset"}, {"device.vendor.id", "1b1c"}, {"device.product.id", "0a51"}}),
        Node("usb_headphones", {{"device.bus", "usb"}}),
    };
    const std::vector<ServerNode> sources = {Node("usb_headset_a_mic", {{"device.bus", "usb"}})};
    // With no usbid files, matching falls back to USB sinks. The speaker is left out, and so is
    // the PCI sink. The headset becomes an other-USB output, and a sink with only device.bus=usb
    // is kept too. The microphone has no card, so its card is -1.
    const auto devices = MatchHeadsetDevices(sinks, sources, root);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].key, "usb_headset_a");
    EXPECT_EQ(devices[0].record.type, kAudioConfOtherUsbOutput);
    EXPECT_EQ(devices[1].key, "usb_headphones");
    EXPECT_EQ(devices[2].record.type, kAudioConfHeadsetInput);
    EXPECT_EQ(devices[2].record.card, -1);
    EXPECT_EQ(devices[2].features & kAudioConfFeatureSidetone, 0u) << "no card, no hardware sidetone";

    // If nothing is USB, the result is empty.
    EXPECT_TRUE(MatchHeadsetDevices({Node("builtin", {{"device.bus", "pci"}})}, {}, root).empty());
}

TEST(HeadsetMatch, BadIdsAndCardsAreNoMatch)
{
    korvalis::test::TempDir proc;
    const std::string root = proc.Path().string();
    std::filesystem::create_directories(root + "/asound/card3");
    std::ofstream(root + "/asound/card3/usbid") << "garbage-text\n";
    // Unparseable usbid text and an out-of-range card number both give "". Property ids are
    // lower-cased and lose their 0x prefix, so 0x0C76 and 1630 become "0c76:1630". A three-digit
    // vendor id such as 0c7 is rejected.
    EXPECT_EQ(UsbIdOf(Node("a", {{"alsa.card", "3"}}), root), "");
    EXPECT_EQ(UsbIdOf(Node("b", {{"alsa.card", "99999999999"}}), root), "");
    EXPECT_EQ(UsbIdOf(Node("c", {{"device.bus", "usb"}, {"device.vendor.id", "0x0C76"}, {"device.product.id", "1630"}}), root),
              "0c76:1630");
    EXPECT_EQ(UsbIdOf(Node("d", {{"device.bus", "usb"}, {"device.vendor.id", "0c7"}, {"device.product.id", "1630"}}), root), "");
}

TEST(SidetoneProbe, PrefersSidetoneNamesAndNeedsAPlaybackVolume)
{
    struct Case {
        const char* what;
        std::vector<MixerElement> elements;
        int chosen;
    } const cases[] = {
        {"USB headset with Mic playback", {{"PCM", true, true}, {"Mic", false, true}, {"Mic", true, true}}, 2},
        {"a Sidetone element wins over Mic", {{"Mic", true, true}, {"sidetone", true, false}}, 1},
        {"capture-only Mic is no sidetone", {{"PCM", true, true}, {"Mic", false, false}}, -1},
        {"no elements", {}, -1},
        {"Side Tone spelled apart", {{"Headphone", true, true}, {"Side Tone", true, true}}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseSidetoneElement(c.elements), c.chosen) << c.what;
    }
}

TEST(SidetoneProbe, NoCardNoSidetone)
{
    // Card -1 and a card that isn't present give no maximum, no level, and a failed mute.
    EXPECT_FALSE(AlsaSidetone(-1).MaxVolume());
    EXPECT_FALSE(AlsaSidetone(97).Level());
    EXPECT_FALSE(AlsaSidetone(97).SetMuted(true));
}

TEST(FilterGraphs, DeviceNamesCannotBreakTheArguments)
{
    // Quotes are wrapped around the text, quote and backslash are escaped, and the newline is
    // dropped: a"b\c<newline>d becomes "a\"b\\cd". The equaliser arguments therefore keep a
    // hostile sink name inside the one quoted target.object value.
    EXPECT_EQ(SpaString("plain"), "\"plain\"");
    EXPECT_EQ(SpaString("a\"b\\c\nd"), "\"a\\\"b\\\\cd\"");
    const std::string args = EqualiserModuleArgs("sink\" } evil = { ", "desc", {});
    EXPECT_NE(args.find("target.object = \"sink\\\" } evil = { \""), std::string::npos);
}

#endif

} // namespace
} // namespace korvalis::audioconf
