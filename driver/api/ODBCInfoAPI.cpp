// Exported information functions: SQLGetInfoW and SQLGetTypeInfoW.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "DriverInfo.h"
#include "ODBCTypeInfo.h"

using namespace kyvo;

// A driver manager asks for information of its own between an
// application's call and the application's reading of that call's records
// (iODBC does so right after connecting): an answer that adds no record of
// its own leaves the records of the call before it, so that a
// SQL_SUCCESS_WITH_INFO still has its record. An answer with records of its
// own replaces them.
KYVO_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                          SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kNo, [&](CSQLHandle& h) -> SQLRETURN {
        const int32_t before = h.CountDiagRecs();
        const int16_t state = h.GetState();
        h.SetState(SQL_SUCCESS);
        const SQLRETURN result = internalSQLGetInfo(static_cast<CHConnection*>(&h), fInfoType, rgbInfoValue,
                                                    cbInfoValueMax, pcbInfoValue);
        if (h.CountDiagRecs() > before) {
            h._DropOldestDiagRecs(before);
            return result;
        }
        h.SetState(state);
        return result;
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT hstmt, SQLSMALLINT fSqlType)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(hstmt, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLGetTypeInfo(static_cast<CHStatement*>(&h), fSqlType);
    });
}
