// CSQLParser.h - the holder of one ODBC C value, and the conversions between
// application buffers and typed values.
//
// A holder keeps one C value (an integer, a date structure, a numeric
// structure, narrow or 4-byte wide text, bytes...) in a 1024-byte area of its
// own or in an outside buffer, with its C type, its lengths and the character
// set of its narrow text: UTF-8, or a set of one byte a character (a
// connection's set is UTF-8 or Mac Roman), which text written into a buffer
// may be cut after any byte of. It converts the held value into a new typed value
// (bound parameters, bulk rows) and a typed value into the current buffer
// (bound columns, SQLGetData). Despite its name it parses no SQL.
//
// C types. Every operation takes the application's C type as given (SQL_C_ULONG,
// SQL_C_STINYINT, SQL_C_TYPE_DATE, SQL_C_INTERVAL_HOUR...) or the driver's
// canonical code for it. The holder keeps both: the canonical code (GetType)
// and the type as given (GetCType), which tells unsigned integers from signed
// ones and the interval kinds apart. Pass the application's own C type
// whenever there is one.
//
// Lengths. A length of SQL_NULL_DATA (-1) makes a null value for every C type;
// a text given with SQL_NTS is measured up to its terminator; an empty text or
// an empty binary is a value, not a null.
//
// Status. Conversions never push diagnostic records themselves (the holder
// belongs to no handle): the last conversion's SQLSTATE is kept in
// GetStatus() (kSQLState_00000 when all went well; kSQLState_01004 when text
// or bytes were cut to the buffer; kSQLState_01S07 for a fractional
// truncation; kSQLState_22003 when a number does not fit the target type, or
// its whole digits do not fit a text buffer; kSQLState_22018 for a text that
// is no number, or (into a buffer) no date or time; kSQLState_22007 for a
// parameter text that is no date or time; kSQLState_22008 for a date, time
// or time-stamp structure with a field out of range (month 13, 30 February,
// hour 24, minute or second 60, a fraction of a second or more), or a
// parameter text whose date or time has a field out of range;
// kSQLState_07006 for a conversion that does not exist). The caller
// pushes it.
#pragma once

#include "CharSet.h"
#include "Eodbc3ErrorCode.h"
#include "ODBCParsing.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace qurn {
class VString;
class VValueSingle;
} // namespace qurn

class CSQLParser {
public:
    // Bytes of the holder's own area.
    static constexpr int32_t kOwnAreaSize = 1024;
    // ODBC's default seconds precision of an interval: the digits of its
    // fraction when the descriptor says nothing else (SQLGetData).
    static constexpr int16_t kDefaultIntervalPrecision = 6;
    // ODBC's default leading precision of an interval: the digits of its
    // leading field when the descriptor says nothing else (SQLGetData).
    static constexpr int16_t kDefaultIntervalLeadingPrecision = 2;

    // Buffer modes: the low four bits mark an outside buffer, bits 0x70 an owned one.
    static constexpr uint8_t kModeOwnArea = 0;
    static constexpr uint8_t kModeBorrowed = 15;
    static constexpr uint8_t kModeOwned = 127;

    // A new holder: type 0, the own area zeroed, lengths 0, UTF-8 narrow text.
    CSQLParser();
    explicit CSQLParser(qurn::CharSet inCharSet);
    // Holders made from C values (the value is copied); unsigned integers
    // take the unsigned C types.
    explicit CSQLParser(bool inValue);
    explicit CSQLParser(unsigned char inValue);
    explicit CSQLParser(signed char inValue);
    explicit CSQLParser(short inValue);
    explicit CSQLParser(unsigned short inValue);
    explicit CSQLParser(int inValue);
    explicit CSQLParser(unsigned int inValue);
    explicit CSQLParser(long inValue);
    explicit CSQLParser(unsigned long inValue);
    explicit CSQLParser(long long inValue);
    explicit CSQLParser(unsigned long long inValue);
    explicit CSQLParser(float inValue);
    explicit CSQLParser(double inValue);
    // Narrow text in a character set (a null text is the empty text).
    CSQLParser(qurn::CharSet inCharSet, const unsigned char* inText);
    // 4-byte wide text (a null text is the empty text).
    CSQLParser(qurn::CharSet inCharSet, const wchar_t* inText);
    explicit CSQLParser(const DATE_STRUCT& inValue);
    explicit CSQLParser(const TIME_STRUCT& inValue);
    explicit CSQLParser(const TIMESTAMP_STRUCT& inValue);
    explicit CSQLParser(const SQL_INTERVAL_STRUCT& inValue);
    explicit CSQLParser(const SQL_NUMERIC_STRUCT& inValue);
    explicit CSQLParser(const SQLGUID& inValue);
    // A copy of the other holder's held bytes, all of them.
    CSQLParser(const CSQLParser& inOther);
    CSQLParser& operator=(const CSQLParser& inOther);
    ~CSQLParser();

