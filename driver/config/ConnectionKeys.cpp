/*
 * Keeps the values gathered for one connection attempt, writes them out as a connection string and
 * checks them one by one. The name and default tables and the value and presence arrays share one
 * index, so a single loop walks them together. Both string builders go through AppendKeyPart,
 * which decides what a key adds; they differ in how they treat a short buffer. The checks hold no
 * state: ConnectionValueProblem picks the rule by key and leans on the small number, SSL,
 * character set and line break helpers.
 */
#include "ConnectionKeys.h"

#include "StringUtils.h"
#include "VTextConverters.h"

#include <climits>

// The names are matched to EConnectionKey by position alone, so a new key needs its entry at the
// same place here, in gDefaultValue and in the enum.
const char* const gKey[kConnectionKeyCount] = {
    "DSN",
    "Description",
    "Server",
    "Port",
    "UID",
    "PWD",
    "SSL",
    "PhysicalConnectionTimeout",
    "LoginTimeout",
    "QueryTimeout",
    "DefaultPageSize",
    "FavouriteImageFormats",
    "NetworkCacheSize",
    "CharsEncoding",
    "OpenQuery",
    "MSAccess",
    "Windev",
};

// The server default is the local machine, by its loopback name.
const char* const gDefaultValue[kConnectionKeyCount] = {
    "",
    "Kyvo v14 ODBC Datasource",
    "localhost",
    "19812",
    "",
    "",
    "false",
    "30",
    "30",
    "240",
    "100",
    "",
    "128",
    "UTF-8",
    "false",
    "false",
    "false",
};

namespace {

const qurn::VString& EmptyText()
{
    // Allocated once and not deleted, so the reference that Get hands out stays valid even while
    // other static objects are destroyed at exit.
    static const qurn::VString* empty = new qurn::VString;
    return *empty;
}

} // namespace

// A missing key or an index out of range gives the empty text, not the key's entry in
// gDefaultValue; use Has to tell missing from given empty.
const qurn::VString& CConnectionKeys::Get(int32_t inKey) const
{
    return Has(inKey) ? fValues[inKey] : EmptyText();
}

void CConnectionKeys::Set(int32_t inKey, const qurn::VString& inValue)
{
    if (!IsIndex(inKey))
        return;
    // An empty value still marks the key present, so Has answers true while HasText answers false.
    fValues[inKey] = inValue;
    fPresent[inKey] = true;
}

void CConnectionKeys::Remove(int32_t inKey)
{
    if (!IsIndex(inKey))
        return;
    // The text goes along with the flag, so a removed value, such as the password, is not kept
    // behind a key that reads as missing.
    fValues[inKey].Clear();
    fPresent[inKey] = false;
}

void CConnectionKeys::Clear()
{
    for (int32_t i = 0; i < kConnectionKeyCount; ++i)
        Remove(i);
    // The driver lies outside the indexed arrays, so the loop does not reach it.
    fDriver.Clear();
}

namespace {

// Appends the part of one key; answers whether anything was appended.
bool AppendKeyPart(const CConnectionKeys& inKeys, int32_t inKey, qurn::VString& ioText)
{
    // The description is not part of a connection: the driver is, where the
    // application named it.
    if (inKey == eKey_Description) {
        if (inKeys.GetDriver().IsEmpty())
            return false;
        StringUtils::AppendConnectionStringPair(ioText, "DRIVER", inKeys.GetDriver());
        return true;
    }
    if (!inKeys.HasText(inKey))
        return false;
    StringUtils::AppendConnectionStringPair(ioText, gKey[inKey], inKeys.Get(inKey));
    return true;
}

} // namespace

void CConnectionKeys::BuildCompletedString(qurn::VString& outText) const
{
    outText.Clear();
    for (int32_t i = 0; i < kConnectionKeyCount; ++i)
        AppendKeyPart(*this, i, outText);
}

void CConnectionKeys::BuildOutputString(int64_t inCapacity, qurn::VString& outText) const
{
    // From 200 on the text may be longer than the buffer; below that, outText is only replaced by
    // a text that fits.
    if (inCapacity >= 200) {
        BuildCompletedString(outText);
        return;
    }
    outText.Clear();
    qurn::VString text;
    for (int32_t i = 0; i < kConnectionKeyCount; ++i) {
        // The text only grows, so after the first part that does not fit no later one can be
        // taken. With a capacity of 20, "DSN=Sales" (9) is kept; adding ";Server=localhost" makes
        // 26, and the result stays "DSN=Sales".
        if (AppendKeyPart(*this, i, text) && text.GetLength() < inCapacity)
            outText = text;
    }
}

