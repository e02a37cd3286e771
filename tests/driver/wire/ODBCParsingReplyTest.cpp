/*
 * Looks up named lines in a server reply header, which is a status line followed by "Name: value"
 * lines that each end in CR LF. CreateStringVector splits a value into tokens, GetLong reads its
 * leading number and GetHeaderValue returns the whole text. The lookups share one rule for encoded
 * values: a name is also found under its "-Base64" form, and the decoded text is returned.
 */
#include "ODBCParsing.h"

#include "StringUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Tokens(const wchar_t* name, const char* header)
{
    std::unique_ptr<std::vector<qurn::VString>> list(ODBCParsing::CreateStringVector(name, qurn::VString(header)));
    std::vector<std::string> out;
    if (list == nullptr) {
        out.push_back("<none>");
        return out;
    }
    for (const qurn::VString& token : *list)
        out.push_back(StringUtils::ToUTF8(token));
    return out;
}

using V = std::vector<std::string>;

} // namespace

TEST(ODBCParsingReplyTest, TokensOfListHeaders)
{
    const char* header = "0.3 OK\r\n"
                         "Column-Aliases: 'first name' [x y] z\r\n"
                         "Column-Types:  VK_LONG   VK_STRING\r\n"
                         "Row-Count:\r\n"
                         "Column-Updateability: \"a b\" 'unclosed\r\n"
                         "Statement-ID-Base64: MTIz\r\n"
                         "Broken-Base64: !!!\r\n"
                         "column-count: 2\r\n"
                         "\r\n";
    // Spaces split tokens except inside quotes or square brackets, and these delimiters stay in
    // the token. Several spaces count as one gap. "Types" finds nothing although "Column-Types"
    // ends with it, because a name has to start its line.
    struct Case {
        const wchar_t* name;
        V expected;
    } cases[] = {
        {L"Column-Aliases", {"'first name'", "[x y]", "z"}},
        {L"Column-Types", {"VK_LONG", "VK_STRING"}},
        {L"Row-Count", {"<none>"}},
        {L"Column-Updateability", {"\"a b\""}},       // an unclosed quote is dropped
        {L"Statement-ID", {"123"}},                    // only its Base64 form is given
        {L"Broken", {"!!!"}},                          // undecodable: the raw value
        {L"Column-Count", {"2"}},                      // names match without regard to case
        {L"Row-Count-Sent", {"<none>"}},               // absent
        {L"Types", {"<none>"}},                        // only a whole name after a line end
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.name, header), c.expected) << StringUtils::ToUTF8(qurn::VString(c.name));
}

TEST(ODBCParsingReplyTest, GetLongAndHeaderValues)
{
    const qurn::VString header("1.0 OK\r\nRow-Count: 42 7\r\nEmpty:\r\nNegative: -5\r\n"
                               "Error-Description-Base64: VGFibGUgdW5rbm93bg==\r\n\r\n");
    // Reading stops after the first number, so "42 7" gives 42. An empty value, a missing name and
    // a null name give 0 as well, which a caller cannot tell from a real zero.
    EXPECT_EQ(ODBCParsing::GetLong(L"Row-Count", header), 42);
    EXPECT_EQ(ODBCParsing::GetLong(L"Negative", header), -5);
    EXPECT_EQ(ODBCParsing::GetLong(L"Empty", header), 0);
    EXPECT_EQ(ODBCParsing::GetLong(L"Missing", header), 0);
    EXPECT_EQ(ODBCParsing::GetLong(nullptr, header), 0);

    qurn::VString value;
    // The header holds only Error-Description-Base64, so the plain name has to lead to the decoded
    // text.
    EXPECT_TRUE(ODBCParsing::GetHeaderValue(L"Error-Description", header, value));
    EXPECT_EQ(StringUtils::ToUTF8(value), "Table unknown");
    // A failed lookup also clears the output, which still held "Table unknown".
    EXPECT_FALSE(ODBCParsing::GetHeaderValue(L"Empty", header, value));
    EXPECT_TRUE(value.IsEmpty());
    // A value that runs to the end of the text without a line end is no value.
    EXPECT_FALSE(ODBCParsing::GetHeaderValue(L"Row-Count", qurn::VString("1.0 OK\r\nRow-Count: 5"), value));
}
