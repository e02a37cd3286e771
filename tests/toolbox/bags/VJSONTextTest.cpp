// The JSON text reader and writer: the conformance cases of json/, error codes
// and places, the writer's layouts and refusals, numbers read and written back
// bit for bit, and damaged texts that must fail cleanly.
#include "VJSONImporter.h"
#include "VJSONWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ChildTests.h"
#include "StErrorContextInstaller.h"
#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VLong.h"
#include "VReal.h"
#include "VValueBag.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

std::string Text(const VString& inText) { return valuetext_p::ToUTF8(inText); }

// Takes untyped memory so that both char16_t data and the uint16_t units of a VString can be
// passed. The count is explicit, so U+0000 does not end the text and lone surrogates go in as they
// are.
VString Units(const void* inUnits, size_t inCount)
{
    VString text("");
    text.FromUniChars(static_cast<const uint16_t*>(inUnits), static_cast<int32_t>(inCount));
    return text;
}

// The data files' escapes: @n @r @t, @uXXXX, @@; "@e" alone is the empty text.
VString Unescape(const std::string& inText)
{
    // A line of the data files cannot end in an empty field, because ReadCases drops it; "@e"
    // stands in its place.
    VString utf8(inText == "@e" ? "" : inText.c_str());
    VString out("");
    const uint16_t* p = utf8.GetCPointer();
    const int32_t n = utf8.GetLength();
    for (int32_t i = 0; i < n; ++i) {
        // An "@" that is the last unit has nothing to escape and is kept.
        if (p[i] != '@' || i + 1 >= n) {
            out.AppendUniChar(p[i]);
            continue;
        }
        // Steps onto the unit after "@". One that is none of n, r, t and u stands for itself,
        // which is how "@@" gives a single "@".
        const uint16_t c = p[++i];
        if (c == 'n')
            out.AppendUniChar('\n');
        else if (c == 'r')
            out.AppendUniChar('\r');
        else if (c == 't')
            out.AppendUniChar('\t');
        else if (c == 'u') {
            // In "@u0041x" i is at the "u", so the digits start at i + 1. Adding 4 leaves i on the
            // last digit, and the loop's own step goes on to "x". Four hex digits must follow the
            // "u".
            const std::string hex = Text(Units(p + i + 1, 4));
            out.AppendUniChar(static_cast<uint16_t>(std::stoul(hex, nullptr, 16)));
            i += 4;
        } else
            out.AppendUniChar(c);
    }
    return out;
}

// Gives the tab-separated fields of each line, leaving out empty lines and those that start with
// "#". A "#" in a later field is data: accept.txt uses it as a mark.
std::vector<std::vector<std::string>> ReadCases(const char* inName)
{
    std::ifstream file(std::string(QURN_JSON_CASES_DIR) + "/" + inName);
    // ASSERT cannot be used in a function that returns a value, so an unreadable file gives an
    // empty list. The callers' checks on the number of cases then stop their tests.
    EXPECT_TRUE(file.good()) << inName;
    std::vector<std::vector<std::string>> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        // Empty fields between two tabs are kept, but after a final tab getline finds nothing more
        // and adds no field.
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        cases.push_back(fields);
    }
    return cases;
}

// The UTF-16 text as the UTF-8 writer writes it: a lone surrogate, which
// UTF-8 cannot carry, as an escape (\uD800) where escapes are written.
std::string AsUTF8(const VString& inText, uint32_t inOptions)
{
    // Without escapes the whole-text conversion is already the expected form, in which lone
    // surrogates become U+FFFD.
    if ((inOptions & kJSONNoEscape) != 0)
        return Text(inText);
    std::u16string units;
    const uint16_t* text = inText.GetCPointer();
    for (int32_t i = 0; i < inText.GetLength(); ++i) {
        const uint16_t unit = text[i];
        // A high surrogate counts as half of a pair only if a low one follows. In D800 D834 DD1E
        // the first unit is alone and the other two are a pair.
        const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < inText.GetLength() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] < 0xE000;
        if (pair) {
            // Both halves are copied at once; the step over the low one keeps it from being taken
            // for a lone surrogate on the next round.
            units += static_cast<char16_t>(unit);
            units += static_cast<char16_t>(text[++i]);
        } else if (unit >= 0xD800 && unit < 0xE000) {
            // Room for the backslash, the "u", four digits and the ending zero, seven characters;
            // the six before the zero are appended.
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(unit));
            units.append(escape, escape + 6);
        } else {
            units += static_cast<char16_t>(unit);
        }
    }
    // Only whole pairs are left among the surrogates here, so the conversion loses nothing.
    return Text(Units(units.data(), units.size()));
}

// Gives the written text as UTF-8, after checking that the UTF-16 and the UTF-8 writer agree. Each
// test that calls it therefore covers both writers, even where it ignores the text returned.
std::string Write(const VJSONValue& inValue, uint32_t inOptions = kJSONQuoted)
{
    VString text;
    EXPECT_EQ(inValue.Stringify(text, inOptions), VE_OK);
    // The UTF-8 writer gives the same text.
    std::string utf8("before");
    // The string starts as "before", so the comparison that follows also shows that the writer
    // replaces old contents and does not append to them.
    EXPECT_EQ(VJSONWriter(inOptions).StringifyValueToUTF8(inValue, utf8), VE_OK);
    EXPECT_EQ(utf8, AsUTF8(text, inOptions));
    return Text(text);
}

