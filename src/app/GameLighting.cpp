/*
 * Applies game-lighting requests to the device page shown now and builds the diagnostic device
 * table. OnGameMessage checks the mode against the page's lighting list, selects it in the
 * lighting editor, and updates the page's LightInfoRecord. HandOver then stores, saves, reloads
 * and writes that record. OnGameTimer later restores previousMode in the same way.
 * BuildDeviceTable only reads the strip.
 */
#include "app/GameLighting.h"

#include "devices/CHalvorynUSBDevice.h"
#include "discovery/DeviceStrip.h"
#include "editors/CLightControlUI.h"
#include "platform/DebugLog.h"

#include <algorithm>

namespace korvalis::game_lighting {
namespace {

// The page keeps the record, saves it in its profile and writes it to the device.
void HandOver(CHalvorynUSBDevice& page, const LightInfoRecord& record)
{
    // The record is set before the save, so the profile receives the new mode before it is
    // reloaded and written to the device.
    page.SetPageLightInfo(record);
    page.SaveProfile();
    page.ReloadLighting();
    page.WriteSettings();
}

} // namespace

bool IsModeOfPage(CHalvorynUSBDevice& page, int64_t mode)
{
    // The count is 256 when there is no light control or it reports no modes. For example, a
    // control with 8 modes accepts 0 to 7. A negative mode is always refused.
    int count = 256;
    if (CLightControlUI* control = page.LightControl(); control != nullptr && control->ModeCount() > 0) {
        count = control->ModeCount();
    }
    return mode >= 0 && mode < count;
}

int OnGameMessage(CHalvorynUSBDevice* page, int64_t kind, int64_t mode)
{
    if (page == nullptr) {
        return kNoPage;
    }
    // A mode the page does not have would reach the device and the profile as a stray byte.
    if (!IsModeOfPage(*page, mode)) {
        DebugPrintf("game lighting: mode %lld is not one of this device's", static_cast<long long>(mode));
        return kRefused;
    }
    page->ClearSyncLighting();
    if (CLightControlUI* control = page->LightControl()) {
        control->SelectMode(static_cast<int>(mode));
    }
    LightInfoRecord record = page->GetPageLightInfo();
    // Only kind 0 records the mode to return to, so kinds 1 and 2 keep the earlier one. For
    // example, current mode 25 stores 1, and mode 5 stores 5.
    if (kind == 0) {
        // The mode to return to; the effects numbered above 20 (and 0) are not kept.
        record.previousMode = record.mode == 0 || record.mode > 20 ? 1 : record.mode;
    }
    // Other kinds leave the record's mode unchanged, yet the editor still shows the new mode and
    // the record is still handed over.
    if (kind >= 0 && kind <= 2) {
        record.mode = static_cast<uint8_t>(mode);
    }
    HandOver(*page, record);
    return kTaken;
}

// previousMode goes back to the editor and the device without a range check.
void OnGameTimer(CHalvorynUSBDevice* page)
{
    if (page == nullptr) {
        return;
    }
    page->ClearSyncLighting();
    LightInfoRecord record = page->GetPageLightInfo();
    if (CLightControlUI* control = page->LightControl()) {
        control->SelectMode(record.previousMode);
    }
    record.mode = record.previousMode;
    HandOver(*page, record);
}

DeviceTable BuildDeviceTable(const DeviceStrip* strip, bool lightOwner)
{
    DeviceTable table;
    table.lightOwner = lightOwner;
    if (strip == nullptr) {
        return table;
    }
    for (CHalvorynUSBDevice* page : strip->AllPages()) {
        // Only pages with an open protocol count as connected.
        if (page != nullptr && page->Protocol().IsOpen()) {
            ++table.connected;
        }
    }
    if (const CHalvorynUSBDevice* shown = strip->SelectedDevice()) {
        table.shownDeviceType = static_cast<uint32_t>(shown->DeviceType());
    }
    // One entry is added per slot, in slot order, whether or not the slot is present.
    for (size_t i = 0; i < strip->SlotCount(); ++i) {
        const InterfaceRecord r = strip->SlotRecord(i);
        table.entries.push_back({r.vendorId, r.productId, r.interfaceNumber, r.collection, r.deviceType,
                                 static_cast<uint8_t>(r.role), r.present});
    }
    return table;
}

} // namespace korvalis::game_lighting
