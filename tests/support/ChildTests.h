// ChildTests.h - tests that run in a child process: the test program runs
// itself again with some environment, limited to the tests a filter names.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qurn {

// Runs this program with the environment assignments (NAME=value ...) in
// front and --gtest_filter=inFilter, and expects it to pass exactly one
// test, none skipped.
inline void ExpectChildTestPasses(const std::string& inEnvironment, const std::string& inFilter)
{
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(length, 0);
    exe[length] = '\0';
    const std::string command = inEnvironment + " '" + exe + "' --gtest_filter=" + inFilter + " 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), child))
        output.append(buffer, n);
    const int status = ::pclose(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

} // namespace qurn
