// CSQLParserOut.cpp - a typed value written into the current buffer as a C type.
#include "CSQLParser.h"
#include "CSQLParser_p.h"

#include "StringUtils.h"
#include "VBlob.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace sqlparser_p;

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;

// A source value read as a number: an exact integer, a real or a decimal.
struct SourceNumber {
    enum Form { kInteger, kReal, kDecimal } fForm = kInteger;
    int64_t fInteger = 0;
    double fReal = 0.0;
    qurn::VDecimalNumber fDecimal;
};

// Reads the source as a number. Answers the failure's SQLSTATE, or
// kSQLState_00000.
Eodbc3ErrorCode ReadNumber(const qurn::VValueSingle& inValue, SourceNumber& outNumber)
{
    const int32_t kind = KindOf(inValue);
    switch (kind) {
    case qurn::VK_BOOLEAN:
    case qurn::VK_BYTE:
    case qurn::VK_WORD:
    case qurn::VK_LONG:
    case qurn::VK_LONG8:
        outNumber.fForm = SourceNumber::kInteger;
        outNumber.fInteger = inValue.GetLong8();
        return kSQLState_00000;
    case qurn::VK_REAL:
        outNumber.fForm = SourceNumber::kReal;
        outNumber.fReal = inValue.GetReal();
        return kSQLState_00000;
    case qurn::VK_FLOAT:
        outNumber.fForm = SourceNumber::kDecimal;
        outNumber.fDecimal = static_cast<const qurn::VFloat&>(inValue).GetNumber();
        return kSQLState_00000;
    case qurn::VK_TIME:
    case qurn::VK_DURATION:
        // Time stamps and times of day are no numbers (ODBC has no such
        // conversion).
        return kSQLState_07006;
    default:
        break;
    }
    if (IsTextKind(kind)) {
        qurn::VString text;
        inValue.GetString(text);
        outNumber.fForm = SourceNumber::kDecimal;
        if (ReadDecimalText(text, outNumber.fDecimal))
            return kSQLState_00000;
        return kSQLState_22018;
    }
    return kSQLState_07006;
}

// The characters of a number's or a time's text that a cut may not reach:
// those before its fraction; all of them when it has an exponent (a cut
// mantissa would be another number).
int64_t WholePart(const qurn::VString& inText)
{
    const int32_t n = inText.GetLength();
    const uint16_t* u = inText.GetCPointer();
    int32_t point = n;
    for (int32_t i = 0; i < n; ++i) {
        if (u[i] == 'E' || u[i] == 'e')
            return n;
        if (u[i] == '.' && point == n)
            point = i;
    }
    return point;
}

// The source as a decimal, a real with every digit of its exact value;
// reals beyond the finite range are out of range.
Eodbc3ErrorCode ReadDecimal(const qurn::VValueSingle& inValue, qurn::VDecimalNumber& outNumber)
{
    SourceNumber number;
    Eodbc3ErrorCode status = ReadNumber(inValue, number);
    if (status != kSQLState_00000)
        return status;
    switch (number.fForm) {
    case SourceNumber::kInteger:
        (void)outNumber.FromInt64(number.fInteger);
        break;
    case SourceNumber::kReal:
        if (!std::isfinite(number.fReal))
            return kSQLState_22003;
        (void)outNumber.FromDoubleExact(number.fReal);
        break;
    case SourceNumber::kDecimal:
        outNumber = number.fDecimal;
        break;
    }
    return kSQLState_00000;
}

qurn::VDecimalNumber PowerOfTen(int64_t inExponent)
{
    qurn::VDecimalNumber result;
    (void)result.FromDigits(1, "1", 1, inExponent);
    return result;
}

// An integer decimal (no fraction) as a 128-bit magnitude; false when it
// needs more than 128 bits.
bool ToUInt128(const qurn::VDecimalNumber& inNumber, unsigned __int128& outValue)
{
    outValue = 0;
    if (inNumber.IsZero())
        return true;
    const unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
    int64_t exponent = inNumber.GetFormExponent();
    uint32_t count = inNumber.SignificantDigits();
    if (exponent > 40)
        return false;
    unsigned __int128 value = 0;
    for (int64_t i = 0; i < exponent; ++i) {
        int digit = i < count ? inNumber.GetDigit(static_cast<uint32_t>(i)) : 0;
        if (value > (kMax - static_cast<unsigned>(digit)) / 10)
            return false;
        value = value * 10 + static_cast<unsigned>(digit);
    }
    outValue = value;
    return true;
}

} // namespace

int64_t CSQLParser::TextLengthOf(const qurn::VValueSingle& inValue, bool inDecimalSource)
{
    if (inValue.IsNull())
        return -1;
    switch (KindOf(inValue)) {
    case qurn::VK_REAL: {
        qurn::VString text;
        return inDecimalSource && WriteRealAsDecimalText(inValue.GetReal(), text) ? text.GetLength() : -1;
    }
    case qurn::VK_FLOAT:
        return static_cast<int64_t>(static_cast<const qurn::VFloat&>(inValue).GetNumber().GetFixedTextLength());
    case qurn::VK_DURATION: {
        qurn::VString text;
        WriteTimeOfDayText(inValue.GetLong8(), text);
        return text.GetLength();
    }
    default:
        return -1;
    }
}

