// HTTPTools.h - the HTTP vocabulary of the network layer: common header names,
// MIME constants, ASCII comparisons and searches on toolbox strings, and small
// parsers for header values.
//
// The constants can be used from any initialiser that runs when the program
// loads: each is a constant-initialised holder whose string is made on first
// use, whatever the order in which the program's files are initialised.
#pragma once

#include "CharSet.h"
#include "VString.h"

#include <atomic>
#include <cstdint>

namespace qurn {

// A string constant usable before, during and after load-time initialisation.
// It reads as a `const VString&`.
class VStaticString {
public:
    constexpr explicit VStaticString(const char* inASCII) : fText(inASCII) {}
    VStaticString(const VStaticString&) = delete;
    VStaticString& operator=(const VStaticString&) = delete;

    const VString& Get() const;
    operator const VString&() const { return Get(); }
    const VString* operator->() const { return &Get(); }
    const char* GetASCII() const { return fText; }

private:
    const char* fText;
    mutable std::atomic<VString*> fString{nullptr};
};

enum HTTPCommonHeaderCode : int32_t {
    HEADER_ACCEPT = 0,
    HEADER_ACCEPT_CHARSET,
    HEADER_ACCEPT_ENCODING,
    HEADER_ACCEPT_LANGUAGE,
    HEADER_AUTHORIZATION,
    HEADER_COOKIE,
    HEADER_EXPECT,
    HEADER_FROM,
    HEADER_HOST,
    HEADER_IF_MATCH,
    HEADER_IF_MODIFIED_SINCE,
    HEADER_IF_NONE_MATCH,
    HEADER_IF_RANGE,
    HEADER_IF_UNMODIFIED_SINCE,
    HEADER_KEEP_ALIVE,
    HEADER_MAX_FORWARDS,
    HEADER_PROXY_AUTHORIZATION,
    HEADER_RANGE,
    HEADER_REFERER,
    HEADER_TE,
    HEADER_USER_AGENT,
    HEADER_ACCEPT_RANGES,
    HEADER_AGE,
    HEADER_ALLOW,
    HEADER_CACHE_CONTROL,
    HEADER_CONNECTION,
    HEADER_DATE,
    HEADER_ETAG,
    HEADER_CONTENT_ENCODING,
    HEADER_CONTENT_LANGUAGE,
    HEADER_CONTENT_LENGTH,
    HEADER_CONTENT_LOCATION,
    HEADER_CONTENT_MD5,
    HEADER_CONTENT_RANGE,
    HEADER_CONTENT_TYPE,
    HEADER_EXPIRES,
    HEADER_LAST_MODIFIED,
    HEADER_LOCATION,
    HEADER_PRAGMA,
    HEADER_PROXY_AUTHENTICATE,
    HEADER_RETRY_AFTER,
    HEADER_SERVER,
    HEADER_SET_COOKIE,
    HEADER_STATUS,
    HEADER_VARY,
    HEADER_WWW_AUTHENTICATE,
    HEADER_X_STATUS,
    HEADER_X_POWERED_BY,
    HEADER_X_VERSION,
    HEADER_COUNT
};

class HTTPTools {
public:
    // Kinds answered by GetMimeTypeKind.
    enum MimeTypeKind : int32_t { MIME_TYPE_OTHER = 1, MIME_TYPE_TEXT = 2, MIME_TYPE_IMAGE = 3 };

    static const VStaticString STRING_EMPTY;
    static const VStaticString STRING_STAR;

