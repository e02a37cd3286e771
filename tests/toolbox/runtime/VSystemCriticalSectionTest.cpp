#include "VSystemCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qurn;

// The holder may take the lock again; no other thread may take it until the
// holder has given up every level, nor give it up for the holder. No task
// manager is needed.
TEST(VSystemCriticalSection, IsRecursiveAndHeldByOneThread)
{
    VSystemCriticalSection section;
    auto fromOtherThread = [&section] {
        bool took = false;
        bool unlocked = true;
        std::thread other([&] {
            unlocked = section.Unlock();
            took = section.TryToLock();
            if (took)
                section.Unlock();
        });
        other.join();
        return std::pair{took, unlocked};
    };
    ASSERT_TRUE(section.Lock());
    ASSERT_TRUE(section.TryToLock());
    EXPECT_EQ(fromOtherThread(), std::pair(false, false));
    EXPECT_TRUE(section.Unlock());
    EXPECT_EQ(fromOtherThread(), std::pair(false, false));
    EXPECT_TRUE(section.Unlock());
    EXPECT_FALSE(section.Unlock());
    EXPECT_EQ(fromOtherThread(), std::pair(true, false));
}
