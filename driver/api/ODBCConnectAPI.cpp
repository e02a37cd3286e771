// Exported connection functions.
#include "ODBCFrame_p.h"

#include "ODBCInternal.h"

using namespace kyvo;

KYVO_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                                          SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        const int64_t dsnLength = StringUtils::ComputeODBCWStringCharLength(reinterpret_cast<wchar_t*>(szDSN), cbDSN);
        const int64_t uidLength = StringUtils::ComputeODBCWStringCharLength(reinterpret_cast<wchar_t*>(szUID), cbUID);
        const int64_t pwdLength =
            StringUtils::ComputeODBCWStringCharLength(reinterpret_cast<wchar_t*>(szAuthStr), cbAuthStr);
        if (static_cast<int16_t>(dsnLength) < 1)
            h.PushError(kSQLState_HY090, "See the DSN string.");
        else if (uidLength & 0x8000)
            h.PushError(kSQLState_HY090, "See the UID string.");
        else if (pwdLength & 0x8000)
            h.PushError(kSQLState_HY090, "See the PWDstring.");
        if (!h.IsStateClear())
            return h.GetState();
        qurn::VString connectionString;
        BuildConnectString(FromWide(szDSN, dsnLength), FromWide(szUID, uidLength), FromWide(szAuthStr, pwdLength),
                           connectionString);
        internalSQLDriverConnectW(&h, connectionString, SQL_DRIVER_NOPROMPT);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                                SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT fDriverCompletion)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLDriverConnectW(&h, FromWide(szConnStrIn, cbConnStrIn),
                                         static_cast<int16_t>(fDriverCompletion));
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    return NotImplemented(SQL_HANDLE_DBC, ConnectionHandle);
}

KYVO_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                            SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        qurn::VString text = FromWide(szSqlStrIn, cbSqlStrIn);
        if (text.IsEmpty())
            return h.PushError(kSQLState_HY090, "Empty input string.");
        if (szSqlStr != nullptr && cbSqlStrMax >= 1) {
            int64_t bytes = h.GetWString(text, szSqlStr, static_cast<int64_t>(cbSqlStrMax) * 4);
            if (pcbSqlStr != nullptr)
                *pcbSqlStr = static_cast<SQLINTEGER>(bytes / 4);
        } else if (pcbSqlStr != nullptr) {
            *pcbSqlStr = static_cast<SQLINTEGER>(StringUtils::CountWideChars(text));
        }
        return h.GetState();
    });
}
