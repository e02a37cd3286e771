#include "VValueSingle.h"

#include <gtest/gtest.h>

#include "VEmpty.h"
#include "VString.h"

namespace qurn {
namespace {

TEST(VValueSingle, ConvertToAndDebugDump)
{
    VString text("hello");
    VValueSingle* same = text.ConvertTo(VK_STRING);
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(static_cast<VString*>(same)->EqualToStringRaw(text));
    delete same;
    EXPECT_EQ(text.ConvertTo(12), nullptr);
    EXPECT_EQ(text.ConvertTo(-1), nullptr);

    VValueSingle* empty = text.ConvertTo(VK_EMPTY);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->IsNull()); // takes the source's null flag
    delete empty;

    char buffer[6];
    int32_t size = sizeof(buffer);
    EXPECT_EQ(text.DebugDump(buffer, size), VTC_UTF_16);
    EXPECT_EQ(size, 4); // a string keeps the last two bytes free for a terminator
    VString dump;
    text.VObject::DebugDump(dump);
    EXPECT_TRUE(dump.EqualToStringRaw(text));
    VEmpty nothing;
    nothing.VObject::DebugDump(dump);
    EXPECT_EQ(dump.GetLength(), 0);
}

} // namespace
} // namespace qurn
