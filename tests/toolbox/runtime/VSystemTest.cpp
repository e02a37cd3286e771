#include "VSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace qurn;

TEST(VSystemVirtualMemory, PagesAreReservedFreedAndDescribed)
{
    const size_t page = VSystem::GetVMPageSize();
    ASSERT_GT(page, 0u);
    EXPECT_EQ(page & (page - 1), 0u);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(0), 0u);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(1), page);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(page), page);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(page + 1), 2 * page);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(SIZE_MAX), 0u);

    // Reserve three pages, free the middle one: a query there reports a free
    // gap of one page, a query at the first page reports it in use.
    auto* region = static_cast<char*>(VSystem::VirtualAlloc(3 * page, nullptr));
    ASSERT_NE(region, nullptr);
    std::memset(region, 1, 3 * page);
    VSystem::VirtualFree(region + page, page, false);

    size_t size = 0;
    uint32_t flags = 99;
    const void* base = nullptr;
    EXPECT_TRUE(VSystem::VirtualQuery(region + page, &size, &flags, &base));
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(base, region + page);
    EXPECT_EQ(size, page);

    EXPECT_TRUE(VSystem::VirtualQuery(region + page + 100, &size, &flags, nullptr));
    EXPECT_EQ(size, page - 100);

    EXPECT_TRUE(VSystem::VirtualQuery(region, &size, &flags, &base));
    EXPECT_EQ(flags, 0u);
    EXPECT_LE(static_cast<const void*>(base), static_cast<const void*>(region));
    EXPECT_GE(static_cast<const char*>(base) + size, region + page);

    // Reserving exactly at the freed page succeeds; at a page in use it fails.
    void* again = VSystem::VirtualAlloc(page, region + page);
    EXPECT_EQ(again, region + page);
    EXPECT_EQ(VSystem::VirtualAlloc(page, region), nullptr);

    bool physical = true;
    void* wired = VSystem::VirtualAllocPhysicalMemory(page, nullptr, &physical);
    ASSERT_NE(wired, nullptr);
    VSystem::VirtualFree(wired, page, physical);
    VSystem::VirtualFree(region, 3 * page, false);
}
