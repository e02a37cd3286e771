// CSQLParser.cpp - the holder of one C value: its buffers, lengths and types.
#include "CSQLParser.h"

#include "BoundLengths_p.h"
#include "VValueSingle.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

using kyvo::bound::kNTS;
using kyvo::bound::kNullData;

// The own area is not cleared: nothing is held yet (held length 0), and every
// reader stops at the held length. A fetch makes one holder per value, so
// clearing 1 KB each time would cost more than the conversion itself.
CSQLParser::CSQLParser() {}

// Only the character set is chosen here; the own area stays unwritten, as in the default
// constructor.
CSQLParser::CSQLParser(qurn::CharSet inCharSet) : fCharSet(inCharSet) {}

CSQLParser::CSQLParser(bool inValue) : CSQLParser()
{
    // The flag is turned into an explicit 0 or 1 byte, because one byte is what is copied for
    // SQL_C_BIT.
    uint8_t byte = inValue ? 1 : 0;
    _Init(SQL_C_BIT, &byte, 1, true);
}

// The signed and unsigned constructors differ only in the C type they pass. Both forms share one
// canonical type, so the sign survives in fCType alone.
CSQLParser::CSQLParser(unsigned char inValue) : CSQLParser() { _Init(SQL_C_UTINYINT, &inValue, 1, true); }
CSQLParser::CSQLParser(signed char inValue) : CSQLParser() { _Init(SQL_C_STINYINT, &inValue, 1, true); }
CSQLParser::CSQLParser(short inValue) : CSQLParser() { _Init(SQL_C_SSHORT, &inValue, 2, true); }
CSQLParser::CSQLParser(unsigned short inValue) : CSQLParser() { _Init(SQL_C_USHORT, &inValue, 2, true); }
CSQLParser::CSQLParser(int inValue) : CSQLParser() { _Init(SQL_C_SLONG, &inValue, 4, true); }
CSQLParser::CSQLParser(unsigned int inValue) : CSQLParser() { _Init(SQL_C_ULONG, &inValue, 4, true); }
CSQLParser::CSQLParser(long inValue) : CSQLParser()
{
    // A long has 4 or 8 bytes depending on the platform, and _Init copies 8 for a big integer, so
    // the value is widened first.
    long long value = inValue;
    _Init(SQL_C_SBIGINT, &value, 8, true);
}
CSQLParser::CSQLParser(unsigned long inValue) : CSQLParser()
{
    unsigned long long value = inValue;
    _Init(SQL_C_UBIGINT, &value, 8, true);
}
CSQLParser::CSQLParser(long long inValue) : CSQLParser() { _Init(SQL_C_SBIGINT, &inValue, 8, true); }
CSQLParser::CSQLParser(unsigned long long inValue) : CSQLParser() { _Init(SQL_C_UBIGINT, &inValue, 8, true); }
CSQLParser::CSQLParser(float inValue) : CSQLParser() { _Init(SQL_C_FLOAT, &inValue, 4, true); }
CSQLParser::CSQLParser(double inValue) : CSQLParser() { _Init(SQL_C_DOUBLE, &inValue, 8, true); }

CSQLParser::CSQLParser(qurn::CharSet inCharSet, const unsigned char* inText) : CSQLParser(inCharSet)
{
    static const unsigned char kEmpty[1] = {0};
    // A null pointer becomes empty text, not a null value: handed on as it is, it would make _Init
    // store SQL_NULL_DATA.
    const unsigned char* text = inText != nullptr ? inText : kEmpty;
    // The terminator is counted, so "abc" is passed as 4 bytes and _Init finds it terminated and
    // takes the plain copy.
    _Init(SQL_C_CHAR, text, static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(text))) + 1, true);
}

CSQLParser::CSQLParser(qurn::CharSet inCharSet, const wchar_t* inText) : CSQLParser(inCharSet)
{
    static const wchar_t kEmpty[1] = {0};
    const wchar_t* text = inText != nullptr ? inText : kEmpty;
    // Lengths are in bytes and a wide character takes 4 here, so L"abc" with its terminator is 16.
    _Init(SQL_C_WCHAR, text, (static_cast<int64_t>(std::wcslen(text)) + 1) * 4, true);
}