    // Resets type, scale, lengths and buffer mode and sets the character set
    // of narrow text.
    void _Init(qurn::CharSet inCharSet);

    // Takes a C value of a C type from `inData`, `inLength` bytes (the length
    // matters for text and binary only; SQL_NULL_DATA makes a null, SQL_NTS
    // measures text). With `inCopy` the bytes are copied into the holder (text
    // without a terminator gets one); without it the caller's buffer is
    // borrowed and must outlive the holder's use.
    void _Init(int32_t inType, const void* inData, int64_t inLength, bool inCopy);

    // Writes a typed value into the current buffer as the holder's C type (set
    // with _SetType or _Init beforehand). `inScale` is the scale of a numeric
    // target; `inOffset` is the bytes of a text or binary value already given
    // by earlier calls of a piecewise read. Afterwards GetLength() is the full
    // length of the converted value (for text with its terminator), the buffer
    // holds what fits from the offset on (text always terminated), and
    // GetStatus() tells cuts and failures. A null value writes nothing and
    // gives the length SQL_NULL_DATA. GetDelivered() is then the bytes of the
    // value this call put in the buffer (text without its terminator, cut at
    // a whole character): the offset of the next piece is the offset plus
    // that (SQLGetData's pieces are written by _WritePiece).
    //
    // What a value gives, by C type (ODBC's conversion tables):
    // - text: a string as it is; a number its digits (a real the shortest text
    //   that reads back as the same double), a boolean "1" or "0", a time
    //   stamp "yyyy-mm-dd hh:mm:ss[.fff]", a time of day "hh:mm:ss[.fff]", a
    //   blob two hexadecimal digits a byte. Cut to the buffer with 01004, but
    //   a number, time stamp, time or UUID whose part before the fraction
    //   does not fit is 22003 and writes nothing;
    // - binary: a blob's bytes; a text's bytes as SQL_C_CHAR gives them,
    //   without terminator; any other value the bytes of its default C type
    //   (SQL_C_BIT, SQL_C_SLONG, SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP,
    //   SQL_C_TYPE_TIME...), 22003 when they do not fit;
    // - numbers: from numbers, booleans and number texts; fractions are cut
    //   with 01S07 (SQL_C_NUMERIC as well, at its scale); times are 07006;
    // - dates and times: from times, times of day and the texts of dates,
    //   times and time stamps (ReadDateTimeText in CSQLParser_p.h; any other
    //   text is 22018); a time of day read as a time stamp takes today's
    //   date, read as a date it is 07006 (a time text: 22018);
    // - day-time intervals: from durations, numbers (ExactIntervalOfNumber:
    //   that many of a single field, 7 as SQL_C_INTERVAL_HOUR is 7 hours; of
    //   more fields, seconds; a real as the digits it is written with) and
    //   interval texts in the C type's fields, read to their last digit
    //   (ReadIntervalText: a field after the leading one out of its range,
    //   a literal not of its form, years and months are 22018); the fields
    //   the C type has, its leading one within the leading precision (else
    //   22015), what is below its last field or finer than its seconds
    //   precision cut with 01S07. Year-month intervals are 07006.
    void _Init(const qurn::VValueSingle& inValue, int16_t inScale, int64_t inOffset);

