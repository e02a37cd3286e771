/*
 * Checks that blocks from VMemory are cleared, resized and released through the process allocator.
 */
#include "VMemory.h"

#include "VCppMemMgr.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qurn;

TEST(VMemory, PointersComeFromTheProcessAllocator)
{
    ASSERT_NE(VCppMemMgr::GetProcessMemMgr(), nullptr);

    auto* clear = static_cast<unsigned char*>(VMemory::NewPtrClear(300, 'test'));
    ASSERT_NE(clear, nullptr);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(clear[i], 0);
    // Copying 4 bytes includes the terminator.
    std::memcpy(clear, "abc", 4);

    // Growing may move the block, so only the returned pointer is used from here on.
    auto* grown = static_cast<char*>(VMemory::SetPtrSize(clear, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abc");
    // The allocator may round sizes up.
    EXPECT_GE(VCppMemMgr::GetProcessMemMgr()->GetPtrSize(grown), 5000u);

    EXPECT_EQ(VMemory::SetPtrSize(grown, 0), nullptr);

    void* plain = VMemory::NewPtr(12, 'test');
    ASSERT_NE(plain, nullptr);
    VMemory::DisposePtr(plain);
    VMemory::DisposePtr(nullptr);
}
