// XML attribute text read back into typed values.
#include "VBagXML.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "VReal.h"
#include "VString.h"
#include "VUUID.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

TEST(ParseXMLValueTest, NarrowestKindOrTheText)
{
    struct Case {
        const char* fText;
        ValueKind fKind;
        const char* fValue; // the value's text; for strings the whole input
    };
    const Case cases[] = {
        {"true", VK_BOOLEAN, nullptr},
        {"false", VK_BOOLEAN, nullptr},
        {"True", VK_STRING, "True"},
        {"+true", VK_STRING, "+true"},
        {"+INF", VK_STRING, "+INF"},
        {"-NaN", VK_STRING, "-NaN"},
        {"12", VK_LONG, "12"},
        {"0012", VK_LONG, "12"},
        {"-2147483648", VK_LONG8, "-2147483648"},
        {"2147483648", VK_LONG8, "2147483648"},
        {"9223372036854775807", VK_LONG8, "9223372036854775807"},
        {"9223372036854775808", VK_STRING, "9223372036854775808"},
        {"-9223372036854775808", VK_STRING, "-9223372036854775808"},
        {"002147483648", VK_STRING, "002147483648"},
        {"1.5", VK_REAL, nullptr},
        {"1e3", VK_REAL, nullptr},
        {"1.", VK_STRING, "1."},
        {"1e", VK_STRING, "1e"},
        {"1e999", VK_STRING, "1e999"},
        {"  12  ", VK_LONG, "12"},
        {"  abc ", VK_STRING, "  abc "},
        {"12345678901234567890123456789012", VK_UUID, nullptr},
        {"{0123456789ABCDEF0123456789abcdef}", VK_UUID, nullptr},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", VK_UUID, nullptr},
        {"f1234567-89AB-CDEF-0123-456789ABCDEF", VK_UUID, nullptr},
        {"a1234567-89AB-CDEF-0123-456789ABCDEF", VK_STRING, "a1234567-89AB-CDEF-0123-456789ABCDEF"},
        {"{a1234567-89AB-CDEF-0123-456789ABCDEF}", VK_UUID, nullptr},
        {"", VK_STRING, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VValueSingle> value(ParseXMLValue(VString(c.fText)));
        ASSERT_NE(value, nullptr) << c.fText;
        EXPECT_EQ(value->GetValueInfo()->GetKind(), c.fKind) << c.fText;
        if (c.fValue != nullptr) {
            VString text;
            value->GetString(text);
            EXPECT_EQ(valuetext_p::ToUTF8(text), c.fValue) << c.fText;
        }
    }
    std::unique_ptr<VValueSingle> value(ParseXMLValue(VString("-INF")));
    EXPECT_EQ(value->GetReal(), -INFINITY);
    value.reset(ParseXMLValue(VString("NaN")));
    EXPECT_TRUE(std::isnan(value->GetReal()));
    value.reset(ParseXMLValue(VString("1.5")));
    EXPECT_EQ(value->GetReal(), 1.5);
    value.reset(ParseXMLValue(VString("true")));
    EXPECT_TRUE(value->GetBoolean());
}

TEST(ParseXMLValueTest, LongRealsAreConvertedWhole)
{
    // 300 digits before the point: every power of ten counts.
    const std::string text = "1" + std::string(299, '0') + ".5";
    std::unique_ptr<VValueSingle> value(ParseXMLValue(VString(text.c_str())));
    ASSERT_EQ(value->GetValueInfo()->GetKind(), VK_REAL);
    EXPECT_EQ(value->GetReal(), 1e299);
    const std::string fraction = "0." + std::string(250, '0') + "17";
    value.reset(ParseXMLValue(VString(fraction.c_str())));
    EXPECT_EQ(value->GetReal(), 1.7e-251);
}

} // namespace
} // namespace qurn
