/*
 * Checks when the leak counter moves and what heading the dump file receives for a given count.
 * The heading tests write a real file in a temporary folder, read it back and remove it.
 */
#include "VLeaksChecker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace qurn;

namespace {

std::string DumpHeading(VLeaksChecker& checker)
{
    char dir[] = "/tmp/qurn-leaksXXXXXX";
    if (::mkdtemp(dir) == nullptr)
        return "(no folder)";
    std::string base = std::string(dir) + "/app";
    FILE* file = checker.OpenDumpFileAt(base.c_str(), "mem");
    if (file == nullptr)
        return "(no file)";
    // Closing writes out the buffered heading; reading the file before that could find it empty.
    std::fclose(file);
    std::string path = base + ".mem.leaks";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    ::rmdir(dir);
    return text.str();
}

} // namespace

TEST(VLeaksChecker, CountsOnlyWhileCheckingAndWithFrames)
{
    VLeaksChecker checker;
    EXPECT_EQ(checker.GetStackFramesToSkip(), 4);
    checker.RegisterBlock(3); // not checking yet
    EXPECT_EQ(checker.GetLeakCount(), 0);
    // The call returns the previous state, so the first one gives false and the second true.
    EXPECT_FALSE(checker.SetLeaksCheck(true));
    EXPECT_TRUE(checker.SetLeaksCheck(true));
    checker.RegisterBlock(0); // no frame taken
    checker.RegisterBlock(2);
    checker.RegisterBlock(8);
    EXPECT_EQ(checker.GetLeakCount(), 2);
    checker.UnregisterBlock(0);
    checker.UnregisterBlock(5);
    // The argument is a number of frames, not a block's identity: 2 and 8 each added one, 0 is
    // ignored both ways, and 5 takes one off although no block was registered with 5.
    EXPECT_EQ(checker.GetLeakCount(), 1);
}

TEST(VLeaksChecker, DumpFileHeadingNamesTheLeakCount)
{
    VLeaksChecker checker;
    checker.SetLeaksCheck(true);
    struct Case {
        int registered;
        const char* line;
    };
    const Case cases[] = {
        {0, "No memory leaks.\n"},
        {1, "You have one leak:\n\n"},
        {3, "You have 3 leaks:\n\n"},
    };
    // Carries over between the cases because the checker keeps its count: they register 0, 1 and
    // then 2 more blocks.
    int done = 0;
    for (const Case& c : cases) {
        for (; done < c.registered; ++done)
            checker.RegisterBlock(1);
        std::string text = DumpHeading(checker);
        SCOPED_TRACE(text);
        size_t firstLine = text.find('\n');
        ASSERT_NE(firstLine, std::string::npos);
        // "Monday, December 14, 2026 05:40:45 PM"
        EXPECT_NE(text.find(", "), std::string::npos);
        // A missing marker gives npos, which is never below firstLine, so this also fails when
        // neither AM nor PM is present.
        EXPECT_TRUE(text.find(" AM") < firstLine || text.find(" PM") < firstLine);
        EXPECT_EQ(text.substr(firstLine + 1), c.line);
    }
}

TEST(VLeaksChecker, OverlongPathIsRefused)
{
    VLeaksChecker checker;
    std::string base = "/tmp/" + std::string(5000, 'x');
    EXPECT_EQ(checker.OpenDumpFileAt(base.c_str(), "mem"), nullptr);
    EXPECT_EQ(checker.OpenDumpFileAt(nullptr, "mem"), nullptr);
}