int64_t CSQLParser::ColumnTextLengthOf(double inReal)
{
    qurn::VString text;
    WriteRealAsColumnText(inReal, text);
    return text.GetLength();
}

bool CSQLParser::_ConvertsAsColumnText(const qurn::VValueSingle& inValue, qurn::VString& outText) const
{
    switch (fType) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_SHORT:
    case SQL_C_LONG:
    case SQL_BIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_NUMERIC:
        return false;
    default:
        WriteRealAsColumnText(inValue.GetReal(), outText);
        return true;
    }
}

CSQLParser::Pieces::Pieces() = default;

CSQLParser::Pieces::~Pieces() = default;

void CSQLParser::Pieces::Clear()
{
    fType = 0;
    fWholeChars = 0;
    fBlob = false;
    // A long value's room is not kept for later ones.
    if (fBytes.capacity() > 65536)
        std::string().swap(fBytes);
    else
        fBytes.clear();
}

void CSQLParser::Pieces::Swap(Pieces& ioOther) noexcept
{
    std::swap(fType, ioOther.fType);
    std::swap(fCharSet, ioOther.fCharSet);
    std::swap(fWholeChars, ioOther.fWholeChars);
    std::swap(fBlob, ioOther.fBlob);
    fBytes.swap(ioOther.fBytes);
}

CSQLParser::Pieces::EUnits CSQLParser::Pieces::Units() const
{
    if (fType == SQL_C_WCHAR)
        return EUnits::kWide;
    return fType == SQL_C_BINARY && fBlob ? EUnits::kBlob : EUnits::kNarrow;
}

namespace {

// The bytes of a form without its terminator.
int64_t DataSize(int32_t inType, int64_t inSize)
{
    const int64_t terminator = inType == SQL_C_CHAR ? 1 : inType == SQL_C_WCHAR ? 4 : 0;
    return std::max<int64_t>(inSize - terminator, 0);
}

bool IsUTF8Continuation(char inByte) { return (static_cast<uint8_t>(inByte) & 0xC0) == 0x80; }

} // namespace

int64_t CSQLParser::Pieces::CharactersBefore(int64_t inOffset, bool& outBetween) const
{
    const int64_t data = DataSize(fType, Size());
    const int64_t at = std::clamp<int64_t>(inOffset, 0, data);
    outBetween = true;
    switch (Units()) {
    case EUnits::kWide:
        outBetween = at % 4 == 0;
        return at / 4;
    case EUnits::kBlob: return at * 2;
    case EUnits::kNarrow: break;
    }
    // The holder's other sets take a byte a character.
    if (fCharSet != qurn::VTC_UTF_8)
        return at;
    int64_t characters = 0;
    for (int64_t i = 0; i < at; ++i)
        characters += IsUTF8Continuation(fBytes[static_cast<size_t>(i)]) ? 0 : 1;
    outBetween = at == data || !IsUTF8Continuation(fBytes[static_cast<size_t>(at)]);
    return characters;
}

bool CSQLParser::Pieces::OffsetOfCharacter(int64_t inCharacter, int64_t& outOffset) const
{
    const int64_t data = DataSize(fType, Size());
    switch (Units()) {
    case EUnits::kWide: outOffset = std::min(inCharacter * 4, data); return true;
    case EUnits::kBlob:
        if (inCharacter % 2 != 0)
            return false;
        outOffset = std::min(inCharacter / 2, data);
        return true;
    case EUnits::kNarrow: break;
    }
    if (fCharSet != qurn::VTC_UTF_8) {
        outOffset = std::min(inCharacter, data);
        return true;
    }
    int64_t characters = 0;
    for (int64_t i = 0; i < data; ++i) {
        if (IsUTF8Continuation(fBytes[static_cast<size_t>(i)]))
            continue;
        if (characters == inCharacter) {
            outOffset = i;
            return true;
        }
        ++characters;
    }
    outOffset = data;
    return true;
}

bool CSQLParser::Pieces::MoveOffset(const Pieces& inFrom, int64_t inOffset, const Pieces& inTo, int64_t& outOffset)
{
    if (inFrom.fType == 0 || inTo.fType == 0)
        return false;
    if (inFrom.Units() == EUnits::kNarrow && inTo.Units() == EUnits::kNarrow && inFrom.fCharSet == inTo.fCharSet) {
        outOffset = std::clamp<int64_t>(inOffset, 0, DataSize(inTo.fType, inTo.Size()));
        return true;
    }
    bool between = true;
    const int64_t character = inFrom.CharactersBefore(inOffset, between);
    return between && inTo.OffsetOfCharacter(character, outOffset);
}