CSQLParser::CSQLParser(const DATE_STRUCT& inValue) : CSQLParser() { _Init(SQL_C_TYPE_DATE, &inValue, 6, true); }
CSQLParser::CSQLParser(const TIME_STRUCT& inValue) : CSQLParser() { _Init(SQL_C_TYPE_TIME, &inValue, 6, true); }
CSQLParser::CSQLParser(const TIMESTAMP_STRUCT& inValue) : CSQLParser()
{
    _Init(SQL_C_TYPE_TIMESTAMP, &inValue, 16, true);
}
CSQLParser::CSQLParser(const SQL_INTERVAL_STRUCT& inValue) : CSQLParser()
{
    // The structure names its own interval kind.
    int32_t type = SQL_C_INTERVAL_DAY_TO_SECOND;
    // The interval C types are the kind plus 100: SQL_IS_DAY (3) gives 103, SQL_C_INTERVAL_DAY. A
    // kind outside 1 to 13 is held as day to second.
    if (inValue.interval_type >= 1 && inValue.interval_type <= 13)
        type = 100 + static_cast<int32_t>(inValue.interval_type);
    _Init(type, &inValue, 28, true);
}
CSQLParser::CSQLParser(const SQL_NUMERIC_STRUCT& inValue) : CSQLParser() { _Init(SQL_C_NUMERIC, &inValue, 19, true); }
CSQLParser::CSQLParser(const SQLGUID& inValue) : CSQLParser() { _Init(SQL_C_GUID, &inValue, 16, true); }

// Starts from an empty holder, then copies the bytes, so the two never share a buffer.
CSQLParser::CSQLParser(const CSQLParser& inOther) : CSQLParser(inOther.fCharSet) { _Clone(inOther); }

CSQLParser& CSQLParser::operator=(const CSQLParser& inOther)
{
    if (this != &inOther)
        _Clone(inOther);
    return *this;
}

CSQLParser::~CSQLParser() { _Release(); }

uint8_t* CSQLParser::_Current() const
{
    // An outside block, owned or borrowed, takes precedence over the own area. The pointer is
    // writable even though the method is const.
    return fOutside != nullptr ? fOutside : const_cast<uint8_t*>(fArea);
}

void CSQLParser::_Release()
{
    // Only an outside block whose mode has one of these bits is freed; a borrowed one belongs to
    // the caller and is merely forgotten. Capacity and lengths are left alone, so whoever calls
    // this must set them afterwards.
    if ((fBufferMode & 0x70) != 0 && fOutside != nullptr)
        std::free(fOutside);
    fOutside = nullptr;
    fBufferMode = kModeOwnArea;
}

void CSQLParser::_ResetToOwnArea()
{
    // The own area is not cleared here: every reader stops at the held
    // length, and every writer writes what it holds.
    _Release();
    // Type, status, scale and character set stay as they are; only the buffer and its lengths
    // start afresh.
    fCapacity = kOwnAreaSize;
    fLength = 0;
    fHeldLength = 0;
}

void CSQLParser::_SetStatus(Eodbc3ErrorCode inCode)
{
    // An error outranks a warning; the first of each kind is kept.
    if (inCode == kSQLState_00000)
        return;
    // This rests on the order of the enumeration: no error first, then the warnings up to 01S09,
    // then the errors. After 01004 a 22003 replaces it, while a later warning or second error
    // changes nothing.
    bool newIsWarning = inCode <= kSQLState_01S09;
    if (fStatus == kSQLState_00000 || (!newIsWarning && fStatus <= kSQLState_01S09))
        fStatus = inCode;
}

bool CSQLParser::IsWarning() const { return fStatus != kSQLState_00000 && fStatus <= kSQLState_01S09; }

// With no status set, both this and IsWarning are false, and they are never true together.
bool CSQLParser::IsError() const { return fStatus > kSQLState_01S09; }

void CSQLParser::_Init(qurn::CharSet inCharSet)
{
    _Release();
    fType = 0;
    fCType = 0;
    fScale = 0;
    fCapacity = kOwnAreaSize;
    fLength = 0;
    fHeldLength = 0;
    fCharSet = inCharSet;
    fStatus = kSQLState_00000;
    fIntervalPrecision = kDefaultIntervalPrecision;
    fIntervalLeadingPrecision = kDefaultIntervalLeadingPrecision;
}

