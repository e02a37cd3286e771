// Exported information functions: SQLGetInfoW and SQLGetTypeInfoW.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "DriverInfo.h"
#include "ODBCTypeInfo.h"

using namespace kyvo;

KYVO_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                          SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLGetInfo(static_cast<CHConnection*>(&h), fInfoType, rgbInfoValue, cbInfoValueMax,
                                  pcbInfoValue);
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT hstmt, SQLSMALLINT fSqlType)
{
    return RunFrame(SQL_HANDLE_STMT, hstmt, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLGetTypeInfo(static_cast<CHStatement*>(&h), fSqlType);
    });
}