bool CSQLParser::_MakePieces(const qurn::VValueSingle& inValue, Pieces& ioPieces)
{
    const int32_t kind = KindOf(inValue);
    // Only a real of a text column converts as its text (the rest makes no
    // text for it).
    if (fTextSource && kind == qurn::VK_REAL)
        if (qurn::VString text; _ConvertsAsColumnText(inValue, text))
            return _MakePieces(text, ioPieces);
    ioPieces.Clear();
    ioPieces.fCharSet = fCharSet;
    std::string& bytes = ioPieces.fBytes;
    // The bytes of a narrow text in the holder's set: UTF-8, the usual set,
    // without a second copy; false when the text could not be converted
    // (HY001), or holds a character the set cannot hold (ODBC's 22018: no
    // representation in the character set of the buffer).
    Eodbc3ErrorCode refusal = kSQLState_HY001;
    const auto narrow = [&](const qurn::VString& inText, bool inTerminated) {
        if (fCharSet == qurn::VTC_UTF_8) {
            bytes.reserve(static_cast<size_t>(inText.GetLength()) * 3 + 1);
            StringUtils::ToUTF8(inText, bytes);
            if (inTerminated)
                bytes.push_back('\0');
            return true;
        }
        int64_t size = 0;
        bool lost = false;
        char* converted = StringUtils::CreateCString(fCharSet, inText, &size, &lost);
        if (converted == nullptr || lost) {
            std::free(converted);
            refusal = lost ? kSQLState_22018 : kSQLState_HY001;
            return false;
        }
        bytes.assign(converted, static_cast<size_t>(inTerminated ? size : std::max<int64_t>(size - 1, 0)));
        std::free(converted);
        return true;
    };
    // A blob's bytes, in the form itself or in outBytes.
    const auto blobBytes = [&](auto& outBytes) {
        const qurn::VBlob& blob = static_cast<const qurn::VBlob&>(inValue);
        outBytes.resize(blob.GetSize());
        if (!outBytes.empty())
            (void)blob.GetData(outBytes.data(), static_cast<uint32_t>(outBytes.size()), 0);
    };

    if (fType == SQL_C_BINARY) {
        if (IsBlobKind(kind)) {
            blobBytes(bytes);
            ioPieces.fBlob = true;
        } else if (IsTextKind(kind)) {
            // The bytes SQL_C_CHAR gives, without the terminator.
            qurn::VString text;
            inValue.GetString(text);
            if (!narrow(text, false)) {
                ioPieces.Clear();
                fLength = 0;
                _SetStatus(refusal);
                return false;
            }
        } else {
            return false;
        }
        ioPieces.fType = SQL_C_BINARY;
        return true;
    }
    if (fType != SQL_C_CHAR && fType != SQL_C_WCHAR)
        return false;

    // The value's text; a string is read where it is.
    qurn::VString text;
    int64_t whole = 0;
    if (IsBlobKind(kind)) {
        std::vector<uint8_t> blob;
        blobBytes(blob);
        WriteHexText(blob.data(), blob.size(), text);
    } else if (kind == qurn::VK_STRING) {
        // (below)
    } else if (const auto* time = kind == qurn::VK_TIME ? dynamic_cast<const qurn::VTime*>(&inValue) : nullptr) {
        // ODBC's time-stamp text, whatever the user's date style; a date's
        // own text for a date.
        WriteTimestampText(*time, text, fDateSource);
        whole = WholePart(text);
    } else if (kind == qurn::VK_DURATION) {
        WriteTimeOfDayText(inValue.GetLong8(), text);
        whole = WholePart(text);
    } else if (kind == qurn::VK_BOOLEAN) {
        text = qurn::VString(inValue.GetBoolean() ? "1" : "0");
        whole = 1;
    } else if (kind == qurn::VK_REAL && fDecimalSource && WriteRealAsDecimalText(inValue.GetReal(), text)) {
        // A column of decimals writes its reals as decimals.
        whole = WholePart(text);
    } else if (kind == qurn::VK_REAL && std::isfinite(inValue.GetReal())) {
        // The shortest text that reads back as the same double.
        char digits[qurn::VString::kRealTextRoom + 1];
        const int32_t count = qurn::VString::FormatRealRoundTrip(inValue.GetReal(), digits);
        digits[count] = 0;
        text = qurn::VString(digits);
        whole = WholePart(text);
    } else {
        inValue.GetString(text);
        if (kind == qurn::VK_BYTE || kind == qurn::VK_WORD || kind == qurn::VK_LONG || kind == qurn::VK_LONG8 ||
            kind == qurn::VK_REAL || kind == qurn::VK_FLOAT)
            whole = WholePart(text);
        else if (kind == qurn::VK_UUID)
            whole = text.GetLength();
    }
    const qurn::VString& source = kind == qurn::VK_STRING ? static_cast<const qurn::VString&>(inValue) : text;

    bool converted = true;
    if (fType == SQL_C_WCHAR) {
        // 4-byte units, one a character, and a zero unit.
        const int64_t count = StringUtils::CountWideChars(source);
        bytes.resize(static_cast<size_t>(count + 1) * sizeof(wchar_t));
        StringUtils::WriteWide(source, reinterpret_cast<wchar_t*>(bytes.data()), count + 1, nullptr);
    } else {
        converted = narrow(source, true);
    }
    if (!converted) {
        ioPieces.Clear();
        fLength = 0;
        fHeldLength = 0;
        _SetStatus(refusal);
        return false;
    }
    ioPieces.fType = fType;
    ioPieces.fWholeChars = whole;
    return true;
}

