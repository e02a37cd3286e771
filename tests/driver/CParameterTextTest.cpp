/*
 * Checks how the driver turns parameter text into values: escape literals, hex digits and numbers.
 * The literal and number calls also take an SQL type number, and that number steers the result. A
 * null pointer means the text was refused or is not of that form, and for numbers a result code
 * tells why. Each returned value goes into a unique_ptr, so the test owns and frees it.
 */
#include "CParameterText.h"

#include "VBlobWithPtr.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VTime.h"
#include "StringUtils.h"
#include "VValue.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qurn;

namespace {

struct TimeFields {
    int16_t year, month, day, hour, minute, second, ms;
};

// The cast is not checked at run time, so pass only a value that is a VTime. A duration, as {t
// ...} gives below, is read with GetLong8 instead.
TimeFields FieldsOf(const VValueSingle& inValue)
{
    TimeFields f{};
    static_cast<const VTime&>(inValue).GetUTCTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.ms);
    return f;
}

} // namespace

TEST(CParameterText, EscapeLiterals)
{
    std::unique_ptr<VValueSingle> ts(CParameterText::CreateFromEscape(VString("{ts '2001-12-25 23:59:58.5'}"), 93));
    ASSERT_NE(ts, nullptr);
    TimeFields f = FieldsOf(*ts);
    EXPECT_EQ(f.year, 2001);
    EXPECT_EQ(f.month, 12);
    EXPECT_EQ(f.day, 25);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);
    // One fraction digit counts hundreds of milliseconds: .5 is 5 * 100 = 500.
    EXPECT_EQ(f.ms, 500);

    // Six fraction digits keep their first three; two count tens.
    std::unique_ptr<VValueSingle> micro(
        CParameterText::CreateFromEscape(VString("{ts '2001-12-25 23:59:58.123456'}"), 93));
    EXPECT_EQ(FieldsOf(*micro).ms, 123);
    std::unique_ptr<VValueSingle> two(CParameterText::CreateFromEscape(VString("{ts '2001-12-25 23:59:58.12'}"), 93));
    EXPECT_EQ(FieldsOf(*two).ms, 120);

    std::unique_ptr<VValueSingle> d(CParameterText::CreateFromEscape(VString("{d '1999-01-31'}"), 91));
    ASSERT_NE(d, nullptr);
    f = FieldsOf(*d);
    EXPECT_EQ(f.year, 1999);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 31);
    // A date literal carries no time of day, so the hour is that of midnight.
    EXPECT_EQ(f.hour, 0);

    // A time literal for a time or interval parameter is a duration.
    for (int32_t type : {92, 110}) {
        std::unique_ptr<VValueSingle> t(CParameterText::CreateFromEscape(VString("{t '10:20:30'}"), type));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->GetValueInfo()->GetKind(), VK_DURATION);
        // The duration counts milliseconds: 36000 + 1200 + 30 = 37230 seconds, so 37230000.
        EXPECT_EQ(t->GetLong8(), (10 * 3600 + 20 * 60 + 30) * 1000LL);
    }

    // No apostrophe at the third character or later: no escape literal.
    EXPECT_EQ(CParameterText::CreateFromEscape(VString("'2001-12-25'"), 93), nullptr);
    // A bare date is not taken as a literal either, even for type 93, which accepts the {ts ...}
    // form above.
    EXPECT_EQ(CParameterText::CreateFromEscape(VString("2001-12-25"), 93), nullptr);
}

TEST(CParameterText, HexText)
{
    // Digits pair up with the high half first, and upper and lower case mix freely: "0a" gives
    // 0x0A, "Ff" gives 0xFF.
    std::unique_ptr<VBlobWithPtr> blob(CParameterText::CreateFromHex(VString("0aFf")));
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(blob->GetSize(), 2u);
    EXPECT_EQ(static_cast<const uint8_t*>(blob->GetDataPtr())[0], 0x0A);
    EXPECT_EQ(static_cast<const uint8_t*>(blob->GetDataPtr())[1], 0xFF);

    // A last digit without a partner is dropped: three digits give one byte.
    std::unique_ptr<VBlobWithPtr> odd(CParameterText::CreateFromHex(VString("0aF")));
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->GetSize(), 1u);
    EXPECT_EQ(static_cast<const uint8_t*>(odd->GetDataPtr())[0], 0x0A);

    // One character that is no hex digit refuses the whole text, with null instead of a shorter
    // blob.
    EXPECT_EQ(CParameterText::CreateFromHex(VString("0g")), nullptr);
}

TEST(CParameterText, NumbersFromText)
{
    struct Case {
        const char* text;
        int32_t type;
        CParameterText::EResult result;
        int64_t value;
    };
    // The limits are tried at their edges: 2147483648 is one above the 32-bit maximum, 32768 one
    // above the 16-bit one and -129 one below the signed 8-bit minimum. Blanks around a number are
    // skipped and a fraction is cut, so 12.9 gives 12. The value 0 in refused rows is a filler
    // that is not compared.
    const Case cases[] = {
        {"42", 4, CParameterText::kOK, 42},
        {" -7 ", 4, CParameterText::kOK, -7},
        {"12.9", 4, CParameterText::kOK, 12},
        {"2147483648", 4, CParameterText::kOutOfRange, 0},
        {"-32768", 5, CParameterText::kOK, -32768},
        {"32768", 5, CParameterText::kOutOfRange, 0},
        {"-129", -6, CParameterText::kOutOfRange, 0},
        {"9223372036854775807", -5, CParameterText::kOK, INT64_MAX},
        {"-9223372036854775808", -5, CParameterText::kOK, INT64_MIN},
        {"9223372036854775808", -5, CParameterText::kOutOfRange, 0},
        {"12abc", 4, CParameterText::kInvalid, 0},
        {"", 4, CParameterText::kInvalid, 0},
        {"true", -7, CParameterText::kOK, 1},
        {"0", -7, CParameterText::kOK, 0},
        {"yes", -7, CParameterText::kInvalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CParameterText::EResult result;
        // The result variable starts without a value, so CreateValue has to set it for refused
        // texts too.
        std::unique_ptr<VValueSingle> v(CParameterText::CreateValue(VString(c.text), c.type, result));
        EXPECT_EQ(result, c.result);
        if (c.result == CParameterText::kOK) {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->GetLong8(), c.value);
        } else {
            EXPECT_EQ(v, nullptr);
        }
    }

    CParameterText::EResult result;
    std::unique_ptr<VValueSingle> real(CParameterText::CreateValue(VString("1.5e2"), 7, result));
    ASSERT_NE(real, nullptr);
    EXPECT_DOUBLE_EQ(real->GetReal(), 150.0);
    std::unique_ptr<VValueSingle> decimal(CParameterText::CreateValue(VString("123.45"), 8, result));
    ASSERT_NE(decimal, nullptr);
    VString text;
    decimal->GetString(text);
    // Read back as text, the number must show the digits it was made from, with no rounding tail.
    EXPECT_EQ(StringUtils::ToUTF8(text), "123.45");
}
