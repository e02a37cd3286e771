// ODBCParsingReply.cpp - reading the header lines of a server reply.
#include "ODBCParsing.h"

#include "StringUtils.h"

#include <cwchar>

namespace {

uint16_t LowerASCII(uint16_t inUnit)
{
    return (inUnit >= 'A' && inUnit <= 'Z') ? static_cast<uint16_t>(inUnit + ('a' - 'A')) : inUnit;
}

// The 1-based position of the first occurrence of inPattern in inText, ASCII
// letters matching without regard to case; 0 when absent. Header names are
// ASCII, so no other folding can make two names equal.
int32_t FindNoCase(const qurn::VString& inText, const qurn::VString& inPattern)
{
    const int32_t textLength = inText.GetLength();
    const int32_t patternLength = inPattern.GetLength();
    if (patternLength == 0 || patternLength > textLength)
        return 0;
    const uint16_t* text = inText.GetCPointer();
    const uint16_t* pattern = inPattern.GetCPointer();
    for (int32_t start = 0; start + patternLength <= textLength; ++start) {
        int32_t i = 0;
        while (i < patternLength && LowerASCII(text[start + i]) == LowerASCII(pattern[i]))
            ++i;
        if (i == patternLength)
            return start + 1;
    }
    return 0;
}

// The raw value of the line "CR LF name suffix": from behind the suffix to
// the next CR. False when the line is absent or has no CR after it.
bool FindRawValue(const qurn::VString& inHeader, const wchar_t* inName, const char* inSuffix, qurn::VString& outValue)
{
    qurn::VString pattern("\r\n");
    pattern.AppendString(qurn::VString(inName));
    pattern.AppendString(qurn::VString(inSuffix));
    const int32_t found = FindNoCase(inHeader, pattern);
    if (found == 0)
        return false;
    const int32_t valueStart = found + pattern.GetLength();
    const int32_t lineEnd = inHeader.FindUniChar('\r', valueStart);
    if (lineEnd == 0)
        return false;
    inHeader.GetSubString(valueStart, lineEnd - valueStart, outValue);
    return true;
}

} // namespace

bool ODBCParsing::GetHeaderValue(const wchar_t* inName, const qurn::VString& inReplyHeader, qurn::VString& outValue)
{
    outValue.Clear();
    if (inName == nullptr || *inName == 0)
        return false;
    if (FindRawValue(inReplyHeader, inName, ":", outValue)) {
        if (outValue.IsEmpty())
            return false;
        return true;
    }
    if (!FindRawValue(inReplyHeader, inName, "-Base64:", outValue) || outValue.IsEmpty()) {
        outValue.Clear();
        return false;
    }
    qurn::VString decoded;
    if (StringUtils::B64Decode(outValue, decoded) && !decoded.IsEmpty())
        outValue = decoded;
    return true;
}

std::vector<qurn::VString>* ODBCParsing::CreateStringVector(const wchar_t* inName, const qurn::VString& inReplyHeader)
{
    qurn::VString value;
    if (!GetHeaderValue(inName, inReplyHeader, value))
        return nullptr;
    value.AppendUniChar(' ');

    std::vector<qurn::VString>* tokens = nullptr;
    const uint16_t* units = value.GetCPointer();
    const int32_t length = value.GetLength();
    int32_t i = 0;
    while (i < length) {
        while (i < length && units[i] == ' ')
            ++i;
        if (i >= length)
            break;
        const uint16_t first = units[i];
        int32_t end; // index of the last unit of the token, inclusive
        if (first == '"' || first == '\'' || first == '[') {
            const uint16_t closing = first == '[' ? ']' : first;
            end = i + 1;
            while (end < length && units[end] != closing)
                ++end;
            if (end >= length)
                break; // never closed: dropped
        } else {
            end = i;
            while (end + 1 < length && units[end + 1] != ' ')
                ++end;
        }
        if (tokens == nullptr)
            tokens = new std::vector<qurn::VString>;
        tokens->emplace_back();
        value.GetSubString(i + 1, end - i + 1, tokens->back());
        i = end + 1;
    }
    return tokens;
}

int32_t ODBCParsing::GetLong(const wchar_t* inName, const qurn::VString& inReplyHeader)
{
    std::vector<qurn::VString>* tokens = CreateStringVector(inName, inReplyHeader);
    if (tokens == nullptr)
        return 0;
    const int32_t value = tokens->empty() ? 0 : tokens->front().GetLong();
    delete tokens;
    return value;
}

bool ODBCParsing::IsErrorOfRow(int32_t inErrorCode)
{
    constexpr int32_t kValueDoesNotFit = 3012;
    constexpr int32_t kOtherRowsWhenRunAgain = 3010;
    constexpr int32_t kFirstServerCode = 3001;
    constexpr int32_t kLastServerCode = 3099;
    if (inErrorCode == kValueDoesNotFit || inErrorCode == kOtherRowsWhenRunAgain)
        return true;
    return inErrorCode > 0 && (inErrorCode < kFirstServerCode || inErrorCode > kLastServerCode);
}