void CSQLParser::_WritePiece(const Pieces& inPieces, int64_t inOffset, bool inProgress)
{
    fStatus = kSQLState_00000;
    fDelivered = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(inPieces.fBytes.data());
    const int64_t total = inPieces.Size();
    if (inPieces.fType == SQL_C_BINARY) {
        _WriteBytes(bytes, total, inOffset);
        return;
    }
    const bool wide = inPieces.fType == SQL_C_WCHAR;
    const int64_t unit = wide ? 4 : 1;
    int64_t skip = inOffset < 0 ? 0 : (inOffset < total ? inOffset : total);
    int64_t remaining = total - skip;
    const int64_t whole = inPieces.fWholeChars;
    if (skip == 0 && remaining > fCapacity && whole > 0 && (whole + 1) * unit > fCapacity) {
        // A number or a time whose whole part does not fit: nothing is written.
        fLength = 0;
        fHeldLength = 0;
        _SetStatus(kSQLState_22003);
        return;
    }
    int64_t copied = 0;
    if (fCapacity > 0 && remaining > 0) {
        uint8_t* target = _Current();
        if (remaining <= fCapacity) {
            // The rest with its terminator.
            copied = remaining;
            std::memcpy(target, bytes + skip, static_cast<size_t>(copied));
            fDelivered = remaining - unit;
        } else {
            // The buffer less its terminator, the bytes after the piece
            // zeroed. A piece read in progress fills it, a character's bytes
            // split between two pieces where they must be (ODBC: each piece
            // is BufferLength - 1 bytes, the next going on from there); a
            // value written whole is cut before the lead byte of UTF-8's
            // character that does not fit (the holder's other sets take a
            // byte a character, wide text a unit).
            const int64_t room = std::max<int64_t>(fCapacity / unit - 1, 0) * unit;
            int64_t data = room;
            if (!inProgress && !wide && inPieces.fCharSet == qurn::VTC_UTF_8) {
                while (data > 0 && (bytes[skip + data] & 0xC0) == 0x80)
                    --data;
            }
            if (data > 0)
                std::memcpy(target, bytes + skip, static_cast<size_t>(data));
            std::memset(target + data, 0, static_cast<size_t>(fCapacity - data));
            copied = fCapacity;
            fDelivered = data;
        }
    }
    fLength = total;
    fHeldLength = static_cast<int32_t>(copied);
    if (remaining > copied)
        _SetStatus(kSQLState_01004);
}

void CSQLParser::_WriteBytes(const void* inData, int64_t inCount, int64_t inOffset)
{
    int64_t offset = inOffset < 0 ? 0 : inOffset;
    int64_t copied = 0;
    int64_t remaining = inCount > offset ? inCount - offset : 0;
    if (remaining > 0 && fCapacity > 0) {
        copied = remaining < fCapacity ? remaining : fCapacity;
        std::memcpy(_Current(), static_cast<const uint8_t*>(inData) + offset, static_cast<size_t>(copied));
    }
    fLength = inCount;
    fHeldLength = static_cast<int32_t>(copied);
    fDelivered = copied;
    if (remaining > copied)
        _SetStatus(kSQLState_01004);
}

