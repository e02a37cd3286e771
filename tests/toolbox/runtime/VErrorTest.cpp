/*
 * Checks that a VError holds a four-character component in its upper 32 bits and a signed number
 * below.
 */
#include "VError.h"

#include <gtest/gtest.h>

using namespace qurn;

TEST(VErrorCode, ComponentAndNumberRoundTrip)
{
    constexpr VError e = MakeVError('srvr', -52);
    static_assert(ComponentOf(e) == 'srvr');
    EXPECT_EQ(NumberOf(e), -52);
    EXPECT_EQ(e >> 56, static_cast<VError>('s'));
    EXPECT_EQ(VE_MEMORY_FULL, (static_cast<VError>('qurn') << 32) | 100u);
}
