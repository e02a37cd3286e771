// JSON object text read straight into value bags: kinds of attributes,
// children from objects and arrays, the lenient member list, errors, numbers
// that need more than 64-bit integers, overlong names and deep nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StErrorContextInstaller.h"
#include "VBagArray.h"
#include "VBoolean.h"
#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VJSONImporter.h"
#include "VLong8.h"
#include "VReal.h"
#include "VValueBag.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

// The string made from a literal in a call such as bag.GetAttribute(Key("a"), text) lives until
// the end of that full expression, so its bytes are still there while the lookup runs.
StPackedDictionaryKey Key(const std::string& inName)
{
    return StPackedDictionaryKey(inName.data(), static_cast<uint32_t>(inName.size()));
}

// What one reading gave: its result, the recorded codes in the order of the error context, and the
// first non-empty "found" and "expected" texts among those errors.
struct Outcome {
    VError result = VE_OK;
    std::vector<VError> codes;
    std::string found;
    std::string expected;
};

Outcome ReadInto(const std::string& inText, VValueBag& outBag)
{
    // Installed before the importer runs, so that its errors land in a context of this call alone.
    // The context is read while the scope still stands, and the outcome keeps codes and strings of
    // its own.
    StErrorContextInstaller scope(true, true);
    VJSONImporter importer(VString(inText.c_str()));
    Outcome outcome;
    outcome.result = importer.JSONObjectToBag(outBag);
    const VErrorContext* context = scope.GetContext();
    for (size_t i = 0; i < context->GetErrorCount(); ++i) {
        const VErrorBase* error = context->GetErrorAt(i);
        outcome.codes.push_back(error->GetError());
        VString text;
        // A failure records a specific error and then VE_JSON_MALFORMED. The empty() test keeps
        // the first text found, so a later error cannot replace it.
        if (error->GetBag()->GetAttribute(StPackedDictionaryKey("found"), text) && outcome.found.empty())
            outcome.found = valuetext_p::ToUTF8(text);
        if (error->GetBag()->GetAttribute(StPackedDictionaryKey("expected"), text) && outcome.expected.empty())
            outcome.expected = valuetext_p::ToUTF8(text);
    }
    return outcome;
}

// A missing attribute gives VK_EMPTY, so a wrong name fails the comparison instead of going
// through a null pointer.
ValueKind KindOf(const VValueBag& inBag, const char* inName)
{
    const VValueSingle* value = inBag.GetAttribute(Key(inName));
    return value == nullptr ? VK_EMPTY : value->GetValueInfo()->GetKind();
}

// One text holds several liberties of the member list at once: the bare word abc, no comma between
// the list and "after", and a comma before the closing brace. None of them may record an error.
TEST(VJSONObjectToBagTest, MembersBecomeAttributesAndChildren)
{
    VValueBag bag;
    const Outcome outcome = ReadInto(
        R"({"a":"x","n":12,"r":1.5,"t":true,"f":false,"z":null, "w":abc, "neg":-5, "r2":2.50,
            "__CDATA":"text", "child":{"k":"v"}, "list":[{"k":1},{"k":2},3] "after":1,})",
        bag);
    ASSERT_EQ(outcome.result, VE_OK);
    EXPECT_TRUE(outcome.codes.empty());
    VString text;
    ASSERT_TRUE(bag.GetAttribute(Key("a"), text));
    EXPECT_TRUE(text.EqualToUSASCIICString("x"));
    EXPECT_EQ(KindOf(bag, "n"), VK_LONG8);
    EXPECT_EQ(bag.GetAttribute(Key("n"))->GetLong8(), 12);
    EXPECT_EQ(KindOf(bag, "r"), VK_REAL);
    EXPECT_EQ(bag.GetAttribute(Key("r"))->GetReal(), 1.5);
    EXPECT_EQ(KindOf(bag, "t"), VK_BOOLEAN);
    EXPECT_TRUE(bag.GetAttribute(Key("t"))->GetBoolean());
    EXPECT_FALSE(bag.GetAttribute(Key("f"))->GetBoolean());
    EXPECT_EQ(KindOf(bag, "z"), VK_STRING);
    // The word store keeps no null flag: null comes back as an empty string.
    ASSERT_TRUE(bag.GetAttribute(Key("z"), text));
    EXPECT_TRUE(text.IsEmpty());
    ASSERT_TRUE(bag.GetAttribute(Key("w"), text));
    EXPECT_TRUE(text.EqualToUSASCIICString("abc")); // a bare word stays as it stands
    EXPECT_EQ(bag.GetAttribute(Key("neg"))->GetLong8(), -5);
    EXPECT_EQ(bag.GetAttribute(Key("r2"))->GetReal(), 2.5);
    ASSERT_TRUE(bag.GetAttribute(VValueBag::CDataAttributeName(), text));
    EXPECT_TRUE(text.EqualToUSASCIICString("text"));
    // The member named __CDATA is stored under the bag's own character data name, and so must not
    // be found under the name it had in the text.
    EXPECT_EQ(bag.GetAttribute(Key("__CDATA")), nullptr);

    VValueBag* child = bag.GetUniqueElementByPath(VString("child"));
    ASSERT_NE(child, nullptr);
    VBoolean mark;
    // A member holding one object carries this mark, which tells it from an array of objects; the
    // elements of "list" below must not have it.
    EXPECT_TRUE(child->GetAttribute(Key("____objectunic"), mark) && mark.GetBoolean());
    EXPECT_TRUE(child->GetAttribute(Key("k"), text) && text.EqualToUSASCIICString("v"));

    VBagArray* list = bag.GetElements(Key("list"));
    ASSERT_NE(list, nullptr);
    // The array has three items but gives two elements: the bare 3 is dropped without an error.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(bag.GetAttribute(Key("after"))->GetLong8(), 1);
    // GetNth counts from 1, and each k in the text equals its item's position, so this checks the
    // order too.
    for (int32_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(list->GetNth(i)->GetAttribute(Key("k"))->GetLong8(), i);
        EXPECT_EQ(list->GetNth(i)->GetAttribute(Key("____objectunic")), nullptr);
    }
}

