#include <gtest/gtest.h>

#include <cstdlib>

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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
