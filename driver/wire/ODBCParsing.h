// ODBCParsing.h - the mapping between the server's type names, the toolbox's
// value kinds and ODBC SQL and C type codes, and the reader of list-valued
// reply headers. A class of static functions and fixed tables: no instances.
//
// Inside the driver every SQL or C type code is first folded onto one of the
// canonical codes of Eodbc3Type by ODBC3Datatype: all character types become
// eType_CHAR, all wide-character types eType_WCHAR, all binary types
// eType_BINARY, every interval type eType_INTERVAL, and so on.
#pragma once

#include "VString.h"
#include "VValue.h"

#include <cstdint>
#include <vector>

namespace qurn {
class VValueSingle;
} // namespace qurn

// An ODBC SQL or C type code; inside the driver one of the canonical codes
// below (the numbers are ODBC's).
using Eodbc3Type = int32_t;
constexpr Eodbc3Type eType_None = 0;        // not supported / not set
constexpr Eodbc3Type eType_GUID = -11;      // SQL_GUID, SQL_C_GUID
constexpr Eodbc3Type eType_WCHAR = -8;      // every wide-character type
constexpr Eodbc3Type eType_BIT = -7;        // SQL_BIT, SQL_C_BIT
constexpr Eodbc3Type eType_TINYINT = -6;    // every 8-bit integer type
constexpr Eodbc3Type eType_BIGINT = -5;     // every 64-bit integer type
constexpr Eodbc3Type eType_BINARY = -2;     // every binary type
constexpr Eodbc3Type eType_CHAR = 1;        // every narrow character type
constexpr Eodbc3Type eType_NUMERIC = 2;     // SQL_NUMERIC, SQL_DECIMAL
constexpr Eodbc3Type eType_INTEGER = 4;     // every 32-bit integer type
constexpr Eodbc3Type eType_SMALLINT = 5;    // every 16-bit integer type
constexpr Eodbc3Type eType_REAL = 7;        // SQL_REAL, SQL_C_FLOAT
constexpr Eodbc3Type eType_DOUBLE = 8;      // SQL_DOUBLE, SQL_FLOAT, SQL_C_DOUBLE
constexpr Eodbc3Type eType_DATE = 91;       // SQL_TYPE_DATE (and ODBC 2's SQL_DATE)
constexpr Eodbc3Type eType_TIME = 92;       // SQL_TYPE_TIME (and ODBC 2's SQL_TIME)
constexpr Eodbc3Type eType_TIMESTAMP = 93;  // SQL_TYPE_TIMESTAMP (and ODBC 2's SQL_TIMESTAMP)
constexpr Eodbc3Type eType_DEFAULT = 99;    // SQL_C_DEFAULT: no type given
constexpr Eodbc3Type eType_INTERVAL = 110;  // every interval type (SQL_INTERVAL_DAY_TO_SECOND)

// The application's ODBC behaviour version, as SQL_ATTR_ODBC_VERSION holds it
// (2, 3 or 380).
using EodbcVersion = int32_t;
constexpr EodbcVersion kODBCVersion2 = 2;
constexpr EodbcVersion kODBCVersion3 = 3;
constexpr EodbcVersion kODBCVersion3_80 = 380;

// The sizes ODBC gives a column of a canonical type (its appendix on data
// types), which the descriptions of result columns, catalog columns and
// types answer. The column size and the display size count characters, the
// octet length bytes.
struct ODBCColumnSizes {
    // Digits of a number; characters of the text of a date or time (with the
    // point and the fraction's digits); 0 for text and binary, whose size is
    // that of their values.
    int32_t fColumnSize = 0;
    // Digits of the seconds' fraction of a time or time stamp; 0 otherwise.
    int16_t fDecimalDigits = 0;
    // Characters of the longest text that a value of the type can have (a
    // sign, digits, a point, an exponent); 0 for text and binary.
    int32_t fDisplaySize = 0;
    // Bytes of the value in its C form (ODBCParsing::GetByteSize); 0 for
    // text and binary.
    int32_t fOctetLength = 0;
    // 10 for the numbers whose column size counts decimal digits, 2 for the
    // bit and the UUID, 0 otherwise.
    int16_t fRadix = 0;
};

class ODBCParsing {
public:
    ODBCParsing() = delete;

    // --- Server type names, value kinds and ODBC types

    // Looks a server type name ("VK_LONG", "INT32", "VARCHAR"...; case and
    // diacritics ignored) up in the type name table. On entry ioType is the
    // wanted canonical type, or eType_None for any: the first row of that name
    // and type is taken, else the first row of that name (ioType is then reset
    // to eType_None before that second search). An empty or null name takes
    // the first row of the wanted type. On success sets ioType and ioSize (the
    // default column size; 256 is reported as 32004 when inLongText) and
    // answers true; otherwise leaves them (but for the reset) and answers false.
    static bool GetType(const qurn::VString& inName, Eodbc3Type& ioType, int32_t& ioSize, bool inLongText);