// The errors of one reading in plain types, which stay usable after the error context is gone. An
// attribute that no error carried leaves an empty string or 0.
struct Recorded {
    std::vector<VError> codes;
    std::string found, expected, token, source;
    int32_t line = 0, position = 0;
};

Recorded Errors(const VErrorContext* inContext)
{
    Recorded recorded;
    // The codes are gathered in order, while an attribute carried by several errors keeps the
    // value of the last one.
    for (size_t i = 0; i < inContext->GetErrorCount(); ++i) {
        const VErrorBase* error = inContext->GetErrorAt(i);
        recorded.codes.push_back(error->GetError());
        const VValueBag* bag = error->GetBag();
        VString text;
        VLong number;
        if (bag->GetAttribute(StPackedDictionaryKey("found"), text))
            recorded.found = Text(text);
        if (bag->GetAttribute(StPackedDictionaryKey("expected"), text))
            recorded.expected = Text(text);
        if (bag->GetAttribute(StPackedDictionaryKey("token"), text))
            recorded.token = Text(text);
        if (bag->GetAttribute(StPackedDictionaryKey("source"), text))
            recorded.source = Text(text);
        if (bag->GetAttribute(StPackedDictionaryKey("line"), number))
            recorded.line = number.Get();
        if (bag->GetAttribute(StPackedDictionaryKey("position"), number))
            recorded.position = number.Get();
    }
    return recorded;
}

// Reads a text with the options; the value, the result and what was recorded.
struct Reading {
    VJSONValue value;
    VError result = VE_OK;
    Recorded recorded;
};

// Each call has an error context of its own, so the errors of one reading never mix with those of
// another. Options of 0 give lenient reading.
Reading Read(const VString& inText, uint32_t inOptions = 0)
{
    StErrorContextInstaller scope(true, true);
    Reading reading;
    // The value is kept on failure too: the tests look at whether it is partly filled or
    // undefined.
    reading.result = VJSONImporter::ParseString(inText, reading.value, inOptions);
    reading.recorded = Errors(scope.GetContext());
    return reading;
}

// The C library's reading of a number, the measure for the importer's. The "C" locale is named
// outright, so the process's locale cannot change the decimal point. It is made once and kept
// until the process ends.
double Oracle(const std::string& inText)
{
    static locale_t sC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(inText.c_str(), nullptr, sC);
}

// With == the values 0.0 and -0.0 would pass as equal, and a lost sign would go unseen.
bool SameBits(double inA, double inB) { return std::memcmp(&inA, &inB, sizeof(double)) == 0; }

TEST(VJSONTextTest, AcceptCasesReadToTheirValuesInBothModes)
{
    const auto cases = ReadCases("accept.txt");
    // Keeps the test from passing on a missing or cut-off data file, where the loop would have
    // little or nothing to check.
    ASSERT_GT(cases.size(), 40u);
    for (const auto& c : cases) {
        // The fields are the section, the escaped text and the expected written text, or "#" where
        // the number itself is to be compared.
        ASSERT_EQ(c.size(), 3u) << c[0];
        const VString text = Unescape(c[1]);
        for (uint32_t options : {0u, kJSONStrict}) {
            SCOPED_TRACE("section " + c[0] + ": " + c[1] + (options != 0 ? " strict" : " lenient"));
            const Reading reading = Read(text, options);
            ASSERT_EQ(reading.result, VE_OK);
            EXPECT_TRUE(reading.recorded.codes.empty());
            // For "#" the field goes to the C library as it stands, without unescaping, so such a
            // line must hold a plain number. Its value is checked as bits, first as read and then
            // after being written and read again.
            if (c[2] == "#") {
                ASSERT_TRUE(reading.value.IsNumber());
                EXPECT_TRUE(SameBits(reading.value.GetNumber(), Oracle(c[1])));
                // The written text reads back as the same double.
                EXPECT_TRUE(SameBits(Oracle(Write(reading.value)), reading.value.GetNumber())) << Write(reading.value);
            } else {
                EXPECT_EQ(Write(reading.value), Text(Unescape(c[2])));
                // A case with an expected text has its number checked as well, if it is finite:
                // the right text alone would not prove each bit.
                if (reading.value.IsNumber() && std::isfinite(reading.value.GetNumber())) {
                    EXPECT_TRUE(SameBits(reading.value.GetNumber(), Oracle(c[1])));
                }
            }
        }
    }
}

TEST(VJSONTextTest, RejectCasesFailStrictlyAtTheirLineAndPosition)
{
    const auto cases = ReadCases("reject.txt");
    ASSERT_GT(cases.size(), 50u);
    for (const auto& c : cases) {
        // The fields are the section, the text, the line, the position and the error number.
        ASSERT_EQ(c.size(), 5u) << c[1];
        SCOPED_TRACE("section " + c[0] + ": " + c[1]);
        // With kJSONUndefinedOnError a failed reading must give undefined, even if some items were
        // read before the error.
        const Reading reading = Read(Unescape(c[1]), kJSONStrict | kJSONUndefinedOnError);
        EXPECT_EQ(reading.result, VE_JSON_MALFORMED);
        EXPECT_TRUE(reading.value.IsUndefined());
        ASSERT_EQ(reading.recorded.codes.size(), 2u);
        // The data file has the bare error number; MakeToolboxError turns it into the code that
        // the context records.
        EXPECT_EQ(reading.recorded.codes[0], MakeToolboxError(std::stoi(c[4])));
        EXPECT_EQ(reading.recorded.codes[1], VE_JSON_MALFORMED);
        EXPECT_EQ(reading.recorded.line, std::stoi(c[2]));
        EXPECT_EQ(reading.recorded.position, std::stoi(c[3]));
    }
}

