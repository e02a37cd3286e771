// Exported diagnostic functions: they read the records and never clear them,
// nor add any (a cut text is told by SQL_SUCCESS_WITH_INFO alone).
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "StatementKind.h"

#include <cstring>

using namespace kyvo;

namespace {

// Writes the SQLSTATE of a record and a zero character into a wide buffer of
// inCapacity characters; answers false when it had to be cut.
bool WriteSQLState(const CDiagRec& inRecord, SQLWCHAR* outBuffer, int64_t inCapacity)
{
    bool truncated = false;
    StringUtils::WriteWide(qurn::VString(inRecord.GetSQLState()), reinterpret_cast<wchar_t*>(outBuffer), inCapacity,
                           &truncated);
    return !truncated && inCapacity >= 1;
}

// The connection a handle works on; null for an environment.
CHConnection* ConnectionOf(CSQLHandle& inHandle)
{
    CSQLHandle* handle = &inHandle;
    while (handle != nullptr && handle->GetType() > kHandle_Dbc)
        handle = handle->GetParent();
    return handle != nullptr && handle->GetType() == kHandle_Dbc ? static_cast<CHConnection*>(handle) : nullptr;
}

// "ODBC 3.0" for the SQLSTATEs whose subclass ODBC defines, "ISO 9075" for
// the others (those of the class "IM" among the former).
bool IsODBCSubclass(const char* inState)
{
    static const char* const kStates[] = {
        "01S00", "01S01", "01S02", "01S06", "01S07", "07S01", "08S01", "21S01", "21S02", "25S01", "25S02",
        "25S03", "42S01", "42S02", "42S11", "42S12", "42S21", "42S22", "HY095", "HY097", "HY098", "HY099",
        "HY100", "HY101", "HY105", "HY107", "HY109", "HY110", "HY111", "HYT00", "HYT01"};
    if (std::strncmp(inState, "IM", 2) == 0)
        return true;
    for (const char* state : kStates)
        if (std::strcmp(inState, state) == 0)
            return true;
    return false;
}

// The header fields that only a statement holds.
bool IsStatementHeaderField(SQLSMALLINT inField)
{
    return inField == SQL_DIAG_ROW_COUNT || inField == SQL_DIAG_CURSOR_ROW_COUNT ||
           inField == SQL_DIAG_DYNAMIC_FUNCTION || inField == SQL_DIAG_DYNAMIC_FUNCTION_CODE;
}

// A text field into a wide buffer of BufferLength bytes: what fits, its whole
// length; SQL_SUCCESS_WITH_INFO when cut.
SQLRETURN TextField(const qurn::VString& inText, SQLPOINTER outInfo, SQLSMALLINT inBufferLength,
                    SQLSMALLINT* outLength)
{
    if (outInfo != nullptr && inBufferLength < 0)
        return SQL_ERROR;
    bool truncated = false;
    const int64_t bytes = StringUtils::PutWide(inText, outInfo, inBufferLength, &truncated);
    if (outLength != nullptr)
        *outLength = static_cast<SQLSMALLINT>(std::min<int64_t>(bytes, INT16_MAX));
    return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class T>
SQLRETURN NumberField(T inValue, SQLPOINTER outInfo, SQLSMALLINT* outLength)
{
    if (outInfo != nullptr)
        std::memcpy(outInfo, &inValue, sizeof inValue);
    if (outLength != nullptr)
        *outLength = static_cast<SQLSMALLINT>(sizeof inValue);
    return SQL_SUCCESS;
}

// The fields of ODBC's reference, from what the handle and its records hold.
SQLRETURN GetDiagField(CSQLHandle& h, SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                       SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    CHStatement* statement = h.GetType() == kHandle_Stmt ? static_cast<CHStatement*>(&h) : nullptr;

    // The header: the record number is not read.
    switch (DiagIdentifier) {
    case SQL_DIAG_NUMBER:
        return NumberField<SQLINTEGER>(h.CountDiagRecs(), DiagInfo, StringLength);
    case SQL_DIAG_RETURNCODE:
        return NumberField<SQLRETURN>(h.GetLastResult(), DiagInfo, StringLength);
    case SQL_DIAG_ROW_COUNT:
        if (statement == nullptr)
            return SQL_ERROR;
        return NumberField<SQLLEN>(statement->GetAffectedRows(), DiagInfo, StringLength);
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (statement == nullptr)
            return SQL_ERROR;
        return NumberField<SQLLEN>(statement->GetCursorRowCount(), DiagInfo, StringLength);
    case SQL_DIAG_DYNAMIC_FUNCTION:
        if (statement == nullptr)
            return SQL_ERROR;
        return TextField(qurn::VString(KindOfStatement(statement->GetSQLText()).fName), DiagInfo, BufferLength,
                         StringLength);
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (statement == nullptr)
            return SQL_ERROR;
        return NumberField<SQLINTEGER>(KindOfStatement(statement->GetSQLText()).fCode, DiagInfo, StringLength);
    default:
        break;
    }

    // The records: numbered from 1, in the order SQLGetDiagRec reads them.
    switch (DiagIdentifier) {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
        break;
    default:
        return SQL_ERROR;
    }
    if (RecNumber < 1)
        return SQL_ERROR;
    const CDiagRec* record = h.GetRankedDiagRec(RecNumber);
    if (record == nullptr)
        return SQL_NO_DATA;
    switch (DiagIdentifier) {
    case SQL_DIAG_SQLSTATE:
        return TextField(qurn::VString(record->GetSQLState()), DiagInfo, BufferLength, StringLength);
    case SQL_DIAG_NATIVE:
        return NumberField<SQLINTEGER>(record->GetNativeError(), DiagInfo, StringLength);
    case SQL_DIAG_MESSAGE_TEXT: {
        qurn::VString text;
        record->GetFullText(text);
        return TextField(text, DiagInfo, BufferLength, StringLength);
    }
    case SQL_DIAG_CLASS_ORIGIN:
        return TextField(qurn::VString(std::strncmp(record->GetSQLState(), "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075"),
                         DiagInfo, BufferLength, StringLength);
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return TextField(qurn::VString(IsODBCSubclass(record->GetSQLState()) ? "ODBC 3.0" : "ISO 9075"), DiagInfo,
                         BufferLength, StringLength);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        // The server name is the data source's, as SQLGetInfo's
        // SQL_DATA_SOURCE_NAME gives it; the connection is named by the
        // server it talks to, as SQL_SERVER_NAME gives it. Empty for an
        // environment.
        qurn::VString text;
        if (const CHConnection* connection = ConnectionOf(h)) {
            if (DiagIdentifier == SQL_DIAG_SERVER_NAME) {
                text = connection->GetDataSourceName();
            } else if (!connection->GetServerAddress().IsEmpty()) {
                text = connection->GetServerAddress();
                text.AppendUniChar(u':');
                text.AppendLong(static_cast<int32_t>(connection->GetPort()));
            }
        }
        return TextField(text, DiagInfo, BufferLength, StringLength);
    }
    case SQL_DIAG_ROW_NUMBER:
        // The row of the rowset a fetch's record is about; no record tells
        // its column.
        if (statement == nullptr)
            return SQL_ERROR;
        static_assert(CDiagRec::kRowNumberUnknown == SQL_ROW_NUMBER_UNKNOWN);
        return NumberField<SQLLEN>(record->GetRowNumber(), DiagInfo, StringLength);
    case SQL_DIAG_COLUMN_NUMBER:
        if (statement == nullptr)
            return SQL_ERROR;
        return NumberField<SQLINTEGER>(SQL_COLUMN_NUMBER_UNKNOWN, DiagInfo, StringLength);
    default:
        return SQL_ERROR;
    }
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                             SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* TextLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(HandleType, Handle, EClear::kNo, [&](CSQLHandle& h) -> SQLRETURN {
        SettleRecordsOfMarkedClose(h);
        if (RecNumber < 0 || BufferLength < 0)
            return SQL_ERROR;
        const CDiagRec* record = h.GetRankedDiagRec(RecNumber);
        if (record == nullptr)
            return SQL_NO_DATA;
        if (Sqlstate != nullptr)
            WriteSQLState(*record, Sqlstate, 6);
        if (NativeError != nullptr)
            *NativeError = record->GetNativeError();
        qurn::VString text;
        record->GetFullText(text);
        // BufferLength counts characters; the length output keeps the full
        // length, a cut message is a warning.
        bool truncated = false;
        const int64_t bytes =
            StringUtils::PutWide(text, MessageText, static_cast<int64_t>(BufferLength) * 4, &truncated);
        if (TextLength != nullptr)
            *TextLength = static_cast<SQLSMALLINT>(std::min<int64_t>(bytes / 4, 0x7fff));
        return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                               SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    KYVO_TRACE_ENTRY;
    // iODBC asks for the statement's header fields with the handle type of a
    // connection and the statement's handle: the statement answers.
    SQLSMALLINT type = HandleType;
    if (type == SQL_HANDLE_DBC && IsStatementHeaderField(DiagIdentifier) &&
        CSQLHandle::GetHandleType(Handle) == kHandle_Stmt)
        type = SQL_HANDLE_STMT;
    return RunFrame(type, Handle, EClear::kNo, [&](CSQLHandle& h) -> SQLRETURN {
        SettleRecordsOfMarkedClose(h);
        return GetDiagField(h, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
    });
}
