// ODBCTypeInfo.h - the SQL data types that the server offers, as
// SQLGetTypeInfoW reports them: the fixed type table, the columns of its
// result set, the selection of rows for a requested data type and the typed
// values of one result row.
#pragma once

#include "ColumnDescriptor.h"
#include "ODBCParsing.h"

#include <cstdint>
#include <vector>

namespace qurn {
class VValueSingle;
} // namespace qurn

// One row of the type table.
struct DatatypeDescriptor {
    int32_t fType;                 // ODBC SQL type code
    const wchar_t* fTypeName;
    const wchar_t* fLiteralPrefix; // null when the type has none
    const wchar_t* fLiteralSuffix; // null when the type has none
    const wchar_t* fCreateParams;  // null when the type has none
    int16_t fNullable;
    int16_t fCaseSensitive;
    int16_t fSearchable;
    int16_t fUnsignedAttribute;
    int16_t fFixedPrecScale;
    int16_t fAutoUniqueValue;
    int16_t fMinimumScale;
    int16_t fMaximumScale;
    int32_t fNumPrecRadix;
};

class ODBCTypeInfo {
public:
    ODBCTypeInfo() = delete;

    static constexpr int32_t kDatatypeCount = 16;
    static constexpr int16_t kColumnCount = 19;

    // The type table, in the order SQLGetTypeInfoW reports it.
    static const DatatypeDescriptor aDatatypes[kDatatypeCount];
    // The result set's columns: TYPE_NAME to INTERVAL_PRECISION.
    static const ColumnDescriptor aColumns[kColumnCount];

    // The rows for SQLGetTypeInfoW's DataType: every row for SQL_ALL_TYPES
    // (0); otherwise every row whose type is the canonical type of the
    // DataType, in table order (none for SQL_C_DEFAULT, which no row has, nor
    // for SQL_REAL: the server's reals are doubles). False, with no
    // rows, when the DataType maps to no type: the caller reports HY004.
    static bool SelectDatatypes(int16_t inDataType, EodbcVersion inVersion,
                                std::vector<const DatatypeDescriptor*>& outRows);

    // The 20 values of one result row: column 0 (a VLong8 of 0, as every
    // local row carries) then the 19 columns; a null entry is SQL NULL.
    // inOpenQuery reports text columns as unbounded; inShown is the DATA_TYPE
    // shown to the application (ShownType), 0 for the row's own. The caller
    // owns the vector and its values (DeleteRow frees both); null when memory
    // runs out.
    static std::vector<qurn::VValueSingle*>* CreateDatatypeRow(const DatatypeDescriptor& inRow, bool inOpenQuery,
                                                               int32_t inShown = 0);

    // The TYPE_NAME of a column described by the SQL type inCode (what the
    // catalog functions answer): the name of the table's row for that code,
    // and of the row named for the values' own type inValueType when there
    // are several (a real's "REAL" among the doubles).
    static qurn::VString TypeName(int32_t inCode, Eodbc3Type inValueType);
    static void DeleteRow(std::vector<qurn::VValueSingle*>* inRow);
};

class CHStatement;
class CSQLHandle;

// The three type fields of a catalog row for a column or type of SQL type
// inCode, as the handle's application is shown them: DATA_TYPE (ShownType),
// SQL_DATA_TYPE (the verbose type, SQL_DATETIME or SQL_INTERVAL for dates,
// times and intervals; DATA_TYPE itself with the MSAccess flag) and
// SQL_DATETIME_SUB (the subcode of a date, time or interval, else none).
struct ShownTypeFields {
    int32_t fDataType = 0;
    int32_t fSQLDataType = 0;
    int16_t fSubcode = 0;
    bool fHasSubcode = false;
};
ShownTypeFields ShowType(CSQLHandle& inHandle, int32_t inCode);

// SQLGetTypeInfoW below the frame: the selected rows of the type table become
// the statement's local result. HY004 for a DataType that maps to no type
// (the statement then keeps its result). Answers the state.
int16_t internalSQLGetTypeInfo(CHStatement* inStatement, int16_t inDataType);
// Appends one row of the type table to the statement's local result.
void AddDatatypeRow(CHStatement& ioStatement, const DatatypeDescriptor& inRow);