// The lenient reader's own rules, with the found and expected texts of each error.
TEST(VJSONTextTest, LenientReadingAndItsErrors)
{
    // What may start a value. The second list adds "]", which is allowed only straight after "[":
    // so "[,]" expects e2, while "[1,:]", already past a comma, expects e1. Both strings must
    // outlive the table, whose rows point into them.
    const std::string e1 = "\" 0-9 null true false { [";
    const std::string e2 = "\" 0-9 null true false { [ ]";
    struct Case {
        const char* text;
        const char* written; // compact quoted text of the value, or null on error
        // The code recorded before VE_JSON_MALFORMED. In rows with a written text it is 0 and not
        // looked at.
        VError first;
        const char* found;
        const char* expected;
    } cases[] = {
        {"{\"a\":1} xyz", "{\"a\":1}", 0, "", ""},
        {"{a:1}", "{\"a\":1}", 0, "", ""},
        {"[hello]", "[\"hello\"]", 0, "", ""},
        {".5", "\".5\"", 0, "", ""},
        {"-", "0", 0, "", ""},
        {"-0", "-0", 0, "", ""},
        {"1e\xE2\x88\x92" "5", "1E-05", 0, "", ""}, // U+2212 in the exponent reads as '-'
        {"\"a\\u0041b\"", "\"aAb\"", 0, "", ""},
        {"\"a\\qb\"", "\"aqb\"", 0, "", ""},
        {"\"a\\uZ041b\"", "\"aAb\"", 0, "", ""},     // an invalid first digit counts as 0
        {"\"a\\u0G41b\"", "\"aAb\"", 0, "", ""},    // a later one is skipped
        {"\"abc", "\"abc\"", 0, "", ""},
        {"\"ab\\u00", "\"ab\"", 0, "", ""},
        {"\"line\nfeed\"", "\"line\\nfeed\"", 0, "", ""},
        {"[\x0B" "1]", "[1]", 0, "", ""},
        {"", nullptr, VE_JSON_UNEXPECTED_END, "", e1.c_str()},
        {"[1,2,]", nullptr, VE_JSON_EXTRA_COMMA, "", ""},
        {"{,}", nullptr, VE_JSON_UNEXPECTED_TOKEN, ",", "\" }"},
        {"{\"a\":1,,}", nullptr, VE_JSON_UNEXPECTED_TOKEN, ",", "\""},
        {"{\"a\" 1}", nullptr, VE_JSON_UNEXPECTED_TOKEN, "1", ":"},
        {"{\"a\":1 2}", nullptr, VE_JSON_UNEXPECTED_TOKEN, "\"", "} ,"},
        {"[1 2]", nullptr, VE_JSON_UNEXPECTED_TOKEN, "2", "] ,"},
        {"[1", nullptr, VE_JSON_UNEXPECTED_END, "", "] ,"},
        {"[,]", nullptr, VE_JSON_UNEXPECTED_TOKEN, ",", e2.c_str()},
        {"[1,:]", nullptr, VE_JSON_UNEXPECTED_TOKEN, ":", e1.c_str()},
        {"01", nullptr, VE_JSON_UNEXPECTED_TOKEN, "01", "+- 0-9 eE"},
        {"1.", nullptr, VE_JSON_UNEXPECTED_TOKEN, "1.", "+- 0-9 eE"},
        {"1e", nullptr, VE_JSON_UNEXPECTED_TOKEN, "1e", "+- 0-9 eE"},
        {"[1e+]", nullptr, VE_JSON_UNEXPECTED_TOKEN, "1e+", "+- 0-9 eE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading reading = Read(VString(c.text));
        // Rows with a written text must succeed, and they are compared through the writer: "{a:1}"
        // comes back with its name quoted, and ".5" comes back as a string, not as a number.
        if (c.written != nullptr) {
            EXPECT_EQ(reading.result, VE_OK);
            EXPECT_EQ(Write(reading.value), c.written);
            continue;
        }
        EXPECT_EQ(reading.result, VE_JSON_MALFORMED);
        ASSERT_EQ(reading.recorded.codes.size(), 2u);
        EXPECT_EQ(reading.recorded.codes[0], c.first);
        // The error for an extra comma names the closing bracket in "token" and is not checked for
        // "found" or "expected".
        if (c.first == VE_JSON_EXTRA_COMMA) {
            EXPECT_EQ(reading.recorded.token, "]");
        } else {
            EXPECT_EQ(reading.recorded.found, c.found);
            EXPECT_EQ(reading.recorded.expected, c.expected);
        }
    }
    // A failed container is returned partly filled, or undefined with option 1.
    EXPECT_EQ(Write(Read(VString("[1,2,]")).value), "[1,2]");
    EXPECT_TRUE(Read(VString("[1,2,]"), kJSONUndefinedOnError).value.IsUndefined());
    // A string's U+0000, raw or escaped, is dropped.
    EXPECT_EQ(Write(Read(Units(u"\"a\u0000b\\u0000c\"", 12)).value), "\"abc\"");
}

TEST(VJSONTextTest, StrictRefusalsNameTheirTokens)
{
    // The lenient reader takes this bare name. The strict one stops at it and expects the opening
    // quote.
    Reading reading = Read(VString("{a:1}"), kJSONStrict);
    EXPECT_EQ(reading.recorded.found, "a");
    EXPECT_EQ(reading.recorded.expected, "\"");
    // The word stands right after "[", so the expected list includes the "]" of an empty array.
    reading = Read(VString("[hello]"), kJSONStrict);
    EXPECT_EQ(reading.recorded.found, "hello");
    EXPECT_EQ(reading.recorded.expected, "\" 0-9 null true false { [ ]");
    // Lenient reading ends an open string at the end of the text. Strict reading has an error of
    // its own for it, whose token is the opening quote.
    reading = Read(VString("\"abc"), kJSONStrict);
    EXPECT_EQ(reading.recorded.codes[0], VE_JSON_UNTERMINATED_STRING);
    EXPECT_EQ(reading.recorded.token, "\"");
}

TEST(VJSONTextTest, ErrorPlacesFollowLineEnds)
{
    struct Case {
        const char* text;
        // Both count from 1. In the third line "  x:]" the bare word x is a whole item and the
        // colon after it is the error, in column 4.
        int32_t line, position;
    } cases[] = {
        {"[1,\n2,\n  x:]", 3, 4},     // LF
        {"[1,\r2,\r  x:]", 3, 4},     // CR
        {"[1,\r\n2,\r\n  x:]", 3, 5}, // CR LF: one past the column
        {"\n\n\n", 4, 1},             // the end of the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading reading = Read(VString(c.text));
        EXPECT_EQ(reading.recorded.line, c.line);
        EXPECT_EQ(reading.recorded.position, c.position);
        // A reading without SetSource has no source to name.
        EXPECT_EQ(reading.recorded.source, "");
    }
    StErrorContextInstaller scope(true, true);
    VJSONImporter importer(VString("[,]"));
    // The source must be set before Parse, since the error takes it up when recorded. It comes
    // back with a comma and a space after it.
    importer.SetSource(VString("/data/fileSystems.json"));
    VJSONValue value;
    EXPECT_EQ(importer.Parse(value), VE_JSON_MALFORMED);
    EXPECT_EQ(Errors(scope.GetContext()).source, "/data/fileSystems.json, ");
}

TEST(VJSONTextTest, NestingStopsAt512Levels)
{
    // As many opening as closing brackets: nested(2) is "[[]]".
    auto nested = [](int inDepth) {
        std::string text(static_cast<size_t>(inDepth), '[');
        text += std::string(static_cast<size_t>(inDepth), ']');
        return VString(text.c_str());
    };
    for (uint32_t options : {0u, kJSONStrict}) {
        Reading reading = Read(nested(512), options);
        EXPECT_EQ(reading.result, VE_OK);
        for (int depth : {513, 100000}) {
            // Whether 513 or 100000 levels follow, reading stops at the 513th bracket. With
            // nothing before it but brackets, its position is also 513.
            reading = Read(nested(depth), options | kJSONUndefinedOnError);
            EXPECT_EQ(reading.result, VE_JSON_MALFORMED);
            ASSERT_EQ(reading.recorded.codes.size(), 2u);
            EXPECT_EQ(reading.recorded.codes[0], VE_JSON_UNEXPECTED_TOKEN);
            EXPECT_EQ(reading.recorded.found, "[");
            EXPECT_EQ(reading.recorded.position, 513);
        }
    }
    // These 600 objects are never closed, but the level limit is met before the end of the text,
    // so the error names a brace and not a missing end.
    std::string objects;
    for (int i = 0; i < 600; ++i)
        objects += "{\"a\":";
    EXPECT_EQ(Read(VString(objects.c_str())).recorded.found, "{");
}

// The calls share the importer's place in the text, so each expectation depends on those before
// it. Tokens come out without regard to grammar: here an array stands where a member's name
// should.
TEST(VJSONTextTest, TokenizerGivesKindsAndTexts)
{
    VJSONImporter importer(VString(" {\"a\\n\" : word,[ ]}"));
    VString token;
    bool isString = false;
    VError error = VE_OK;
    EXPECT_EQ(importer.GetNextJSONToken(token, &isString, &error), VJSONImporter::jsonBeginObject);
    EXPECT_EQ(importer.GetNextJSONToken(token, &isString, &error), VJSONImporter::jsonString);
    EXPECT_TRUE(isString);
    EXPECT_EQ(Text(token), "a\n");
    EXPECT_EQ(importer.GetNextJSONToken(&error), VJSONImporter::jsonAssignment);
    EXPECT_EQ(importer.GetNextJSONToken(token, &isString, &error), VJSONImporter::jsonString);
    // Quoted strings and bare words have the same kind, jsonString; only this flag tells them
    // apart.
    EXPECT_FALSE(isString);
    EXPECT_EQ(Text(token), "word");
    // The space between the brackets gives no token, and the end of the text gives jsonNone. These
    // calls pass nullptr, as the caller need not ask for the error.
    for (auto kind : {VJSONImporter::jsonSeparator, VJSONImporter::jsonBeginArray, VJSONImporter::jsonEndArray,
                      VJSONImporter::jsonEndObject, VJSONImporter::jsonNone})
        EXPECT_EQ(importer.GetNextJSONToken(nullptr), kind);
    EXPECT_EQ(error, VE_OK);
}

// A small value with a known text, {"a":1,"b":[true,null]}. It also serves to show that a writer
// still works after a failure.
VJSONValue SampleObject()
{
    VJSONValue object(JSON_object);
    object.SetProperty(VString("a"), VJSONValue(1.0));
    VJSONValue array(JSON_array);
    array.GetArray()->Push(VJSONValue::sTrue);
    array.GetArray()->Push(VJSONValue::sNull);
    object.SetProperty(VString("b"), array);
    return object;
}

TEST(VJSONTextTest, WriterLayouts)
{
    const VJSONValue object = SampleObject();
    // kJSONPretty brings the line ends, the tabs and the space after the colon. Whether names are
    // quoted depends on kJSONQuoted alone, as the next line shows.
    EXPECT_EQ(Write(object, kJSONPretty), "{\n\ta: 1,\n\tb: [\n\t\ttrue,\n\t\tnull\n\t]\n}");
    EXPECT_EQ(Write(object, kJSONPretty | kJSONQuoted), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue,\n\t\tnull\n\t]\n}");
    EXPECT_EQ(Write(object, 0), "{a:1,b:[true,null]}");
    EXPECT_EQ(Write(object), "{\"a\":1,\"b\":[true,null]}");
    // Empty containers get no line end inside, even in the pretty layout.
    for (uint32_t options : {0u, kJSONPretty}) {
        EXPECT_EQ(Write(VJSONValue(JSON_object), options), "{}");
        EXPECT_EQ(Write(VJSONValue(JSON_array), options), "[]");
    }
    VJSONValue array(JSON_array);
    // Resizing an empty array to 1 makes an undefined item, which is written as the word
    // undefined; the NaN below is written as null. In the string, the control unit is escaped
    // while the accented letter and the slash are not.
    array.GetArray()->Resize(1);
    array.GetArray()->Push(VJSONValue(VString("a\"b\x1F\xC3\xA9/")));
    array.GetArray()->Push(VJSONValue(std::nan("")));
    array.GetArray()->Push(VJSONValue(1e20));
    array.GetArray()->Push(VJSONValue(0.5));
    EXPECT_EQ(Write(array), "[undefined,\"a\\\"b\\u001F\xC3\xA9/\",null,1E+20,0.5]");
    VJSONValue whole(JSON_array);
    // These lie around the change of form at 10^14: 99999999999999 keeps its digits and 1e14
    // becomes 1E+14. The larger 123456789012345 is again written in digits, and -0 keeps its sign.
    for (double number : {0.0, -0.0, -7.0, 99999999999999.0, 1e14, 123456789012345.0, -4503599627370497.0})
        whole.GetArray()->Push(VJSONValue(number));
    EXPECT_EQ(Write(whole), "[0,-0,-7,99999999999999,1E+14,123456789012345,-4503599627370497]");
    // Without kJSONQuoted a string value is written bare, not only the names.
    EXPECT_EQ(Write(VJSONValue(VString("hello")), 0), "hello");
    // With kJSONNoEscape the inner quote is written as it is, so this text would not read back as
    // the same string.
    EXPECT_EQ(Write(VJSONValue(VString("a\"b")), kJSONQuoted | kJSONNoEscape), "\"a\"b\"");
    // An object held twice without a cycle is written twice.
    VJSONValue twice(JSON_array);
    VJSONValue inner(JSON_object);
    twice.GetArray()->Push(inner);
    twice.GetArray()->Push(inner);
    EXPECT_EQ(Write(twice), "[{},{}]");
}