    // The canonical type of a toolbox value kind number (qurn::VK_...), or
    // eType_None when the kind is not mapped.
    static Eodbc3Type GetType(int32_t inKind);

    // The SQL type an application is told for a column whose values are of
    // the canonical type inType: the server's real is an 8-byte double, so
    // eType_REAL is described as eType_DOUBLE; any other type is itself.
    static Eodbc3Type DescribedType(Eodbc3Type inType) { return inType == eType_REAL ? eType_DOUBLE : inType; }

    // The "VK_" name that a parameter description carries for a canonical
    // type (eType_DEFAULT gives "VK_UNKNOWN"); empty for any other type.
    // Answers whether the name is not empty.
    static bool GetTypeName(Eodbc3Type inType, qurn::VString& outName);

    // A new string with the server type name used in requests and catalog
    // rows for a value kind (e.g. qurn::VK_LONG gives "INT32"), or null. The
    // caller deletes it. Mind the overload: only an argument of the kind type
    // (qurn::ValueKind, 16 bits unsigned) selects this one.
    static qurn::VString* CreateTypeNameForRequest(qurn::ValueKind inKind);
    // The same for a canonical type (e.g. eType_INTEGER gives "INT32"); any
    // 32-bit integer argument selects this one.
    static qurn::VString* CreateTypeNameForRequest(const Eodbc3Type& inType);

    // The canonical type of any ODBC SQL or C type code for an application of
    // the given behaviour version, or eType_None when the driver does not
    // support the code. SQL_FLOAT is double precision (eType_DOUBLE).
    // Unsigned C types fold onto the signed type of their width: ask
    // IsUnsignedCType for the sign.
    static Eodbc3Type ODBC3Datatype(int16_t inType, EodbcVersion inVersion);

    // True for the unsigned C integer types SQL_C_UTINYINT, SQL_C_USHORT,
    // SQL_C_ULONG and SQL_C_UBIGINT: their buffers hold unsigned numbers that
    // must be read and written without sign.
    static bool IsUnsignedCType(int16_t inCType);

    // The code to report for a canonical type to an application of the given
    // behaviour version (ODBC 2 applications see the ODBC 2 codes); 0 when
    // the type has no code for that version.
    static int32_t DatatypeForOutput(EodbcVersion inVersion, Eodbc3Type inType);

    // A new empty (null) typed value for a canonical type, or null for a type
    // without value. The caller deletes it.
    static qurn::VValueSingle* CreateVValue(Eodbc3Type inType);

    // The bytes of the C buffer of a fixed-size canonical type (e.g. 16 for a
    // timestamp structure, 19 for a numeric structure); inLength for any
    // other type.
    static int32_t GetByteSize(Eodbc3Type inType, int32_t inLength);

    // The sizes of a column of a canonical type. Values of the driver's
    // types have milliseconds: a time and a time stamp have three fraction
    // digits ("hh:mm:ss.fff", "yyyy-mm-dd hh:mm:ss.fff").
    static ODBCColumnSizes ColumnSizes(Eodbc3Type inType);

    // --- Reply headers

    // A new list of the tokens of the named header of a reply, or null when
    // the header is absent or its value is empty. The caller deletes it.
    static std::vector<qurn::VString>* CreateStringVector(const wchar_t* inName, const qurn::VString& inReplyHeader);
    // The first token of the named header read as an integer; 0 when the
    // name is null or the header is absent or empty.
    static int32_t GetLong(const wchar_t* inName, const qurn::VString& inReplyHeader);
    // The value of the named header (the text after its colon, up to the end
    // of its line), also when the reply gives it in its "-Base64" form, which
    // is then decoded. Header names match without regard to case. False (and
    // outValue empty) when the header is absent or its value is empty.
    static bool GetHeaderValue(const wchar_t* inName, const qurn::VString& inReplyHeader, qurn::VString& outValue);
    // Whether the Error-Code of a refused "FETCH-RESULT" is the error of the
    // row that window begins with, once a streamed result has ended before
    // it: 3012 (a value its column's type cannot carry), 3010 (a stream run
    // again after a stop that gives other rows from that row on), or
    // SQLite's own error computing it. The server's other codes, from 3001, are about
    // the request (3007, rows already let go; 3013, stopped...), not a row.
    static bool IsErrorOfRow(int32_t inErrorCode);
};
