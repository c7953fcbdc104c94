/*
 * Stores and restores the background choice in the settings store, and holds the single observer
 * that skin changes are broadcast through. ReadSkinChoice checks the stored values before handing
 * them back, so a damaged or stale entry yields nothing rather than a bad background.
 */
#include "app/SkinObserver.h"

#include "platform/SettingsStore.h"
#include "platform/Text.h"

#include <filesystem>
#include <memory>

namespace korvalis {

namespace {

constexpr size_t kMaxImagePath = 4096;

// A skin-relative path that stays inside the skin folder, or a full path to an existing file.
bool IsUsableImage(const std::string& image)
{
    // Empty or overlong paths, non-UTF-8 paths, and ones holding a NUL or a single quote are
    // refused before the file system is touched.
    if (image.empty() || image.size() > kMaxImagePath || !IsValidUtf8(image) ||
        image.find('\0') != std::string::npos || image.find('\'') != std::string::npos) {
        return false;
    }
    std::error_code ec;
    if (image.front() == '/') {
        return std::filesystem::is_regular_file(image, ec);
    }
    // Normalising folds inner ".." steps first. So "a/../../b" becomes "../b" and is refused,
    // while "a/../b" becomes "b" and passes.
    std::filesystem::path rel = std::filesystem::path(image).lexically_normal();
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

ObserverImpl<SkinChangedParam>& SkinObserver()
{
    static auto* observer = new ObserverImpl<SkinChangedParam>; // lives as long as the process
    return *observer;
}

std::optional<SkinChangedParam> ReadSkinChoice()
{
    SettingsStore store;
    if (!store.Has("SkinMode")) {
        return std::nullopt;
    }
    SkinChangedParam param;
    const int64_t mode = store.GetInt("SkinMode", -1);
    if (mode == 1) {
        const int64_t color = store.GetInt("SkinColor", -1);
        // Any 32-bit ARGB value is accepted. The -1 default for a missing key fails here.
        if (color < 0 || color > 0xFFFFFFFFLL) {
            return std::nullopt;
        }
        param.colorMode = true;
        param.color = static_cast<UIColor>(color) | 0xFF000000u; // a window background is opaque
        return param;
    }
    if (mode == 0) {
        param.image = store.GetString("SkinImage", "");
        if (!IsUsableImage(param.image)) {
            return std::nullopt;
        }
        return param;
    }
    return std::nullopt;
}

bool SaveSkinChoice(const SkinChangedParam& param)
{
    SettingsStore store;
    if (param.colorMode) {
        return store.SetInt("SkinMode", 1) && store.SetInt("SkinColor", static_cast<int64_t>(param.color));
    }
    return store.SetInt("SkinMode", 0) && store.SetString("SkinImage", param.image);
}

} // namespace korvalis