// Scans blanks, sign, digits and blanks in turn, and must then stand at the end of the text: " +80
// " gives 80, "80a" and "8 0" fail. outValue is written only on success.
bool ParseConnectionNumber(const qurn::VString& inText, int64_t inMin, int64_t inMax, int64_t& outValue)
{
    const uint16_t* u = inText.GetCPointer();
    const int32_t n = inText.GetLength();
    int32_t i = 0;
    while (i < n && (u[i] == ' ' || u[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (u[i] == '+' || u[i] == '-')) {
        negative = u[i] == '-';
        ++i;
    }
    const int32_t firstDigit = i;
    // Beyond this the number is out of every range the keys allow; stop
    // before the arithmetic could overflow.
    constexpr int64_t kCeiling = int64_t{1} << 40;
    int64_t value = 0;
    while (i < n && u[i] >= '0' && u[i] <= '9') {
        // Further digits are still consumed but no longer added, so the end check below works as
        // usual. The value stays at or above 2^40, which the range check refuses as long as inMax
        // is below that.
        if (value < kCeiling)
            value = value * 10 + (u[i] - '0');
        ++i;
    }
    // Without this, an empty text or a lone sign would pass as 0.
    if (i == firstDigit)
        return false;
    while (i < n && (u[i] == ' ' || u[i] == '\t'))
        ++i;
    if (i != n)
        return false;
    if (negative)
        value = -value;
    if (value < inMin || value > inMax)
        return false;
    outValue = value;
    return true;
}

bool HasLineBreak(const qurn::VString& inText)
{
    return inText.FindUniChar('\r') > 0 || inText.FindUniChar('\n') > 0;
}

// A key added here also needs a case in ConnectionValueProblem, whose default lets any value pass.
// The order is that of reporting, not of the index.
const int32_t kCheckedConnectionKeys[9] = {eKey_Port,
                                           eKey_SSL,
                                           eKey_CharsEncoding,
                                           eKey_DefaultPageSize,
                                           eKey_FavouriteImageFormats,
                                           eKey_NetworkCacheSize,
                                           eKey_PhysicalConnectionTimeout,
                                           eKey_LoginTimeout,
                                           eKey_QueryTimeout};

bool IsSSLTrue(const qurn::VString& inValue)
{
    return StringUtils::EqualASCIINoCase(inValue, "true") || StringUtils::EqualASCIINoCase(inValue, "yes") ||
           StringUtils::EqualASCIINoCase(inValue, "1");
}

bool IsCharsEncodingUTF8(const qurn::VString& inValue)
{
    // A copy, because the blanks are removed in place and the caller's value must stay as given.
    qurn::VString name(inValue);
    name.RemoveWhiteSpaces();
    return StringUtils::EqualASCIINoCase(name, "UTF-8");
}

// The answers are string literals, so the caller neither frees them nor needs to copy them.
const char* ConnectionValueProblem(int32_t inKey, const qurn::VString& inValue)
{
    if (inValue.IsEmpty())
        return nullptr;
    // Only whether the parse succeeds matters here; the number itself is dropped.
    int64_t number = 0;
    switch (inKey) {
    case eKey_Port:
        return ParseConnectionNumber(inValue, 1, 65535, number) ? nullptr : "Port must be a number from 1 to 65535.";
    case eKey_SSL:
        // Anything not plainly true or false is refused rather than read as
        // a request for a clear connection.
        return IsSSLTrue(inValue) || StringUtils::EqualASCIINoCase(inValue, "false") ||
                       StringUtils::EqualASCIINoCase(inValue, "no") || StringUtils::EqualASCIINoCase(inValue, "0")
                   ? nullptr
                   : "SSL must be true or false.";
    case eKey_CharsEncoding: {
        qurn::VString name(inValue);
        name.RemoveWhiteSpaces();
        return IsCharsEncodingUTF8(name) ||
                       name.EqualToString(qurn::VString("System")) || // the setup window's other choice
                       qurn::VTextConverters::Get()->GetCharSetFromName(name) != 0
                   ? nullptr
                   : "CharsEncoding must name a character set, such as UTF-8.";
    }
    case eKey_DefaultPageSize:
        return ParseConnectionNumber(inValue, 0, INT32_MAX, number)
                   ? nullptr
                   : "DefaultPageSize must be a number of rows from 0 to 2147483647.";
    case eKey_FavouriteImageFormats:
        return HasLineBreak(inValue) ? "FavouriteImageFormats must not hold a line break." : nullptr;
    case eKey_NetworkCacheSize:
        return ParseConnectionNumber(inValue, 0, INT32_MAX, number)
                   ? nullptr
                   : "NetworkCacheSize must be a number of kilobytes from 0 to 2147483647.";
    case eKey_PhysicalConnectionTimeout:
    case eKey_LoginTimeout:
    case eKey_QueryTimeout: {
        static const char* const kTimeLimits[3] = {
            "PhysicalConnectionTimeout must be a number of seconds from 0 to 2147483647.",
            "LoginTimeout must be a number of seconds from 0 to 2147483647.",
            "QueryTimeout must be a number of seconds from 0 to 2147483647."};
        // The three timeouts have consecutive indexes 7 to 9, so the subtraction gives 0 to 2:
        // QueryTimeout is 9 - 7 = 2. Reordering them in the enum would pick the wrong message.
        return ParseConnectionNumber(inValue, 0, INT32_MAX, number) ? nullptr
                                                                    : kTimeLimits[inKey - eKey_PhysicalConnectionTimeout];
    }
    default:
        return nullptr;
    }
}
