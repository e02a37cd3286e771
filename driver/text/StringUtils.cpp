/*
 * Converts text between 4-byte wide strings, UTF-16 VStrings, UTF-8 and other character sets, and
 * reads and writes connection strings, Base64 and ASCII keywords. Outgoing text is walked with
 * NextCharacter when it is counted, written wide or encoded, so sizes computed in one pass agree
 * with what a later pass writes. The connection string readers all step through the text with
 * ReadPair, and AppendConnectionStringPair produces the quoting that ReadPair undoes. The
 * functions keep no state between calls; results go to the caller's objects or to malloc buffers
 * that the caller frees.
 */
#include "StringUtils.h"

#include "Base64Coder.h"
#include "VCppMemMgr.h"
#include "VFromUnicodeConverter.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using qurn::VString;

namespace {

bool IsBlank(uint16_t u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n'; }

// Narrows the half-open range [begin, end) in place without touching the text. A range of blanks
// alone ends with begin equal to end, which callers take as an empty key or value.
void Trim(const uint16_t* units, int32_t& begin, int32_t& end)
{
    while (begin < end && IsBlank(units[begin]))
        ++begin;
    while (end > begin && IsBlank(units[end - 1]))
        --end;
}

// Compares the range with a key that must already be trimmed, since blanks count here. ASCII
// letters match in either case; a unit of 128 or above must be identical, so an accented letter in
// the other case does not match.
bool KeyEquals(const uint16_t* units, int32_t begin, int32_t end, const VString& key)
{
    if (end - begin != key.GetLength())
        return false;
    for (int32_t i = 0; i < key.GetLength(); ++i) {
        uint16_t a = units[begin + i];
        uint16_t b = key.GetCPointer()[i];
        // Both units must be below 128 before tolower sees them, because its argument has to be
        // representable as an unsigned char.
        if (a < 128 && b < 128) {
            if (std::tolower(a) != std::tolower(b))
                return false;
        } else if (a != b) {
            return false;
        }
    }
    return true;
}

} // namespace

// An explicit length is taken as given, without looking for a zero unit inside it;
// VStringFromODBCWString does stop at one, so the two can differ for the same arguments.
int64_t StringUtils::ComputeODBCWStringCharLength(const wchar_t* inText, int64_t inLength)
{
    if (inText == nullptr)
        return 0;
    if (inLength >= 0)
        return inLength;
    if (inLength == kNTS)
        return static_cast<int64_t>(std::wcslen(inText));
    return 0;
}

int32_t StringUtils::VStringFromODBCWString(const wchar_t* inText, int64_t inLength, VString& outText)
{
    outText.Clear();
    // A null text, an empty one, a zero length and any negative length other than kNTS leave
    // outText empty.
    if (inText == nullptr || inText[0] == 0 || !(inLength > 0 || inLength == kNTS))
        return 0;
    size_t n = 0;
    if (inLength == kNTS)
        n = std::wcslen(inText);
    else
        while (n < static_cast<size_t>(inLength) && inText[n] != 0)
            ++n;
    // One wide character can become two UTF-16 units, so the cap keeps the result's length within
    // int32_t: twice 0x3fffffff is 0x7ffffffe.
    if (n > 0x3fffffff)
        n = 0x3fffffff;
    outText = VString(inText, static_cast<uint32_t>(n));
    return outText.GetLength();
}

// Builds the literal from a VString copy of the argument: [it's] becomes 'it''s'. An empty
// argument gives false and no literal, while [] gives a literal of two quotes and true.
bool StringUtils::VStringFromODBCWStringAsRequestParameter(const wchar_t* inText, int64_t inLength, VString& outText)
{
    VString text;
    VStringFromODBCWString(inText, inLength, text);
    outText.Clear();
    if (text.IsEmpty())
        return false;
    const uint16_t* u = text.GetCPointer();
    int32_t begin = 0;
    int32_t end = text.GetLength();
    // Both brackets must be there, and the length test keeps a lone bracket from counting as its
    // own partner. Brackets inside the text are copied like any other unit.
    if (end >= 2 && u[0] == '[' && u[end - 1] == ']') {
        ++begin;
        --end;
    }
    outText.AppendUniChar('\'');
    for (int32_t i = begin; i < end; ++i) {
        // The quote is written once here and once by the line below, so it cannot end the literal
        // early.
        if (u[i] == '\'')
            outText.AppendUniChar('\'');
        outText.AppendUniChar(u[i]);
    }
    outText.AppendUniChar('\'');
    return !outText.IsEmpty();
}

// Copies exactly inCount units, zero units included, so inText must really hold that many. The
// caller has to resolve kNTS first, as it is negative and gives null here.
wchar_t* StringUtils::CreateUniCString(const wchar_t* inText, int64_t inCount)
{
    if (inText == nullptr || inCount < 1)
        return nullptr;
    wchar_t* result = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(inCount) + 1) * sizeof(wchar_t)));
    if (result == nullptr)
        return nullptr;
    std::memcpy(result, inText, static_cast<size_t>(inCount) * sizeof(wchar_t));
    result[inCount] = 0;
    return result;
}

