#include "XLinuxUUID.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qurn;

TEST(XLinuxUUID, VersionFourIdentifiersDiffer)
{
    uint8_t a[16] = {};
    uint8_t b[16] = {};
    ASSERT_TRUE(XLinuxUUID::GenerateBytes(a));
    ASSERT_TRUE(XLinuxUUID::Generate(reinterpret_cast<VUUIDBuffer*>(b)));
    for (const uint8_t* id : {a, b}) {
        EXPECT_EQ(id[6] >> 4, 4);
        EXPECT_EQ(id[8] >> 6, 2);
    }
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    EXPECT_FALSE(XLinuxUUID::GenerateBytes(nullptr));
}
