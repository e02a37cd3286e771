// StartupClient.cpp - the shortest life of an ODBC client: allocate an
// environment, connect through iODBC, run SELECT 42, read the row, leave.
// Scripts and command-line tools start such processes all the time, so what
// the driver does before the first request is paid by every one of them.
//
//   kyvo-startup-client "DRIVER=/path/libkyvoodbc.so;Server=...;Port=...;UID=...;PWD=..."
//
// Exit status 0 when the row came back as 42; otherwise the diagnostics are
// printed. bench/startup/measure runs it under callgrind against a
// kyvo-liteserver on loopback.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

namespace {

void PrintDiagnostics(SQLSMALLINT inType, SQLHANDLE inHandle)
{
    SQLCHAR state[6] = {0};
    SQLCHAR text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1;
         SQLGetDiagRec(inType, inHandle, record, state, &native, text, sizeof text, &length) == SQL_SUCCESS; ++record)
        std::fprintf(stderr, "%s %s\n", reinterpret_cast<char*>(state), reinterpret_cast<char*>(text));
}

bool Ok(SQLRETURN inResult) { return inResult == SQL_SUCCESS || inResult == SQL_SUCCESS_WITH_INFO; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CONNECTION-STRING\n", argv[0]);
        return 2;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    int status = 1;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return 1;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        PrintDiagnostics(SQL_HANDLE_ENV, env);
    } else if (!Ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(argv[1]), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT))) {
        PrintDiagnostics(SQL_HANDLE_DBC, dbc);
    } else {
        if (Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)) &&
            Ok(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 42")), SQL_NTS)) &&
            Ok(SQLFetch(stmt))) {
            SQLINTEGER value = 0;
            SQLLEN indicator = 0;
            if (Ok(SQLGetData(stmt, 1, SQL_C_SLONG, &value, sizeof value, &indicator)) && value == 42)
                status = 0;
            else
                std::fprintf(stderr, "SELECT 42 gave %d\n", static_cast<int>(value));
        }
        if (stmt != SQL_NULL_HSTMT) {
            if (status != 0)
                PrintDiagnostics(SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        SQLDisconnect(dbc);
    }
    if (dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return status;
}
