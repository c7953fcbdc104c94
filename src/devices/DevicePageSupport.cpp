/*
 * Shared helpers for the device pages. They register the page classes with the control factory,
 * place each page's SelectPanel picture by padding or by direct layout, and exchange settings
 * records with the pad, headset and mouse over a DeviceProtocol. The layout helpers are called
 * from a page's SetPos or LayoutChildren and only look at direct children. The record readers
 * first take the active profile index from byte 0 of the parameter memory, then read that
 * profile's record. The writers bracket their write between BeginTransfer and EndTransfer and
 * return the link result codes.
 */
#include "devices/DevicePageSupport.h"

#include <algorithm>
#include <vector>

#include "devices/CHalvorynUSBDevice.h"
#include "devices/headset/CHalvorynHS6533Device.h"
#include "devices/keyboard/CHalvorynKeyboardDevice.h"
#include "devices/mouse/CHalvorynMouseDevice.h"
#include "devices/mousepad/CHalvorynMousePadDevice.h"
#include "editors/CDeviceProfileUI.h"
#include "editors/CKeySetControlUI.h"
#include "editors/CMacroControlUI.h"
#include "editors/CLightControlUI.h"
#include "editors/CShootControlUI.h"
#include "ui/CControlFactory.h"
#include "ui/CPaintManagerUI.h"