// Folds the signed, unsigned and older ODBC 2 codes of a type into one, so that other code needs
// one case for each kind of value. An unknown code gives 0.
int32_t CSQLParser::CanonicalCType(int32_t inCType)
{
    switch (inCType) {
    case SQL_C_CHAR:
        return SQL_C_CHAR;
    case SQL_C_WCHAR:
        return SQL_C_WCHAR;
    case SQL_C_BIT:
        return SQL_C_BIT;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return SQL_C_TINYINT;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return SQL_C_SHORT;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
        return SQL_C_LONG;
    case SQL_BIGINT: // the canonical code of the big integers
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return SQL_BIGINT;
    case SQL_C_FLOAT:
        return SQL_C_FLOAT;
    case SQL_C_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_C_NUMERIC:
    case SQL_DECIMAL:
        return SQL_C_NUMERIC;
    case SQL_C_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SQL_C_BINARY;
    case SQL_C_GUID:
        return SQL_C_GUID;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return SQL_C_TYPE_DATE;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return SQL_C_TYPE_TIME;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return SQL_C_TYPE_TIMESTAMP;
    default:
        break;
    }
    // The interval codes are consecutive, and all of them use the same structure, so one code
    // stands for the whole range.
    if (inCType >= SQL_C_INTERVAL_YEAR && inCType <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
        return SQL_C_INTERVAL_DAY_TO_SECOND;
    return 0;
}

// The size in bytes of a fixed type, whatever length is given. Text, binary and unknown types have
// no size of their own and get inLength back, even when it is negative.
int64_t CSQLParser::FixedSizeOf(int32_t inCType, int64_t inLength)
{
    switch (CanonicalCType(inCType)) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_SHORT:
        return 2;
    case SQL_C_LONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_BIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_NUMERIC:
        return 19;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
        return 6;
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_GUID:
        return 16;
    case SQL_C_INTERVAL_DAY_TO_SECOND:
        return 28;
    default:
        return inLength;
    }
}

void CSQLParser::_SetType(int32_t inType)
{
    fCType = inType;
    int32_t canonical = CanonicalCType(inType);
    // An unknown code is kept as it stands, so fType falls back to the caller's code instead of 0.
    fType = canonical != 0 ? canonical : inType;
}

// Stores one value, replacing the old one. With inCopy false the holder only points at inData,
// which must then stay valid as long as the holder uses it. Afterwards fLength is the value's full
// size in bytes and fHeldLength the part that can be read here.
void CSQLParser::_Init(int32_t inType, const void* inData, int64_t inLength, bool inCopy)
{
    _SetType(inType);
    // Cleared first, so that the status tells only about this value.
    fStatus = kSQLState_00000;

    // A null pointer or SQL_NULL_DATA is a null value, whatever the type.
    if (inData == nullptr || inLength == kNullData) {
        _ResetToOwnArea();
        // The null mark lives in fLength; the held length is 0, so readers find no bytes.
        fLength = kNullData;
        return;
    }

    int64_t byteLength;
    if (fType == SQL_C_CHAR || fType == SQL_C_WCHAR) {
        const int64_t unit = fType == SQL_C_CHAR ? 1 : 4;
        if (inLength == kNTS) {
            int64_t units = 0;
            if (unit == 1)
                units = static_cast<int64_t>(std::strlen(static_cast<const char*>(inData)));
            else
                units = static_cast<int64_t>(std::wcslen(static_cast<const wchar_t*>(inData)));
            byteLength = (units + 1) * unit;
        } else if (inLength < unit) {
            // Too short for a single character, which also takes in zero and negative lengths
            // other than the marks handled above.
            byteLength = 0;
        } else {
            // A trailing part of a wide character is dropped: 10 bytes of SQL_C_WCHAR become 8,
            // and the last character looked at starts at byte 4.
            byteLength = inLength - inLength % unit;
            const uint8_t* last = static_cast<const uint8_t*>(inData) + byteLength - unit;
            // Only the last character is tested. "abc" given with length 3 is stored as 4 bytes
            // with a terminator added; given with length 4 it already ends in one and is copied as
            // it is.
            bool terminated = unit == 1 ? *last == 0 : *reinterpret_cast<const wchar_t*>(last) == 0;
            if (!terminated && inCopy) {
                // Copied text always ends with a terminator of its own.
                int64_t size = byteLength + unit;
                // Capacity and held length are 32-bit, so a larger size could not be recorded.
                if (size > INT32_MAX) {
                    _ResetToOwnArea();
                    _SetStatus(kSQLState_HY001);
                    fLength = kNullData;
                    return;
                }
                uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
                if (block == nullptr) {
                    _ResetToOwnArea();
                    _SetStatus(kSQLState_HY001);
                    fLength = kNullData;
                    return;
                }
                std::memcpy(block, inData, static_cast<size_t>(byteLength));
                std::memset(block + byteLength, 0, static_cast<size_t>(unit));
                // The old block goes only after the copy, since inData may point into it.
                _Release();
                fOutside = block;
                fBufferMode = kModeOwned;
                fCapacity = static_cast<int32_t>(size);
                fLength = size;
                fHeldLength = static_cast<int32_t>(size);
                return;
            }
        }
    } else if (fType == SQL_C_BINARY) {
        byteLength = inLength > 0 ? inLength : 0;
    } else {
        // The caller's length does not count for a fixed type: an SQL_C_SLONG passed with length
        // 100 still takes 4 bytes.
        byteLength = FixedSizeOf(fType, inLength);
        if (byteLength < 0)
            byteLength = 0;
    }
    if (byteLength > INT32_MAX) {
        _ResetToOwnArea();
        _SetStatus(kSQLState_HY001);
        fLength = kNullData;
        return;
    }

    if (!inCopy) {
        _ResetToOwnArea();
        // An empty value stays on the own area. Borrowed text gets no terminator added, so its
        // readers must go by the held length.
        if (byteLength != 0) {
            fOutside = static_cast<uint8_t*>(const_cast<void*>(inData));
            fBufferMode = kModeBorrowed;
            fCapacity = static_cast<int32_t>(byteLength);
            fHeldLength = static_cast<int32_t>(byteLength);
        }
        fLength = byteLength;
        return;
    }

    // Copying: a value larger than a buffer of the holder's own gets a bigger
    // one, so that nothing is lost; a borrowed buffer keeps what fits.
    if (byteLength > fCapacity && fBufferMode != kModeBorrowed) {
        // This drops the old contents but not the type or status set above.
        if (!_AllocateBuffer(byteLength)) {
            _SetStatus(kSQLState_HY001);
            fLength = kNullData;
            return;
        }
    }
    // Ten bytes of text for a borrowed buffer of 4 leave fHeldLength 4, fLength 10 and the warning
    // 01004. A fixed value cut short is the error 22003 instead, as part of a number has no
    // meaning.
    int64_t held = byteLength < fCapacity ? byteLength : fCapacity;
    if (held > 0 && _Current() != inData)
        std::memmove(_Current(), inData, static_cast<size_t>(held));
    fHeldLength = static_cast<int32_t>(held);
    fLength = byteLength;
    if (held < byteLength)
        _SetStatus(fType == SQL_C_CHAR || fType == SQL_C_WCHAR || fType == SQL_C_BINARY ? kSQLState_01004
                                                                                        : kSQLState_22003);
}