void CSQLParser::_WriteDefaultForm(const qurn::VValueSingle& inValue, int32_t inKind)
{
    int32_t cType = 0;
    switch (inKind) {
    case qurn::VK_BOOLEAN: cType = SQL_C_BIT; break;
    case qurn::VK_BYTE: cType = SQL_C_STINYINT; break;
    case qurn::VK_WORD: cType = SQL_C_SSHORT; break;
    case qurn::VK_LONG: cType = SQL_C_SLONG; break;
    case qurn::VK_LONG8: cType = SQL_C_SBIGINT; break;
    case qurn::VK_REAL:
    case qurn::VK_FLOAT: cType = SQL_C_DOUBLE; break;
    case qurn::VK_TIME: cType = SQL_C_TYPE_TIMESTAMP; break;
    case qurn::VK_DURATION: cType = SQL_C_TYPE_TIME; break;
    case qurn::VK_UUID: cType = SQL_C_GUID; break;
    default:
        fLength = 0;
        _SetStatus(kSQLState_07006);
        return;
    }
    alignas(16) uint8_t form[32];
    CSQLParser inner(fCharSet);
    int64_t size = 16;
    if (inKind == qurn::VK_UUID) {
        // A UUID's bytes are in its text's order, as a UUID written from
        // bytes takes them, not the SQLGUID's fields in memory.
        std::memcpy(form, static_cast<const qurn::VUUID&>(inValue).GetBuffer().fBytes, 16);
    } else {
        inner._AdoptBuffer(form, sizeof form);
        inner._SetType(cType);
        inner._Init(inValue, 0, 0);
        size = inner.GetLength();
        if (inner.IsError() || size <= 0 || size > static_cast<int64_t>(sizeof form)) {
            fLength = 0;
            _SetStatus(inner.IsError() ? inner.GetStatus() : kSQLState_07006);
            return;
        }
    }
    if (fCapacity > 0 && fCapacity < size) {
        // A fixed form is not given in pieces.
        fLength = 0;
        fHeldLength = 0;
        _SetStatus(kSQLState_22003);
        return;
    }
    _WriteBytes(form, size, 0);
    _SetStatus(inner.GetStatus());
}