    // The form that a text or binary C type gives a value, made once for a
    // value read in pieces (SQLGetData), so that each piece costs its own
    // bytes and not the whole value's conversion: narrow text in a character
    // set or wide text, with its terminator, or the bytes of a blob or a text.
    class Pieces {
    public:
        Pieces();
        ~Pieces();
        Pieces(const Pieces&) = delete;
        Pieces& operator=(const Pieces&) = delete;

        // Whether it holds a value's form for this canonical C type and
        // character set.
        bool Holds(int32_t inCanonical, qurn::CharSet inCharSet) const
        {
            return fType != 0 && fType == inCanonical && fCharSet == inCharSet;
        }
        // Whether it holds no form and no bytes (Clear would change nothing
        // that is read).
        bool Empty() const { return fType == 0 && fBytes.empty(); }
        // The bytes of the whole form (text with its terminator).
        int64_t Size() const { return static_cast<int64_t>(fBytes.size()); }
        // Holds nothing from now on; a long form's room is given back.
        void Clear();
        // Exchanges the forms of the two.
        void Swap(Pieces& ioOther) noexcept;

        // Where a reading that stands inOffset bytes into inFrom goes on in
        // inTo, a form of the same value for another C type: before the same
        // character of the value's text (a blob's text being two hexadecimal
        // digits a byte). Narrow text and the bytes of a text are the same
        // bytes, so a place inside a character carries over between them.
        // False, outOffset untouched, when the place has no counterpart in
        // inTo: inside a character that inTo cannot split (narrow text cut
        // inside a character read on as wide text), between the two digits
        // of a blob's byte read on as bytes, or either form holding nothing.
        static bool MoveOffset(const Pieces& inFrom, int64_t inOffset, const Pieces& inTo, int64_t& outOffset);

    private:
        friend class CSQLParser;

        // How the form's bytes stand for the value's text.
        enum class EUnits {
            kNarrow, // the text in fCharSet (SQL_C_CHAR, and the bytes of a text)
            kWide,   // 4 bytes a character
            kBlob,   // a blob's bytes, two characters of its text each
        };
        EUnits Units() const;
        // The characters of the text before byte inOffset, and whether the
        // offset falls between two characters.
        int64_t CharactersBefore(int64_t inOffset, bool& outBetween) const;
        // The byte where character inCharacter starts (the end past the
        // last); false when it starts inside a byte of a blob.
        bool OffsetOfCharacter(int64_t inCharacter, int64_t& outOffset) const;

        int32_t fType = 0; // SQL_C_CHAR, SQL_C_WCHAR or SQL_C_BINARY; 0 when it holds nothing
        qurn::CharSet fCharSet = qurn::VTC_UTF_8;
        int64_t fWholeChars = 0; // the characters of a number or a time that a cut may not reach
        bool fBlob = false;      // SQL_C_BINARY of a blob: its bytes, not its text's
        std::string fBytes;
    };

    // Whether values of the C type (a canonical code) are read in pieces.
    static bool TakesPieces(int32_t inCanonical)
    {
        return inCanonical == SQL_C_CHAR || inCanonical == SQL_C_WCHAR || inCanonical == SQL_C_BINARY;
    }
    // Makes in ioPieces the form of a value for the holder's C type (set
    // with _SetType) and character set. False, ioPieces holding nothing, when
    // the type has no such form for the value (a binary target of a number
    // or a time, which _Init writes whole), or when it could not be made
    // (GetStatus() then tells why).
    bool _MakePieces(const qurn::VValueSingle& inValue, Pieces& ioPieces);
    // Writes the piece of the form that starts inOffset bytes in, as
    // _Init(value, scale, inOffset) writes it: the same bytes, lengths and
    // status. With inProgress (SQLGetData) a narrow piece that does not hold
    // the rest is exactly the buffer less its terminator, BufferLength - 1
    // bytes, even where that splits a UTF-8 character between two pieces:
    // the pieces joined are the value's bytes; without it (a bound column,
    // cut once) it ends before the character that does not fit whole. A
    // wide piece is a whole number of 4-byte characters; a wide buffer with
    // no room for a character besides its terminator (fewer than 8 bytes)
    // takes none: 01004 and the length left, the buffer zeroed (the
    // terminator, when it fits), nothing delivered.
    void _WritePiece(const Pieces& inPieces, int64_t inOffset, bool inProgress);