TEST(VJSONObjectToBagTest, NumbersKeepTheirValue)
{
    // Exponents and integers past 64 bits become reals, never digits gathered.
    struct Case {
        const char* fWord;
        ValueKind fKind;
        // Compared for the VK_REAL rows only. As a double 9223372036854775807 rounds up to 2^63,
        // so the exact integer is checked apart, after the loop.
        double fValue;
    };
    // 99999999999999999999 is one less than 10^20 and too large for 64 bits; the nearest double is
    // 1e20 itself. The two rows of 19 digits are the ends of the signed 64-bit range and must stay
    // integers.
    const Case cases[] = {
        {"1e5", VK_REAL, 1e5},
        {"1E+20", VK_REAL, 1e20},
        {"-2.5e-3", VK_REAL, -2.5e-3},
        {"99999999999999999999", VK_REAL, 1e20},
        {"9223372036854775807", VK_LONG8, 9223372036854775807.0},
        {"-9223372036854775808", VK_LONG8, -9223372036854775808.0},
        {"0.30000000000000004", VK_REAL, 0.30000000000000004},
    };
    for (const Case& c : cases) {
        VValueBag bag;
        ASSERT_EQ(ReadInto(std::string("{\"v\":") + c.fWord + "}", bag).result, VE_OK) << c.fWord;
        EXPECT_EQ(KindOf(bag, "v"), c.fKind) << c.fWord;
        if (c.fKind == VK_REAL) {
            EXPECT_EQ(bag.GetAttribute(Key("v"))->GetReal(), c.fValue) << c.fWord;
        }
    }
    VValueBag bag;
    ASSERT_EQ(ReadInto("{\"v\":9223372036854775807}", bag).result, VE_OK);
    EXPECT_EQ(bag.GetAttribute(Key("v"))->GetLong8(), INT64_MAX);
}

TEST(VJSONObjectToBagTest, ErrorsAreRecorded)
{
    // The reader's answer to each bad text below, and also the second code recorded, after the one
    // that tells the cause.
    const VError kMalformed = VE_JSON_MALFORMED;
    struct Case {
        std::string fText;
        VError fFirst;
        const char* fFound;
        const char* fExpected;
    };
    // Declared before the table because a row keeps its c_str(). A name of 256 units is refused,
    // and the error's "found" text gives it whole.
    const std::string longName(256, 'n');
    const Case cases[] = {
        {"[1]", VE_JSON_UNEXPECTED_TOKEN, "[", "{"},
        {"", VE_JSON_UNEXPECTED_END, "", "{"},
        {R"({"a" 1})", VE_JSON_UNEXPECTED_TOKEN, "1", ":"},
        {"{\"" + longName + "\":1}", VE_JSON_UNEXPECTED_TOKEN, longName.c_str(), "\""},
    };
    for (const Case& c : cases) {
        VValueBag bag;
        const Outcome outcome = ReadInto(c.fText, bag);
        EXPECT_EQ(outcome.result, kMalformed) << c.fText;
        ASSERT_EQ(outcome.codes.size(), 2u) << c.fText;
        EXPECT_EQ(outcome.codes[0], c.fFirst) << c.fText;
        EXPECT_EQ(outcome.codes[1], kMalformed) << c.fText;
        // At the end of the text there is no token to name, so "found" is compared only for
        // unexpected tokens.
        if (c.fFirst == VE_JSON_UNEXPECTED_TOKEN) {
            EXPECT_EQ(outcome.found, c.fFound) << c.fText;
        }
        EXPECT_EQ(outcome.expected, c.fExpected) << c.fText;
        // A refused text must leave no attribute behind in the bag.
        EXPECT_EQ(bag.GetAttributesCount(), 0u) << c.fText;
    }
}

TEST(VJSONObjectToBagTest, NestingIsBounded)
{
    // Wraps an empty object in inLevels members named c: nested(2) is {"c":{"c":{}}}. The
    // outermost object is thus not counted, and nested(kJSONMaxDepth) has kJSONMaxDepth children
    // below it.
    auto nested = [](int inLevels) {
        std::string text;
        for (int i = 0; i < inLevels; ++i)
            text += "{\"c\":";
        text += "{}";
        for (int i = 0; i < inLevels; ++i)
            text += "}";
        return text;
    };
    VValueBag ok;
    EXPECT_EQ(ReadInto(nested(kJSONMaxDepth), ok).result, VE_OK);
    // One "c" for each level, so a limit of 3 would give "c/c/c". Finding the last child shows
    // that the deepest permitted level was really stored.
    std::string path = "c";
    for (int i = 1; i < kJSONMaxDepth; ++i)
        path += "/c";
    EXPECT_NE(ok.GetUniqueElementByPath(VString(path.c_str())), nullptr);
    // One level too many, then a text far past the limit, which must end in the same error.
    for (int levels : {kJSONMaxDepth + 1, 100000}) {
        VValueBag bag;
        const Outcome outcome = ReadInto(nested(levels), bag);
        EXPECT_EQ(outcome.result, VE_JSON_MALFORMED) << levels;
        // The fault lies deep inside, yet the outer bag must not keep even its first child.
        EXPECT_EQ(bag.GetElementNamesCount(), 0) << levels;
    }
}

} // namespace
} // namespace qurn