void CSQLParser::_Init(const qurn::VValueSingle& inValue, int16_t inScale, int64_t inOffset)
{
    fStatus = kSQLState_00000;
    fDelivered = 0;
    fScale = static_cast<uint8_t>(inScale & 0xFF);
    if (inValue.IsNull()) {
        fLength = -1;
        fHeldLength = 0;
        return;
    }
    const int32_t kind = KindOf(inValue);
    // Only a real of a text column converts as its text (the rest makes no
    // text for it).
    if (fTextSource && kind == qurn::VK_REAL) {
        if (qurn::VString text; _ConvertsAsColumnText(inValue, text)) {
            _Init(text, inScale, inOffset);
            return;
        }
    }

    switch (fType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY: {
        // The whole form, made in a room that the thread keeps from one value
        // to the next, and the piece from the offset on.
        thread_local Pieces tPieces;
        if (_MakePieces(inValue, tPieces)) {
            _WritePiece(tPieces, inOffset, false);
            tPieces.Clear();
        } else if (fType == SQL_C_BINARY && !IsError()) {
            _WriteDefaultForm(inValue, kind);
        }
        return;
    }

    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_SHORT:
    case SQL_C_LONG:
    case SQL_BIGINT: {
        // The target's range, from its width and sign.
        int width = fType == SQL_C_BIT || fType == SQL_C_TINYINT ? 1
                    : fType == SQL_C_SHORT                       ? 2
                    : fType == SQL_C_LONG                        ? 4
                                                                 : 8;
        bool isUnsigned = fCType == SQL_C_UTINYINT || fCType == SQL_C_USHORT || fCType == SQL_C_ULONG ||
                          fCType == SQL_C_UBIGINT || fType == SQL_C_BIT;
        int64_t low = 0;
        uint64_t high = 0;
        if (fType == SQL_C_BIT) {
            high = 1;
        } else if (isUnsigned) {
            high = width == 8 ? UINT64_MAX : (uint64_t(1) << (8 * width)) - 1;
        } else {
            high = (uint64_t(1) << (8 * width - 1)) - 1;
            low = -static_cast<int64_t>(high) - 1;
        }

        SourceNumber number;
        Eodbc3ErrorCode status = ReadNumber(inValue, number);
        if (status == kSQLState_22018 && fType == SQL_C_BIT) {
            // A bit also reads the words true and false.
            qurn::VString text;
            inValue.GetString(text);
            std::string word = StringUtils::ToUTF8(text);
            for (char& c : word)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            word.erase(0, word.find_first_not_of(" \t"));
            word.erase(word.find_last_not_of(" \t") + 1);
            if (word == "true" || word == "false") {
                number.fForm = SourceNumber::kInteger;
                number.fInteger = word == "true" ? 1 : 0;
                status = kSQLState_00000;
            }
        }
        if (status != kSQLState_00000) {
            fLength = 0;
            _SetStatus(status);
            return;
        }

        uint64_t bits = 0;
        bool inRange = false;
        bool fractional = false;
        switch (number.fForm) {
        case SourceNumber::kInteger: {
            int64_t v = number.fInteger;
            inRange = v < 0 ? v >= low : static_cast<uint64_t>(v) <= high;
            bits = static_cast<uint64_t>(v);
            break;
        }
        case SourceNumber::kReal: {
            double v = number.fReal;
            if (std::isnan(v))
                break;
            long double truncated = std::trunc(static_cast<long double>(v));
            inRange = truncated >= static_cast<long double>(low) && truncated <= static_cast<long double>(high);
            fractional = truncated != static_cast<long double>(v);
            if (inRange)
                bits = truncated < 0 ? static_cast<uint64_t>(static_cast<int64_t>(truncated))
                                     : static_cast<uint64_t>(truncated);
            break;
        }
        case SourceNumber::kDecimal: {
            qurn::VDecimalNumber truncated;
            (void)qurn::VDecimalNumber::Truncate(truncated, number.fDecimal);
            qurn::VDecimalNumber lowNumber, highNumber;
            (void)lowNumber.FromInt64(low);
            (void)highNumber.FromUInt64(high);
            inRange = qurn::VDecimalNumber::Compare(truncated, lowNumber) >= 0 &&
                      qurn::VDecimalNumber::Compare(truncated, highNumber) <= 0;
            fractional = qurn::VDecimalNumber::Compare(truncated, number.fDecimal) != 0;
            if (inRange)
                bits = static_cast<uint64_t>(truncated.GetInt64());
            break;
        }
        }
        if (!inRange) {
            fLength = 0;
            _SetStatus(kSQLState_22003);
            return;
        }
        uint8_t bytes[8];
        if (width == 1) {
            uint8_t v = static_cast<uint8_t>(bits);
            std::memcpy(bytes, &v, 1);
        } else if (width == 2) {
            uint16_t v = static_cast<uint16_t>(bits);
            std::memcpy(bytes, &v, 2);
        } else if (width == 4) {
            uint32_t v = static_cast<uint32_t>(bits);
            std::memcpy(bytes, &v, 4);
        } else {
            std::memcpy(bytes, &bits, 8);
        }
        _StoreFixed(bytes, width);
        if (fractional)
            _SetStatus(kSQLState_01S07);
        return;
    }

    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        SourceNumber number;
        Eodbc3ErrorCode status = ReadNumber(inValue, number);
        if (status != kSQLState_00000) {
            fLength = 0;
            _SetStatus(status);
            return;
        }
        double real = number.fForm == SourceNumber::kInteger ? static_cast<double>(number.fInteger)
                      : number.fForm == SourceNumber::kReal  ? number.fReal
                                                             : number.fDecimal.GetDouble();
        bool sourceFinite = number.fForm != SourceNumber::kReal || std::isfinite(number.fReal);
        if ((sourceFinite && !std::isfinite(real)) ||
            (fType == SQL_C_FLOAT && std::isfinite(real) && std::fabs(real) > FLT_MAX)) {
            fLength = 0;
            _SetStatus(kSQLState_22003);
            return;
        }
        if (fType == SQL_C_FLOAT) {
            float value = static_cast<float>(real);
            _StoreFixed(&value, 4);
        } else {
            _StoreFixed(&real, 8);
        }
        return;
    }

    case SQL_C_NUMERIC: {
        qurn::VDecimalNumber number;
        Eodbc3ErrorCode status = ReadDecimal(inValue, number);
        if (status != kSQLState_00000) {
            fLength = 0;
            _SetStatus(status);
            return;
        }
        SQL_NUMERIC_STRUCT numeric;
        std::memset(&numeric, 0, sizeof(numeric));
        numeric.sign = number.Sign() < 0 ? 0 : 1;
        // Up to the 38 digits the structure holds at most.
        int scale = inScale < 0 ? 0 : (inScale > 38 ? 38 : inScale);
        numeric.scale = static_cast<SQLSCHAR>(scale);
        // Digits beyond the scale are cut, as the integer types cut their
        // fractions.
        qurn::VDecimalNumber magnitude, scaled, truncated;
        (void)qurn::VDecimalNumber::Abs(magnitude, number);
        (void)qurn::VDecimalNumber::Multiply(scaled, magnitude, PowerOfTen(scale));
        (void)qurn::VDecimalNumber::Truncate(truncated, scaled);
        unsigned __int128 value = 0;
        if (!ToUInt128(truncated, value)) {
            fLength = 0;
            _SetStatus(kSQLState_22003);
            return;
        }
        // The precision: the digits of the value, at least the scale's.
        int digits = 0;
        for (unsigned __int128 rest = value; rest != 0; rest /= 10)
            ++digits;
        numeric.precision = static_cast<SQLCHAR>(std::max({digits, scale, 1}));
        if (value == 0)
            numeric.sign = 1; // no negative zero
        for (int k = 0; k < SQL_MAX_NUMERIC_LEN; ++k) {
            numeric.val[k] = static_cast<SQLCHAR>(value & 0xFF);
            value >>= 8;
        }
        _StoreFixed(&numeric, 19);
        if (qurn::VDecimalNumber::Compare(truncated, scaled) != 0)
            _SetStatus(kSQLState_01S07);
        return;
    }

    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP: {
        int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
        int64_t nanoseconds = -1; // the fraction when text gives it finer than milliseconds
        bool fractionCut = false;
        bool haveFields = false;
        if (kind == qurn::VK_TIME && fDateSource && fType == SQL_C_TYPE_TIME) {
            // A date has no time of day.
            fLength = 0;
            _SetStatus(kSQLState_07006);
            return;
        }
        if (kind == qurn::VK_DURATION) {
            // A time of day has no date.
            if (fType == SQL_C_TYPE_DATE) {
                fLength = 0;
                _SetStatus(kSQLState_07006);
                return;
            }
            qurn::VDuration duration;
            duration.FromValue(inValue);
            const int64_t count = duration.ConvertToMilliseconds();
            if (count < 0 || count >= kMsPerDay) {
                // Beyond a time of day.
                fLength = 0;
                _SetStatus(kSQLState_22008);
                return;
            }
            hour = count / kMsPerHour;
            minute = (count % kMsPerHour) / kMsPerMinute;
            second = (count % kMsPerMinute) / kMsPerSecond;
            ms = count % kMsPerSecond;
            if (fType == SQL_C_TYPE_TIMESTAMP) {
                // A time of day read as a time stamp is on today's date.
                int32_t y, mo, d;
                TodaysDate(y, mo, d);
                year = y, month = mo, day = d;
            }
            haveFields = true;
        } else if (IsTextKind(kind)) {
            // ODBC's table for text: a date is read as a date or a time
            // stamp, a time of day as a time or a time stamp (on today's
            // date), a time stamp as any of them; anything else is no date
            // or time (invalid character value).
            qurn::VString text;
            inValue.GetString(text);
            DateTimeFields fields;
            const EDateTimeText form = ReadDateTimeText(text, fields);
            const bool taken = form == EDateTimeText::kTimeStamp ||
                               (form == EDateTimeText::kDate && fType != SQL_C_TYPE_TIME) ||
                               (form == EDateTimeText::kTime && fType != SQL_C_TYPE_DATE);
            if (!taken) {
                fLength = 0;
                _SetStatus(kSQLState_22018);
                return;
            }
            if (form == EDateTimeText::kTime)
                TodaysDate(fields.year, fields.month, fields.day);
            year = fields.year, month = fields.month, day = fields.day;
            hour = fields.hour, minute = fields.minute, second = fields.second;
            nanoseconds = fields.nanoseconds;
            ms = nanoseconds / 1000000;
            fractionCut = fields.fractionCut;
            haveFields = true;
        } else if (kind == qurn::VK_TIME) {
            // A time is read where it is; another class of time is copied.
            const qurn::VTime* source = dynamic_cast<const qurn::VTime*>(&inValue);
            qurn::VTime time;
            if (source == nullptr)
                time.FromValue(inValue);
            int16_t y, mo, d, h, mi, s, m;
            (source != nullptr ? *source : time).GetUTCTime(y, mo, d, h, mi, s, m);
            year = y, month = mo, day = d, hour = h, minute = mi, second = s, ms = m;
            haveFields = true;
        }
        if (nanoseconds < 0)
            nanoseconds = ms * 1000000;
        if (!haveFields) {
            fLength = 0;
            _SetStatus(kSQLState_07006);
            return;
        }
        if (fType == SQL_C_TYPE_DATE) {
            DATE_STRUCT date;
            std::memset(&date, 0, sizeof(date));
            date.year = static_cast<SQLSMALLINT>(year);
            date.month = static_cast<SQLUSMALLINT>(month);
            date.day = static_cast<SQLUSMALLINT>(day);
            _StoreFixed(&date, 6);
            if (hour != 0 || minute != 0 || second != 0 || nanoseconds != 0 || fractionCut)
                _SetStatus(kSQLState_01S07);
        } else if (fType == SQL_C_TYPE_TIME) {
            TIME_STRUCT value;
            std::memset(&value, 0, sizeof(value));
            value.hour = static_cast<SQLUSMALLINT>(hour);
            value.minute = static_cast<SQLUSMALLINT>(minute);
            value.second = static_cast<SQLUSMALLINT>(second);
            _StoreFixed(&value, 6);
            if (nanoseconds != 0 || fractionCut)
                _SetStatus(kSQLState_01S07);
        } else {
            TIMESTAMP_STRUCT stamp = MakeTimeStamp(year, month, day, hour, minute, second, ms);
            stamp.fraction = static_cast<SQLUINTEGER>(nanoseconds);
            _StoreFixed(&stamp, 16);
            if (fractionCut)
                _SetStatus(kSQLState_01S07);
        }
        return;
    }

    case SQL_C_INTERVAL_DAY_TO_SECOND: {
        // The C type says the fields; years and months have no length a
        // duration holds.
        int first = kIntervalDay;
        int last = kIntervalSecond;
        const int32_t intervalKind = IntervalKindOfCType(fCType);
        if (!DayTimeFieldsOf(intervalKind, first, last)) {
            fLength = 0;
            _SetStatus(kSQLState_07006);
            return;
        }
        ExactInterval value;
        if (kind == qurn::VK_DURATION) {
            value = ExactIntervalOfMilliseconds(static_cast<const qurn::VDuration&>(inValue).ConvertToMilliseconds());
        } else if (IsTextKind(kind)) {
            // A text is read to its last digit, in the type's fields: a field
            // out of its range ('12:61:00') is no interval, and a fraction
            // finer than the target's is cut with 01S07, not on the way.
            qurn::VString text;
            inValue.GetString(text);
            if (ReadIntervalText(text, first, last, value) != EIntervalText::kValid) {
                fLength = 0;
                _SetStatus(kSQLState_22018);
                return;
            }
        } else if (kind >= qurn::VK_BOOLEAN && kind <= qurn::VK_FLOAT) {
            // A number is that many of a single field (7 as hours is 7
            // hours), or seconds of more fields.
            // A real counts as the digits it is written with (86400.123 is 1
            // day and 123 ms, as the server stores such a duration), not
            // its binary value's.
            qurn::VDecimalNumber number;
            const bool finite = kind == qurn::VK_REAL ? number.FromDoubleDigits(inValue.GetReal()) == qurn::VE_OK
                                                      : ReadDecimal(inValue, number) == kSQLState_00000;
            if (!finite) {
                fLength = 0;
                _SetStatus(kSQLState_22015);
                return;
            }
            ExactIntervalOfNumber(number, first, last, value);
        } else {
            fLength = 0;
            _SetStatus(kSQLState_07006);
            return;
        }

        // The leading field takes everything above it, up to its leading
        // precision; the fields after it their parts; what is below the last
        // field of the type (or the fraction's digits) is dropped with 01S07.
        SQL_INTERVAL_STRUCT interval;
        std::memset(&interval, 0, sizeof(interval));
        interval.interval_type = static_cast<SQLINTERVAL>(intervalKind);
        interval.interval_sign = value.negative ? SQL_TRUE : SQL_FALSE;
        unsigned __int128 rest = value.seconds;
        const unsigned __int128 lead = rest / kIntervalFieldSeconds[first];
        rest %= kIntervalFieldSeconds[first];
        const int leading = fIntervalLeadingPrecision;
        if (lead > UINT32_MAX || (leading < 10 && lead >= static_cast<unsigned __int128>(TenToThe(leading)))) {
            fLength = 0;
            _SetStatus(kSQLState_22015);
            return;
        }
        SQLUINTEGER fields[4] = {};
        fields[first] = static_cast<SQLUINTEGER>(lead);
        for (int i = first + 1; i <= last; ++i) {
            fields[i] = static_cast<SQLUINTEGER>(rest / kIntervalFieldSeconds[i]);
            rest %= kIntervalFieldSeconds[i];
        }
        bool dropped = rest != 0 || value.fractionCut;
        SQL_DAY_SECOND_STRUCT& f = interval.intval.day_second;
        f.day = fields[kIntervalDay];
        f.hour = fields[kIntervalHour];
        f.minute = fields[kIntervalMinute];
        f.second = fields[kIntervalSecond];
        if (last == kIntervalSecond) {
            // The nanoseconds as units of the seconds precision.
            const int64_t unit = TenToThe(9 - fIntervalPrecision);
            f.fraction = static_cast<SQLUINTEGER>(value.nanoseconds / unit);
            dropped = dropped || value.nanoseconds % unit != 0;
        } else {
            dropped = dropped || value.nanoseconds != 0;
        }
        _StoreFixed(&interval, 28);
        if (dropped)
            _SetStatus(kSQLState_01S07);
        return;
    }

    case SQL_C_GUID: {
        qurn::VUUIDBuffer buffer;
        if (kind == qurn::VK_UUID) {
            buffer = static_cast<const qurn::VUUID&>(inValue).GetBuffer();
        } else if (IsTextKind(kind)) {
            qurn::VString text;
            inValue.GetString(text);
            std::string chars = StringUtils::ToUTF8(text);
            int digits = 0;
            bool valid = true;
            for (char c : chars) {
                if (std::isxdigit(static_cast<unsigned char>(c)))
                    ++digits;
                else if (c != '-' && c != '{' && c != '}' && c != ' ')
                    valid = false;
            }
            if (!valid || digits != 32) {
                fLength = 0;
                _SetStatus(kSQLState_22018);
                return;
            }
            qurn::VUUID uuid;
            uuid.FromString(text);
            buffer = uuid.GetBuffer();
        } else if (IsBlobKind(kind) && static_cast<const qurn::VBlob&>(inValue).GetSize() == 16) {
            (void)static_cast<const qurn::VBlob&>(inValue).GetData(buffer.fBytes, 16, 0);
        } else {
            fLength = 0;
            _SetStatus(kSQLState_07006);
            return;
        }
        // The bytes are in the text's order, a blob's as a UUID written as
        // bytes gives them.
        const SQLGUID guid = GuidFromTextOrder(buffer.fBytes);
        _StoreFixed(&guid, sizeof guid);
        return;
    }

    default:
        fLength = 0;
        _SetStatus(kSQLState_07006);
        return;
    }
}