// Strings and names are written as VString::GetJSONString writes them (and,
// in UTF-8, encoded as the whole-text conversion encodes them): every unit up
// to U+02FF, surrogate pairs, lone surrogates at each end, with and without
// escapes.
TEST(VJSONTextTest, WriterEscapesAsTheStringForm)
{
    // Begins with U+0000, so the text has to be built by its count and not up to a zero.
    std::u16string units;
    for (char16_t unit = 0; unit < 0x300; ++unit)
        units.push_back(unit);
    // A whole pair, then a low and a high surrogate in the wrong order, which makes both lone,
    // then U+FFFF, and a high surrogate at the very end with no unit after it to look at.
    units += u"\xD834\xDD1E \xDC00\xD800x\xFFFF\xD800";
    const VString text = Units(units.data(), units.size());
    for (const uint32_t options : {kJSONQuoted, uint32_t{0}, kJSONQuoted | kJSONNoEscape}) {
        SCOPED_TRACE(options);
        VString expected;
        // The string's own JSON form under the same options is the measure, so no table of escapes
        // is repeated here.
        ASSERT_EQ(text.GetJSONString(expected, options), VE_OK);
        VJSONValue object(JSON_object);
        // One text is both name and value, so the two places where strings are written must give
        // the same form: the expected text is that form twice, around a colon.
        object.SetProperty(text, VJSONValue(text));
        VString written;
        ASSERT_EQ(object.Stringify(written, options), VE_OK);
        VString both("{");
        both.AppendString(expected).AppendUniChar(':').AppendString(expected).AppendUniChar('}');
        EXPECT_TRUE(written.EqualToStringRaw(both));
        // Called for the comparison of UTF-16 and UTF-8 inside Write.
        Write(object, options); // the UTF-8 text is the same
    }
}

