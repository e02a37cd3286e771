// Tests of URLs: parsing into parts, rebuilding, percent-encoding, file URLs
// and the path style conversions.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "PathTestSupport_p.h"
#include "VFilePath.h"
#include "VURL.h"

namespace qurn {
namespace {

// The tests fill this with positional braces, so the order of the fields is part of every
// expectation: {"svc", "u@h:80", "h", "80", "u", ...} reads as scheme, location, host, port, user.
// The location is the whole text between "://" and the next slash, so it overlaps the host, port,
// user and password that follow it.
struct Parts {
    std::string fScheme, fLocation, fHost, fPort, fUser, fPassword, fPath, fParameters, fQuery, fFragment;
    // The defaulted comparison covers a newly added field by itself, but PrintTo and ReadParts
    // have to be extended by hand.
    bool operator==(const Parts&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Parts.
// Without it a failed comparison would print the bytes of the object. The quotes make an empty
// part visible.
void PrintTo(const Parts& inParts, std::ostream* outStream)
{
    *outStream << "{scheme '" << inParts.fScheme << "' location '" << inParts.fLocation << "' host '"
               << inParts.fHost << "' port '" << inParts.fPort << "' user '" << inParts.fUser << "' password '"
               << inParts.fPassword << "' path '" << inParts.fPath << "' parameters '" << inParts.fParameters
               << "' query '" << inParts.fQuery << "' fragment '" << inParts.fFragment << "'}";
}

// Asks for the decoded form of each part, so an expectation holds "a b" and not "a%20b". One text
// serves for all getters: a getter that left it untouched for an absent part would show the part
// read before it.
Parts ReadParts(const VURL& inURL)
{
    Parts parts;
    VString text;
    inURL.GetScheme(text);
    parts.fScheme = U8(text);
    inURL.GetNetworkLocation(text, false);
    parts.fLocation = U8(text);
    inURL.GetHostName(text, false);
    parts.fHost = U8(text);
    inURL.GetPortNumber(text, false);
    parts.fPort = U8(text);
    inURL.GetUserName(text, false);
    parts.fUser = U8(text);
    inURL.GetPassword(text, false);
    parts.fPassword = U8(text);
    inURL.GetPath(text, eURLPosix, false);
    parts.fPath = U8(text);
    inURL.GetParameters(text, false);
    parts.fParameters = U8(text);
    inURL.GetQuery(text, false);
    parts.fQuery = U8(text);
    inURL.GetFragment(text, false);
    parts.fFragment = U8(text);
    return parts;
}

std::string Absolute(const VURL& inURL, bool inEncoded)
{
    VString text;
    inURL.GetAbsoluteURL(text, inEncoded);
    return U8(text);
}

// The two flags come in the other order than in VURL::Encode: brackets first here, decomposition
// first there. Encode works in place, hence the local copy.
std::string Encoded(const std::string& inText, bool inEscapeBrackets = true, bool inDecompose = false)
{
    VString text = Text(inText);
    VURL::Encode(text, false, inDecompose, inEscapeBrackets);
    return U8(text);
}

std::string Decoded(const std::string& inText)
{
    VString text = Text(inText);
    VURL::Decode(text);
    return U8(text);
}

// Returns the local path in colon style. Each use also checks that the returned verdict and the
// state of the path agree, so callers that ignore outValid still test that.
std::string FilePathOf(const VURL& inURL, bool* outValid = nullptr)
{
    // Starts with a valid path on purpose: a conversion that fails but leaves its output alone
    // would then be caught by the comparison of valid with IsValid.
    VFilePath path(VString("Root:stale"), FPS_COLON);
    const bool valid = inURL.GetFilePath(path);
    if (outValid != nullptr)
        *outValid = valid;
    EXPECT_EQ(valid, path.IsValid());
    return U8(path.GetPath());
}

TEST(VURL, SplitsIntoSixParts)
{
    // The location is cut at "@" first: "u:pw" before it gives user and password, "h:8080" after
    // it gives host and port.
    const VURL url(VString("svc://u:pw@h:8080/a/b;p?q=1#top"), false);
    EXPECT_TRUE(url.IsValid());
    EXPECT_EQ(ReadParts(url), (Parts{"svc", "u:pw@h:8080", "h", "8080", "u", "pw", "a/b", "p", "q=1", "top"}));
    VString text;
    // The resource specifier is what follows the path, with its leading delimiters kept.
    url.GetResourceSpecifier(text, false);
    EXPECT_EQ(U8(text), ";p?q=1#top");

    // Without a slash after the location the URL is invalid, yet the scheme and location that were
    // found stay readable.
    const VURL noPath(VString("svc://h"), false);
    EXPECT_FALSE(noPath.IsValid());
    EXPECT_EQ(ReadParts(noPath).fLocation, "h");
    EXPECT_EQ(ReadParts(noPath).fPath, "");

    // None of these has a scheme followed by "://": the first two lack the slashes, and in the
    // third a slash comes before the colon. The whole text then lands in the path and nothing in
    // the scheme.
    for (const char* text : {"about:blank", "news:x", "a/b://c"}) {
        const VURL url2{VString(text), false};
        EXPECT_FALSE(url2.IsValid()) << text;
        EXPECT_EQ(ReadParts(url2).fScheme, "") << text;
        EXPECT_EQ(ReadParts(url2).fPath, text) << text;
    }

    // A user without a colon leaves the password empty, and the colon after "@" belongs to the
    // port.
    EXPECT_EQ(ReadParts(VURL(VString("svc://u@h:80/"), false)), (Parts{"svc", "u@h:80", "h", "80", "u", "", "", "", "", ""}));
    // A separator inside a later part belongs to it.
    EXPECT_EQ(ReadParts(VURL(VString("svc://h/a?x;y#f?g;h"), false)),
              (Parts{"svc", "h", "h", "", "", "", "a", "", "x;y", "f?g;h"}));

    // The empty text is a valid URL without parts.
    EXPECT_TRUE(VURL(VString(""), false).IsValid());
}

TEST(VURL, RebuildsTheExamplesOfRfc3986)
{
    // User, password, parameters and fragment have no column here; a mistake in them would still
    // show when the whole text is rebuilt and compared.
    struct Case {
        const char* fText;
        const char* fScheme;
        const char* fHost;
        const char* fPort;
        const char* fPath;
        const char* fQuery;
        bool fValid;
    };
    // The brackets keep the colons of an IPv6 address away from the port: "[::1]:8080" is host
    // "[::1]" and port "8080". Texts without "://" are expected as invalid, with everything in the
    // path, and must still come back unchanged.
    const std::vector<Case> cases = {
        {"ftp://ftp.is.co.za/rfc/rfc1808.txt", "ftp", "ftp.is.co.za", "", "rfc/rfc1808.txt", "", true},
        {"http://www.ietf.org/rfc/rfc2396.txt", "http", "www.ietf.org", "", "rfc/rfc2396.txt", "", true},
        {"ldap://[2001:db8::7]/c=GB?objectClass?one", "ldap", "[2001:db8::7]", "", "c=GB", "objectClass?one", true},
        {"mailto:John.Doe@example.com", "", "", "", "mailto:John.Doe@example.com", "", false},
        {"news:comp.infosystems.www.servers.unix", "", "", "", "news:comp.infosystems.www.servers.unix", "", false},
        {"tel:+1-816-555-1212", "", "", "", "tel:+1-816-555-1212", "", false},
        {"telnet://192.0.2.16:80/", "telnet", "192.0.2.16", "80", "", "", true},
        {"urn:oasis:names:specification:docbook:dtd:xml:4.1.2", "", "", "",
         "urn:oasis:names:specification:docbook:dtd:xml:4.1.2", "", false},
        {"http://[::1]:8080/x", "http", "[::1]", "8080", "x", "", true},
    };
    for (const Case& c : cases) {
        // No text in the table holds a percent sign, so reading it as encoded or as plain has to
        // give the same parts.
        for (bool encoded : {false, true}) {
            const VURL url(VString(c.fText), encoded);
            EXPECT_EQ(url.IsValid(), c.fValid) << c.fText;
            const Parts parts = ReadParts(url);
            EXPECT_EQ(parts.fScheme, c.fScheme) << c.fText;
            EXPECT_EQ(parts.fHost, c.fHost) << c.fText;
            EXPECT_EQ(parts.fPort, c.fPort) << c.fText;
            EXPECT_EQ(parts.fPath, c.fPath) << c.fText;
            EXPECT_EQ(parts.fQuery, c.fQuery) << c.fText;
            // Rebuilt from the parts (no encoded text is kept for a plain one).
            EXPECT_EQ(Absolute(url, true), c.fText) << c.fText;
            EXPECT_EQ(Absolute(url, false), c.fText) << c.fText;
        }
    }
}

TEST(VURL, DecodesEncodedPartsAndKeepsThemApart)
{
    // Escaped separators stay in their part and are escaped again on the way out.
    VURL url(VString("http://u%40x:p%3Aw@h/a%3Fb%23c/d%20e?q=%231#f%20g"), true);
    ASSERT_TRUE(url.IsValid());
    // The text is split before it is decoded. Decoding first would turn "%3F" into a "?" that
    // starts the query too early, and "%40" into an "@" that ends the user. The decoded location
    // "u@x:p:w@h" can no longer be split by eye, but user and password are still told apart.
    EXPECT_EQ(ReadParts(url), (Parts{"http", "u@x:p:w@h", "h", "", "u@x", "p:w", "a?b#c/d e", "", "q=#1", "f g"}));
    EXPECT_EQ(Absolute(url, true), "http://u%40x:p%3Aw@h/a%3Fb%23c/d%20e?q=%231#f%20g"); // as given
    // Changing a part rebuilds the text, so the encoded form given at construction no longer
    // applies. From here on the encoded URL is made from the decoded parts.
    url.SetFragment(VString("z"), false);
    EXPECT_EQ(ReadParts(url).fPath, "a?b#c/d e");
    // "?" and "#" stay escaped in the path because they would end it. The location is written with
    // its "@" and ":" bare, so "u%40x" has become "u@x". In the query "%231" is an escaped "#"
    // followed by the digit 1.
    EXPECT_EQ(Absolute(url, true), "http://u@x:p:w@h/a%3Fb%23c/d%20e?q=%231#z");
    // The rebuilt location holds two "@", and the user must still be read up to the second one.
    EXPECT_EQ(ReadParts(url).fUser, "u@x");

    // Text that is not all safe characters is not kept as the encoded form.
    const VURL unsafe(VString("http://h/a b"), true);
    EXPECT_EQ(Absolute(unsafe, true), "http://h/a%20b");
}

TEST(VURL, EncodesAndDecodes)
{
    // A character beyond ASCII is escaped byte by byte in its UTF-8 form: U+00FC is C3 BC, hence
    // "%C3%BC". The slash stays as it is.
    EXPECT_EQ(Encoded("a b/\xC3\xBC"), "a%20b/%C3%BC");
    EXPECT_EQ(Encoded("[x]"), "%5Bx%5D");
    EXPECT_EQ(Encoded("[x]", false), "[x]");
    EXPECT_EQ(Encoded("<>\"%{}|\\^`"), "%3C%3E%22%25%7B%7D%7C%5C%5E%60");
    // Encode leaves separators alone since it cannot know whether they separate or are data. The
    // "%3F" seen in the path of a rebuilt URL therefore needs more than this call with its default
    // flags.
    EXPECT_EQ(Encoded(":/?#;@&=+$,!~*'()"), ":/?#;@&=+$,!~*'()");
    // Decomposition turns U+00E9 into "e" and the combining accent U+0301, whose UTF-8 is CC 81.
    // The plain letter then needs no escape.
    EXPECT_EQ(Encoded("\xC3\xA9", true, true), "e%CC%81");
    EXPECT_EQ(Encoded("\xC3\xA9", true, false), "%C3%A9");
    EXPECT_EQ(Encoded(""), "");
    // Line ends are bytes like any other.
    EXPECT_EQ(Encoded("a\nb\r\nc\rd"), "a%0Ab%0D%0Ac%0Dd");
    // The length is given because the text holds a zero byte, at which a string built from the
    // bare literal would end.
    EXPECT_EQ(Encoded(std::string("\x7F\0", 2)), "%7F%00");

    EXPECT_EQ(Decoded("%C3%BC"), "\xC3\xBC");
    EXPECT_EQ(Decoded("%FC"), "\xC3\xBC"); // one byte: ISO-8859-1
    // An escape cut short by the end of the text is kept as plain characters.
    EXPECT_EQ(Decoded("%4"), "%4");
    EXPECT_EQ(Decoded("%"), "%");
    EXPECT_EQ(Decoded("x%zz.txt"), "x%zz.txt"); // no U+0000 from a non-digit
    // A "%" without two hex digits after it is copied alone and reading goes on at the very next
    // character. So the first "%" stays, "%41" becomes "A", and "%g1" and "%4G" are kept.
    EXPECT_EQ(Decoded("%%41%g1%4G"), "%A%g1%4G");
    EXPECT_EQ(Decoded("a%2fb%2F"), "a/b/");
    EXPECT_EQ(Decoded("%C3%BC%FC%41"), "\xC3\xBC\xC3\xBC" "A"); // a byte that is no UTF-8 is ISO-8859-1
    // E2 starts a sequence of three bytes, but one is missing. Both bytes then count as single
    // characters, U+00E2 and U+0082, which are C3 A2 and C2 82 in UTF-8.
    EXPECT_EQ(Decoded("%E2%82"), "\xC3\xA2\xC2\x82");            // a cut sequence too
    // This character lies beyond U+FFFF, so it takes two UTF-16 units in the text and must still
    // come back as one sequence of four bytes.
    EXPECT_EQ(Decoded("%F0%9F%98%80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Decoded("e%CC%81"), "e\xCC\x81"); // not composed
    EXPECT_EQ(Decoded("a%0Ab"), "a\nb");
    // Long runs are read across the decoder's slices.
    std::string longRun;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        // Forty characters of three bytes make 120 bytes from 360 characters of input. If a slice
        // ended inside a character, its bytes would be taken for ISO-8859-1 and the result would
        // differ.
        longRun += "%E2%82%AC";
        expected += "\xE2\x82\xAC";
    }
    EXPECT_EQ(Decoded(longRun), expected);
}

// A random text of characters from every plane, controls, "%" and brackets.
VString RandomText(std::mt19937& ioRandom)
{
    // Both bounds are included, so the empty text is drawn too. The count is in characters; those
    // beyond U+FFFF add two units each, up to 80 units in all.
    std::uniform_int_distribution<int> length(0, 40);
    // Values 4 and 5 both fall to the default case, which gives the characters beyond U+FFFF about
    // a third of the draws.
    std::uniform_int_distribution<int> kind(0, 5);
    VString text;
    const int count = length(ioRandom);
    for (int i = 0; i < count; ++i) {
        uint32_t c = 0;
        switch (kind(ioRandom)) {
        case 0:
            c = std::uniform_int_distribution<uint32_t>(0, 0x1F)(ioRandom);
            break;
        case 1: {
            // The literal has eleven characters, so index 11 picks its terminating zero and U+0000
            // can be drawn as well. "%" stands in it twice and comes up twice as often as the
            // others.
            static const char kSpecial[] = "%[]% \x7F:/?#;";
            c = static_cast<uint8_t>(kSpecial[std::uniform_int_distribution<int>(0, 11)(ioRandom)]);
            break;
        }
        case 2:
            c = std::uniform_int_distribution<uint32_t>(0x20, 0xFF)(ioRandom);
            break;
        case 3:
            // Surrogates are drawn again: a lone one is encoded as U+FFFD and could not come back
            // as itself.
            do
                c = std::uniform_int_distribution<uint32_t>(0x100, 0xFFFF)(ioRandom);
            while (c >= 0xD800 && c <= 0xDFFF);
            break;
        default:
            c = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(ioRandom);
            break;
        }
        // Splits the character into a surrogate pair. For U+1F600 the rest is 0xF600: its upper
        // bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            text.AppendUniChar(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.AppendUniChar(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text.AppendUniChar(static_cast<uint16_t>(c));
        }
    }
    return text;
}

TEST(VURL, DecodeUndoesEncodeForRandomTexts)
{
    // The fixed seed repeats the same texts on each run with the same standard library, so the
    // round number in a failure message is enough to find the text again.
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round) {
        const VString original = RandomText(random);
        // Odd rounds escape the brackets and even rounds leave them bare; Decode is not told which
        // and has to restore both.
        const bool brackets = (round & 1) != 0;
        VString encoded(original);
        // Decomposition stays off here: Decode does not compose again, so a text with an accented
        // letter would not return to its original.
        VURL::Encode(encoded, false, false, brackets);
        for (int32_t i = 0; i < encoded.GetLength(); ++i)
            ASSERT_LT(encoded.GetCPointer()[i], 0x80) << "round " << round;
        VString decoded(encoded);
        VURL::Decode(decoded);
        ASSERT_TRUE(decoded.EqualToStringRaw(original)) << "round " << round << ": " << U8(encoded);
        // A canonical encoding comes back unchanged.
        VURL::Encode(decoded, false, false, brackets);
        ASSERT_TRUE(decoded.EqualToStringRaw(encoded)) << "round " << round;
    }
    // A lone surrogate has no UTF-8: it is encoded as U+FFFD.
    VString lone(static_cast<uint16_t>(0xD800));
    VURL::Encode(lone);
    EXPECT_EQ(U8(lone), "%EF%BF%BD");
}

TEST(VURL, FileURLsAndFilePaths)
{
    // "#" and "?" are ordinary characters in a file name but separators in a URL, so this name
    // fails if the path is ever parsed as URL text.
    const VFilePath file(Text("Root:a b:f#1?.txt"), FPS_COLON);
    const VURL url(file);
    EXPECT_TRUE(url.IsValid());
    // "Root" has no counterpart in the URL beyond the leading slash. This unencoded form is for
    // reading: parsed again as plain text, "#1?.txt" would become the fragment. The encoded form
    // is the one that survives the way back.
    EXPECT_EQ(Absolute(url, false), "file:///a b/f#1?.txt");
    const std::string encoded = Absolute(url, true);
    EXPECT_EQ(encoded, "file:///a%20b/f%231%3F.txt");
    EXPECT_EQ(FilePathOf(url), "Root:a b:f#1?.txt");
    EXPECT_EQ(FilePathOf(VURL(VString(encoded.c_str()), true)), "Root:a b:f#1?.txt");
    EXPECT_EQ(FilePathOf(VURL(VFilePath(VString("Root:"), FPS_COLON))), "Root:");
    EXPECT_FALSE(VURL(VFilePath()).IsValid());

    struct Case {
        const char* fURL;
        const char* fPath; // "" when no local path
    };
    // Scheme and "localhost" are matched in either case, and an empty location counts as this
    // machine. Dots are resolved after decoding: "a%2F..%2F..%2Fetc" is "a/../../etc" and climbs
    // above the root, so there is no path. An escaped zero byte is refused, while "%zz" is no
    // escape and stays part of the name.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", "Root:etc:passwd"},
        {"FILE://localhost/etc/", "Root:etc:"},
        {"file://LocalHost/x", "Root:x"},
        {"file://h/etc/passwd", ""},   // a file on another host
        {"file://u@/etc/passwd", ""},
        {"http://h/etc/passwd", ""},
        {"file:///a/../b", "Root:b"},
        {"file:///a/../../etc/passwd", ""}, // above the root
        {"file:///..", ""},
        {"file:///a/%2E%2E/%2e%2E/etc/passwd", ""},
        {"file:///a%2F..%2F..%2Fetc", ""},
        {"file:///a/%00b", ""},
        {"file:///a/%zz", "Root:a:%zz"},
    };
    for (const Case& c : cases) {
        bool valid = false;
        const std::string path = FilePathOf(VURL(VString(c.fURL), true), &valid);
        // An empty fPath stands for an expected failure. The text is not compared then, as
        // FilePathOf has already checked that the path is not valid.
        EXPECT_EQ(valid, *c.fPath != 0) << c.fURL;
        if (*c.fPath != 0) {
            EXPECT_EQ(path, c.fPath) << c.fURL;
        }
    }
    // A failed conversion has to empty the path it was given, so a caller that ignores the result
    // does not go on with the old one.
    VFilePath cleared(VString("Root:x"), FPS_COLON);
    EXPECT_FALSE(VURL(VString("file://h/x"), false).GetFilePath(cleared));
    EXPECT_TRUE(cleared.IsEmpty());
}

TEST(VURL, RelativeURLsStayBelowTheRoot)
{
    const VFilePath folder(VString("Root:srv:www:"), FPS_COLON);
    const VURL inside(folder, VString("img/a b.png"), eURLPosix);
    EXPECT_TRUE(inside.HasBase());
    EXPECT_EQ(Absolute(inside, false), "file:///srv/www/img/a b.png");
    EXPECT_EQ(Absolute(inside, true), "file:///srv/www/img/a%20b.png");
    VString text;
    // The relative form is the text given beside the base, without the folder; the absolute form
    // joins the two.
    inside.GetRelativeURL(text, false);
    EXPECT_EQ(U8(text), "img/a b.png");
    inside.GetRelativeURL(text, true);
    EXPECT_EQ(U8(text), "img/a%20b.png");
    inside.GetRelativePath(text, eURLPosix, false);
    EXPECT_EQ(U8(text), "img/a b.png");
    // GetPath in colon style joins base and text but leaves out "Root", which the file path below
    // carries.
    inside.GetPath(text, eURLColon, false);
    EXPECT_EQ(U8(text), "srv:www:img:a b.png");
    EXPECT_EQ(FilePathOf(inside), "Root:srv:www:img:a b.png");

    // The base is two folders deep, so the third step up leaves the root. The last text goes down
    // one and up four, which again makes three.
    for (const char* climb : {"../../../etc/passwd", "../../..", "x/../../../../etc"}) {
        bool valid = true;
        FilePathOf(VURL(folder, VString(climb), eURLPosix), &valid);
        EXPECT_FALSE(valid) << climb;
    }
    // One step up leaves the base folder "www" but not the root, and that is allowed: the limit is
    // the root, not the base.
    EXPECT_EQ(FilePathOf(VURL(folder, VString("..\\x"), eURLWindows)), "Root:srv:x");
    // In colon style a slash is part of a name, so this is the file "b/c" in folder "a".
    EXPECT_EQ(FilePathOf(VURL(folder, VString("a:b/c"), eURLColon)), "Root:srv:www:a:b/c");

    // The parent of a relative URL goes up its own text, then up its base's.
    VURL url(folder, VString("img/x/"), eURLPosix);
    std::vector<std::string> seen;
    while (url.ToParent())
        seen.push_back(Absolute(url, false));
    const std::vector<std::string> expected = {"file:///srv/www/img/", "file:///srv/www/", "file:///srv/"};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(url.IsRoot());
}

TEST(VURL, ParentsAndSubFolders)
{
    VURL url(VString("file:///Users/me/f.txt"), false);
    // The parent is a new object that the caller owns. The URL itself is not changed, which the
    // ToParent calls further down rely on.
    std::unique_ptr<VURL> parent(url.RetainParent());
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Absolute(*parent, false), "file:///Users/me/");
    // A URL whose path holds a single name already counts as a root: it has no parent, and
    // RetainParent returns null.
    EXPECT_TRUE(VURL(VString("file:///Users/"), false).IsRoot());
    EXPECT_FALSE(VURL(VString("file:///Users/"), false).ToParent());
    EXPECT_EQ(VURL(VString("file:///Users/"), false).RetainParent(), nullptr);
    // The first step drops "f.txt", the second "me/". The third finds a single folder and returns
    // false.
    EXPECT_TRUE(url.ToParent());
    EXPECT_TRUE(url.ToParent());
    EXPECT_EQ(Absolute(url, false), "file:///Users/");
    EXPECT_FALSE(url.ToParent());