    // A new typed value made from the held C value, owned by the caller; null
    // for a null value (SQL_NULL_DATA) or a value that cannot be converted
    // (see GetStatus()). An interval structure is read for the fields its C
    // type has alone, whatever its interval_type and its other fields say;
    // a year-month type is 07006.
    qurn::VValueSingle* CreateVValue();

    // The same, converted to the value kind of an ODBC SQL type (the kind the
    // server reads for that type: SQL_INTEGER a long, SQL_CHAR a string,
    // SQL_TYPE_TIMESTAMP a time...). A number that does not fit gives null
    // with 22003; a text is read as that type (escape literals, hexadecimal
    // for binary). As ODBC's tables from C to SQL types have it, a date is
    // no time (07006), a time of day as a time stamp is on today's date, and
    // a time stamp with any time of day, a nanosecond of a fraction too, is
    // no date (22008); a double as SQL_REAL is the double itself.
    qurn::VValueSingle* CreateVValue(int32_t inSQLType);

    // The SQL type that a value of an application's C type goes to the
    // server as when no other is read for it: inStandsFor, the type the C
    // type stands for (ODBCParsing::ODBC3Datatype), but for the C types
    // whose values that type's kind does not all hold, the one whose kind
    // holds each of them as it is: the unsigned integers take the next wider
    // integer (SQL_C_UTINYINT an SQL_SMALLINT, SQL_C_USHORT an SQL_INTEGER,
    // SQL_C_ULONG an SQL_BIGINT; SQL_C_UBIGINT past 2^63 - 1 has none), and
    // a double the real (SQL_REAL: the server's real is a double, which is
    // stored as a real, where a decimal that is whole is stored as an
    // integer).
    static int32_t SentSQLType(int32_t inCType, int32_t inStandsFor);

    // Converts any typed value to the value kind of an ODBC SQL type, as
    // above. `outStatus` receives the SQLSTATE of the conversion. Null for a
    // null source or a failed conversion.
    static qurn::VValueSingle* ConvertValue(const qurn::VValueSingle& inValue, int32_t inSQLType,
                                            Eodbc3ErrorCode& outStatus);

    // A text value read as an ODBC SQL type: numbers from their digits, bits
    // from numbers or "true"/"false", binary from hexadecimal digits, dates,
    // times and time stamps from the texts of dates, times and time stamps
    // (ReadDateTimeText: ODBC's forms, their escapes, ISO 8601's; a time of
    // day as a time stamp is on today's date; 22007 for a text of none of
    // them or of another type, 22008 for a field out of range or a date
    // given a time of day), day-time intervals in the fields of the
    // interval SQL type given (SQL_INTERVAL_DAY...; ReadIntervalText: 22018
    // for a text that gives none, 22015 for a value that a structure of
    // those fields cannot hold) and a duration of a time of day from the
    // text of a time, UUIDs from their text.
    static qurn::VValueSingle* CreateVValueFromText(const qurn::VString& inText, int32_t inSQLType,
                                                    Eodbc3ErrorCode& outStatus);

    // The held value through CreateVValue as a 32-bit integer (0 without one).
    int32_t GetPointer();

    // Copies min(inMaximum, held length) bytes of the held data.
    void Dump(void* outDestination, int64_t inMaximum) const;

    // The held data (null when nothing is held); the current buffer (null
    // when its capacity is 0).
    void* _GetDataBuffer() const;
    void* _GetRawBuffer() const;

    // Copies bytes into the current buffer: length := size, held length :=
    // min(length, capacity). True when something was copied.
    bool _FromBuffer(const void* inSource, int64_t inSize);
    // Uses the caller's buffer (borrowed, never freed here) of `inSize` bytes.
    // True when a buffer of non-zero size was taken; without one the capacity
    // is 0, so that a conversion reports lengths and writes nothing.
    bool _AdoptBuffer(void* inBuffer, int64_t inSize);
    // A buffer of `inSize` bytes: the own area up to 1024 bytes, an owned
    // outside buffer beyond. True for a non-zero size that was satisfied.
    bool _AllocateBuffer(int64_t inSize);
    // Back to the zeroed own area with lengths 0; type, scale and character set stay.
    void _FreeBuffer();
    // As _FreeBuffer, and type 0, scale 0, character set UTF-8.
    void _Flush();
    // Resets this holder and copies the other's type, character set and held bytes.
    void _Clone(const CSQLParser& inOther);