// Lone surrogates travel through UTF-8 text as escapes and read back as the
// same units; written without escapes they become U+FFFD.
TEST(VJSONTextTest, UTF8TextKeepsLoneSurrogates)
{
    // Seven of these units are lone: DBFF is followed by another high surrogate, DFFF and DC00
    // have no high one before them, and the last D800 ends the text. Only D834 DD1E is a pair.
    const char16_t units[] = {'a', 0xD800, 'b', 0xDC00, 0xDBFF, 0xD834, 0xDD1E, 0xDFFF, 0xDC00, 0xD800, 0xD800};
    const VString text = Units(units, std::size(units));
    VJSONValue array(JSON_array);
    array.GetArray()->Push(VJSONValue(text));
    std::string utf8;
    ASSERT_EQ(VJSONWriter(kJSONQuoted).StringifyValueToUTF8(array, utf8), VE_OK);
    // The pair becomes the four bytes F0 9D 84 9E, while each lone unit keeps its value in an
    // escape of six characters.
    EXPECT_EQ(utf8, "[\"a\\uD800b\\uDC00\\uDBFF\xF0\x9D\x84\x9E\\uDFFF\\uDC00\\uD800\\uD800\"]");
    VString read;
    read.FromBlock(utf8.data(), static_cast<uint32_t>(utf8.size()), VTC_UTF_8);
    VJSONValue back;
    // Strict reading is used to show that the escapes of lone surrogates are accepted there too.
    ASSERT_EQ(VJSONImporter::ParseString(read, back, kJSONStrict), VE_OK);
    VString readBack;
    ASSERT_EQ(back.GetArray()->GetNth(1).GetString(readBack), VE_OK);
    EXPECT_TRUE(readBack.EqualToStringRaw(text));

    // The same string is written into again. Each of the seven lone units now gives one EF BF BD,
    // and their values are lost.
    ASSERT_EQ(VJSONWriter(kJSONQuoted | kJSONNoEscape).StringifyValueToUTF8(array, utf8), VE_OK);
    EXPECT_EQ(utf8, "[\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9D\x84\x9E\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]");
}

