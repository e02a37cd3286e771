/*
 * Holds the HTTP header names, MIME constants and CSS media names, matches strings against ASCII
 * patterns, and takes header values apart. The comparisons wrap their pattern in a Units view, so
 * UTF-16 strings and byte strings share one matcher, and the begin, end and MIME tests come down
 * to FindUnits. Inside, positions count from 0 with -1 for absent; the public searches count from
 * 1 with 0 for absent. The parsers build on those searches and on the trimming helpers. The shared
 * state is the cached VString of each VStaticString, published atomically, so no set-up call is
 * needed.
 */
#include "HTTPTools.h"

#include "VTextConverters.h"

#include <cstring>
#include <memory>
#include <new>

namespace qurn {

// Loads the cached pointer and, if it is null, builds the VString and offers it with one
// compare-and-swap. Threads that arrive together all end with the same object, and the reference
// stays valid because a published string is neither replaced nor deleted here.
const VString& VStaticString::Get() const
{
    // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
    // also sees the finished VString behind it.
    VString* made = fString.load(std::memory_order_acquire);
    if (made != nullptr)
        return *made;
    // Made once and kept for the life of the process; a thread that loses the
    // race drops its copy.
    auto* fresh = new VString(fText);
    // The strong form cannot fail spuriously. A failure means that another thread has published,
    // and the exchange has then put that thread's pointer into made, which the last line
    // dereferences; with the weak form made could still be null.
    if (fString.compare_exchange_strong(made, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh;
    delete fresh;
    return *made;
}

// constinit makes the build fail if a holder would need code to run at load time. These
// definitions store only a pointer to a literal and a null fString.
constinit const VStaticString HTTPTools::STRING_EMPTY{""};
constinit const VStaticString HTTPTools::STRING_STAR{"*"};

// Besides its declaration, a new name with a code needs three matching edits: the definition here,
// a HTTPCommonHeaderCode value before HEADER_COUNT, and a pointer at the same position in
// kHeaderNames.
constinit const VStaticString HTTPTools::STRING_HEADER_ACCEPT{"Accept"};
constinit const VStaticString HTTPTools::STRING_HEADER_ACCEPT_CHARSET{"Accept-Charset"};
constinit const VStaticString HTTPTools::STRING_HEADER_ACCEPT_ENCODING{"Accept-Encoding"};
constinit const VStaticString HTTPTools::STRING_HEADER_ACCEPT_LANGUAGE{"Accept-Language"};
constinit const VStaticString HTTPTools::STRING_HEADER_AUTHORIZATION{"Authorization"};
constinit const VStaticString HTTPTools::STRING_HEADER_COOKIE{"Cookie"};
constinit const VStaticString HTTPTools::STRING_HEADER_EXPECT{"Expect"};
constinit const VStaticString HTTPTools::STRING_HEADER_FROM{"From"};
constinit const VStaticString HTTPTools::STRING_HEADER_HOST{"Host"};
constinit const VStaticString HTTPTools::STRING_HEADER_IF_MATCH{"If-Match"};
constinit const VStaticString HTTPTools::STRING_HEADER_IF_MODIFIED_SINCE{"If-Modified-Since"};
constinit const VStaticString HTTPTools::STRING_HEADER_IF_NONE_MATCH{"If-None-Match"};
constinit const VStaticString HTTPTools::STRING_HEADER_IF_RANGE{"If-Range"};
constinit const VStaticString HTTPTools::STRING_HEADER_IF_UNMODIFIED_SINCE{"If-Unmodified-Since"};
constinit const VStaticString HTTPTools::STRING_HEADER_KEEP_ALIVE{"Keep-Alive"};
constinit const VStaticString HTTPTools::STRING_HEADER_MAX_FORWARDS{"Max-Forwards"};
constinit const VStaticString HTTPTools::STRING_HEADER_PROXY_AUTHORIZATION{"Proxy-Authorization"};
constinit const VStaticString HTTPTools::STRING_HEADER_RANGE{"Range"};
constinit const VStaticString HTTPTools::STRING_HEADER_REFERER{"Referer"};
constinit const VStaticString HTTPTools::STRING_HEADER_TE{"TE"};
constinit const VStaticString HTTPTools::STRING_HEADER_USER_AGENT{"User-Agent"};
constinit const VStaticString HTTPTools::STRING_HEADER_ACCEPT_RANGES{"Accept-Ranges"};
constinit const VStaticString HTTPTools::STRING_HEADER_AGE{"Age"};
constinit const VStaticString HTTPTools::STRING_HEADER_ALLOW{"Allow"};
constinit const VStaticString HTTPTools::STRING_HEADER_CACHE_CONTROL{"Cache-Control"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONNECTION{"Connection"};
constinit const VStaticString HTTPTools::STRING_HEADER_DATE{"Date"};
constinit const VStaticString HTTPTools::STRING_HEADER_ETAG{"ETag"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_ENCODING{"Content-Encoding"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_LANGUAGE{"Content-Language"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_LENGTH{"Content-Length"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_LOCATION{"Content-Location"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_MD5{"Content-MD5"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_RANGE{"Content-Range"};
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_TYPE{"Content-Type"};
constinit const VStaticString HTTPTools::STRING_HEADER_EXPIRES{"Expires"};
constinit const VStaticString HTTPTools::STRING_HEADER_LAST_MODIFIED{"Last-Modified"};
constinit const VStaticString HTTPTools::STRING_HEADER_LOCATION{"Location"};
constinit const VStaticString HTTPTools::STRING_HEADER_PRAGMA{"Pragma"};
constinit const VStaticString HTTPTools::STRING_HEADER_PROXY_AUTHENTICATE{"Proxy-Authenticate"};
constinit const VStaticString HTTPTools::STRING_HEADER_RETRY_AFTER{"Retry-After"};
constinit const VStaticString HTTPTools::STRING_HEADER_SERVER{"Server"};
constinit const VStaticString HTTPTools::STRING_HEADER_SET_COOKIE{"Set-Cookie"};
constinit const VStaticString HTTPTools::STRING_HEADER_STATUS{"Status"};
constinit const VStaticString HTTPTools::STRING_HEADER_VARY{"Vary"};
constinit const VStaticString HTTPTools::STRING_HEADER_WWW_AUTHENTICATE{"WWW-Authenticate"};
constinit const VStaticString HTTPTools::STRING_HEADER_X_STATUS{"X-Status"};
constinit const VStaticString HTTPTools::STRING_HEADER_X_POWERED_BY{"X-Powered-By"};
constinit const VStaticString HTTPTools::STRING_HEADER_X_VERSION{"X-Version"};
// This name and the next are absent from kHeaderNames, so GetHTTPHeaderName cannot return them.
constinit const VStaticString HTTPTools::STRING_HEADER_CONTENT_DISPOSITION{"Content-Disposition"};
constinit const VStaticString HTTPTools::STRING_HEADER_TRANSFER_ENCODING{"Transfer-Encoding"};

constinit const VStaticString HTTPTools::CONST_MIME_PART_NAME{"name"};
constinit const VStaticString HTTPTools::CONST_MIME_PART_FILENAME{"filename"};
constinit const VStaticString HTTPTools::CONST_MIME_MESSAGE_ENCODING_URL{"application/x-www-form-urlencoded"};
constinit const VStaticString HTTPTools::CONST_MIME_MESSAGE_ENCODING_MULTIPART{"multipart/form-data"};
constinit const VStaticString HTTPTools::CONST_MIME_MESSAGE_BOUNDARY{"boundary"};
constinit const VStaticString HTTPTools::CONST_MIME_MESSAGE_BOUNDARY_DELIMITER{"--"};
constinit const VStaticString HTTPTools::CONST_MIME_MESSAGE_DEFAULT_CONTENT_TYPE{"multipart/mixed"};
constinit const VStaticString HTTPTools::CONST_TEXT_PLAIN{"text/plain"};
constinit const VStaticString HTTPTools::CONST_TEXT_PLAIN_UTF_8{"text/plain; charset=utf-8"};

constinit const VStaticString CSSMedia::kALL{"all"};
constinit const VStaticString CSSMedia::kSCREEN{"screen"};
constinit const VStaticString CSSMedia::kPRINT{"print"};

namespace {

// Indexed by HTTPCommonHeaderCode.
constexpr const VStaticString* kHeaderNames[HEADER_COUNT] = {
    &HTTPTools::STRING_HEADER_ACCEPT,
    &HTTPTools::STRING_HEADER_ACCEPT_CHARSET,
    &HTTPTools::STRING_HEADER_ACCEPT_ENCODING,
    &HTTPTools::STRING_HEADER_ACCEPT_LANGUAGE,
    &HTTPTools::STRING_HEADER_AUTHORIZATION,
    &HTTPTools::STRING_HEADER_COOKIE,
    &HTTPTools::STRING_HEADER_EXPECT,
    &HTTPTools::STRING_HEADER_FROM,
    &HTTPTools::STRING_HEADER_HOST,
    &HTTPTools::STRING_HEADER_IF_MATCH,
    &HTTPTools::STRING_HEADER_IF_MODIFIED_SINCE,
    &HTTPTools::STRING_HEADER_IF_NONE_MATCH,
    &HTTPTools::STRING_HEADER_IF_RANGE,
    &HTTPTools::STRING_HEADER_IF_UNMODIFIED_SINCE,
    &HTTPTools::STRING_HEADER_KEEP_ALIVE,
    &HTTPTools::STRING_HEADER_MAX_FORWARDS,
    &HTTPTools::STRING_HEADER_PROXY_AUTHORIZATION,
    &HTTPTools::STRING_HEADER_RANGE,
    &HTTPTools::STRING_HEADER_REFERER,
    &HTTPTools::STRING_HEADER_TE,
    &HTTPTools::STRING_HEADER_USER_AGENT,
    &HTTPTools::STRING_HEADER_ACCEPT_RANGES,
    &HTTPTools::STRING_HEADER_AGE,
    &HTTPTools::STRING_HEADER_ALLOW,
    &HTTPTools::STRING_HEADER_CACHE_CONTROL,
    &HTTPTools::STRING_HEADER_CONNECTION,
    &HTTPTools::STRING_HEADER_DATE,
    &HTTPTools::STRING_HEADER_ETAG,
    &HTTPTools::STRING_HEADER_CONTENT_ENCODING,
    &HTTPTools::STRING_HEADER_CONTENT_LANGUAGE,
    &HTTPTools::STRING_HEADER_CONTENT_LENGTH,
    &HTTPTools::STRING_HEADER_CONTENT_LOCATION,
    &HTTPTools::STRING_HEADER_CONTENT_MD5,
    &HTTPTools::STRING_HEADER_CONTENT_RANGE,
    &HTTPTools::STRING_HEADER_CONTENT_TYPE,
    &HTTPTools::STRING_HEADER_EXPIRES,
    &HTTPTools::STRING_HEADER_LAST_MODIFIED,
    &HTTPTools::STRING_HEADER_LOCATION,
    &HTTPTools::STRING_HEADER_PRAGMA,
    &HTTPTools::STRING_HEADER_PROXY_AUTHENTICATE,
    &HTTPTools::STRING_HEADER_RETRY_AFTER,
    &HTTPTools::STRING_HEADER_SERVER,
    &HTTPTools::STRING_HEADER_SET_COOKIE,
    &HTTPTools::STRING_HEADER_STATUS,
    &HTTPTools::STRING_HEADER_VARY,
    &HTTPTools::STRING_HEADER_WWW_AUTHENTICATE,
    &HTTPTools::STRING_HEADER_X_STATUS,
    &HTTPTools::STRING_HEADER_X_POWERED_BY,
    &HTTPTools::STRING_HEADER_X_VERSION,
};

// Only A-Z fold; every other unit stays as it is.
inline UniChar FoldASCII(UniChar inUnit) { return (inUnit >= 'A' && inUnit <= 'Z') ? UniChar(inUnit + ('a' - 'A')) : inUnit; }

// Folds both sides, so neither text nor pattern has to be in lower case. Without case sensitivity
// 'K' equals 'k', but U+00C9 and U+00E9 still differ.
inline bool SameUnit(UniChar inA, UniChar inB, bool inCaseSensitive)
{
    return inCaseSensitive ? inA == inB : FoldASCII(inA) == FoldASCII(inB);
}

// A view on a pattern given as UTF-16 units or as bytes.
struct Units {
    // When fWide is set, fBytes is ignored. The view borrows the caller's buffer, so the string
    // must outlive it unchanged.
    const UniChar* fWide = nullptr;
    const unsigned char* fBytes = nullptr;
    int32_t fLength = 0;

    // Bytes are read as unsigned char so that 0xE9 widens to U+00E9; through a signed char it
    // would become 0xFFE9. The index is not checked and must be below fLength.
    UniChar operator[](int32_t inIndex) const { return fWide != nullptr ? fWide[inIndex] : UniChar(fBytes[inIndex]); }
};

Units UnitsOf(const VString& inText) { return Units{inText.GetCPointer(), nullptr, inText.GetLength()}; }

// inText must not be null, as strlen reads it at once; the public callers test for that first. A
// length beyond INT32_MAX is cut to INT32_MAX, so the cast cannot give a negative length.
Units UnitsOf(const char* inText)
{
    const size_t length = std::strlen(inText);
    return Units{nullptr, reinterpret_cast<const unsigned char*>(inText),
                 length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length)};
}

// Knuth-Morris-Pratt over UTF-16 units: the 0-based index of the first match,
// -1 when absent (or when the failure table cannot be allocated).
int32_t FindUnits(const UniChar* inText, int32_t inTextLength, const Units& inPattern, bool inCaseSensitive)
{
    const int32_t m = inPattern.fLength;
    // An empty pattern matches at 0 even in a text without a buffer, which is why this test stands
    // before the null check.
    if (m == 0)
        return 0;
    if (inText == nullptr || m > inTextLength)
        return -1;
    // One entry more than the pattern has units, because building the table also writes
    // failure[m].
    std::unique_ptr<int32_t[]> failure(new (std::nothrow) int32_t[static_cast<size_t>(m) + 1]);
    if (!failure)
        return -1;
    // failure[k] is the length of the longest shorter prefix that also ends the first k units of
    // the pattern; -1 says that nothing shorter is left to try. For "aab" the table is -1, 0, 1,
    // 0. Table and search must use the same SameUnit rule, or the fallbacks would not fit the
    // matches.
    failure[0] = -1;
    for (int32_t i = 0, k = -1; i < m;) {
        while (k >= 0 && !SameUnit(inPattern[i], inPattern[k], inCaseSensitive))
            k = failure[k];
        ++i;
        ++k;
        failure[i] = k;
    }
    // i never moves back; only k falls back through the table. Searching "aab" in "aaab", the
    // mismatch at i = 2 lowers k from 2 to 1, the same unit then matches, and k reaches 3 at i =
    // 4, giving index 4 - 3 = 1.
    for (int32_t i = 0, k = 0; i < inTextLength;) {
        while (k >= 0 && !SameUnit(inText[i], inPattern[k], inCaseSensitive))
            k = failure[k];
        ++i;
        ++k;
        if (k == m)
            return i - m;
    }
    return -1;
}

// The lengths are compared first, so the loop cannot read past either text. A text without a
// buffer is refused even when the other side is empty.
bool EqualUnits(const VString& inText, const Units& inOther, bool inCaseSensitive)
{
    if (inText.GetCPointer() == nullptr || inText.GetLength() != inOther.fLength)
        return false;
    for (int32_t i = 0; i < inOther.fLength; ++i) {
        if (!SameUnit(inText.GetCPointer()[i], inOther[i], inCaseSensitive))
            return false;
    }
    return true;
}

bool EndsWithUnits(const VString& inText, const Units& inPattern, bool inCaseSensitive)
{
    // Only the last fLength units are searched, so a match can only be at 0. For "data.json" and
    // ".json", start is 9 - 5 = 4. An empty pattern ends any text.
    const int32_t start = inText.GetLength() - inPattern.fLength;
    if (start < 0)
        return false;
    const UniChar* tail = inText.GetCPointer() != nullptr ? inText.GetCPointer() + start : nullptr;
    return FindUnits(tail, inPattern.fLength, inPattern, inCaseSensitive) == 0;
}

bool IsBlank(UniChar inUnit) { return inUnit == ' ' || inUnit == '\t'; }

// Removes leading and trailing blanks and double quotes.
void TrimBlanksAndQuotes(VString& ioText)
{
    const UniChar* units = ioText.GetCPointer();
    int32_t first = 0;
    int32_t end = ioText.GetLength();
    while (first < end && (IsBlank(units[first]) || units[first] == '"'))
        ++first;
    while (end > first && (IsBlank(units[end - 1]) || units[end - 1] == '"'))
        --end;
    // SubString counts from 1, hence first + 1. For a blank, a quote, utf-8, a quote and a blank,
    // 9 units in all, first is 2 and end is 7, so the call is SubString(3, 5).
    if (first > 0 || end < ioText.GetLength())
        ioText.SubString(first + 1, end - first);
}

} // namespace

bool HTTPTools::EqualASCIIVString(const VString& inText1, const VString& inText2, bool inCaseSensitive)
{
    // EqualUnits checks the buffer of its first text only, so the second one has to be checked
    // here.
    if (inText2.GetCPointer() == nullptr)
        return false;
    return EqualUnits(inText1, UnitsOf(inText2), inCaseSensitive);
}

bool HTTPTools::EqualASCIICString(const VString& inText1, const char* inText2, bool inCaseSensitive)
{
    // The null test must come first, since UnitsOf measures the bytes with strlen.
    return inText2 != nullptr && EqualUnits(inText1, UnitsOf(inText2), inCaseSensitive);
}

int32_t HTTPTools::FindASCIIVString(const VString& inText, const VString& inPattern, bool inCaseSensitive)
{
    // A length without a buffer would make Units read through its null fBytes pointer.
    if (inPattern.GetLength() > 0 && inPattern.GetCPointer() == nullptr)
        return 0;
    // Adding 1 turns the index into a 1-based position and the -1 of a missing match into 0.
    return FindUnits(inText.GetCPointer(), inText.GetLength(), UnitsOf(inPattern), inCaseSensitive) + 1;
}

int32_t HTTPTools::FindASCIICString(const VString& inText, const char* inPattern, bool inCaseSensitive)
{
    if (inPattern == nullptr)
        return 0;
    return FindUnits(inText.GetCPointer(), inText.GetLength(), UnitsOf(inPattern), inCaseSensitive) + 1;
}

bool HTTPTools::BeginsWithASCIIVString(const VString& inText, const VString& inPattern, bool inCaseSensitive)
{
    // The first occurrence is at 1 exactly when the text starts with the pattern; "b" in "ab" is
    // found at 2 and gives false.
    return FindASCIIVString(inText, inPattern, inCaseSensitive) == 1;
}

bool HTTPTools::BeginsWithASCIICString(const VString& inText, const char* inPattern, bool inCaseSensitive)
{
    return FindASCIICString(inText, inPattern, inCaseSensitive) == 1;
}

bool HTTPTools::EndsWithASCIIVString(const VString& inText, const VString& inPattern, bool inCaseSensitive)
{
    if (inPattern.GetLength() > 0 && inPattern.GetCPointer() == nullptr)
        return false;
    return EndsWithUnits(inText, UnitsOf(inPattern), inCaseSensitive);
}

bool HTTPTools::EndsWithASCIICString(const VString& inText, const char* inPattern, bool inCaseSensitive)
{
    return inPattern != nullptr && EndsWithUnits(inText, UnitsOf(inPattern), inCaseSensitive);
}

void HTTPTools::TrimUniChar(VString& ioText, UniChar inUnit)
{
    const UniChar* units = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    if (units == nullptr || length == 0)
        return;
    int32_t first = 0;
    int32_t end = length;
    // For "  ab " and a blank, first stops at 2 and end at 4, so SubString(3, 2) keeps "ab".
    while (first < end && units[first] == inUnit)
        ++first;
    while (end > first && units[end - 1] == inUnit)
        --end;
    // The text held nothing but inUnit: first has run up to end, and there is no middle part to
    // keep.
    if (first == end)
        ioText.Truncate(0);
    else if (first > 0 || end < length)
        ioText.SubString(first + 1, end - first);
}

int32_t HTTPTools::GetLongFromString(const VString& inText)
{
    // The decimal separator is the full stop until the task's international
    // settings can name another.
    constexpr UniChar kDecimalSeparator = '.';
    const UniChar* units = inText.GetCPointer();
    // Unsigned arithmetic wraps by definition, where a signed overflow would be undefined:
    // "4294967295" comes out as -1.
    uint32_t value = 0;
    bool negative = false;
    // Units that are neither digit, sign nor separator are skipped, so "1 234" gives 1234, while
    // "-12.5" stops at the full stop with -12. A text without a buffer gives 0.
    for (int32_t i = 0; units != nullptr && i < inText.GetLength(); ++i) {
        const UniChar unit = units[i];
        if (unit == kDecimalSeparator)
            break;
        if (unit >= '0' && unit <= '9')
            value = value * 10u + static_cast<uint32_t>(unit - '0');
        else if (unit == '-' && value == 0)
            negative = true;
    }
    // Negating modulo 2^32 lets "-2147483648" reach INT32_MIN without a signed overflow.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

const VString& HTTPTools::GetHTTPHeaderName(int32_t inCode)
{
    // HEADER_COUNT is refused too, being one past the last entry. Both returns go through the
    // VStaticString conversion, so the reference outlives the call.
    if (inCode < 0 || inCode >= HEADER_COUNT)
        return STRING_EMPTY;
    return *kHeaderNames[inCode];
}

void HTTPTools::ExtractContentTypeAndCharset(const VString& inValue, VString& outType, CharSet& outCharSet)
{
    // Both outputs are set before the early returns, so an empty value or one without a charset
    // still leaves them defined.
    outType = inValue;
    outCharSet = VTC_UNKNOWN;
    if (inValue.IsNull() || inValue.IsEmpty())
        return;
    static constexpr char kCharsetKey[] = "charset=";
    // The key is matched without regard to case, so "Charset=" is found as well.
    const int32_t at = FindASCIICString(inValue, kCharsetKey, false);
    if (at == 0)
        return;
    // The name runs to the next parameter; blanks and quotes around it go.
    const int32_t nameStart = at + static_cast<int32_t>(sizeof(kCharsetKey) - 1);
    // In "text/html; charset=utf-8", at is 12 and nameStart is 12 + 8 = 20. As no semicolon
    // follows, nameEnd becomes 25, one past the 24 units, and the name is 25 - 20 = 5 units long.
    int32_t nameEnd = inValue.FindUniChar(';', nameStart);
    if (nameEnd == 0)
        nameEnd = inValue.GetLength() + 1;
    VString name;
    inValue.GetSubString(nameStart, nameEnd - nameStart, name);
    TrimBlanksAndQuotes(name);
    if (!name.IsEmpty())
        outCharSet = VTextConverters::Get()->GetCharSetFromName(name);
    // In the same example semicolon is 10, so the first 9 units, "text/html", remain.
    const int32_t semicolon = outType.FindUniChar(';');
    if (semicolon > 0)
        outType.Truncate(semicolon - 1);
    // Removes a blank that stood before the semicolon, as in "text/html ; charset=utf-8".
    TrimUniChar(outType, ' ');
}

bool HTTPTools::ExtractFieldNameValue(const VString& inText, VString& outName, VString& outValue)
{
    // Neither output may be the same object as inText, since both are cleared before it is read.
    outName.Clear();
    outValue.Clear();
    std::vector<VString> parts;
    if (!inText.GetSubStrings(UniChar('='), parts, true, true) || parts.empty())
        return false;
    outName = parts[0];
    // Without "=" the single part is still left in outName, although the result is false.
    if (parts.size() < 2)
        return false;
    outValue = parts[1];
    // The quotes go first so that blanks just inside them are then trimmed too; in the other order
    // those blanks would stay in the value.
    TrimUniChar(outValue, '"');
    TrimUniChar(outValue, ' ');
    return true;
}

HTTPTools::MimeTypeKind HTTPTools::GetMimeTypeKind(const VString& inContentType)
{
    // Images are tested first because "image/svg+xml" would otherwise be taken for text by the
    // "+xml" test below.
    if (BeginsWithASCIICString(inContentType, "image/", false))
        return MIME_TYPE_IMAGE;
    // "+xml" ends a subtype and parameters may follow it, so it is searched anywhere:
    // "application/xhtml+xml; charset=utf-8" counts as text.
    if (BeginsWithASCIICString(inContentType, "text/", false) || FindASCIICString(inContentType, "/json", false) > 0 ||
        FindASCIICString(inContentType, "javascript", false) > 0 ||
        BeginsWithASCIICString(inContentType, "application/xml", false) ||
        FindASCIICString(inContentType, "+xml", false) > 0)
        return MIME_TYPE_TEXT;
    return MIME_TYPE_OTHER;
}

} // namespace qurn