    static const VStaticString STRING_HEADER_ACCEPT;
    static const VStaticString STRING_HEADER_ACCEPT_CHARSET;
    static const VStaticString STRING_HEADER_ACCEPT_ENCODING;
    static const VStaticString STRING_HEADER_ACCEPT_LANGUAGE;
    static const VStaticString STRING_HEADER_AUTHORIZATION;
    static const VStaticString STRING_HEADER_COOKIE;
    static const VStaticString STRING_HEADER_EXPECT;
    static const VStaticString STRING_HEADER_FROM;
    static const VStaticString STRING_HEADER_HOST;
    static const VStaticString STRING_HEADER_IF_MATCH;
    static const VStaticString STRING_HEADER_IF_MODIFIED_SINCE;
    static const VStaticString STRING_HEADER_IF_NONE_MATCH;
    static const VStaticString STRING_HEADER_IF_RANGE;
    static const VStaticString STRING_HEADER_IF_UNMODIFIED_SINCE;
    static const VStaticString STRING_HEADER_KEEP_ALIVE;
    static const VStaticString STRING_HEADER_MAX_FORWARDS;
    static const VStaticString STRING_HEADER_PROXY_AUTHORIZATION;
    static const VStaticString STRING_HEADER_RANGE;
    static const VStaticString STRING_HEADER_REFERER;
    static const VStaticString STRING_HEADER_TE;
    static const VStaticString STRING_HEADER_USER_AGENT;
    static const VStaticString STRING_HEADER_ACCEPT_RANGES;
    static const VStaticString STRING_HEADER_AGE;
    static const VStaticString STRING_HEADER_ALLOW;
    static const VStaticString STRING_HEADER_CACHE_CONTROL;
    static const VStaticString STRING_HEADER_CONNECTION;
    static const VStaticString STRING_HEADER_DATE;
    static const VStaticString STRING_HEADER_ETAG;
    static const VStaticString STRING_HEADER_CONTENT_ENCODING;
    static const VStaticString STRING_HEADER_CONTENT_LANGUAGE;
    static const VStaticString STRING_HEADER_CONTENT_LENGTH;
    static const VStaticString STRING_HEADER_CONTENT_LOCATION;
    static const VStaticString STRING_HEADER_CONTENT_MD5;
    static const VStaticString STRING_HEADER_CONTENT_RANGE;
    static const VStaticString STRING_HEADER_CONTENT_TYPE;
    static const VStaticString STRING_HEADER_EXPIRES;
    static const VStaticString STRING_HEADER_LAST_MODIFIED;
    static const VStaticString STRING_HEADER_LOCATION;
    static const VStaticString STRING_HEADER_PRAGMA;
    static const VStaticString STRING_HEADER_PROXY_AUTHENTICATE;
    static const VStaticString STRING_HEADER_RETRY_AFTER;
    static const VStaticString STRING_HEADER_SERVER;
    static const VStaticString STRING_HEADER_SET_COOKIE;
    static const VStaticString STRING_HEADER_STATUS;
    static const VStaticString STRING_HEADER_VARY;
    static const VStaticString STRING_HEADER_WWW_AUTHENTICATE;
    static const VStaticString STRING_HEADER_X_STATUS;
    static const VStaticString STRING_HEADER_X_POWERED_BY;
    static const VStaticString STRING_HEADER_X_VERSION;
    // Two names without a code.
    static const VStaticString STRING_HEADER_CONTENT_DISPOSITION;
    static const VStaticString STRING_HEADER_TRANSFER_ENCODING;

    static const VStaticString CONST_MIME_PART_NAME;
    static const VStaticString CONST_MIME_PART_FILENAME;
    static const VStaticString CONST_MIME_MESSAGE_ENCODING_URL;
    static const VStaticString CONST_MIME_MESSAGE_ENCODING_MULTIPART;
    static const VStaticString CONST_MIME_MESSAGE_BOUNDARY;
    static const VStaticString CONST_MIME_MESSAGE_BOUNDARY_DELIMITER;
    static const VStaticString CONST_MIME_MESSAGE_DEFAULT_CONTENT_TYPE;
    static const VStaticString CONST_TEXT_PLAIN;
    static const VStaticString CONST_TEXT_PLAIN_UTF_8;

    // Same length and units; unless inCaseSensitive, the letters A-Z compare
    // as a-z (every other unit as is). A text without buffer, or a null byte
    // text, is equal to nothing.
    static bool EqualASCIIVString(const VString& inText1, const VString& inText2, bool inCaseSensitive = true);
    static bool EqualASCIICString(const VString& inText1, const char* inText2, bool inCaseSensitive = true);

    // 1-based position of the first occurrence, 0 when absent; an empty pattern
    // is found at 1.
    static int32_t FindASCIIVString(const VString& inText, const VString& inPattern, bool inCaseSensitive = true);
    static int32_t FindASCIICString(const VString& inText, const char* inPattern, bool inCaseSensitive = true);
    static bool BeginsWithASCIIVString(const VString& inText, const VString& inPattern, bool inCaseSensitive = true);
    static bool BeginsWithASCIICString(const VString& inText, const char* inPattern, bool inCaseSensitive = true);
    static bool EndsWithASCIIVString(const VString& inText, const VString& inPattern, bool inCaseSensitive = true);
    static bool EndsWithASCIICString(const VString& inText, const char* inPattern, bool inCaseSensitive = true);

    // Removes every leading and trailing occurrence of the unit.
    static void TrimUniChar(VString& ioText, UniChar inUnit);

    // The digits of the text up to its first decimal separator, as a 32-bit
    // integer (wrapping); a "-" met while the value is still 0 makes it negative.
    static int32_t GetLongFromString(const VString& inText);

    // The header name of a code, STRING_EMPTY for a code outside the table.
    static const VString& GetHTTPHeaderName(int32_t inCode);

    // "type/subtype; charset=name; ...": outType the media type without its
    // parameters, outCharSet the character set named (0 when none or unknown).
    // Without a charset parameter, outType is the whole value.
    static void ExtractContentTypeAndCharset(const VString& inValue, VString& outType, CharSet& outCharSet);

    // "name = value" (the value may be quoted): false without "=".
    static bool ExtractFieldNameValue(const VString& inText, VString& outName, VString& outValue);

    static MimeTypeKind GetMimeTypeKind(const VString& inContentType);
};

class CSSMedia {
public:
    static const VStaticString kALL;
    static const VStaticString kSCREEN;
    static const VStaticString kPRINT;
};

} // namespace qurn
