// Tests of the Base64 coder.
#include "Base64Coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qurn {
namespace {

std::string EncodeText(const std::string& inData, int32_t inGroupsPerLine = Base64Coder::kDefaultGroupsPerLine)
{
    std::string text(Base64Coder::GetEncodedSize(inData.size(), inGroupsPerLine), '?');
    size_t size = 99;
    EXPECT_TRUE(Base64Coder::Encode(inData.data(), inData.size(), text.data(), inGroupsPerLine, &size));
    EXPECT_EQ(size, text.size());
    return text;
}

// The decoded bytes, or "<invalid>".
std::string DecodeText(const std::string& inText,
                       Base64Coder::Conformance inConformance = Base64Coder::eConformance_SkipWhiteSpace)
{
    std::vector<uint8_t> data(Base64Coder::GetMaxDecodedSize(inText.size()) + 1, 0xEE);
    size_t size = 99;
    if (!Base64Coder::Decode(inText.data(), inText.size(), data.data(), &size, inConformance)) {
        EXPECT_EQ(size, 0u);
        return "<invalid>";
    }
    EXPECT_LE(size, Base64Coder::GetMaxDecodedSize(inText.size()));
    return std::string(data.begin(), data.begin() + size);
}

TEST(Base64Coder, RFC4648TestVectorsBothWays)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [data, text] : vectors) {
        SCOPED_TRACE(data);
        EXPECT_EQ(EncodeText(data), text);
        EXPECT_EQ(DecodeText(text), data);
        EXPECT_EQ(DecodeText(text, Base64Coder::eConformance_Strict), data);
    }
}

TEST(Base64Coder, EmptyDataIsEmptyTextWithSuccess)
{
    size_t size = 99;
    EXPECT_TRUE(Base64Coder::Encode(nullptr, 0, nullptr, 76, &size));
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_TRUE(Base64Coder::Decode(nullptr, 0, nullptr, &size, Base64Coder::eConformance_Strict));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(DecodeText(" \r\n\t"), ""); // white space only
}

TEST(Base64Coder, AllByteValuesRoundTrip)
{
    std::string data;
    for (int i = 0; i < 256 * 3 + 1; ++i)
        data.push_back(static_cast<char>(i * 7));
    for (int32_t groups : {1, 2, 19, 10000}) {
        EXPECT_EQ(DecodeText(EncodeText(data, groups)), data);
    }
}

TEST(Base64Coder, LineBreaksAfterEveryGroupsPerLineButNotAtTheEnd)
{
    const std::string text = EncodeText(std::string(30, 'x'), 2);
    EXPECT_EQ(text.size(), 48u);
    EXPECT_EQ(text.substr(8, 2), "\r\n");
    EXPECT_EQ(text.substr(38, 2), "\r\n");
    EXPECT_NE(text.substr(46, 2), "\r\n");
    EXPECT_EQ(EncodeText(std::string(6, 'x'), 2), "eHh4eHh4"); // two groups: no break at all

    size_t size = 99;
    char out[8];
    EXPECT_FALSE(Base64Coder::Encode("abc", 3, out, 0, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(Base64Coder::Encode(nullptr, 3, out, 1, &size));
}

TEST(Base64Coder, RejectsTextThatIsNotBase64)
{
    const std::pair<const char*, const char*> cases[] = {
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWJj", "abc"},
        {"YWJ=", "<invalid>"},  // third character has bits that padding drops
        {"YR==", "<invalid>"},  // second character has bits that padding drops
        {"YW==", "<invalid>"},
        {"Y===", "<invalid>"},
        {"=QWJ", "<invalid>"},
        {"YQ==YWJj", "<invalid>"},  // padding in a group before the last
        {"YW=j", "<invalid>"},
        {"YWJ", "<invalid>"},   // not a multiple of four
        {"YWJjY", "<invalid>"},
        {"YW\xFFj", "<invalid>"},
        {"YW-j", "<invalid>"},  // URL alphabet is not this alphabet
        {"YW Jj", "abc"},       // white space is skipped by default
        {"YWJj\r\nYWJj", "abcabc"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DecodeText(text), expected);
    }
    EXPECT_EQ(DecodeText("YW Jj", Base64Coder::eConformance_Strict), "<invalid>");
    EXPECT_EQ(DecodeText("YWJj\r\nYWJj", Base64Coder::eConformance_Strict), "<invalid>");
}

using Buffer = VMemoryBuffer<1024, 2, 1048576>;

std::string Contents(const Buffer& inBuffer)
{
    const uint8_t* data = inBuffer.GetDataPtr();
    return data == nullptr ? std::string() : std::string(data, data + inBuffer.GetDataSize());
}

TEST(Base64Coder, MemoryBufferFormsEmptyTheBufferAndHoldExactlyTheResult)
{
    Buffer buffer;
    // Old contents go, whatever the outcome.
    ASSERT_TRUE(Base64Coder::Encode("stale data here", 15, buffer, 1));
    EXPECT_TRUE(Base64Coder::Encode("abc", 3, buffer, Base64Coder::kDefaultGroupsPerLine));
    EXPECT_EQ(Contents(buffer), "YWJj");

    const std::string thirty(30, 'x');
    EXPECT_TRUE(Base64Coder::Encode(thirty.data(), thirty.size(), buffer, 2));
    EXPECT_EQ(buffer.GetDataSize(), 48u);
    EXPECT_EQ(Contents(buffer), EncodeText(thirty, 2));

    const struct {
        const char* text;
        Base64Coder::Conformance conformance;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"YWI=", Base64Coder::eConformance_Strict, true, "ab"},
        {"YQ==", Base64Coder::eConformance_Strict, true, "a"},
        {"YW Jj\r\nYQ==", Base64Coder::eConformance_SkipWhiteSpace, true, "abca"},
        {"YW Jj", Base64Coder::eConformance_Strict, false, ""},
        {"YWJ=", Base64Coder::eConformance_Strict, false, ""},
        {"YQ==YWJj", Base64Coder::eConformance_Strict, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Base64Coder::Encode("old", 3, buffer, 1));
        EXPECT_EQ(Base64Coder::Decode(c.text, std::strlen(c.text), buffer, c.conformance), c.ok);
        EXPECT_EQ(Contents(buffer), c.bytes);
    }

    EXPECT_FALSE(Base64Coder::Encode("abc", 3, buffer, 0));
    EXPECT_EQ(buffer.GetDataSize(), 0u);
}

TEST(Base64Coder, MemoryBufferFormsGiveEmptyOutputForEmptyInput)
{
    Buffer buffer;
    ASSERT_TRUE(Base64Coder::Encode("abc", 3, buffer, 1));
    EXPECT_TRUE(Base64Coder::Encode(nullptr, 0, buffer, 1));
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    ASSERT_TRUE(Base64Coder::Encode("abc", 3, buffer, 1));
    EXPECT_TRUE(Base64Coder::Decode(nullptr, 0, buffer, Base64Coder::eConformance_Strict));
    EXPECT_EQ(buffer.GetDataSize(), 0u);
    EXPECT_TRUE(Base64Coder::Decode(" \r\n\t", 4, buffer, Base64Coder::eConformance_SkipWhiteSpace));
    EXPECT_EQ(buffer.GetDataSize(), 0u);
}

} // namespace
} // namespace qurn