    // Sets the C type of the value to come (the target of a conversion into
    // the buffer); the type may be the application's or a canonical code.
    void _SetType(int32_t inType);
    // The same with its canonical code already known (CanonicalCType(inType)).
    void _SetType(int32_t inType, int32_t inCanonical)
    {
        fCType = inType;
        fType = inCanonical != 0 ? inCanonical : inType;
    }

    // The digits of an interval's fraction of a second, its seconds
    // precision (SQL_DESC_PRECISION of the application's descriptor record),
    // for the interval structures with seconds read (CreateVValue: a type
    // without seconds reads no fraction) and written (_Init of a value): with 6, ODBC's default and the holder's until set, a fraction
    // of 500000 is half a second, with 3 a fraction of 250 a quarter. A
    // precision beyond 0 to 9 counts as the nearest of them. _Init(CharSet)
    // and _Flush set it back to 6.
    void _SetIntervalPrecision(int16_t inDigits)
    {
        fIntervalPrecision = static_cast<int8_t>(inDigits < 0 ? 0 : inDigits > 9 ? 9 : inDigits);
    }
    int16_t GetIntervalPrecision() const { return fIntervalPrecision; }

    // The digits of an interval's leading field, its leading precision
    // (SQL_DESC_DATETIME_INTERVAL_PRECISION of the application's descriptor
    // record), for the interval structures written (_Init of a value): a
    // value whose leading field has more digits is refused with 22015 (at
    // 2, ODBC's default and the holder's until set, 100 hours are no
    // SQL_C_INTERVAL_HOUR). 10 or more leaves the field all it holds, 0 or
    // below (a record never given an interval type) counts as 2. A
    // structure read (CreateVValue) takes a leading field of any size.
    // _Init(CharSet) and _Flush set it back to 2.
    void _SetIntervalLeadingPrecision(int32_t inDigits)
    {
        fIntervalLeadingPrecision = static_cast<int8_t>(inDigits <= 0   ? kDefaultIntervalLeadingPrecision
                                                        : inDigits > 10 ? 10
                                                                        : inDigits);
    }
    int16_t GetIntervalLeadingPrecision() const { return fIntervalLeadingPrecision; }

    // Whether the values to write come from a column of decimals (NUMERIC,
    // DECIMAL: described as SQL_DOUBLE, not a real's column), whose text a
    // real takes too: a decimal's text of the digits it is written with
    // (VDecimalNumber::FromDoubleDigits: "9223372036854775808.0",
    // "-0.000000000000000000000000000001"), where a real's own column gives
    // its shortest text ("9.223372036854776E+18", "-1E-30"). Off until set;
    // _Flush turns it off.
    void _SetDecimalSource(bool inDecimals) { fDecimalSource = inDecimals; }

    // Whether the values to write come from a column of text (described as
    // text), among whose values a real may come as itself (a server that
    // offered VALUE-KINDS sends it so, where others send its text): such a
    // real converts as the number it is for the number C types (SQL_C_BIT
    // to SQL_C_NUMERIC: 2^63 as SQL_C_SBIGINT is 22003, 0.1 as SQL_C_NUMERIC
    // its exact digits), and for every other C type as the text the column
    // gives it (WriteRealAsColumnText: "0.1", "9.2233720368547758e+18"), as
    // a text of the column converts. Off until set; _Flush turns it off.
    void _SetTextSource(bool inTexts) { fTextSource = inTexts; }

    // Whether the values to write come from a column of dates (SQL_TYPE_DATE),
    // which ODBC's table for that type converts: a date's text is
    // "yyyy-mm-dd" (a value with a time of day keeps its whole time-stamp
    // text), and a date is no time of day (SQL_C_TYPE_TIME: 07006). Off
    // until set; _Flush turns it off.
    void _SetDateSource(bool inDates) { fDateSource = inDates; }