namespace korvalis {

void RegisterDevicePages()
{
    CControlFactory& factory = CControlFactory::Instance();
    // Each name maps to a lambda that makes a new object on every call, so each layout element
    // gets its own device page.
    factory.RegisterControl("HalvorynKeyboardDevice", [] { return new CHalvorynKeyboardDevice(); });
    factory.RegisterControl("HalvorynMouseDevice", [] { return new CHalvorynMouseDevice(); });
    factory.RegisterControl("HalvorynMousePadDevice", [] { return new CHalvorynMousePadDevice(); });
    factory.RegisterControl("HalvorynHS6533Device", [] { return new CHalvorynHS6533Device(); });
    // The editor controls used inside the pages are registered here as well, so one call prepares
    // every class a device layout can name.
    RegisterEditorControls();
    RegisterKeySetControl();
    RegisterLightControl();
    RegisterMacroControl();
    RegisterShootControl();
}

void CentrePagePicture(CContainerUI& page, const UIRect& rc, PictureCentring centring)
{
    CControlUI* picture = nullptr;
    // Only direct children are searched, and the first SelectPanel found is used.
    for (int i = 0; i < page.GetCount(); ++i) {
        CControlUI* child = page.GetItemAt(i);
        if (child && child->GetClass() == "SelectPanel") {
            picture = child;
            break;
        }
    }
    if (!picture) {
        return;
    }
    // Padding is kept in skin pixels and scaled at layout, the rectangle is in window pixels.
    const CPaintManagerUI* manager = page.GetManager();
    // Without a manager, 96 is assumed, which makes the conversion below a no-op.
    const int dpi = manager ? manager->GetDPI() : 96;
    const UIRect inset = page.GetInset(); // already scaled
    // Example: rc is 800 wide, the insets are 10 and 10 and the picture is 300 wide, leaving 480
    // free and 240 on each side. At 144 dpi that is 160 skin pixels.
    const int freeWidth = rc.Width() - inset.left - inset.right - picture->GetFixedWidth();
    const int freeHeight = centring == PictureCentring::kBoth
                               ? rc.Height() - inset.top - inset.bottom - picture->GetFixedHeight()
                               : 0;
    // Negative space is clamped to 0, so a larger picture keeps to the top-left. With kHorizontal,
    // freeHeight is 0, so the top padding stays 0.
    const UIRect padding{std::max(0, freeWidth / 2) * 96 / dpi, std::max(0, freeHeight / 2) * 96 / dpi, 0, 0};
    const UIRect wanted = manager ? manager->ScaleRect(padding) : padding;
    // The picture's padding is compared with the scaled value and replaced only when they differ,
    // so a repeated SetPos with the same rectangle sets nothing.
    if (picture->GetPadding() != wanted) {
        picture->SetPadding(padding);
    }
}

void LayoutPictureBeside(CContainerUI& page, const UIRect& inner)
{
    const int gap = page.GetChildPadding();
    CControlUI* bar = nullptr;
    CControlUI* picture = nullptr;
    std::vector<CControlUI*> beside;
    for (int i = 0; i < page.GetCount(); ++i) {
        CControlUI* child = page.GetItemAt(i);
        // Hidden and floating children are left out of the flow and keep their own positions.
        if (!child || !child->IsVisible() || child->IsFloat()) {
            continue;
        }
        // The first flowing child becomes the bar whatever its class. Only a later SelectPanel
        // becomes the picture, and only the first such one.
        if (!bar) {
            bar = child;
        } else if (!picture && child->GetClass() == "SelectPanel") {
            picture = child;
        } else {
            beside.push_back(child);
        }
    }
    const UISize available{inner.Width(), inner.Height()};
    int top = inner.top;
    if (bar) {
        const int height = bar->EstimateSize(available).cy;
        bar->SetPos(UIRect{inner.left, top, inner.right, top + height}, false);
        top += height + gap;
    }
    int left = inner.left;
    if (picture) {
        const UISize size = picture->EstimateSize(available);
        // Example: inner spans 0..600, the bar is 40 high and the gap is 8, so top is 48. A
        // 400-high picture gets y = 48 + (600 − 48 − 400) / 2 = 124.
        const int y = top + std::max(0, (inner.bottom - top - size.cy) / 2);
        picture->SetPos(UIRect{left + gap, y, left + gap + size.cx, y + size.cy}, false);
        // The clamp keeps the side column from starting beyond the right edge.
        left = std::min(left + size.cx + 2 * gap, inner.right); // a page narrower than its picture
    }
    // The parts beside the picture are stacked; the last one takes the height that is left.
    for (size_t i = 0; i < beside.size(); ++i) {
        const bool last = i + 1 == beside.size();
        const int height = last ? inner.bottom - top : beside[i]->EstimateSize(available).cy;
        // The max stops a rectangle from inverting when the estimated or remaining height is
        // negative.
        beside[i]->SetPos(UIRect{left, top, inner.right, std::max(top, top + height)}, false);
        top += height + gap;
    }
}

bool ReadPadRecord(DeviceProtocol& protocol, PadSettingsRecord& record)
{
    if (!protocol.IsOpen()) {
        return false;
    }
    std::array<uint8_t, 1> active{};
    if (protocol.ReadParameters(active, 0) != kLinkOk) {
        return false;
    }
    std::array<uint8_t, pad_record::kReadSize> read{};
    // The record's offset is the active index times kReadStride, cast to 16 bits.
    if (protocol.ReadParameters(read, static_cast<uint16_t>(active[0] * pad_record::kReadStride)) !=
        kLinkOk) {
        return false;
    }
    // The copy happens only after both reads succeed, so a failed read leaves record as it was.
    std::copy_n(read.begin(), record.size(), record.begin());
    record[pad_record::kActiveProfile] = active[0];
    return true;
}

int SendPadRecord(DeviceProtocol& protocol, int profile, const LightInfoRecord& playing,
                  std::span<const int> modeCodes, PadSettingsRecord& known, bool& knownRead)
{
    if (!protocol.IsOpen()) {
        return kLinkNotDone;
    }
    if (!knownRead) {
        // A failed read leaves knownRead false, so the next call tries again before writing.
        knownRead = ReadPadRecord(protocol, known);
        if (!knownRead) {
            return kLinkNotDone;
        }
    }
    // The record is built from the cached bytes, so fields the page does not edit go back as the
    // device had them when they were read.
    const PadSettingsRecord record = BuildPadSettingsRecord(known, playing, modeCodes);
    const int begun = protocol.BeginTransfer();
    if (begun != kLinkOk) {
        return begun;
    }
    const int written = protocol.WriteParameters(record, static_cast<uint16_t>(profile * pad_record::kWriteStride));
    // EndTransfer runs even after a failed write, and the write's error code takes precedence over
    // the end result.
    const int ended = protocol.EndTransfer();
    return written != kLinkOk ? written : ended;
}

namespace {

// On the receiver every step of an exchange waits for the mouse to be in reach.
bool InReach(DeviceProtocol& protocol)
{
    // A wired device always counts as in reach. A wireless one asks the receiver each time.
    return !protocol.IsWireless() || protocol.QueryWirelessLink();
}

} // namespace

bool ReadMouseRecord(DeviceProtocol& protocol, MouseSettingsRecord& record)
{
    if (!protocol.IsOpen() || !InReach(protocol)) {
        return false;
    }
    std::array<uint8_t, 1> active{};
    if (protocol.ReadParameters(active, 0) != kLinkOk) {
        return false;
    }
    MouseSettingsRecord read{};
    // The record is read into a local first, so the caller's record is unchanged when either read
    // fails.
    if (protocol.ReadParameters(read, static_cast<uint16_t>(active[0] * mouse_record::kStride)) != kLinkOk) {
        return false;
    }
    read[mouse_record::kFirstByte] = active[0];
    read[9] = 0;
    record = read;
    return true;
}

int WriteMouseRecord(DeviceProtocol& protocol, int profile, const MouseSettingsRecord& record)
{
    if (!protocol.IsOpen() || !InReach(protocol)) {
        return kLinkNotDone;
    }
    const int begun = protocol.BeginTransfer();
    // A failed begin returns its own code. A begun transfer with the mouse out of reach returns
    // kLinkNotDone.
    if (begun != kLinkOk || !InReach(protocol)) {
        return begun != kLinkOk ? begun : kLinkNotDone;
    }
    // Only the first kWriteLength bytes are sent, at the profile's slot of kStride bytes.
    const int written = protocol.WriteParameters(std::span(record).first(mouse_record::kWriteLength),
                                                 static_cast<uint16_t>(profile * mouse_record::kStride));
    if (!InReach(protocol)) {
        return kLinkNotDone;
    }
    const int ended = protocol.EndTransfer();
    return written != kLinkOk ? written : ended;
}

bool QueryReceiverLink(DeviceProtocol& protocol)
{
    // Unlike InReach, a wired device gives false here.
    return protocol.IsOpen() && protocol.IsWireless() && protocol.QueryWirelessLink();
}

} // namespace korvalis
