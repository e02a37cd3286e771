// Tests of the growable buffer: amortised growth and exact reallocation.
#include <gtest/gtest.h>

#include "VMemoryBuffer.h"

namespace qurn {
namespace {

using Buffer = VMemoryBuffer<1024, 2, 1048576>;

TEST(VMemoryBuffer, AmortisedGrowth)
{
    struct Case {
        uint64_t fAsked;
        uint32_t fCapacity;
    };
    for (Case c : {Case{1, 1024}, Case{3000, 5120}, Case{4u << 20, 5u << 20}, Case{1024, 2048}}) {
        Buffer buffer;
        EXPECT_TRUE(buffer._EnlargeAmortized(c.fAsked));
        EXPECT_EQ(buffer.GetCapacity(), c.fCapacity) << c.fAsked;
        EXPECT_EQ(buffer.GetDataSize(), 0u);
    }
    // Beyond 32 bits nothing is allocated and the buffer stays as it was.
    Buffer buffer;
    buffer._EnlargeAmortized(10);
    EXPECT_FALSE(buffer._EnlargeAmortized(uint64_t(1) << 32));
    EXPECT_EQ(buffer.GetCapacity(), 1024u);
}

TEST(VMemoryBuffer, ExactReallocation)
{
    Buffer buffer;
    EXPECT_TRUE(buffer._Reallocate(10));
    EXPECT_EQ(buffer.GetDataSize(), 10u);
    EXPECT_EQ(buffer.GetDataPtr()[9], 0);
    EXPECT_TRUE(buffer._Reallocate(4));
    EXPECT_EQ(buffer.GetDataSize(), 4u);
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_TRUE(buffer._Reallocate(0));
    EXPECT_EQ(buffer.GetDataPtr(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
}

} // namespace
} // namespace qurn