TEST(VJSONTextTest, WriterRefusesCyclesAndDeepValuesLeavingTheTextUnchanged)
{
    // The object holds itself under "self", since putting a container into another shares it and
    // makes no copy.
    VJSONValue object(JSON_object);
    object.SetProperty(VString("x"), VJSONValue(1.0));
    object.SetProperty(VString("self"), object);
    VJSONValue array(JSON_array);
    array.GetArray()->Push(VJSONValue(2.0));
    array.GetArray()->Push(array); // a cycle of arrays only
    // With the outermost array this makes kJSONMaxDepth + 1 levels, one too many. As inner shares
    // its array with deep, pushing into inner lengthens the chain that hangs from deep.
    VJSONValue deep(JSON_array);
    VJSONValue inner = deep;
    for (int i = 0; i < kJSONMaxDepth; ++i) {
        VJSONValue next(JSON_array);
        inner.GetArray()->Push(next);
        inner = next;
    }
    // Each value has its own error context, so GetLastError cannot give the error of the value
    // before it. Both writers must refuse and leave their output as it was.
    for (const VJSONValue* value : {&object, &array, &deep}) {
        StErrorContextInstaller scope(true, true);
        VString text("before");
        EXPECT_EQ(value->Stringify(text, kJSONQuoted), VE_JSON_CANNOT_WRITE);
        EXPECT_EQ(Text(text), "before");
        EXPECT_EQ(scope.GetLastError(), VE_JSON_CANNOT_WRITE);
        std::string utf8("before");
        EXPECT_EQ(VJSONWriter(kJSONQuoted).StringifyValueToUTF8(*value, utf8), VE_JSON_CANNOT_WRITE);
        EXPECT_EQ(utf8, "before");
    }
    // The writer stays usable after a failure, and 512 levels are written.
    VJSONWriter writer(0);
    VString text;
    // The failure happens inside nested containers. The next calls on the same writer show that
    // neither its level nor its record of open containers is left over.
    EXPECT_EQ(writer.StringifyValue(object, text), VE_JSON_CANNOT_WRITE);
    EXPECT_EQ(writer.StringifyValue(SampleObject(), text), VE_OK);
    EXPECT_EQ(writer.GetLevel(), 0);
    // Cuts off the long chain, so that deep then holds just one empty array and is well within the
    // limit.
    deep.GetArray()->Clear();
    deep.GetArray()->Push(VJSONValue(JSON_array));
    EXPECT_EQ(writer.StringifyValue(deep, text), VE_OK);
    // Takes out both references that the containers hold to themselves; counted references in a
    // cycle would keep them alive after the values are gone.
    object.SetProperty(VString("self"), VJSONValue());
    array.GetArray()->Resize(1);
}

// Memory running out while writing gives VE_MEMORY_FULL, recorded, the text
// left as it was: a child process runs the test below with allocations
// above 64 MB refused (by the sanitizer's allocator, or a limit on the
// address space).
TEST(VJSONTextTest, WriterAnswersMemoryFull)
{
    // The limit would hold for the rest of the process and upset the tests that follow, so it is
    // set in a child. The variable tells the child's test that it may run.
    ExpectChildTestPasses("QURN_JSON_MEMORY_CHILD=1 "
                          "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=0",
                          "VJSONWriterMemoryChild.*");
}

