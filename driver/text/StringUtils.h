// StringUtils.h - moving text between the forms the driver meets: the ODBC
// interface's 4-byte wide strings with their length conventions, narrow
// strings in a character set, qurn::VString, Base64 of UTF-8, connection
// strings and quoted SQL literals.
//
// Wide text holds one character a unit; in a VString a character above U+FFFF
// is a surrogate pair, and it becomes one wide unit again on the way out.
// Returned buffers are allocated with malloc and freed by the caller.
#pragma once

#include "CharSet.h"
#include "VString.h"

#include <cstdint>
#include <string>

class StringUtils {
public:
    StringUtils() = delete;

    // SQL_NTS.
    static constexpr int64_t kNTS = -3;

    // 0 for a null text; the length when it is 0 or more; for SQL_NTS the
    // units before the first zero unit; 0 for any other negative length.
    static int64_t ComputeODBCWStringCharLength(const wchar_t* inText, int64_t inLength);

    // Replaces outText with the wide text (up to the length, never past a zero
    // unit; SQL_NTS reads to the zero unit). Answers outText's length in
    // UTF-16 units.
    static int32_t VStringFromODBCWString(const wchar_t* inText, int64_t inLength, qurn::VString& outText);

    // A quoted SQL literal of a catalog argument: brackets around the whole
    // text dropped, single quotes doubled, single quotes around. True when
    // outText is not empty.
    static bool VStringFromODBCWStringAsRequestParameter(const wchar_t* inText, int64_t inLength,
                                                         qurn::VString& outText);

    // A new wide string of the first inCount units and a zero unit; null for
    // a null text, a count below 1 or no memory.
    static wchar_t* CreateUniCString(const wchar_t* inText, int64_t inCount);
    // A new wide string from narrow text in a character set; one zero unit for
    // a null or empty text; null when no memory.
    static wchar_t* CreateUniCString(qurn::CharSet inSet, const unsigned char* inText);
    // A new wide string of the text; null when no memory.
    static wchar_t* CreateUniCString(const qurn::VString& inText);

    // A new narrow string in a character set, zero-terminated; outSize (when
    // given) receives its bytes with the terminator, 0 on failure (null). A
    // character a legacy set cannot hold is written as the set's substitute
    // '?', and outLost (when given) tells whether any was.
    static char* CreateCString(qurn::CharSet inSet, const qurn::VString& inText, int64_t* outSize,
                               bool* outLost = nullptr);
    // The same for a wide text; a null text gives an empty string with outSize 0.
    static char* CreateCString(qurn::CharSet inSet, const wchar_t* inText, int64_t* outSize);

    // The characters of a VString as wide units (surrogate pairs joined).
    static int64_t CountWideChars(const qurn::VString& inText);

    // Writes inText into a wide buffer of inCapacity characters (the
    // terminator included), always terminated, cut at whole characters.
    // Answers the characters written without the terminator; outTruncated
    // tells whether the text was cut. Nothing is written for a null buffer or
    // a capacity below 1.
    static int64_t WriteWide(const qurn::VString& inText, wchar_t* outBuffer, int64_t inCapacity,
                             bool* outTruncated);

    // A text answer into an application's buffer of inCapacity bytes, the
    // terminator included: as many whole characters as fit before a
    // terminator, and the terminator when there is room for one; bytes past
    // the last whole unit are not touched. PutWide writes 4-byte characters
    // (an odd room is rounded down), PutNarrow bytes of a character set
    // (UTF-8 cut at whole characters, any other set a byte a character).
    // Nothing is written for a null buffer or a room of 0: the caller asks
    // for the length alone. outTruncated (when given) tells whether a buffer
    // with room was given that could not take the whole text and its
    // terminator. Answers the bytes of the whole text, without terminator;
    // PutNarrow answers -1 when the text could not be converted, and outLost
    // (when given) tells whether a character the set cannot hold was written
    // as its substitute (CreateCString).
    static int64_t PutWide(const qurn::VString& inText, void* outBuffer, int64_t inCapacity, bool* outTruncated);
    static int64_t PutNarrow(qurn::CharSet inSet, const qurn::VString& inText, void* outBuffer, int64_t inCapacity,
                             bool* outTruncated, bool* outLost = nullptr);

