// Exported information functions: SQLGetInfoW.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "DriverInfo.h"

using namespace kyvo;

KYVO_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                          SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLGetInfo(static_cast<CHConnection*>(&h), fInfoType, rgbInfoValue, cbInfoValueMax,
                                  pcbInfoValue);
    });
}