wchar_t* StringUtils::CreateUniCString(qurn::CharSet inSet, const unsigned char* inText)
{
    VString text;
    if (inText != nullptr && inText[0] != 0) {
        size_t bytes = std::strlen(reinterpret_cast<const char*>(inText));
        if (inSet == qurn::VTC_UTF_8) {
            text = VString(reinterpret_cast<const char*>(inText));
        } else {
            // When no converter is found for the set, text stays empty and the caller receives an
            // empty string, not null; null here means only that memory ran out.
            qurn::VToUnicodeConverter* conv = qurn::VTextConverters::Get()->RetainToUnicodeConverter(inSet);
            if (conv != nullptr) {
                std::vector<uint16_t> units(bytes * 2 + 2);
                uint32_t consumed = 0;
                int32_t produced = 0;
                conv->Convert(inText, static_cast<uint32_t>(bytes), &consumed, units.data(),
                              static_cast<int32_t>(units.size()), &produced);
                // Only the units the converter reports as produced are taken, not the whole
                // buffer. The converter was retained above, so it must be released once the units
                // are copied.
                text.FromUniChars(units.data(), produced);
                conv->Release();
            }
        }
    }
    return CreateUniCString(text);
}

// Counts first, then writes. CountWideChars and WriteWide both advance by NextCharacter, so count
// + 1 units are exactly enough and the truncated flag stays false.
wchar_t* StringUtils::CreateUniCString(const VString& inText)
{
    int64_t count = CountWideChars(inText);
    wchar_t* result = static_cast<wchar_t*>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(wchar_t)));
    if (result == nullptr)
        return nullptr;
    bool truncated = false;
    WriteWide(inText, result, count + 1, &truncated);
    return result;
}

std::string StringUtils::ToUTF8(const VString& inText)
{
    std::string out;
    ToUTF8(inText, out);
    return out;
}

// Sizes the output for the worst case, encodes straight into it and then cuts it to the bytes
// used. Shrinking a std::string this way does not give up its capacity, which is what makes
// reusing outBytes worthwhile.
void StringUtils::ToUTF8(const VString& inText, std::string& outBytes)
{
    const uint16_t* u = inText.GetCPointer();
    const int32_t n = inText.GetLength();
    // A UTF-16 unit never takes more than 3 bytes (a pair of units, 4).
    outBytes.resize(static_cast<size_t>(n) * 3);
    char* out = outBytes.data();
    for (int32_t i = 0; i < n;) {
        if (u[i] < 0x80) {
            *out++ = static_cast<char>(u[i++]);
            continue;
        }
        // NextCharacter moves i past one or two units, so the loop header has no step of its own.
        out += EncodeUTF8(StringUtils::NextCharacter(u, n, i), out);
    }
    outBytes.resize(static_cast<size_t>(out - outBytes.data()));
}