// Writes a converted value into the current buffer without ever growing it or changing the type.
// Eight bytes for a buffer of 4 give fHeldLength 4, fLength 8 and 22003; with capacity 0 only the
// length and status are set.
void CSQLParser::_StoreFixed(const void* inData, int32_t inSize)
{
    int32_t held = inSize < fCapacity ? inSize : fCapacity;
    if (held > 0)
        std::memcpy(_Current(), inData, static_cast<size_t>(held));
    fHeldLength = held;
    fDelivered = held;
    fLength = inSize;
    if (held < inSize)
        _SetStatus(kSQLState_22003);
}

// Returns the value converted to a long, not an address. A temporary VValue does the conversion
// and is deleted here; 0 also comes back when none could be made.
int32_t CSQLParser::GetPointer()
{
    qurn::VValueSingle* value = CreateVValue();
    if (value == nullptr)
        return 0;
    int32_t result = value->GetLong();
    delete value;
    return result;
}

void CSQLParser::Dump(void* outDestination, int64_t inMaximum) const
{
    if (outDestination == nullptr || fHeldLength <= 0 || inMaximum <= 0)
        return;
    // Copies raw bytes and adds no terminator; the caller is not told how many were written.
    int64_t count = inMaximum < fHeldLength ? inMaximum : fHeldLength;
    std::memcpy(outDestination, _Current(), static_cast<size_t>(count));
}

void* CSQLParser::_GetDataBuffer() const { return fHeldLength > 0 ? _Current() : nullptr; }

// Goes by capacity, so it gives a place to write even when nothing is held, whereas _GetDataBuffer
// then gives null.
void* CSQLParser::_GetRawBuffer() const { return fCapacity != 0 ? _Current() : nullptr; }

// Unlike _Init, this leaves type and status alone and never allocates. A null source gives length
// 0, not a null value.
bool CSQLParser::_FromBuffer(const void* inSource, int64_t inSize)
{
    fLength = inSource != nullptr && inSize > 0 ? inSize : 0;
    int64_t held = fLength < fCapacity ? fLength : fCapacity;
    fHeldLength = static_cast<int32_t>(held);
    if (held > 0)
        std::memmove(_Current(), inSource, static_cast<size_t>(held));
    // True means that some bytes were stored, not that all fitted: 10 bytes into 4 still return
    // true, with fLength 10 and fHeldLength 4.
    return held > 0;
}

