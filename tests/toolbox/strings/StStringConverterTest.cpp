// Tests of the one-step string to bytes converter.
#include "StStringConverter.h"

#include "VString.h"

#include <gtest/gtest.h>

#include <string>

namespace qurn {
namespace {

// The inline buffer holds 512 bytes with the zero byte, as the edge case at the end shows, so the
// cases here lie on both sides of that limit.
TEST(StStringConverter, ShortTextStaysInsideLongTextMovesToTheHeap)
{
    const std::string ascii(600, 'q');
    // 600 bytes and a zero byte cannot fit in 512, so this text needs the other storage.
    StStringConverter<char> longText(VString(ascii.c_str()), VTC_UTF_8);
    EXPECT_TRUE(longText.IsOK());
    EXPECT_EQ(longText.GetSize(), 600u);
    EXPECT_EQ(std::string(longText.GetCPointer()), ascii);

    StStringConverter<char> empty(VString(""), VTC_UTF_8);
    EXPECT_TRUE(empty.IsOK());
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetCPointer()[0], 0);

    // Each two-byte UTF-8 sequence becomes one Latin-1 byte equal to its code point: C3 A9 is
    // U+00E9 and gives E9.
    StStringConverter<char> accented(VString("d\xC3\xA9j\xC3\xA0"), VTC_ISO_8859_1);
    EXPECT_TRUE(accented.IsOK());
    EXPECT_EQ(std::string(accented.GetCPointer()), "d\xE9j\xE0");

    // Exactly at the inline buffer's edge: 511 bytes and the zero byte fit.
    const std::string edge(511, 'e');
    StStringConverter<char> atEdge(VString(edge.c_str()), VTC_UTF_8);
    EXPECT_EQ(atEdge.GetSize(), 511u);
    EXPECT_EQ(std::string(atEdge.GetCPointer()), edge);
}

TEST(StStringConverter, LineEndsAreConvertedFirst)
{
    // A lone LF and a lone CR each become CR LF, so five characters give seven bytes.
    StStringConverter<char> crlf(VString("a\nb\rc"), VTC_UTF_8, eCRM_CRLF);
    EXPECT_EQ(std::string(crlf.GetCPointer()), "a\r\nb\r\nc");
    StStringConverter<char> kept(VString("a\nb\rc"), VTC_UTF_8, eCRM_NATIVE);
    EXPECT_EQ(std::string(kept.GetCPointer()), "a\nb\rc");
}

TEST(StStringConverter, FailureReadsAsEmpty)
{
    // After a failure the pointer can still be read and gives an empty string.
    StStringConverter<char> none(VString("abc"), VTC_UNKNOWN);
    EXPECT_FALSE(none.IsOK());
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_EQ(none.GetCPointer()[0], 0);

    // UTF-32 refuses an unpaired surrogate, on the heap path too.
    std::u16string text(300, u'x');
    // The 300 letters before it convert to 1200 bytes, yet the size must be 0 and not that partial
    // result.
    text.push_back(u'\xD800');
    StStringConverter<char> refused(VString(reinterpret_cast<const uint16_t*>(text.c_str())), VTC_UTF_32);
    EXPECT_FALSE(refused.IsOK());
    EXPECT_EQ(refused.GetSize(), 0u);
    EXPECT_EQ(refused.GetCPointer()[0], 0);
}

} // namespace
} // namespace qurn
