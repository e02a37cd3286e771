/*
 * Checks the HTTP text helpers against tables of inputs and expected results, from header names
 * and constant texts to searching, trimming, number reading, Content-Type splitting and MIME
 * kinds. Library strings pass through ToUTF8 before they are compared with plain literals, and
 * table loops stream the row's input so that a failure names its row. Where a function fills
 * output arguments, they start with values no row expects, so an output left unwritten is caught.
 * The tests share only gReadAtLoad, which is built before main and not changed afterwards.
 */
#include "HTTPTools.h"

#include "NetText_p.h"

#include <gtest/gtest.h>
#include <string>

using namespace qurn;
using nettext::ToUTF8;

namespace {

// Read while the program loads, whatever the order of initialisation.
const std::string gReadAtLoad = ToUTF8(HTTPTools::STRING_HEADER_CONTENT_TYPE) + "|" + ToUTF8(CSSMedia::kPRINT);

} // namespace

// gReadAtLoad was filled before main, so a constant that was not ready by then would leave a gap
// beside the bar, for example "|print".
TEST(HTTPToolsTest, ConstantsAreReadyForLoadTimeInitialisers)
{
    EXPECT_EQ(gReadAtLoad, "Content-Type|print");
    // Addresses are compared, not texts: a Get that built a new object per call would fail here
    // even though the texts match.
    EXPECT_EQ(&HTTPTools::STRING_STAR.Get(), &HTTPTools::STRING_STAR.Get()) << "made once";
}

TEST(HTTPToolsTest, HeaderNamesByCode)
{
    // The position in this list is the header code, so the order matters: index 0 is Accept, 19 is
    // TE and 48 is X-Version.
    const char* const names[] = {"Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization",
                                 "Cookie", "Expect", "From", "Host", "If-Match", "If-Modified-Since", "If-None-Match",
                                 "If-Range", "If-Unmodified-Since", "Keep-Alive", "Max-Forwards",
                                 "Proxy-Authorization", "Range", "Referer", "TE", "User-Agent", "Accept-Ranges", "Age",
                                 "Allow", "Cache-Control", "Connection", "Date", "ETag", "Content-Encoding",
                                 "Content-Language", "Content-Length", "Content-Location", "Content-MD5",
                                 "Content-Range", "Content-Type", "Expires", "Last-Modified", "Location", "Pragma",
                                 "Proxy-Authenticate", "Retry-After", "Server", "Set-Cookie", "Status", "Vary",
                                 "WWW-Authenticate", "X-Status", "X-Powered-By", "X-Version"};
    // Stops the build when HEADER_COUNT and the list differ. With fewer names than codes the loop
    // below would read past the array.
    static_assert(sizeof(names) / sizeof(names[0]) == HEADER_COUNT);
    for (int32_t code = 0; code < HEADER_COUNT; ++code)
        EXPECT_EQ(ToUTF8(HTTPTools::GetHTTPHeaderName(code)), names[code]) << code;
    // The loop uses bare numbers; this ties the named constant to its text, so a shifted
    // enumerator shows up.
    EXPECT_EQ(ToUTF8(HTTPTools::GetHTTPHeaderName(HEADER_TE)), "TE");
    // 49 is the first code past the table. The result must be the shared empty string itself,
    // which is why addresses are compared.
    for (int32_t code : {-1, 49, 1000, INT32_MIN})
        EXPECT_EQ(&HTTPTools::GetHTTPHeaderName(code), &HTTPTools::STRING_EMPTY.Get()) << code;
}

