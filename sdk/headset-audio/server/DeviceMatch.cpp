/*
 * Turns the sound server's sinks and sources into the library's device records. A node's USB id
 * comes from its ALSA card's usbid file under procRoot, or else from the server's vendor and
 * product properties. Nodes matching kHeadsetUsbId form the list; only when none match do the
 * other USB nodes with a headset-like or missing form factor form it. Entry fills each record with
 * the card number, a clamped channel count and the feature bits of its flow.
 */
#include "DeviceMatch.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace korvalis::audioconf {
namespace {

// A missing key and an empty value both give an empty string.
std::string Prop(const ServerNode& node, const std::string& key)
{
    const auto it = node.props.find(key);
    return it == node.props.end() ? std::string() : it->second;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "0x0c76" and "0C76" both become "0c76"; anything not four hex digits becomes empty.
std::string HexId(std::string s)
{
    // For example, "0X0C76" becomes "0c76", while "c76" becomes empty because it has only three
    // digits.
    s = Lower(s);
    if (s.rfind("0x", 0) == 0) {
        s = s.substr(2);
    }
    if (s.size() != 4 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return {};
    }
    return s;
}

int CardOf(const ServerNode& node)
{
    for (const char* key : {"alsa.card", "api.alsa.card"}) {
        const std::string v = Prop(node, key);
        // Only one to three digits are accepted, so stoi cannot throw; "alsa.card" wins over
        // "api.alsa.card", and anything else gives -1.
        if (!v.empty() && v.size() < 4 && std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return std::stoi(v);
        }
    }
    return -1;
}

bool IsHeadsetLike(const ServerNode& node)
{
    const std::string form = Prop(node, "device.form_factor");
    // A node without a form factor counts as headset-like.
    return form.empty() || form == "headset" || form == "headphone" || form == "handset" || form == "hands-free" ||
           form == "microphone";
}

bool Skipped(const ServerNode& node)
{
    // Monitor sources and the library's own filter nodes never enter the list.
    return node.monitor || !Prop(node, kVirtualNodeProp).empty();
}

DeviceEntry Entry(const ServerNode& node, AudioConfFlow flow, int32_t type)
{
    DeviceEntry e;
    // The id is left 0 here and the state is 1, meaning present and usable.
    e.record = {0, type, CardOf(node), 1};
    e.flow = flow;
    e.key = node.name;
    e.description = node.description;
    // The channel count is kept within 1 to 32: 0 becomes 1 and 64 becomes 32.
    e.channels = std::clamp(node.channels, 1, 32);
    if (flow == kAudioConfOutput) {
        e.features = kAudioConfFeatureMute | kAudioConfFeatureLevel | kAudioConfFeatureEqualiser;
    } else {
        e.features = kAudioConfFeatureMute | kAudioConfFeatureLevel | kAudioConfFeatureVoiceEffects;
        // Hardware sidetone needs the ALSA card; whether it has the control is asked when read.
        if (e.record.card >= 0) {
            e.features |= kAudioConfFeatureSidetone;
        }
    }
    return e;
}

} // namespace

std::string UsbIdOf(const ServerNode& node, const std::string& procRoot)
{
    if (const int card = CardOf(node); card >= 0) {
        std::ifstream in(procRoot + "/asound/card" + std::to_string(card) + "/usbid");
        std::string id;
        // Only the first whitespace-separated token is read, and it must be exactly "vvvv:pppp",
        // nine characters with the colon at index 4.
        if (in >> id && id.size() == 9 && id[4] == ':') {
            const std::string v = HexId(id.substr(0, 4));
            const std::string p = HexId(id.substr(5));
            if (!v.empty() && !p.empty()) {
                return v + ":" + p;
            }
        }
    }
    const std::string v = HexId(Prop(node, "device.vendor.id"));
    const std::string p = HexId(Prop(node, "device.product.id"));
    // Server ids are trusted only when the bus is usb or the node has no ALSA card, so a non-USB
    // card with vendor properties gives an empty id.
    if (!v.empty() && !p.empty() && (Prop(node, "device.bus") == "usb" || CardOf(node) < 0)) {
        return v + ":" + p;
    }
    return {};
}

std::vector<DeviceEntry> MatchHeadsetDevices(const std::vector<ServerNode>& sinks,
                                             const std::vector<ServerNode>& sources,
                                             const std::string& procRoot)
{
    std::vector<DeviceEntry> ours;
    std::vector<DeviceEntry> others;
    // Appends matching nodes in the server's order; it is called for sinks before sources, so
    // sinks come first in each list.
    auto sort = [&](const std::vector<ServerNode>& nodes, AudioConfFlow flow) {
        for (const ServerNode& node : nodes) {
            if (Skipped(node)) {
                continue;
            }
            const std::string usb = UsbIdOf(node, procRoot);
            // A node counts as USB when it has an id or the server reports the usb bus.
            const bool usbBus = !usb.empty() || Prop(node, "device.bus") == "usb";
            if (usb == kHeadsetUsbId) {
                ours.push_back(Entry(node, flow, flow == kAudioConfOutput ? kAudioConfHeadsetOutput : kAudioConfHeadsetInput));
            } else if (usbBus && IsHeadsetLike(node)) {
                others.push_back(Entry(node, flow, flow == kAudioConfOutput ? kAudioConfOtherUsbOutput : kAudioConfHeadsetInput));
            }
        }
    };
    sort(sinks, kAudioConfOutput);
    sort(sources, kAudioConfInput);
    // If any node of either flow is the headset, every other USB headset is dropped from the list.
    return ours.empty() ? others : ours;
}

} // namespace korvalis::audioconf