bool CSQLParser::_AdoptBuffer(void* inBuffer, int64_t inSize)
{
    _ResetToOwnArea();
    if (inBuffer == nullptr || inSize <= 0 || inSize > INT32_MAX) {
        // No application buffer: nothing is to be written anywhere, and a
        // conversion reports only the length (and the cut).
        fCapacity = 0;
        return false;
    }
    fOutside = static_cast<uint8_t*>(inBuffer);
    fBufferMode = kModeBorrowed;
    fCapacity = static_cast<int32_t>(inSize);
    // The whole buffer counts as held before anything is written to it; fLength stays 0 until a
    // value is stored.
    fHeldLength = static_cast<int32_t>(inSize);
    return true;
}

// Gives a zeroed buffer of inSize bytes and loses the old contents. Sizes up to kOwnAreaSize use
// the own area, larger ones a block of exactly that size. fLength stays 0 for the caller to set;
// on failure the holder is left empty on its own area.
bool CSQLParser::_AllocateBuffer(int64_t inSize)
{
    _ResetToOwnArea();
    if (inSize <= 0)
        return false;
    if (inSize > kOwnAreaSize) {
        if (inSize > INT32_MAX)
            return false;
        uint8_t* block = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(inSize)));
        if (block == nullptr)
            return false;
        fOutside = block;
        fBufferMode = kModeOwned;
        fCapacity = static_cast<int32_t>(inSize);
        fHeldLength = static_cast<int32_t>(inSize);
        return true;
    }
    std::memset(fArea, 0, static_cast<size_t>(inSize));
    fHeldLength = static_cast<int32_t>(inSize);
    return true;
}

void CSQLParser::_FreeBuffer()
{
    _ResetToOwnArea();
    // Here the whole own area is wiped, which _ResetToOwnArea leaves out.
    std::memset(fArea, 0, sizeof(fArea));
}

void CSQLParser::_Flush()
{
    _FreeBuffer();
    fType = 0;
    fCType = 0;
    fScale = 0;
    // The character set goes back to UTF-8 whatever the holder was made with, so a caller that
    // needs another must set it again.
    fCharSet = qurn::VTC_UTF_8;
    fStatus = kSQLState_00000;
    fDateSource = false;
    fDecimalSource = false;
    fTextSource = false;
    fIntervalPrecision = kDefaultIntervalPrecision;
    fIntervalLeadingPrecision = kDefaultIntervalLeadingPrecision;
}

void CSQLParser::_Clone(const CSQLParser& inOther)
{
    if (this == &inOther)
        return;
    // The other's bytes are read before this holder lets go of anything, in
    // case both share a buffer.
    fCharSet = inOther.fCharSet;
    fScale = inOther.fScale;
    fIntervalPrecision = inOther.fIntervalPrecision;
    fIntervalLeadingPrecision = inOther.fIntervalLeadingPrecision;
    if (inOther.fLength == kNullData) {
        _ResetToOwnArea();
        // A null value still keeps its type.
        _SetType(inOther.fCType);
        fStatus = kSQLState_00000;
        fLength = kNullData;
        return;
    }
    int32_t held = inOther.fHeldLength;
    // The bytes actually held decide where the copy goes, not fLength, which is larger for a value
    // that was cut.
    if (held > kOwnAreaSize) {
        uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(held)));
        if (block == nullptr) {
            _ResetToOwnArea();
            _SetType(inOther.fCType);
            fStatus = kSQLState_HY001;
            fLength = kNullData;
            return;
        }
        std::memcpy(block, inOther._Current(), static_cast<size_t>(held));
        _Release();
        fOutside = block;
        fBufferMode = kModeOwned;
        fCapacity = held;
        fHeldLength = held;
    } else {
        uint8_t copy[kOwnAreaSize];
        if (held > 0)
            std::memcpy(copy, inOther._Current(), static_cast<size_t>(held));
        // This sets the held length to 0, so it has to come before the new one is stored.
        _ResetToOwnArea();
        if (held > 0)
            std::memcpy(fArea, copy, static_cast<size_t>(held));
        fHeldLength = held;
    }
    // Set from the original code, not the canonical one, so that signed and unsigned stay
    // distinct.
    _SetType(inOther.fCType);
    // The other's warning or error is not taken over. A cut value shows only by its lengths, such
    // as fLength 10 with fHeldLength 4.
    fStatus = kSQLState_00000;
    // Everything the other held is here; a value the other had already cut
    // keeps its full length, as there.
    fLength = inOther.fLength;
}
