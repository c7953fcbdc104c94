/*
 * Edits one bullet of one gun's shoot pattern at a time and keeps m_store as the source of truth.
 * FindControls looks up the child controls once. SelectGun syncs the gun options and picture page.
 * SelectBullet syncs the bullet options and index, then ShowBullet reloads the gun's bullets from
 * the store, copies the selected one into m_shown and fills the checks, edits, low-byte tip and
 * trail. StoreBullet parses the edits back, writes through the store and shows the stored values.
 * Reset and import refresh the view through SelectBullet.
 */
#include "editors/CShootControlUI.h"

#include <algorithm>

#include "controls/CShootTrailUI.h"
#include "platform/DebugLog.h"
#include "platform/Text.h"
#include "ui/CControlFactory.h"
#include "ui/CEditUI.h"
#include "ui/CLabelUI.h"
#include "ui/COptionUI.h"
#include "ui/CTabLayoutUI.h"

namespace korvalis {

namespace {

// Language keys for the direction checks: a selected X check means left and a selected Y check
// means up.
constexpr const char* kLeftText = "mouse_move_to_left_text";
constexpr const char* kRightText = "mouse_move_to_right_text";
constexpr const char* kUpText = "mouse_move_to_up_text";
constexpr const char* kDownText = "mouse_move_to_down_text";

// Typed values have at most this many digits: 255 and 65535.
constexpr int kDistanceDigits = 3;
constexpr int kDelayDigits = 5;

// Shows a value in an edit. A longer value from a file must fit the edit's limit too, or the
// native editor would cut it short as soon as the user clicks into the field.
void ShowValue(CEditUI* edit, int64_t value, int digits)
{
    if (edit == nullptr) {
        return;
    }
    const std::string text = std::to_string(value);
    // A value of 1000 read from a file gives the text "1000", so the limit becomes max(3, 4) = 4
    // and the edit shows all four digits.
    edit->SetMaxChar(std::max(digits, static_cast<int>(text.size())));
    edit->SetText(text);
}

// A check's text is a language key the framework shows in the current language.
void SetCheckText(COptionUI* check, const char* key)
{
    if (check != nullptr) {
        check->SetResourceText(true);
        check->SetText(key);
    }
}

} // namespace

void RegisterShootControl()
{
    CControlFactory::Instance().RegisterControl("ShootControl", [] { return new CShootControlUI(); });
    CControlFactory::Instance().RegisterControl(CShootTrailUI::kClassName, [] { return new CShootTrailUI(); });
}

bool CShootControlUI::FindControls()
{
    // The first search's result is cached and returned on every later call.
    if (m_searched) {
        return m_controlsFound;
    }
    m_searched = true;
    for (int n = 0; n < kGunCount; ++n) {
        m_gunOptions[static_cast<size_t>(n)] = dynamic_cast<COptionUI*>(FindSubControl(Format("shoot_gun_op_%d", n)));
    }
    for (int n = 0; n < kBulletCount; ++n) {
        m_bulletOptions[static_cast<size_t>(n)] = dynamic_cast<COptionUI*>(FindSubControl(Format("bullet_op_%d", n)));
    }
    m_pictures = dynamic_cast<CTabLayoutUI*>(FindSubControl("shoot_image_display_switch"));
    m_editLayout = FindSubControl("bullet_edit_layout");
    m_index = dynamic_cast<CLabelUI*>(FindSubControl("bullet_select_index"));
    m_xCheck = dynamic_cast<COptionUI*>(FindSubControl("bullet_x_check"));
    m_yCheck = dynamic_cast<COptionUI*>(FindSubControl("bullet_y_check"));
    m_xEdit = dynamic_cast<CEditUI*>(FindSubControl("bullet_x_eidt"));
    m_yEdit = dynamic_cast<CEditUI*>(FindSubControl("bullet_y_eidt"));
    m_delayEdit = dynamic_cast<CEditUI*>(FindSubControl("bullet_delay_eidt"));
    m_lowByteTip = FindSubControl("bullet_lowbyte_tip");
    m_lowByteValues = dynamic_cast<CLabelUI*>(FindSubControl("bullet_lowbyte_values"));
    m_trail = dynamic_cast<CShootTrailUI*>(FindSubControl("shoot_trail"));

    // The buttons are only checked for presence and are never stored. The low-byte tip, its values
    // label, the trail and all options after index 0 are optional, and every use of them checks
    // for null.
    const bool buttons = FindSubControl("shootdate_import_btn") && FindSubControl("shootdate_export_btn") &&
                         FindSubControl("shootdate_save_btn") && FindSubControl("shootdate_reset_btn") &&
                         FindSubControl("bullet_selected_prev") && FindSubControl("bullet_selected_next");
    m_controlsFound = buttons && m_gunOptions[0] && m_bulletOptions[0] && m_pictures && m_editLayout && m_index &&
                      m_xCheck && m_yCheck && m_xEdit && m_yEdit && m_delayEdit;
    if (!m_controlsFound) {
        DebugLine("shoot editor: the layout lacks some of its controls");
    }
    return m_controlsFound;
}

COptionUI* CShootControlUI::GunOption(int n)
{
    return n >= 0 && n < kGunCount ? m_gunOptions[static_cast<size_t>(n)] : nullptr;
}

COptionUI* CShootControlUI::BulletOption(int n)
{
    return n >= 0 && n < kBulletCount ? m_bulletOptions[static_cast<size_t>(n)] : nullptr;
}

void CShootControlUI::LoadPatterns()
{
    FindControls();
    m_store.EnsurePatterns();
}

void CShootControlUI::SelectGun(int n)
{
    FindControls();
    // Out-of-range numbers select the nearest gun, so -1 selects gun 0.
    m_gun = std::clamp(n, 0, kGunCount - 1);
    for (int i = 0; i < kGunCount; ++i) {
        if (COptionUI* option = GunOption(i)) {
            option->Selected(i == m_gun, false);
        }
    }
    // The picture page is switched only when it differs from the selected gun.
    if (m_pictures != nullptr && m_pictures->GetCurSel() != m_gun) {
        m_pictures->SelectItem(m_gun, false);
    }
}

void CShootControlUI::SelectBullet(int n)
{
    FindControls();
    m_bullet = std::clamp(n, 0, kBulletCount - 1);
    for (int i = 0; i < kBulletCount; ++i) {
        if (COptionUI* option = BulletOption(i)) {
            option->Selected(i == m_bullet, false);
        }
    }
    if (m_index != nullptr) {
        // The index label is one-based: bullet 0 shows "1".
        m_index->SetText(std::to_string(m_bullet + 1));
    }
    ShowBullet();
}

void CShootControlUI::ShowBullet()
{
    FindControls();
    // The bullets are read from the store on each show, so the view reflects an import or reset
    // done through the store.
    m_bullets = m_store.LoadBullets(m_gun);
    m_shown = m_bullets[static_cast<size_t>(std::max(m_bullet, 0))];
    if (m_xCheck != nullptr) {
        m_xCheck->Selected(m_shown.left, false);
    }
    if (m_yCheck != nullptr) {
        m_yCheck->Selected(m_shown.up, false);
    }
    ShowXDirection();
    ShowYDirection();
    ShowValue(m_xEdit, m_shown.x, kDistanceDigits);
    ShowValue(m_yEdit, m_shown.y, kDistanceDigits);
    ShowValue(m_delayEdit, m_shown.delay, kDelayDigits);
    ShowLowByteTip();
    ShowTrail();
}

Status CShootControlUI::StoreBullet()
{
    FindControls();
    if (m_bullet < 0) {
        return Error{"No bullet is selected."};
    }
    Bullet b;
    b.left = m_xCheck != nullptr && m_xCheck->IsSelected();
    b.up = m_yCheck != nullptr && m_yCheck->IsSelected();
    const std::string xText = m_xEdit ? m_xEdit->GetText() : std::string();
    const std::string yText = m_yEdit ? m_yEdit->GetText() : std::string();
    const std::string delayText = m_delayEdit ? m_delayEdit->GetText() : std::string();
    // Each value is parsed against its own limit, with the value last shown passed as the
    // fallback.
    b.x = static_cast<int32_t>(BulletValueFromText(xText, m_shown.x, kMaxBulletDistance));
    b.y = static_cast<int32_t>(BulletValueFromText(yText, m_shown.y, kMaxBulletDistance));
    b.delay = BulletValueFromText(delayText, m_shown.delay, kMaxBulletDelay);
    Status stored = m_store.StoreBullet(m_gun, m_bullet, b);
    // On failure, m_shown, m_bullets and the edits are left as they were, so the typed text stays
    // in place.
    if (!stored) {
        DebugLine("shoot editor: " + stored.ErrorMessage());
        return stored;
    }
    m_shown = b;
    // This index check guards against a bullet list shorter than the selected index.
    if (static_cast<size_t>(m_bullet) < m_bullets.size()) {
        m_bullets[static_cast<size_t>(m_bullet)] = b;
    }
    // The edits show what was stored: a typed 300 becomes 255, text that is no number 0.
    ShowValue(m_xEdit, b.x, kDistanceDigits);
    ShowValue(m_yEdit, b.y, kDistanceDigits);
    ShowValue(m_delayEdit, b.delay, kDelayDigits);
    ShowLowByteTip();
    ShowTrail();
    return stored;
}

void CShootControlUI::ShowXDirection()
{
    // The check's text follows its state, so after ShowBullet sets the selection the label reads
    // left/right or up/down to match.
    SetCheckText(m_xCheck, m_xCheck != nullptr && m_xCheck->IsSelected() ? kLeftText : kRightText);
}

void CShootControlUI::ShowYDirection()
{
    SetCheckText(m_yCheck, m_yCheck != nullptr && m_yCheck->IsSelected() ? kUpText : kDownText);
}

// A distance from a file beyond what the edit takes is kept, but the mouse gets its low byte:
// the editor says so and shows what is sent.
void CShootControlUI::ShowLowByteTip()
{
    std::string values;
    auto add = [&values](const char* axis, int32_t d) {
        // For a distance that SendsOnlyLowByte flags, a pair is added. For example, X = 300 adds
        // "X 300 → 44", because 300 & 0xFF = 44. A second axis is joined with ", ".
        if (SendsOnlyLowByte(d)) {
            values += Format("%s%s %d \u2192 %d", values.empty() ? "" : ", ", axis, d, d & 0xFF);
        }
    };
    add("X", m_shown.x);
    add("Y", m_shown.y);
    if (m_lowByteValues != nullptr) {
        m_lowByteValues->SetText(values);
    }
    if (m_lowByteTip != nullptr) {
        // The tip is shown only when at least one axis was flagged.
        m_lowByteTip->SetVisible(!values.empty());
    }
}

void CShootControlUI::ShowTrail()
{
    if (m_trail == nullptr) {
        return;
    }
    std::vector<UIPoint> steps;
    steps.reserve(m_bullets.size());
    for (const Bullet& b : m_bullets) {
        // Each step is the low byte that the mouse receives, negated for left or up. For example,
        // x = 300 with left set becomes -44.
        steps.push_back({(b.left ? -1 : 1) * (b.x & 0xFF), (b.up ? -1 : 1) * (b.y & 0xFF)});
    }
    // The trail gets every bullet of the gun, with the selected bullet's index passed alongside.
    m_trail->SetTrail(std::move(steps), m_bullet);
}

PatternResult CShootControlUI::ResetGun(int gun)
{
    PatternResult result = m_store.ResetGun(gun);
    if (!result) {
        DebugLine("shoot editor: " + result.ErrorMessage());
    }
    // The view is refreshed from the store even when the reset failed.
    SelectBullet(m_bullet);
    return result;
}

PatternResult CShootControlUI::ImportPattern(const std::string& path)
{
    if (path.empty()) {
        // With an empty path the store is not touched and a default-constructed result is
        // returned.
        return {};
    }
    PatternResult result = m_store.ImportPattern(m_gun, path);
    if (!result) {
        DebugLine("shoot editor: " + result.ErrorMessage());
        return result;
    }
    // Only a successful import refreshes the view, re-reading the gun's bullets.
    SelectBullet(m_bullet);
    return result;
}

PatternResult CShootControlUI::ExportPattern(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    // Export reads the gun through the store and leaves the view unchanged.
    PatternResult result = m_store.ExportPattern(m_gun, path);
    if (!result) {
        DebugLine("shoot editor: " + result.ErrorMessage());
    }
    return result;
}

} // namespace korvalis