    // ".." in a path is a name to the URL; the parent is cut from the text.
    VURL dots(VString("http://h/../../"), false);
    // The body is empty because the call itself shortens the URL. One of the two ".." is cut off
    // like any name; the other is the last component and stays.
    while (dots.ToParent()) {
    }
    EXPECT_EQ(Absolute(dots, false), "http://h/../");

    VURL folder(VString("http://h/a/?q=1"), false);
    // The name goes to the end of the path and before the query, which is kept.
    EXPECT_TRUE(folder.ToSubFolder(VString("b c/")));
    EXPECT_EQ(Absolute(folder, true), "http://h/a/b%20c/?q=1");
    // The path has to end in a slash: "a" is a file here and can hold no folder.
    EXPECT_FALSE(VURL(VString("http://h/a"), false).ToSubFolder(VString("b/")));
    VURL root(VString("http://h/"), false);
    EXPECT_TRUE(root.ToSubFolder(VString("x/"))); // the empty path is the root folder
    EXPECT_EQ(Absolute(root, false), "http://h/x/");
    EXPECT_FALSE(VURL(VString("http://h"), false).ToSubFolder(VString("x/")));

    VString text;
    const VURL components(VString("http://h/a/b c/"), false);
    // The slash that closes a folder is not part of the component.
    components.GetLastPathComponent(text, false);
    EXPECT_EQ(U8(text), "b c");
    components.GetLastPathComponent(text, true);
    EXPECT_EQ(U8(text), "b%20c");

