/*
 * Checks that a SparseText reads as an empty string until set, converts to std::string,
 * string_view and string comparison, keeps copies apart from the original, survives
 * self-assignment and moves, and reads empty again once an empty string is assigned.
 */
#include "ui/SparseText.h"

#include <gtest/gtest.h>

namespace korvalis::test {
namespace {

TEST(SparseTextTest, ReadsAsTextSetOrNotAndCopiesAreIndependent)
{
    SparseText tip;
    EXPECT_TRUE(tip.empty());
    EXPECT_EQ(tip.Get(), "");
    tip = "close_tip";
    EXPECT_EQ(static_cast<const std::string&>(tip), "close_tip");
    // A text past the usual inline-buffer length makes the checks below cover long strings as well
    // as short ones.
    tip = std::string("a text longer than the small-string buffer of std::string");
    EXPECT_EQ(std::string_view(tip), "a text longer than the small-string buffer of std::string");

    SparseText copy = tip;
    tip = "changed";
    EXPECT_EQ(copy.Get(), "a text longer than the small-string buffer of std::string");
    copy = tip;
    EXPECT_TRUE(copy == "changed");
    copy = copy; // self-assignment keeps the text
    EXPECT_EQ(copy.Get(), "changed");

    // Setting nothing lets the text go: the property reads empty again.
    tip = "";
    EXPECT_TRUE(tip.empty());
    EXPECT_EQ(tip.Get(), "");
    SparseText moved = std::move(copy);
    EXPECT_EQ(moved.Get(), "changed");
}

} // namespace
} // namespace korvalis::test
