// TempFolderTest.h - a test fixture that makes a fresh folder in the working
// folder for each test and removes it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qurn {

class TempFolderTest : public ::testing::Test {
protected:
    // The start of the folder's name.
    virtual const char* Prefix() const { return "test"; }

    void SetUp() override
    {
        std::string pattern = std::string(Prefix()) + "-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        fDir = std::filesystem::absolute(pattern).string();
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(fDir, ignored);
    }

    // The path of a name in the folder.
    std::string P(const std::string& inName) const { return fDir + "/" + inName; }
    void Write(const std::string& inName, const std::string& inBytes) const
    {
        std::ofstream(P(inName), std::ios::binary) << inBytes;
    }
    std::string Read(const std::string& inName) const
    {
        std::ifstream in(P(inName), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string fDir;
};

} // namespace qurn