TEST(VJSONWriterMemoryChild, TextPastTheMemoryGivesMemoryFull)
{
    // In an ordinary run of the whole suite this test is skipped, so the suite's own process never
    // gets the limit.
    if (std::getenv("QURN_JSON_MEMORY_CHILD") == nullptr)
        GTEST_SKIP() << "run in a child process by WriterAnswersMemoryFull";
    // 16 M units (32 MB) of text: escaped, it needs room for six times that
    // (192 MB of UTF-16, 96 MB of UTF-8).
    const std::u16string units(size_t{16} << 20, u'a');
    VJSONValue array(JSON_array);
    array.GetArray()->Push(VJSONValue(Units(units.data(), units.size())));
#if !defined(__SANITIZE_ADDRESS__)
    // The address space the process holds once the text is made, and 64 MB
    // more: room for the error's record and the test, none for the writer's
    // room. (With a wider margin, whether the writer's room fits depends on
    // how much the process happens to hold.)
    long pages = 0;
    // The first number in statm is the total size of the address space, in pages; hence the
    // multiplication by the page size below.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
    const rlimit space{limit, limit};
    // Set only after the large text exists, which must itself still fit. Hard and soft limit are
    // the same.
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &space), 0);
#endif
    // Gathers the error, whose record has to fit into the memory that is left.
    StErrorContextInstaller scope(true, true);
    VJSONWriter writer(kJSONQuoted | kJSONPretty);
    VString text("before");
    // The failure must come back as a result and not as an exception, with the old text still in
    // place.
    EXPECT_EQ(writer.StringifyValue(array, text), VE_MEMORY_FULL);
    EXPECT_EQ(Text(text), "before");
    EXPECT_EQ(scope.GetLastError(), VE_MEMORY_FULL);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's operator new cannot fail softly: the UTF-8 text (a
    // std::string) is tried only without it.
    std::string utf8("before");
    EXPECT_EQ(writer.StringifyValueToUTF8(array, utf8), VE_MEMORY_FULL);
    EXPECT_TRUE(utf8 == "before"); // not printed: it may be megabytes
#endif
    // The writer is usable after it.
    EXPECT_EQ(writer.GetLevel(), 0);
    // The same writer and the same string are used again, and now the old text is replaced.
    // GetUniChar counts from 1, so this looks at the first unit.
    EXPECT_EQ(writer.StringifyValue(SampleObject(), text), VE_OK);
    EXPECT_EQ(text.GetUniChar(1), '{');
}

TEST(VJSONTextTest, NumbersRoundTripBitForBit)
{
    // Reals that "%.14G" would change, and the forms it keeps.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0.30000000000000004"}, {9007199254740991.0, "9007199254740991"},
        {0.1, "0.1"},                       {1e20, "1E+20"},
        {-0.0, "-0"},                       {123456.789, "123456.789"},
        {1.0 / 3.0, "0.3333333333333333"}, {5e-324, "5E-324"},
    };
    // Three ways to a number's text must agree: the JSON writer, the XML form and the JSON form of
    // VReal.
    for (const Case& c : cases) {
        EXPECT_EQ(Write(VJSONValue(c.value)), c.text);
        VString xml;
        VReal::RealToXMLString(c.value, xml);
        EXPECT_EQ(Text(xml), c.text);
        VString json;
        VReal(c.value).GetJSONString(json);
        EXPECT_EQ(Text(json), c.text);
    }
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread over all exponents, where random values from a range would gather
        // near its top. Infinities and NaNs are left out, having no number form in JSON.
        uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value))
            values.push_back(value);
        // Clears the eleven exponent bits and keeps the sign and the fraction.
        bits &= 0x800FFFFFFFFFFFFFull; // a subnormal
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
        // Even steps from 2^53 - 64 to 2^53 + 62, around the point where the gap between doubles
        // grows from 1 to 2. Each sum is exact.
        values.push_back(9007199254740992.0 + static_cast<double>(static_cast<int64_t>(random() % 64) - 32) * 2);
    }
    // From the smallest subnormal, 2^-1074, to the largest power of two, 2^1023. Each is paired
    // with its neighbour towards zero, which for 2^-1074 is zero itself.
    for (int exponent = -1074; exponent <= 1023; ++exponent) { // where a double's spacing changes
        values.push_back(std::ldexp(1.0, exponent));
        values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
    }
    // Both zeros, the smallest and the largest subnormal, and the largest finite double.
    values.insert(values.end(), {0.0, -0.0, 4.9406564584124654e-324, 2.2250738585072009e-308, 1.7976931348623157e308});
    VJSONValue array(JSON_array);
    for (double value : values)
        array.GetArray()->Push(VJSONValue(value));
    VString text;
    ASSERT_EQ(array.Stringify(text, 0), VE_OK);
    VJSONValue back;
    ASSERT_EQ(VJSONImporter::ParseString(text, back, kJSONStrict), VE_OK);
    ASSERT_EQ(back.GetArray()->GetCount(), values.size());
    // Mismatches are counted and reported once, since a check for each of some sixty thousand
    // values could flood the output. The count of items was asserted first, so both lists can be
    // walked together.
    size_t wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
        wrong += SameBits(back.GetArray()->GetValues()[i].GetNumber(), values[i]) ? 0 : 1;
    EXPECT_EQ(wrong, 0u);
}

