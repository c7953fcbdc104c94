/*
 * Helpers for the profile tests. Doc reports a JSON typo as a test failure but still returns the
 * parsed value. Put writes styled JSON through ReplaceFileAtomically, while PutText writes raw
 * bytes so that tests can plant broken files.
 */
#include "ProfileTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvalis::test {

Json::Value Doc(const std::string& text)
{
    std::string error;
    Json::Value v = ParseJsonText(text, &error);
    EXPECT_FALSE(v.isNull()) << error << "\n" << text;
    return v;
}

DeviceFolders::DeviceFolders()
{
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(defaults);
}

void DeviceFolders::Put(const std::string& path, const Json::Value& doc) const
{
    // ASSERT_TRUE fails the test, but it only returns from Put, not from the calling test.
    ASSERT_TRUE(ReplaceFileAtomically(path, ToStyledJson(doc))) << path;
}

void DeviceFolders::PutText(const std::string& path, const std::string& text) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace korvalis::test