// Must stay in step with ToUTF8 and EncodeUTF8, whose output it measures without producing it. For
// the units of "aé" it gives 1 + 2 = 3.
int64_t StringUtils::UTF8Size(const void* inUnits, int32_t inCount)
{
    const auto* bytes = static_cast<const uint8_t*>(inUnits);
    // The units may start at an odd address, so they are copied out with memcpy instead of being
    // read through a uint16_t pointer.
    const auto unit = [bytes](int32_t inIndex) {
        uint16_t u;
        std::memcpy(&u, bytes + 2 * static_cast<size_t>(inIndex), sizeof u);
        return u;
    };
    int64_t size = 0;
    int32_t i = 0;
    while (i < inCount) {
        if (inCount - i >= 4) {
            // Four ASCII units at a time: no unit has a bit above its low 7.
            uint64_t four;
            std::memcpy(&four, bytes + 2 * static_cast<size_t>(i), sizeof four);
            // The mask repeats FF80 for each of the four units, so the test gives the same answer
            // in either byte order. One wider unit sends the loop to the single-unit path below,
            // and the fast test is tried again at the next position.
            if ((four & 0xFF80FF80FF80FF80ULL) == 0) {
                size += 4;
                i += 4;
                continue;
            }
        }
        const uint16_t u = unit(i++);
        if (u < 0x80) {
            size += 1;
        } else if (u < 0x800) {
            // A high surrogate counts 4 only when a low one follows inside the text; the low one
            // is then skipped so that it is not counted again. A surrogate without its partner
            // falls to the last branch, the 3 bytes of U+FFFD.
            size += 2;
        } else if (u >= 0xD800 && u <= 0xDBFF && i < inCount && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

// Puts the low 6 bits of the character in the last byte, the next 6 in the one before, and the
// rest under the lead byte's length mark. U+20AC takes the three-byte branch and gives E2 82 AC.
// No terminator is written.
int StringUtils::EncodeUTF8(uint32_t inChar, char* outBytes)
{
    uint32_t c = inChar >= 0xD800 && inChar <= 0xDFFF ? 0xFFFD : inChar;
    if (c < 0x80) {
        outBytes[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        outBytes[0] = static_cast<char>(0xC0 | (c >> 6));
        outBytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        outBytes[0] = static_cast<char>(0xE0 | (c >> 12));
        outBytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        outBytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    outBytes[0] = static_cast<char>(0xF0 | (c >> 18));
    outBytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    outBytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    outBytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Gathers the converted bytes in a std::string first, then copies them to a malloc buffer with a
// zero after them. The reported size counts that zero, so "abc" gives 4. A missing converter, a
// failed conversion or no memory gives null with the size still 0.
char* StringUtils::CreateCString(qurn::CharSet inSet, const VString& inText, int64_t* outSize, bool* outLost)
{
    if (outSize != nullptr)
        *outSize = 0;
    if (outLost != nullptr)
        *outLost = false;
    std::string bytes;
    if (inSet == qurn::VTC_UTF_8) {
        bytes = ToUTF8(inText);
    } else if (!inText.IsEmpty()) {
        qurn::VFromUnicodeConverter* conv = qurn::VTextConverters::Get()->RetainFromUnicodeConverter(inSet);
        if (conv == nullptr)
            return nullptr;
        void* buffer = nullptr;
        uint32_t used = 0;
        uint32_t substituted = 0;
        bool ok = conv->ConvertRealloc(inText.GetCPointer(), inText.GetLength(), buffer, used, 0, &substituted);
        if (ok && buffer != nullptr)
            bytes.assign(static_cast<const char*>(buffer), used);
        if (outLost != nullptr)
            *outLost = substituted > 0;
        // The buffer that ConvertRealloc filled goes back to the process memory manager, not to
        // free. This and the converter's release come before the failure return, so a failed
        // conversion leaks neither.
        qurn::VCppMemMgr* mgr = qurn::VCppMemMgr::GetProcessMemMgr();
        if (buffer != nullptr && mgr != nullptr)
            mgr->Free(buffer);
        conv->Release();
        if (!ok)
            return nullptr;
    }
    char* result = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (result == nullptr)
        return nullptr;
    std::memcpy(result, bytes.data(), bytes.size());
    result[bytes.size()] = 0;
    if (outSize != nullptr)
        *outSize = static_cast<int64_t>(bytes.size() + 1);
    return result;
}

char* StringUtils::CreateCString(qurn::CharSet inSet, const wchar_t* inText, int64_t* outSize)
{
    // A null text is told apart from an empty one by the size: both give a buffer holding just a
    // zero byte, but null reports 0 and an empty text reports 1.
    if (inText == nullptr) {
        if (outSize != nullptr)
            *outSize = 0;
        char* result = static_cast<char*>(std::malloc(1));
        if (result != nullptr)
            result[0] = 0;
        return result;
    }
    VString text;
    VStringFromODBCWString(inText, kNTS, text);
    return CreateCString(inSet, text, outSize);
}

// A surrogate pair counts once and a lone surrogate also counts once, so the result may be smaller
// than GetLength but never larger.
int64_t StringUtils::CountWideChars(const VString& inText)
{
    const uint16_t* u = inText.GetCPointer();
    int32_t n = inText.GetLength();
    int64_t count = 0;
    for (int32_t i = 0; i < n;) {
        StringUtils::NextCharacter(u, n, i);
        ++count;
    }
    return count;
}

int64_t StringUtils::WriteWide(const VString& inText, wchar_t* outBuffer, int64_t inCapacity, bool* outTruncated)
{
    if (outTruncated != nullptr)
        *outTruncated = false;
    if (outBuffer == nullptr || inCapacity < 1)
        return 0;
    const uint16_t* u = inText.GetCPointer();
    int32_t n = inText.GetLength();
    int64_t written = 0;
    int32_t i = 0;
    // One place is held back for the terminator: with a capacity of 4, "hello" is written as "hel"
    // and a zero, and 3 is returned. Text left over after the loop is what marks the cut.
    while (i < n && written < inCapacity - 1)
        outBuffer[written++] = static_cast<wchar_t>(StringUtils::NextCharacter(u, n, i));
    outBuffer[written] = 0;
    if (i < n && outTruncated != nullptr)
        *outTruncated = true;
    return written;
}

// Takes and answers bytes, while WriteWide works in characters. Five characters into 22 bytes:
// there is room for 5 units, so 4 characters and a terminator are written, truncated is set, and
// the answer is 20, the size of the whole text.
int64_t StringUtils::PutWide(const VString& inText, void* outBuffer, int64_t inCapacity, bool* outTruncated)
{
    const int64_t characters = CountWideChars(inText);
    // Decided here as well because a buffer of 1 to 3 bytes never reaches WriteWide: nothing is
    // written to it, yet even an empty text counts as cut.
    bool truncated = outBuffer != nullptr && inCapacity > 0 && characters + 1 > inCapacity / 4;
    if (outBuffer != nullptr && inCapacity >= 4)
        WriteWide(inText, static_cast<wchar_t*>(outBuffer), inCapacity / 4, &truncated);
    if (outTruncated != nullptr)
        *outTruncated = truncated;
    return characters * 4;
}

int64_t StringUtils::PutNarrow(qurn::CharSet inSet, const VString& inText, void* outBuffer, int64_t inCapacity,
                               bool* outTruncated, bool* outLost)
{
    if (outTruncated != nullptr)
        *outTruncated = false;
    if (outLost != nullptr)
        *outLost = false;
    std::string bytes;
    if (inSet == qurn::VTC_UTF_8) {
        ToUTF8(inText, bytes);
    } else {
        int64_t size = 0;
        char* converted = CreateCString(inSet, inText, &size, outLost);
        if (converted == nullptr)
            return -1;
        // The size from CreateCString includes the terminator, which is taken off so that whole
        // counts text bytes alone, as in the UTF-8 branch.
        bytes.assign(converted, static_cast<size_t>(std::max<int64_t>(size - 1, 0)));
        std::free(converted);
    }
    const int64_t whole = static_cast<int64_t>(bytes.size());
    if (outBuffer == nullptr)
        return whole;
    if (inCapacity >= 1) {
        size_t take = static_cast<size_t>(std::min<int64_t>(whole, inCapacity - 1));
        // Steps back while the first byte left out is a continuation byte, so no character is
        // split. "aé" is 61 C3 A9; with a capacity of 3, take starts at 2, sees A9, drops to 1 and
        // stops at C3, leaving "a" and the terminator.
        if (inSet == qurn::VTC_UTF_8)
            while (take < bytes.size() && take > 0 && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80)
                --take;
        std::memcpy(outBuffer, bytes.data(), take);
        static_cast<char*>(outBuffer)[take] = 0;
    }
    if (outTruncated != nullptr)
        *outTruncated = inCapacity > 0 && whole + 1 > inCapacity;
    return whole;
}

namespace {

// One "key=value" part of a connection string from position ioAt, which ends
// after the part's ';'. outClosed is false for a braced value whose closing
// brace is missing.
void ReadPair(const uint16_t* u, int32_t n, int32_t& ioAt, int32_t& outKeyBegin, int32_t& outKeyEnd, VString& outValue,
              bool& outClosed)
{
    int32_t i = ioAt;
    outValue.Clear();
    outClosed = true;
    // Key: up to '=' or ';'.
    outKeyBegin = i;
    while (i < n && u[i] != '=' && u[i] != ';')
        ++i;
    outKeyEnd = i;
    // The trimmed range still points into the caller's text. A part with no '=' keeps its key and
    // has an empty value, and a stray ';' gives an empty key.
    Trim(u, outKeyBegin, outKeyEnd);
    if (i < n && u[i] == '=') {
        ++i;
        int32_t p = i;
        while (p < n && IsBlank(u[p]))
            ++p;
        if (p < n && u[p] == '{') {
            // Braced value: runs to the closing brace; "}}" is one '}'.
            ++p;
            outClosed = false;
            while (p < n) {
                if (u[p] == '}') {
                    // A doubled brace must be tested before a single one is taken as the end. In
                    // {a}}b;c} the value is a}b;c, its ';' being plain text.
                    if (p + 1 < n && u[p + 1] == '}') {
                        outValue.AppendUniChar('}');
                        p += 2;
                        continue;
                    }
                    ++p;
                    outClosed = true;
                    break;
                }
                outValue.AppendUniChar(u[p++]);
            }
            // Whatever stands between the closing brace and the next ';' is dropped. For an
            // unclosed brace p is already at the end, so the value has swallowed all later parts.
            while (p < n && u[p] != ';')
                ++p;
            i = p;
        } else {
            int32_t valueBegin = i;
            while (i < n && u[i] != ';')
                ++i;
            int32_t valueEnd = i;
            Trim(u, valueBegin, valueEnd);
            outValue.FromUniChars(u + valueBegin, valueEnd - valueBegin);
        }
    }
    // Stepping over the ';' guarantees progress: each call moves ioAt by at least one unit while
    // text remains, and AnyPair and MaskConnectionStringValues rely on that to finish.
    if (i < n && u[i] == ';')
        ++i;
    ioAt = i;
}

} // namespace

namespace {

// Runs inVisit on each part of a connection string in order, until it
// answers true; answers whether one did.
template <class Visit>
bool AnyPair(const VString& inConnectionString, Visit&& inVisit)
{
    const uint16_t* u = inConnectionString.GetCPointer();
    const int32_t n = inConnectionString.GetLength();
    int32_t i = 0;
    while (i < n) {
        int32_t keyBegin = 0;
        int32_t keyEnd = 0;
        VString value;
        bool closed = true;
        ReadPair(u, n, i, keyBegin, keyEnd, value, closed);
        if (inVisit(u, keyBegin, keyEnd, value, closed))
            return true;
    }
    return false;
}

} // namespace

// Clears outValue before reading the other arguments, so it must be a different object from both
// of them.
bool StringUtils::GetValueFromKey(const VString& inKey, const VString& inConnectionString, VString& outValue)
{
    outValue.Clear();
    VString key(inKey);
    {
        const uint16_t* k = key.GetCPointer();
        int32_t b = 0, e = key.GetLength();
        Trim(k, b, e);
        VString trimmed;
        // Trim counts from 0 and GetSubString from 1, hence b + 1. KeyEquals does not skip blanks,
        // so the key has to be trimmed before the search.
        key.GetSubString(b + 1, e - b, trimmed);
        key = trimmed;
    }
    return AnyPair(inConnectionString, [&](const uint16_t* u, int32_t keyBegin, int32_t keyEnd, const VString& value,
                                           bool) {
        // Parts with an empty key are passed over, so an empty inKey finds nothing, even in a text
        // such as "=x".
        if (keyEnd <= keyBegin || !KeyEquals(u, keyBegin, keyEnd, key))
            return false;
        outValue = value;
        return true;
    });
}

bool StringUtils::FindUnclosedBrace(const VString& inConnectionString, VString& outKey)
{
    outKey.Clear();
    // The search stops at the first unclosed part, which is also the last one ReadPair can yield,
    // as its value runs to the end of the text.
    return AnyPair(inConnectionString,
                   [&](const uint16_t* u, int32_t keyBegin, int32_t keyEnd, const VString&, bool closed) {
                       if (closed)
                           return false;
                       outKey.FromUniChars(u + keyBegin, keyEnd - keyBegin);
                       return true;
                   });
}

// Null means that the key was not found or that memory ran out. A null inKey becomes an empty key,
// which never matches.
wchar_t* StringUtils::CreateValueStringFromKey(const wchar_t* inKey, const VString& inConnectionString)
{
    VString key;
    VStringFromODBCWString(inKey, kNTS, key);
    VString value;
    if (!GetValueFromKey(key, inConnectionString, value))
        return nullptr;
    return CreateUniCString(value);
}

// Copies each part from the original text, so blanks, braces and letter case survive in the parts
// left alone. Masking PWD in "UID=a;Pwd = {x;y};DB=d" gives "UID=a;Pwd =****;DB=d". inKey is not
// trimmed here and must come without blanks around it; outText must not be the input string.
void StringUtils::MaskConnectionStringValues(const VString& inConnectionString, const char* inKey, VString& outText)
{
    outText.Clear();
    const VString key(inKey != nullptr ? inKey : "");
    const uint16_t* u = inConnectionString.GetCPointer();
    const int32_t n = inConnectionString.GetLength();
    int32_t i = 0;
    while (i < n) {
        const int32_t start = i;
        int32_t keyBegin = 0;
        int32_t keyEnd = 0;
        VString value;
        bool closed = true;
        ReadPair(u, n, i, keyBegin, keyEnd, value, closed);
        // The key was trimmed, so blanks may lie between its end and the '='. A part without '='
        // leaves equals at i and is copied unchanged, as it has no value to hide.
        int32_t equals = keyEnd;
        while (equals < i && u[equals] != '=')
            ++equals;
        if (keyEnd > keyBegin && equals < i && KeyEquals(u, keyBegin, keyEnd, key)) {
            outText.AppendUniChars(u + start, equals - start + 1);
            outText.AppendString(VString("****"));
            // ReadPair's position is past the separator, so the unit before it tells whether there
            // was one to put back; the last part may have none.
            if (u[i - 1] == ';')
                outText.AppendUniChar(';');
            continue;
        }
        outText.AppendUniChars(u + start, i - start);
    }
}

// Only the value is quoted; the key is written as it is and must hold no ';' or '='. The value
// a;b} is written {a;b}}}, and ReadPair turns it back into a;b}.
void StringUtils::AppendConnectionStringPair(VString& ioConnectionString, const char* inKey, const VString& inValue)
{
    if (!ioConnectionString.IsEmpty())
        ioConnectionString.AppendUniChar(';');
    ioConnectionString.AppendString(VString(inKey));
    ioConnectionString.AppendUniChar('=');
    const uint16_t* u = inValue.GetCPointer();
    const int32_t n = inValue.GetLength();
    // Blanks at the ends need braces because ReadPair trims a bare value. An empty value passes
    // without braces and reads back as empty.
    bool quote = n > 0 && (IsBlank(u[0]) || IsBlank(u[n - 1]));
    for (int32_t i = 0; i < n && !quote; ++i)
        quote = u[i] == ';' || u[i] == '=' || u[i] == '{' || u[i] == '}';
    if (!quote) {
        ioConnectionString.AppendString(inValue);
        return;
    }
    ioConnectionString.AppendUniChar('{');
    for (int32_t i = 0; i < n; ++i) {
        if (u[i] == '}')
            ioConnectionString.AppendUniChar('}');
        ioConnectionString.AppendUniChar(u[i]);
    }
    ioConnectionString.AppendUniChar('}');
}

bool StringUtils::B64Encode(const VString& inText, VString& outText)
{
    outText.Clear();
    if (inText.IsEmpty())
        return false;
    std::string bytes = ToUTF8(inText);
    size_t groups = (bytes.size() + 2) / 3;
    // The line limit is set one group above what the text needs, so no line break falls inside: 5
    // bytes make 2 groups and the limit is 3. Very long input is held at the largest int32_t.
    int32_t perLine = groups > 0x7ffffffe ? 0x7fffffff : static_cast<int32_t>(groups + 1);
    std::string text(qurn::Base64Coder::GetEncodedSize(bytes.size(), perLine), '\0');
    size_t produced = 0;
    if (!qurn::Base64Coder::Encode(bytes.data(), bytes.size(), text.data(), perLine, &produced))
        return false;
    // The string was sized for the encoder's estimate and filled with zeros; it is cut to what was
    // really produced before conversion.
    text.resize(produced);
    outText = VString(text.c_str());
    return !outText.IsEmpty();
}

bool StringUtils::B64Decode(const VString& inText, VString& outText)
{
    outText.Clear();
    if (inText.IsEmpty())
        return false;
    std::string text = ToUTF8(inText);
    std::vector<uint8_t> bytes(qurn::Base64Coder::GetMaxDecodedSize(text.size()) + 1);
    size_t produced = 0;
    if (!qurn::Base64Coder::Decode(text.data(), text.size(), bytes.data(), &produced,
                                   qurn::Base64Coder::eConformance_SkipWhiteSpace))
        return false;
    std::string decoded(reinterpret_cast<const char*>(bytes.data()), produced);
    // Text ends at the first zero byte, and anything decoded after it is dropped. If that zero
    // comes first, the result is empty and the function answers false.
    if (decoded.find('\0') != std::string::npos)
        decoded.resize(decoded.find('\0'));
    outText = VString(decoded.c_str());
    return !outText.IsEmpty();
}

// Checks the lead byte, then the continuation bytes, then the decoded value. An empty range is
// well-formed and gives true.
bool StringUtils::IsUTF8(const void* inBytes, size_t inCount)
{
    const auto* b = static_cast<const unsigned char*>(inBytes);
    size_t i = 0;
    while (i < inCount) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        // C0 and C1 could only start overlong forms, so they fall through to the refusal, as do
        // stray continuation bytes and leads above F4. Two-byte forms therefore need no range
        // check later.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // Compares with the bytes remaining before any are read, so a sequence cut off at the end
        // is refused without reading past it.
        if (inCount - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (b[i + k] & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 80 decodes to 0 and is overlong, ED A0 80
        // gives the surrogate D800, and F4 90 80 80 gives 0x110000, above the last code point.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

namespace {

uint16_t FoldASCII(uint16_t inUnit)
{
    return inUnit >= 'a' && inUnit <= 'z' ? static_cast<uint16_t>(inUnit - 32) : inUnit;
}

// Whether the word's bytes (ASCII) match the units at that 0-based offset.
bool MatchesAt(const qurn::VString& inText, int32_t inOffset, const char* inWord, int32_t inLength)
{
    if (inOffset < 0 || inOffset + inLength > inText.GetLength())
        return false;
    const uint16_t* units = inText.GetCPointer() + inOffset;
    for (int32_t i = 0; i < inLength; ++i) {
        // The cast to unsigned char keeps a byte above 127 from being sign-extended into a
        // different unit.
        if (FoldASCII(units[i]) != FoldASCII(static_cast<unsigned char>(inWord[i])))
            return false;
    }
    return true;
}

} // namespace

bool StringUtils::EqualASCIINoCase(const qurn::VString& inText, const char* inWord)
{
    const int32_t length = inWord == nullptr ? 0 : static_cast<int32_t>(std::strlen(inWord));
    // The lengths are compared first, since MatchesAt alone would accept a longer text that merely
    // starts with the word. A null word equals an empty text.
    return length == inText.GetLength() && MatchesAt(inText, 0, inWord, length);
}

bool StringUtils::EqualASCIINoCase(const qurn::VString& inText, const qurn::VString& inWord)
{
    if (inText.GetLength() != inWord.GetLength())
        return false;
    for (int32_t i = 0; i < inText.GetLength(); ++i) {
        if (FoldASCII(inText.GetCPointer()[i]) != FoldASCII(inWord.GetCPointer()[i]))
            return false;
    }
    return true;
}

// A null or empty word has length 0 and matches every text, so callers that need a real prefix
// must check for that themselves.
bool StringUtils::BeginsWithASCIINoCase(const qurn::VString& inText, const char* inWord)
{
    return MatchesAt(inText, 0, inWord, inWord == nullptr ? 0 : static_cast<int32_t>(std::strlen(inWord)));
}

// Tries each offset in turn; positions are 1-based outside and 0-based inside. Finding "from" in
// "SELECT x FROM t" matches at offset 9 and answers 10. A start below 1 means the beginning, and
// an empty word matches at the start position as long as that is no more than one past the end.
int32_t StringUtils::FindASCIINoCase(const qurn::VString& inText, const char* inWord, int32_t inPosition)
{
    const int32_t length = inWord == nullptr ? 0 : static_cast<int32_t>(std::strlen(inWord));
    for (int32_t offset = inPosition < 1 ? 0 : inPosition - 1; offset + length <= inText.GetLength(); ++offset) {
        if (MatchesAt(inText, offset, inWord, length))
            return offset + 1;
    }
    return 0;
}