// The writer's own path for whole numbers gives the text of the one number
// formatter: every digit count, both signs, and the edges where that path
// ends (10^14, -0, 2^53).
TEST(VJSONTextTest, WholeNumbersAreWrittenAsTheNumberFormatterWritesThem)
{
    // The edges of the whole-number path on both sides, and fractions, among them
    // 99999999999999.5, which is below 10^14 but not whole.
    std::vector<double> values = {0.0, -0.0, 1e14, -1e14, 1e14 - 1, 1 - 1e14, 1e14 + 2, 9007199254740991.0,
                                  -9007199254740992.0, 1e15, 0.5, -0.5, 99999999999999.5};
    std::mt19937_64 random(33);
    // Fourteen rounds, from 10 to 10^14. For 10 they add 9, 10 and -9, then a random number from 0
    // to 9 and the negative of another.
    for (int64_t bound = 10; bound <= 100000000000000; bound *= 10) {
        values.push_back(static_cast<double>(bound - 1));
        values.push_back(static_cast<double>(bound));
        values.push_back(static_cast<double>(1 - bound));
        values.push_back(static_cast<double>(static_cast<int64_t>(random() % static_cast<uint64_t>(bound))));
        // The minus is applied to the double, so a remainder of 0 gives -0.0 and not 0.
        values.push_back(-static_cast<double>(static_cast<int64_t>(random() % static_cast<uint64_t>(bound))));
    }
    VJSONValue array(JSON_array);
    std::string expected = "[";
    for (double value : values) {
        array.GetArray()->Push(VJSONValue(value));
        // The formatter returns the length it wrote, and the string is built from that length. A
        // comma goes before each number but the first, when expected is still just "[".
        char text[VString::kRealTextRoom];
        expected += (expected.size() > 1 ? "," : "") +
                    std::string(text, static_cast<size_t>(VString::FormatRealRoundTrip(value, text)));
    }
    // The default options go through Write, so the path for whole numbers is checked in both
    // writers.
    EXPECT_EQ(Write(array), expected + "]");
}

// The UTF-8 writer sizes its first room from the thread's last text: a small
// text after a large one comes back whole and without the large room.
TEST(VJSONTextTest, SmallUTF8TextAfterALargeOne)
{
    // Each number has 11 digits, since the largest is 12345878900.
    VJSONValue large(JSON_array);
    for (int i = 0; i < 200000; ++i)
        large.GetArray()->Push(VJSONValue(12345678901.0 + i));
    std::string text;
    ASSERT_EQ(VJSONWriter(0).StringifyValueToUTF8(large, text), VE_OK);
    // Twelve bytes for each item with its comma, less the one comma that is not there after the
    // last, plus two brackets: 200000 * 12 + 1.
    EXPECT_EQ(text.size(), 200000u * 12 + 1);
    EXPECT_EQ(text.substr(0, 25), "[12345678901,12345678902,");
    VJSONValue small(JSON_array);
    small.GetArray()->Push(VJSONValue(VString("\"\u00e9")));
    // Writes into the string that still holds the large text, so old contents or old room would
    // show.
    ASSERT_EQ(VJSONWriter(kJSONQuoted).StringifyValueToUTF8(small, text), VE_OK);
    EXPECT_EQ(text, "[\"\\\"\xC3\xA9\"]");
    // The large text took about 2.4 million bytes; a capacity below 100000 shows that its room was
    // given up.
    EXPECT_LT(text.capacity(), 100000u);
}

// Every prefix and seeded one-unit changes of rich texts: each reading ends
// with a value or an error, never a crash, a leak or a hang.
TEST(VJSONTextTest, DamagedTextsFailCleanly)
{
    // Two texts, the first being two literals joined. It is proper JSON with many kinds of token;
    // the second can be read only leniently, with bare names, a U+2212 exponent and a string left
    // open.
    const char16_t* texts[] = {
        u"{\"name\":\"caf\u00e9 \\u20AC \\uD834\\uDD1E\",\"list\":[1,-2.5e-3,true,false,null,{\"k\":[[]]}],"
        u"\"esc\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"deep\":[[[{\"a\":[{}]}]]]}",
        u"[ {a:b, c:\"d\"}, 1e\u22125, -0, .5, \"open",
    };
    std::mt19937 random(33);
    // Mostly units that change the structure, and then the harder ones: U+0000, a lone high
    // surrogate and the U+2212 minus.
    const uint16_t replacements[] = {'"', '\\', '[', ']', '{', '}', ',', ':', 'u', '0', ' ', 0, 0xD800, 0x2212};
    for (const char16_t* source : texts) {
        const std::u16string text(source);
        std::vector<std::u16string> variants;
        // Runs to n == size, so both the empty and the whole text are among the variants.
        for (size_t n = 0; n <= text.size(); ++n)
            variants.push_back(text.substr(0, n));
        for (int i = 0; i < 400; ++i) {
            // Starts from the sound text each time, so a variant differs from it in at most one
            // unit.
            std::u16string changed = text;
            changed[random() % changed.size()] = replacements[random() % std::size(replacements)];
            variants.push_back(changed);
        }
        for (const std::u16string& variant : variants) {
            for (uint32_t options : {0u, kJSONStrict, kJSONUndefinedOnError}) {
                StErrorContextInstaller scope(true, true);
                VJSONValue value;
                const VString input = Units(variant.data(), variant.size());
                const VError result = VJSONImporter::ParseString(input, value, options);
                // Damage may lead to either result, but to no other code.
                EXPECT_TRUE(result == VE_OK || result == VE_JSON_MALFORMED);
                // Whatever was accepted must also be writable, so the reader may not build a value
                // that the writer refuses.
                if (result == VE_OK) {
                    VString written;
                    EXPECT_EQ(value.Stringify(written, kJSONQuoted), VE_OK);
                }
            }
        }
    }
}

} // namespace
} // namespace qurn