    VURL file(VString("file:///a/f.txt"), false);
    file._RemoveLastPathComponent();
    EXPECT_EQ(Absolute(file, false), "file:///a/");
    file.FromString(VString("file:///f.txt"), false);
    file._RemoveLastPathComponent();
    EXPECT_EQ(Absolute(file, false), "file:///");
}

TEST(VURL, SettersRebuildTheText)
{
    VURL url(VString("file:///x"), false);
    url.SetNetWorkLocation(VString("h"), false);
    EXPECT_EQ(Absolute(url, false), "file://h/x");
    url.SetScheme(VString("http"));
    // The flag says the value is encoded, so "a=#1" is what gets stored. Written encoded, its "#"
    // is escaped again, since bare it would start the fragment.
    url.SetQuery(VString("a=%231"), true);
    // Set after the query but written before it: the place of a part in the text does not depend
    // on the order of the calls.
    url.SetParameters(VString("p"), false);
    url.SetFragment(VString("top"), false);
    EXPECT_EQ(Absolute(url, false), "http://h/x;p?a=#1#top");
    EXPECT_EQ(Absolute(url, true), "http://h/x;p?a=%231#top");
    url.SetRelativePath(VString("d%20e/f"), eURLPosix, true);
    EXPECT_EQ(Absolute(url, false), "http://h/d e/f;p?a=#1#top");
    // A colon path that starts with "Root" loses that name, so "Root:g:h" becomes "g/h".
    url.SetRelativePath(VString("Root:g:h"), eURLColon, false);
    EXPECT_EQ(ReadParts(url).fPath, "g/h");
    url.SetRelativePath(VString("i\\j"), eURLWindows, false);
    EXPECT_EQ(ReadParts(url).fPath, "i/j");
    url.SetNetWorkLocation(VString(""), false);
    EXPECT_EQ(Absolute(url, false), "http:///i/j;p?a=#1#top");

    // A URL with a base or an invalid one keeps its text.
    VURL relative(VFilePath(VString("Root:a:"), FPS_COLON), VString("b"), eURLPosix);
    // With a base the query setter has no effect, while SetRelativePath still works: it replaces
    // the text beside the base and converts it to slashes.
    relative.SetQuery(VString("q"), false);
    EXPECT_EQ(Absolute(relative, false), "file:///a/b");
    relative.SetRelativePath(VString("c:d"), eURLColon, false);
    EXPECT_EQ(Absolute(relative, false), "file:///a/c/d");
    VURL invalid(VString("news:x"), false);
    invalid.SetScheme(VString("http"));
    EXPECT_EQ(Absolute(invalid, false), "news:x");
}

TEST(VURL, BuildsFromPathTextAndPrefixes)
{
    // The prefix ends after two slashes. The slash before the path comes from the text, or is
    // added when the text has none, so "/a/b" and "a/b" give the same URL.
    const VString prefix("file://");
    EXPECT_EQ(Absolute(VURL(VString("/a/b"), eURLPosix, prefix), false), "file:///a/b");
    EXPECT_EQ(Absolute(VURL(VString("a/b"), eURLPosix, prefix), false), "file:///a/b");
    // Two leading slashes mark a host, so "srv" becomes the location and not the first folder.
    EXPECT_EQ(Absolute(VURL(VString("//srv/share/f"), eURLPosix, prefix), false), "file://srv/share/f");
    EXPECT_EQ(Absolute(VURL(VString("C:\\dir\\f"), eURLWindows, prefix), false), "file:///C:/dir/f");
    // Colon and slash change roles: the name "a/b" is written "a:b", and "Disk" is kept as the
    // first folder.
    EXPECT_EQ(Absolute(VURL(VString("Disk:a/b:f"), eURLColon, prefix), false), "file:///Disk/a:b/f");
    const VURL withHash(VString("/a#b?c"), eURLPosix, prefix);
    EXPECT_EQ(ReadParts(withHash).fPath, "a#b?c"); // read as a path only

    VURL url;
    url.FromString(VString("a/x y"), VString("file://"), false);
    EXPECT_EQ(Absolute(url, false), "file:///a/x y");
    // A text with a scheme of its own ignores the prefix.
    url.FromString(VString("ftp://h/x"), VString("http://"), false);
    EXPECT_EQ(Absolute(url, false), "ftp://h/x");
    url.FromString(VString("a%20b"), VString("file://"), true);
    EXPECT_EQ(Absolute(url, false), "file:///a b");
    EXPECT_EQ(Absolute(url, true), "file:///a%20b");

    VURL copy(url);
    EXPECT_EQ(Absolute(copy, false), "file:///a b");
    VURL relative(VFilePath(VString("Root:a:"), FPS_COLON), VString("b"), eURLPosix);
    copy = relative;
    EXPECT_TRUE(copy.HasBase());
    relative.Clear();
    EXPECT_EQ(Absolute(copy, false), "file:///a/b"); // the base was copied, not shared
    EXPECT_FALSE(relative.IsValid());
    // Copying a URL onto itself must keep it; clearing the target before reading the source would
    // lose both.
    copy.FromURL(copy);
    EXPECT_EQ(Absolute(copy, false), "file:///a/b");

    const VURL blank(VString("about:blank"), true);
    EXPECT_EQ(Absolute(blank, true), "about:blank");
}

TEST(VURL, ConvertsPathStyles)
{
    // fRelative decides how the first name of a colon path is read: with false it is the volume,
    // so "Root:a:b:" gives "/a/b/"; with true it is a folder, so "a:b:" gives "a/b/".
    struct Case {
        const char* fText;
        EURLPathStyle fFrom;
        EURLPathStyle fTo;
        bool fRelative;
        const char* fResult;
    };
    // In colon style a doubled colon means one folder up: "x::a" is "x/../a". A volume other than
    // "Root" goes below "/Volumes/". From the slash style a leading "./" and doubled slashes
    // vanish, but a dot at the end stays. A drive letter is kept, and colon and Windows style are
    // not converted into each other.
    const std::vector<Case> cases = {
        {":a:b", eURLColon, eURLPosix, true, "a/b"},
        {"a:b:", eURLColon, eURLPosix, true, "a/b/"},
        {"x::a", eURLColon, eURLPosix, true, "x/../a"},
        {"::a", eURLColon, eURLPosix, true, "../a"},
        {":", eURLColon, eURLPosix, true, ""},
        {"a/b:c", eURLColon, eURLPosix, true, "a:b/c"},
        {"Root:a:b:", eURLColon, eURLPosix, false, "/a/b/"},
        {"Root:", eURLColon, eURLPosix, false, "/"},
        {"Root", eURLColon, eURLPosix, false, "/"},
        {"Rooty:a", eURLColon, eURLPosix, false, "/Volumes/Rooty/a"},
        {"a/b", eURLPosix, eURLColon, true, "a:b"},
        {"../a", eURLPosix, eURLColon, true, ":a"},
        {"../../a", eURLPosix, eURLColon, true, "::a"},
        {"./a", eURLPosix, eURLColon, true, "a"},
        {"a/.", eURLPosix, eURLColon, true, "a:."},
        {"a//b", eURLPosix, eURLColon, true, "a:b"},
        {"a/.//b", eURLPosix, eURLColon, true, "a:b"},
        {"a./b", eURLPosix, eURLColon, true, "a.:b"},
        {"a:b/c", eURLPosix, eURLColon, true, "a/b:c"},
        {"/a/b", eURLPosix, eURLColon, false, "Root:a:b"},
        {"X:\\dir\\f", eURLWindows, eURLPosix, false, "X:/dir/f"},
        {"X:\\dir\\f", eURLWindows, eURLPosix, true, "X:/dir/f"},
        {"X:/dir/f", eURLPosix, eURLWindows, false, "X:\\dir\\f"},
        {"X:/dir/f", eURLPosix, eURLWindows, true, "X:\\dir\\f"},
        {"a:b", eURLColon, eURLWindows, false, "a:b"},
        {"a\\b", eURLWindows, eURLColon, false, "a\\b"},
        {"", eURLPosix, eURLColon, false, ""},
    };
    for (const Case& c : cases) {
        VString text(c.fText);
        VURL::Convert(text, c.fFrom, c.fTo, c.fRelative);
        EXPECT_EQ(U8(text), c.fResult) << c.fText << " " << c.fFrom << "->" << c.fTo;
    }
    // The target starts with text of its own to show that the converted path is appended and does
    // not replace it.
    VString target("x:");
    VURL::_ReplaceFolderDelimiter(VString("a/b"), target, '/', '\\');
    EXPECT_EQ(U8(target), "x:a\\b");
}

} // namespace
} // namespace qurn
