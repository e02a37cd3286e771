#include "XLinuxStackCrawl.h"

#include "VDebugText_p.h"
#include "VString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace qurn;

namespace {

std::string Text(const VString& inText) { return debug_p::UTF8Of(inText); }

// A function the program does not export: only the symbol table names it.
__attribute__((noinline)) XLinuxStackCrawl CaptureInHiddenFunction(uint32_t inSkip, uint32_t inMax)
{
    XLinuxStackCrawl crawl;
    crawl.LoadFrames(inSkip, inMax);
    asm volatile("" ::: "memory"); // not a tail call
    return crawl;
}

__attribute__((noinline)) XLinuxStackCrawl CaptureDeep(int inDepth, uint32_t inSkip, uint32_t inMax)
{
    if (inDepth > 0) {
        XLinuxStackCrawl crawl = CaptureDeep(inDepth - 1, inSkip, inMax);
        asm volatile("" ::: "memory");
        return crawl;
    }
    return CaptureInHiddenFunction(inSkip, inMax);
}

XLinuxStackCrawl Frames(std::initializer_list<uintptr_t> inAddresses)
{
    const void* frames[XLinuxStackCrawl::kMaxFrames];
    int32_t n = 0;
    for (uintptr_t a : inAddresses)
        frames[n++] = reinterpret_cast<const void*>(a);
    XLinuxStackCrawl crawl;
    crawl.SetFrames(frames, n);
    return crawl;
}

} // namespace

TEST(XLinuxStackCrawl, CountsFollowSkipAndMax)
{
    EXPECT_EQ(CaptureDeep(20, 0, 8).GetCount(), 8);
    EXPECT_EQ(CaptureDeep(2, 1000, 8).GetCount(), 0);
    // A maximum above the 48 frames a crawl holds is clamped, never overrun.
    EXPECT_EQ(CaptureDeep(80, 0, 500).GetCount(), XLinuxStackCrawl::kMaxFrames);
    EXPECT_EQ(XLinuxStackCrawl().GetCount(), 0);
}

TEST(XLinuxStackCrawl, NamesFunctionsThatAreNotExported)
{
    // Skipping the capture itself, the innermost frame is the hidden function.
    XLinuxStackCrawl crawl = CaptureDeep(3, 1, 8);
    ASSERT_GT(crawl.GetCount(), 0);
    VString names("before");
    crawl.Dump(names);
    const std::string text = Text(names);
    // Appended right after the text there, without a line feed first.
    EXPECT_EQ(text.rfind("before(anonymous namespace)::CaptureInHiddenFunction(unsigned int, unsigned int)\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_NE(text.back(), '\n');

    VString empty;
    XLinuxStackCrawl().Dump(empty);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(XLinuxStackCrawl, DumpToFileWritesALineAFrame)
{
    XLinuxStackCrawl crawl = CaptureDeep(5, 1, 4);
    ASSERT_EQ(crawl.GetCount(), 4);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    ASSERT_NE(memory, nullptr);
    crawl.Dump(memory);
    std::fclose(memory);
    const std::string text(buffer, size);
    std::free(buffer);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 4);
    EXPECT_NE(text.find("CaptureInHiddenFunction"), std::string::npos) << text;
}

TEST(XLinuxStackCrawl, Order)
{
    struct Case {
        XLinuxStackCrawl a;
        XLinuxStackCrawl b;
        bool aLess;
        bool bLess;
    };
    const Case cases[] = {
        {Frames({9, 9}), Frames({1, 1, 1}), true, false}, // fewer frames first, whatever the addresses
        {Frames({1, 5}), Frames({2, 3}), true, false},    // the innermost differing frame decides
        {Frames({4, 2}), Frames({4, 7}), true, false},
        {Frames({1, 2, 3}), Frames({1, 2, 3}), false, false},
        {Frames({}), Frames({}), false, false},
        {Frames({UINTPTR_MAX}), Frames({1}), false, true}, // unsigned comparison
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.aLess);
        EXPECT_EQ(c.b < c.a, c.bLess);
    }
}
