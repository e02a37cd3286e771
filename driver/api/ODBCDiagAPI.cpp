// Exported diagnostic functions: they read the records and never clear them.
#include "ODBCFrame_p.h"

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

SQLRETURN GetDiagField(CSQLHandle& h, SQLSMALLINT RecNumber, SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                       SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    SQLRETURN result = SQL_ERROR;
    SQLSMALLINT length = 0;
    switch (DiagIdentifier) {
    case SQL_DIAG_SQLSTATE: {
        length = 20;
        const CDiagRec* record = h.GetRankedDiagRec(RecNumber);
        if (record == nullptr)
            return SQL_ERROR;
        result = SQL_SUCCESS;
        if (DiagInfo != nullptr) {
            // Never past the application's buffer.
            if (!WriteSQLState(*record, static_cast<SQLWCHAR*>(DiagInfo), BufferLength / 4))
                result = SQL_SUCCESS_WITH_INFO;
        }
        break;
    }
    case SQL_DIAG_NUMBER:
        if (DiagInfo != nullptr)
            *static_cast<SQLINTEGER*>(DiagInfo) = h.CountDiagRecs();
        length = 4;
        result = SQL_SUCCESS;
        break;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
        static const wchar_t kOrigin[] = L"ISO 9075";
        length = 32;
        if (DiagInfo != nullptr && BufferLength > 0)
            std::memcpy(DiagInfo, kOrigin, BufferLength < 36 ? static_cast<size_t>(BufferLength) : 36);
        result = BufferLength < 36 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        break;
    }
    default:
        return SQL_ERROR;
    }
    if (StringLength != nullptr)
        *StringLength = length;
    return result;
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                             SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* TextLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(HandleType, Handle, EClear::kNo, [&](CSQLHandle& h) -> SQLRETURN {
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
        const int64_t fullLength = StringUtils::CountWideChars(text);
        if (TextLength != nullptr)
            *TextLength = static_cast<SQLSMALLINT>(fullLength > 0x7fff ? 0x7fff : fullLength);
        if (MessageText == nullptr)
            return SQL_SUCCESS;
        bool truncated = true;
        if (BufferLength >= 4)
            StringUtils::WriteWide(text, reinterpret_cast<wchar_t*>(MessageText), BufferLength, &truncated);
        else if (BufferLength >= 1)
            MessageText[0] = 0;
        // A cut message is a warning; the length output keeps the full length.
        return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                               SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(HandleType, Handle, EClear::kNo, [&](CSQLHandle& h) -> SQLRETURN {
        return GetDiagField(h, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
    });
}
