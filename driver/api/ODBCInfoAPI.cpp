// Exported information functions: SQLGetInfoW, SQLGetInfo, SQLGetFunctions
// and SQLGetTypeInfoW.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "DriverInfo.h"
#include "ODBCTypeInfo.h"

#include <algorithm>

using namespace kyvo;

namespace {

// A driver manager asks for information of its own between an
// application's call and the application's reading of that call's records
// (iODBC does so right after connecting): an answer that adds no record of
// its own leaves the records of the call before it, so that a
// SQL_SUCCESS_WITH_INFO still has its record. An answer with records of its
// own replaces them.
SQLRETURN GetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                  SQLSMALLINT* pcbInfoValue, bool inNarrow)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kNo, [&](CSQLHandle& h) -> SQLRETURN {
        const int32_t before = h.CountDiagRecs();
        const int16_t state = h.GetState();
        h.SetState(SQL_SUCCESS);
        const SQLRETURN result = internalSQLGetInfo(static_cast<CHConnection*>(&h), fInfoType, rgbInfoValue,
                                                    cbInfoValueMax, pcbInfoValue, inNarrow);
        if (h.CountDiagRecs() > before) {
            h._DropOldestDiagRecs(before);
            return result;
        }
        h.SetState(state);
        return result;
    });
}

// The functions that work through a driver manager, for ODBC 3 and ODBC 2
// applications alike: those exported, and ODBC 2's that iODBC maps onto them
// (SQLAllocStmt onto SQLAllocHandle, SQLError onto SQLGetDiagRec,
// SQLSetStmtOption onto SQLSetStmtAttr ...). No cursor names
// (SQLSetCursorName, SQLGetCursorName) and no SQLBrowseConnect;
// SQLDataSources and SQLDrivers are the driver manager's. No SQLSetParam:
// iODBC binds its parameter as SQL_PARAM_INPUT_OUTPUT, and the driver's
// parameters are input ones. No SQLExtendedFetch: iODBC 3.52 serves an ODBC 2
// application's SQLFetchScroll through a driver's SQLExtendedFetch whenever
// the driver exports it, with a row status array it keeps for ODBC 2 drivers
// only, and refuses every such call (HYC00). Not exported, SQLExtendedFetch
// answers IM001 from iODBC and SQLFetchScroll reaches the driver.
constexpr SQLUSMALLINT kFunctions[] = {
    SQL_API_SQLALLOCCONNECT,     SQL_API_SQLALLOCENV,        SQL_API_SQLALLOCHANDLE,     SQL_API_SQLALLOCSTMT,
    SQL_API_SQLBINDCOL,          SQL_API_SQLBINDPARAM,       SQL_API_SQLBINDPARAMETER,   SQL_API_SQLBULKOPERATIONS,
    SQL_API_SQLCANCEL,           SQL_API_SQLCLOSECURSOR,     SQL_API_SQLCOLATTRIBUTE,    SQL_API_SQLCOLUMNPRIVILEGES,
    SQL_API_SQLCOLUMNS,          SQL_API_SQLCONNECT,         SQL_API_SQLCOPYDESC,        SQL_API_SQLDESCRIBECOL,
    SQL_API_SQLDESCRIBEPARAM,    SQL_API_SQLDISCONNECT,      SQL_API_SQLDRIVERCONNECT,   SQL_API_SQLENDTRAN,
    SQL_API_SQLERROR,            SQL_API_SQLEXECDIRECT,      SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH,            SQL_API_SQLFETCHSCROLL,     SQL_API_SQLFOREIGNKEYS,     SQL_API_SQLFREECONNECT,
    SQL_API_SQLFREEENV,          SQL_API_SQLFREEHANDLE,      SQL_API_SQLFREESTMT,        SQL_API_SQLGETCONNECTATTR,
    SQL_API_SQLGETCONNECTOPTION, SQL_API_SQLGETDATA,         SQL_API_SQLGETDESCFIELD,    SQL_API_SQLGETDESCREC,
    SQL_API_SQLGETDIAGFIELD,     SQL_API_SQLGETDIAGREC,      SQL_API_SQLGETENVATTR,      SQL_API_SQLGETFUNCTIONS,
    SQL_API_SQLGETINFO,          SQL_API_SQLGETSTMTATTR,     SQL_API_SQLGETSTMTOPTION,   SQL_API_SQLGETTYPEINFO,
    SQL_API_SQLMORERESULTS,      SQL_API_SQLNATIVESQL,       SQL_API_SQLNUMPARAMS,       SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLPARAMDATA,        SQL_API_SQLPARAMOPTIONS,    SQL_API_SQLPREPARE,         SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES,      SQL_API_SQLPUTDATA,         SQL_API_SQLROWCOUNT,
    SQL_API_SQLSETCONNECTATTR,   SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETDESCFIELD,   SQL_API_SQLSETDESCREC,
    SQL_API_SQLSETENVATTR,       SQL_API_SQLSETPOS,          SQL_API_SQLSETSCROLLOPTIONS,
    SQL_API_SQLSETSTMTATTR,      SQL_API_SQLSETSTMTOPTION,   SQL_API_SQLSPECIALCOLUMNS,  SQL_API_SQLSTATISTICS,
    SQL_API_SQLTABLEPRIVILEGES,  SQL_API_SQLTABLES,          SQL_API_SQLTRANSACT,
};

bool FunctionWorks(SQLUSMALLINT inFunction)
{
    for (SQLUSMALLINT function : kFunctions)
        if (function == inFunction)
            return true;
    return false;
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                          SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    KYVO_TRACE_ENTRY;
    return GetInfo(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, false);
}

// The narrow form, whose text is in the connection's set: iODBC calls it for
// its own questions (the cursor attributes it checks when it maps
// SQLSetScrollOptions), the application's calls reach SQLGetInfoW.
KYVO_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                         SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue)
{
    KYVO_TRACE_ENTRY;
    return GetInfo(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, true);
}

// SQL_API_ALL_FUNCTIONS fills ODBC 2's 100 flags, SQL_API_ODBC3_ALL_FUNCTIONS
// ODBC 3's bitmap; any other number answers SQL_TRUE or SQL_FALSE, and a
// number outside both ranges is HY095.
KYVO_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (Supported == nullptr)
            return h.PushError(kSQLState_HY009);
        if (FunctionId == SQL_API_ALL_FUNCTIONS) {
            for (SQLUSMALLINT f = 0; f < 100; ++f)
                Supported[f] = FunctionWorks(f) ? SQL_TRUE : SQL_FALSE;
        } else if (FunctionId == SQL_API_ODBC3_ALL_FUNCTIONS) {
            std::fill(Supported, Supported + SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, SQLUSMALLINT{0});
            for (SQLUSMALLINT f = 0; f < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++f)
                if (FunctionWorks(f))
                    Supported[f >> 4] |= static_cast<SQLUSMALLINT>(1u << (f & 0xF));
        } else if (FunctionId < 100 || (FunctionId >= 1000 && FunctionId < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16)) {
            *Supported = FunctionWorks(FunctionId) ? SQL_TRUE : SQL_FALSE;
        } else {
            return h.PushError(kSQLState_HY095);
        }
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT hstmt, SQLSMALLINT fSqlType)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(hstmt, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLGetTypeInfo(static_cast<CHStatement*>(&h), fSqlType);
    });
}
