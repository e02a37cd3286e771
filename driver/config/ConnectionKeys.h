// ConnectionKeys.h - the 17 keys of a connection: their names and defaults,
// the set of values gathered for one connection attempt (from the connection
// string, the data source's section of odbc.ini and the defaults), and the
// completed connection string handed back to the application.
#pragma once

#include "VString.h"

#include <array>
#include <cstdint>

// A key's position is its index everywhere: in CConnectionKeys, in the
// completed connection string and in the connect dialog.
enum EConnectionKey : int32_t {
    eKey_DSN = 0,
    eKey_Description = 1,
    eKey_Server = 2,
    eKey_Port = 3,
    eKey_UID = 4,
    eKey_PWD = 5,
    eKey_SSL = 6,
    eKey_PhysicalConnectionTimeout = 7,
    eKey_LoginTimeout = 8,
    eKey_QueryTimeout = 9,
    eKey_DefaultPageSize = 10,
    eKey_FavouriteImageFormats = 11,
    eKey_NetworkCacheSize = 12,
    eKey_CharsEncoding = 13,
    eKey_OpenQuery = 14,
    eKey_MSAccess = 15,
    eKey_Windev = 16,
    kConnectionKeyCount = 17
};

// Key names and their defaults ("" for none), indexed by EConnectionKey.
extern const char* const gKey[kConnectionKeyCount];
extern const char* const gDefaultValue[kConnectionKeyCount];

// The port used when none is given.
constexpr uint16_t kKyvoDefaultPort = 19812;

// The values of the 17 keys for one connection attempt. A key is missing or
// present; a present key may hold an empty text (a key given empty in the
// connection string).
class CConnectionKeys {
public:
    bool Has(int32_t inKey) const { return IsIndex(inKey) && fPresent[inKey]; }
    // Present and not empty: what connecting treats as given.
    bool HasText(int32_t inKey) const { return Has(inKey) && !fValues[inKey].IsEmpty(); }
    // The value; an empty text for a missing key.
    const qurn::VString& Get(int32_t inKey) const;
    void Set(int32_t inKey, const qurn::VString& inValue);
    void Remove(int32_t inKey);
    // Forgets every key and the driver.
    void Clear();

    // The DRIVER value the application gave, as it names the driver to its
    // driver manager (empty: none given).
    void SetDriver(const qurn::VString& inDriver) { fDriver = inDriver; }
    const qurn::VString& GetDriver() const { return fDriver; }

    // The whole completed connection string, which connects again through the
    // same driver manager: the keys in index order, the description replaced
    // by the DRIVER pair when the application gave one (a data source is named
    // by its DSN pair alone), every other key that has a text written as
    // key=value (values that hold ';', '=', braces or edge blanks in braces),
    // joined by ';'. The password is included.
    void BuildCompletedString(qurn::VString& outText) const;
    // The completed string to hand out in a buffer of inCapacity characters
    // (the terminator not counted). Below 200 characters only whole key parts
    // are given: the text as it stood after the last key whose addition kept
    // it shorter than the capacity. Otherwise the whole text (the caller cuts).
    void BuildOutputString(int64_t inCapacity, qurn::VString& outText) const;

private:
    static bool IsIndex(int32_t inKey) { return inKey >= 0 && inKey < kConnectionKeyCount; }

    std::array<qurn::VString, kConnectionKeyCount> fValues;
    std::array<bool, kConnectionKeyCount> fPresent{};
    qurn::VString fDriver;
};

// Reads a whole decimal number (blanks around it allowed, an optional sign)
// within [inMin, inMax]. False for anything else: no digits, other
// characters, or a number out of range.
bool ParseConnectionNumber(const qurn::VString& inText, int64_t inMin, int64_t inMax, int64_t& outValue);

// True when the text holds a CR or a LF: such values would add header lines
// to the requests they are sent in.
bool HasLineBreak(const qurn::VString& inText);

// The keys whose values connecting checks before anything goes on the wire,
// in the order it reports them (HY024 each).
extern const int32_t kCheckedConnectionKeys[9];
// That check of one key's value: null when the value passes (an empty one
// always does: it stands for the default), else what the value must be.
const char* ConnectionValueProblem(int32_t inKey, const qurn::VString& inValue);
// SSL asks for TLS with "true", "yes" or "1" (any case); "false", "no" and
// "0" ask for a clear connection.
bool IsSSLTrue(const qurn::VString& inValue);
// CharsEncoding names UTF-8 (true) or another character set (false).
bool IsCharsEncodingUTF8(const qurn::VString& inValue);
