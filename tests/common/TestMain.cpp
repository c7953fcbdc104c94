#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    // Test programs that create Qt objects must never need a display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    // Tests must never reach real hardware by accident.
    if (std::getenv("KORVALIS_ALLOW_REAL_HID") == nullptr) {
        setenv("KORVALIS_FORBID_REAL_HID", "1", 1);
    }
    // Nor the user's own profiles and settings: device pages create their profile lists as soon
    // as they are built. Tests that look at those files set their own homes on top of this one.
    std::string home = (std::filesystem::temp_directory_path() / "korvalis-test-home.XXXXXX").string();
    const bool ownHome = mkdtemp(home.data()) != nullptr;
    if (ownHome) {
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (ownHome) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return result;
}