TEST(HTTPToolsTest, ConstantTexts)
{
    // The table holds references to the constants, not copies, and each constant is converted only
    // in the loop.
    const struct {
        const VStaticString& constant;
        const char* text;
    } cases[] = {
        {HTTPTools::STRING_EMPTY, ""},
        {HTTPTools::STRING_STAR, "*"},
        {HTTPTools::STRING_HEADER_ACCEPT_CHARSET, "Accept-Charset"},
        {HTTPTools::STRING_HEADER_WWW_AUTHENTICATE, "WWW-Authenticate"},
        {HTTPTools::STRING_HEADER_X_POWERED_BY, "X-Powered-By"},
        {HTTPTools::STRING_HEADER_CONTENT_DISPOSITION, "Content-Disposition"},
        {HTTPTools::STRING_HEADER_TRANSFER_ENCODING, "Transfer-Encoding"},
        {HTTPTools::CONST_MIME_PART_NAME, "name"},
        {HTTPTools::CONST_MIME_PART_FILENAME, "filename"},
        {HTTPTools::CONST_MIME_MESSAGE_ENCODING_URL, "application/x-www-form-urlencoded"},
        {HTTPTools::CONST_MIME_MESSAGE_ENCODING_MULTIPART, "multipart/form-data"},
        {HTTPTools::CONST_MIME_MESSAGE_BOUNDARY, "boundary"},
        {HTTPTools::CONST_MIME_MESSAGE_BOUNDARY_DELIMITER, "--"},
        {HTTPTools::CONST_MIME_MESSAGE_DEFAULT_CONTENT_TYPE, "multipart/mixed"},
        {HTTPTools::CONST_TEXT_PLAIN, "text/plain"},
        {HTTPTools::CONST_TEXT_PLAIN_UTF_8, "text/plain; charset=utf-8"},
        {CSSMedia::kALL, "all"},
        {CSSMedia::kSCREEN, "screen"},
        {CSSMedia::kPRINT, "print"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUTF8(c.constant), c.text);
}

TEST(HTTPToolsTest, ASCIIComparisonsAndSearches)
{
    const VString contentType("CONTENT-type");
    EXPECT_TRUE(HTTPTools::EqualASCIICString(contentType, "Content-Type", false));
    EXPECT_FALSE(HTTPTools::EqualASCIICString(contentType, "Content-Type", true));
    EXPECT_TRUE(HTTPTools::EqualASCIIVString(contentType, VString("content-TYPE"), false));
    // A null pattern equals nothing, unlike the empty pattern in the next check, which equals an
    // empty string.
    EXPECT_FALSE(HTTPTools::EqualASCIICString(contentType, nullptr, false));
    EXPECT_TRUE(HTTPTools::EqualASCIICString(VString(), "", true));
    // The text runs out while the pattern goes on, so a comparison that stopped at the end of the
    // text would wrongly report a match.
    EXPECT_FALSE(HTTPTools::EqualASCIICString(VString("ab"), "abc", false));
    // Only A-Z fold: a capital E with acute accent is not e with acute accent.
    EXPECT_FALSE(HTTPTools::EqualASCIIVString(VString(L"\u00C9"), VString(L"\u00E9"), false));

    // Positions count from 1, and 0 means not found. In "text/HTML; Charset=x" eleven characters
    // come before the C, hence 12. An empty pattern is found at 1, even in an empty text. "aaab"
    // and "abababc" hold a match that begins inside a failed partial match, so a search that
    // skipped every character already compared would miss them.
    const struct {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        int32_t found;
    } finds[] = {
        {"abc", "", true, 1},           {"", "", true, 1},          {"ab", "abc", true, 0},
        {"text/HTML; Charset=x", "charset=", false, 12}, {"text/HTML; Charset=x", "charset=", true, 0},
        {"aaab", "aab", true, 2},       {"abababc", "ababc", true, 3}, {"xyz", "q", false, 0},
    };
    for (const auto& f : finds) {
        EXPECT_EQ(HTTPTools::FindASCIICString(VString(f.text), f.pattern, f.caseSensitive), f.found) << f.text << " " << f.pattern;
        // Each row also runs with a VString pattern, so both forms must give the same position.
        EXPECT_EQ(HTTPTools::FindASCIIVString(VString(f.text), VString(f.pattern), f.caseSensitive), f.found) << f.text;
    }

    EXPECT_TRUE(HTTPTools::BeginsWithASCIICString(VString("abc"), "", true));
    EXPECT_TRUE(HTTPTools::BeginsWithASCIICString(VString("Image/png"), "image/", false));
    EXPECT_FALSE(HTTPTools::BeginsWithASCIICString(VString("xabc"), "abc", true));
    // A pattern longer than the text has to give false before a start position is worked out,
    // since 2 - 3 would be negative.
    EXPECT_FALSE(HTTPTools::EndsWithASCIICString(VString("ab"), "abc", true));
    EXPECT_TRUE(HTTPTools::EndsWithASCIICString(VString("file.PEM"), ".pem", false));
    EXPECT_FALSE(HTTPTools::EndsWithASCIIVString(VString("pem.x"), VString("pem"), false));
    EXPECT_TRUE(HTTPTools::EndsWithASCIIVString(VString("abc"), VString(""), true));
}

TEST(HTTPToolsTest, TrimUniCharAndGetLongFromString)
{
    // Every leading and trailing quote goes, not just one pair, and a text of quotes alone becomes
    // empty. Quotes between other characters and blanks stay.
    const struct {
        const char* text;
        const char* trimmed;
    } trims[] = {{"\"\"\"x\"\"", "x"}, {"\"\"\"", ""}, {"", ""}, {"x\"y", "x\"y"}, {"\"a b\"", "a b"}};
    for (const auto& t : trims) {
        VString text(t.text);
        HTTPTools::TrimUniChar(text, '"');
        EXPECT_EQ(ToUTF8(text), t.trimmed) << t.text;
    }

    // Reading stops at the dot, so "12.5" gives 12 and ".9" gives 0, while letters between digits
    // are skipped, so "1a2b3" gives 123. Large numbers wrap to 32 bits: 4294967297 is 2^32 + 1 and
    // gives 1, and 2147483648 is 2^31 and gives INT32_MIN.
    const struct {
        const char* text;
        int32_t value;
    } numbers[] = {{"12.5", 12}, {"-0-7", -7}, {"7-", 7}, {"abc", 0}, {"", 0}, {"1a2b3", 123},
                   {"4294967297", 1}, {"2147483648", INT32_MIN}, {"-2147483648", INT32_MIN}, {".9", 0}};
    for (const auto& n : numbers)
        EXPECT_EQ(HTTPTools::GetLongFromString(VString(n.text)), n.value) << n.text;
}

TEST(HTTPToolsTest, ContentTypeAndCharset)
{
    // With a charset parameter, even an empty or unknown one, the type is the trimmed text before
    // the semicolon. Without one the value stays whole, as "text/html; level=1" shows. The charset
    // name may be quoted, padded with blanks or followed by further parameters.
    const struct {
        const char* value;
        const char* type;
        CharSet charSet;
    } cases[] = {
        {"text/html; charset=UTF-8", "text/html", VTC_UTF_8},
        {"text/html; level=1", "text/html; level=1", VTC_UNKNOWN},
        {"text/plain; charset=\"utf-8\"", "text/plain", VTC_UTF_8},
        {"text/plain; charset=utf-8; format=flowed", "text/plain", VTC_UTF_8},
        {"text/plain;CHARSET= utf-8 ;x=y", "text/plain", VTC_UTF_8},
        {"text/plain; charset=", "text/plain", VTC_UNKNOWN},
        {"text/plain; charset=no-such-set", "text/plain", VTC_UNKNOWN},
        {"  text/xml  ; charset=us-ascii", "text/xml", VTC_US_ASCII},
        {"", "", VTC_UNKNOWN},
    };
    for (const auto& c : cases) {
        // Neither start value is expected by any row, so the empty value must reset both outputs
        // to pass.
        VString type("previous");
        CharSet charSet = VTC_UTF_16;
        HTTPTools::ExtractContentTypeAndCharset(VString(c.value), type, charSet);
        EXPECT_EQ(ToUTF8(type), c.type) << c.value;
        EXPECT_EQ(charSet, c.charSet) << c.value;
    }
}

TEST(HTTPToolsTest, FieldNameValueAndMimeKinds)
{
    // The first equals sign ends the name and a second one ends the value, so "a=b=c" gives "a"
    // and "b". Without any the result is false and both outputs are cleared. Blanks are trimmed
    // inside the quotes too.
    const struct {
        const char* text;
        bool result;
        const char* name;
        const char* value;
    } fields[] = {
        {"name = \"value\"", true, "name", "value"},
        {"novalue", false, "", ""},
        {"a=b=c", true, "a", "b"},
        {"key=", true, "key", ""},
        {"=v", true, "", "v"},
        {"filename=\" spaced \"", true, "filename", "spaced"},
    };
    for (const auto& f : fields) {
        VString name("old");
        VString value("old");
        EXPECT_EQ(HTTPTools::ExtractFieldNameValue(VString(f.text), name, value), f.result) << f.text;
        EXPECT_EQ(ToUTF8(name), f.name) << f.text;
        EXPECT_EQ(ToUTF8(value), f.value) << f.text;
    }

    // The kind ignores case and looks for "image/" only at the start, so "video/image/x" is not an
    // image. JSON, XML and JavaScript under "application/" count as text; an empty type is OTHER.
    const struct {
        const char* type;
        HTTPTools::MimeTypeKind kind;
    } kinds[] = {
        {"IMAGE/png", HTTPTools::MIME_TYPE_IMAGE},       {"application/json", HTTPTools::MIME_TYPE_TEXT},
        {"application/atom+xml", HTTPTools::MIME_TYPE_TEXT}, {"application/octet-stream", HTTPTools::MIME_TYPE_OTHER},
        {"Text/CSS", HTTPTools::MIME_TYPE_TEXT},         {"application/x-javascript", HTTPTools::MIME_TYPE_TEXT},
        {"application/XML", HTTPTools::MIME_TYPE_TEXT},  {"", HTTPTools::MIME_TYPE_OTHER},
        {"video/image/x", HTTPTools::MIME_TYPE_OTHER},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(HTTPTools::GetMimeTypeKind(VString(k.type)), k.kind) << k.type;
}
