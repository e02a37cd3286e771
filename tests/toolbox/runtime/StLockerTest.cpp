/*
 * Checks that a scoped lock takes a critical section, given by reference or pointer, and gives it
 * back when the scope ends.
 */
#include "StLocker.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qurn;

TEST(StLocker, HoldsTheSectionForItsScope)
{
    VCriticalSection section;
    // Another thread has to ask, since the owner could simply take the section once more.
    auto otherThreadCanTake = [&section] {
        bool took = false;
        std::thread other([&] {
            took = section.TryToLock();
            if (took)
                section.Unlock();
        });
        other.join();
        return took;
    };
    {
        StLocker outer(section);
        StLocker inner(&section);
        // A null section is accepted and adds no level, so the depth is 2.
        StLocker none(nullptr);
        EXPECT_EQ(section.GetDepth(), 2);
        EXPECT_FALSE(otherThreadCanTake());
    }
    EXPECT_EQ(section.GetDepth(), 0);
    EXPECT_TRUE(otherThreadCanTake());
}