    // The canonical C type, and the C type as given.
    Eodbc3Type GetType() const { return static_cast<Eodbc3Type>(fType); }
    int32_t GetCType() const { return fCType; }
    uint8_t GetScale() const { return fScale; }
    int32_t GetCapacity() const { return fCapacity; }
    // Full length of the value in bytes (text with its terminator); -1 for SQL_NULL_DATA.
    int64_t GetLength() const { return fLength; }
    int32_t GetHeldLength() const { return fHeldLength; }
    // The bytes of the value the last conversion into the buffer delivered
    // (text without its terminator).
    int64_t GetDelivered() const { return fDelivered; }
    uint8_t GetBufferMode() const { return fBufferMode; }
    qurn::CharSet GetCharSet() const { return fCharSet; }
    void SetCharSet(qurn::CharSet inCharSet) { fCharSet = inCharSet; }
    bool IsNullData() const { return fLength == -1; }

    // The SQLSTATE of the last conversion (kSQLState_00000 when none).
    Eodbc3ErrorCode GetStatus() const { return fStatus; }
    bool IsWarning() const;
    bool IsError() const;

    // The characters of the text that SQL_C_CHAR gives for a decimal or a
    // time of day, whose texts have no fixed length, and for a real of a
    // column of decimals (inDecimalSource, _SetDecimalSource); -1 for a null
    // or any other value.
    static int64_t TextLengthOf(const qurn::VValueSingle& inValue, bool inDecimalSource = false);
    // The characters of the text a real of a column of text converts to
    // as text (_SetTextSource).
    static int64_t ColumnTextLengthOf(double inReal);

    // The driver's canonical code of a C type (SQL_C_ULONG gives 4, SQL_C_TYPE_DATE
    // and SQL_C_DATE give 91, every interval 110...); 0 when not a C type the driver takes.
    static int32_t CanonicalCType(int32_t inCType);
    // The bytes of a C buffer of a fixed-size C type, else `inLength`.
    static int64_t FixedSizeOf(int32_t inCType, int64_t inLength);

private:
    void _Release();
    void _ResetToOwnArea();
    uint8_t* _Current() const;
    void _SetStatus(Eodbc3ErrorCode inCode);
    void _StoreFixed(const void* inData, int32_t inSize);
    void _WriteBytes(const void* inData, int64_t inCount, int64_t inOffset);
    // The bytes of the value's default C type into the binary buffer.
    void _WriteDefaultForm(const qurn::VValueSingle& inValue, int32_t inKind);
    // Given a real of a column of text (_SetTextSource; the callers look at
    // the kind first, so that no other value makes a text): true when it
    // converts to the holder's C type as its text, which is then in outText.
    bool _ConvertsAsColumnText(const qurn::VValueSingle& inValue, qurn::VString& outText) const;

    int32_t fType = 0;           // canonical C type, 0 when none
    int32_t fCType = 0;          // the C type as given
    uint8_t fScale = 0;          // scale of the last numeric conversion
    uint8_t fBufferMode = kModeOwnArea;
    qurn::CharSet fCharSet = qurn::VTC_UTF_8;
    int32_t fCapacity = kOwnAreaSize;
    int64_t fLength = 0;
    int32_t fHeldLength = 0;
    int64_t fDelivered = 0;      // bytes of the value the last write delivered
    uint8_t* fOutside = nullptr; // outside buffer (borrowed or owned)
    Eodbc3ErrorCode fStatus = kSQLState_00000;
    bool fDateSource = false;    // the values are dates (_SetDateSource)
    bool fDecimalSource = false; // the values are a decimal column's (_SetDecimalSource)
    bool fTextSource = false;    // the values are a text column's (_SetTextSource)
    int8_t fIntervalPrecision = kDefaultIntervalPrecision; // _SetIntervalPrecision
    int8_t fIntervalLeadingPrecision = kDefaultIntervalLeadingPrecision; // _SetIntervalLeadingPrecision
    alignas(16) uint8_t fArea[kOwnAreaSize];
};
