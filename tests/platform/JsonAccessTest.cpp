/*
 * Checks that the JSON number accessors accept only whole numbers inside the requested range, and
 * never throw. Any other value gives an error that names the field and the range. A member lookup
 * returns its fallback when the member is absent, and JsonWholeNumber is tested at the exact int64
 * ends.
 */
#include "platform/JsonAccess.h"
#include "platform/JsonFile.h"

#include <gtest/gtest.h>

namespace korvalis {
namespace {

TEST(JsonNumberIn, WholeNumbersInRangeOnlyAndNeverAThrow)
{
    struct Case {
        const char* json;
        bool ok;
        int64_t value;
    };
    // Each value is wrapped in an array so that ParseJsonText always yields a document. 255.0
    // counts as whole. 9223372036854775807 fails here only because it is above 255, while strings,
    // booleans, arrays and objects fail on type.
    const Case cases[] = {
        {"[0]", true, 0},
        {"[255]", true, 255},
        {"[255.0]", true, 255},
        {"[-1]", false, 0},
        {"[256]", false, 0},
        {"[2.5]", false, 0},
        {"[18446744073709551615]", false, 0},
        {"[9223372036854775807]", false, 0},
        {"[1e19]", false, 0},
        {"[-1e19]", false, 0},
        {"[\"7\"]", false, 0},
        {"[true]", false, 0},
        {"[[1]]", false, 0},
        {"[{}]", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json::Value doc = ParseJsonText(c.json);
        ASSERT_TRUE(doc.isArray());
        const Result<int64_t> r = JsonNumberIn(doc[0], "wire", 0, 255);
        ASSERT_EQ(r.Ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.Value(), c.value);
        } else {
            // The message carries the field name passed as the second argument and the bounds, so
            // this substring checks both.
            EXPECT_NE(r.ErrorMessage().find("\"wire\" must be a whole number from 0 to 255"), std::string::npos)
                << r.ErrorMessage();
        }
    }
    // A missing member takes the fallback; without one it is an error too.
    const Json::Value object = ParseJsonText(R"({"a":1})");
    // The fifth argument is the fallback: the missing "b" gives 4 with it and is an error without
    // it, while the present "a" (1) lies inside 0..9.
    EXPECT_EQ(JsonNumberMemberIn(object, "b", 0, 9, 4).Value(), 4);
    EXPECT_FALSE(JsonNumberMemberIn(object, "b", 0, 9).Ok());
    EXPECT_EQ(JsonNumberMemberIn(object, "a", 0, 9).Value(), 1);
    // The full int64 range, exactly at its ends.
    EXPECT_EQ(JsonWholeNumber(ParseJsonText("[9223372036854775807]")[0]), INT64_MAX);
    EXPECT_EQ(JsonWholeNumber(ParseJsonText("[-9223372036854775808]")[0]), INT64_MIN);
    // 9223372036854775808 is one past INT64_MAX. 9.3e18 is a double above INT64_MAX (about
    // 9.22e18), so neither has an int64 value.
    EXPECT_EQ(JsonWholeNumber(ParseJsonText("[9223372036854775808]")[0]), std::nullopt);
    EXPECT_EQ(JsonWholeNumber(ParseJsonText("[9.3e18]")[0]), std::nullopt);
}

} // namespace
} // namespace korvalis