    // The value of a key in a connection string, as a new wide string (empty
    // for a key without value), or null when the key does not occur. Keys
    // compare without regard to case; blanks around keys and values are
    // dropped; a value in braces runs to its closing brace, "}}" standing for
    // one "}", so that it may hold ';' and '='. The first occurrence wins.
    static wchar_t* CreateValueStringFromKey(const wchar_t* inKey, const qurn::VString& inConnectionString);
    // The same, answering in a VString; false when the key does not occur.
    static bool GetValueFromKey(const qurn::VString& inKey, const qurn::VString& inConnectionString,
                                qurn::VString& outValue);
    // True when a value of the connection string opens a brace that never
    // closes ("PWD={abc"); outKey names the first such key.
    static bool FindUnclosedBrace(const qurn::VString& inConnectionString, qurn::VString& outKey);

    // The connection string with the value of every part whose key is inKey
    // (compared as keys are) written as "****", the rest as it stands.
    static void MaskConnectionStringValues(const qurn::VString& inConnectionString, const char* inKey,
                                           qurn::VString& outText);

    // Appends "key=value" to a connection string (with a ';' before it when
    // the string is not empty). A value that holds ';', '=', '{', '}' or blanks
    // at either end is put in braces with every '}' doubled, so that nothing
    // in it can add or change a key.
    static void AppendConnectionStringPair(qurn::VString& ioConnectionString, const char* inKey,
                                           const qurn::VString& inValue);

    // Base64 of the UTF-8 form of the text, in one line. False (and an empty
    // result) for an empty text.
    static bool B64Encode(const qurn::VString& inText, qurn::VString& outText);
    // The UTF-8 text whose Base64 form is given (white space ignored). False
    // (and an empty result) for an empty or invalid text.
    static bool B64Decode(const qurn::VString& inText, qurn::VString& outText);

    // True when the bytes are well-formed UTF-8 (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    static bool IsUTF8(const void* inBytes, size_t inCount);

    // The character at ioAt of UTF-16 units (a pair of surrogates makes one,
    // a lone surrogate stays as it is); ioAt moves past it. inUnits[i] gives
    // unit i: a pointer, or a view of units in bytes of any alignment.
    template <class Units>
    static uint32_t NextCharacter(const Units& inUnits, int32_t inCount, int32_t& ioAt)
    {
        const uint16_t u = inUnits[ioAt++];
        if (u >= 0xD800 && u <= 0xDBFF && ioAt < inCount) {
            const uint16_t low = inUnits[ioAt];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++ioAt;
                return 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return u;
    }
    // The UTF-8 bytes of one character (a surrogate becomes U+FFFD) into
    // outBytes, which has room for 4; answers their count.
    static int EncodeUTF8(uint32_t inChar, char* outBytes);

    // The bytes of the UTF-8 form of inCount UTF-16 units in native order,
    // lying at any alignment (a text's stream form among received bytes), as
    // ToUTF8 writes them: a pair of surrogates takes 4 bytes, a lone
    // surrogate 3 (U+FFFD).
    static int64_t UTF8Size(const void* inUnits, int32_t inCount);

    // The UTF-8 bytes of a text (ill-formed surrogates become U+FFFD).
    static std::string ToUTF8(const qurn::VString& inText);
    // The same into outBytes (replaced), whose capacity is kept for the next text.
    static void ToUTF8(const qurn::VString& inText, std::string& outBytes);

    // The driver's own words (keywords, type names, "yes" and "true") are
    // matched with ASCII letters folded to one case and every other unit
    // compared as it is, whatever the user's collation: under Turkish rules
    // "insert" and "INSERT" are different words.
    static bool EqualASCIINoCase(const qurn::VString& inText, const char* inWord);
    static bool EqualASCIINoCase(const qurn::VString& inText, const qurn::VString& inWord);
    static bool BeginsWithASCIINoCase(const qurn::VString& inText, const char* inWord);
    // The 1-based position of the first match from inPosition on, 0 when none.
    static int32_t FindASCIINoCase(const qurn::VString& inText, const char* inWord, int32_t inPosition = 1);
};
