// DriverManagerCalls.h - small helpers for programs that call the driver
// through the iODBC driver manager (tests and benchmarks): ASCII text as wide
// text, the diagnostic records of a handle as text or their SQLSTATEs,
// SQLExecDirectW, and for benchmarks a connection with its statement.
//
// Header only, without a test framework; the program links iODBC itself.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdexcept>
#include <iterator>
#include <string>
#include <vector>

namespace kyvo::test {

// ASCII text as a wide string for the W entry points.
inline std::wstring Wide(const std::string& inText) { return std::wstring(inText.begin(), inText.end()); }

enum class DiagCalls { kWide, kNarrow };

// "SQLSTATE message" of every record on a handle, one a line, read through
// SQLGetDiagRecW (characters beyond ASCII shown as '?') or SQLGetDiagRec.
inline std::string Records(SQLSMALLINT inType, SQLHANDLE inHandle, DiagCalls inCalls = DiagCalls::kWide)
{
    std::string all;
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;; ++i) {
        if (inCalls == DiagCalls::kWide) {
            SQLWCHAR state[6] = {0};
            SQLWCHAR message[1024] = {0};
            if (SQLGetDiagRecW(inType, inHandle, i, state, &native, message, 1024, &length) != SQL_SUCCESS)
                break;
            for (const SQLWCHAR* p = state; *p != 0; ++p)
                all += static_cast<char>(*p);
            all += ' ';
            for (const SQLWCHAR* p = message; *p != 0; ++p)
                all += *p < 128 ? static_cast<char>(*p) : '?';
        } else {
            SQLCHAR state[6] = {0};
            SQLCHAR message[1024] = {0};
            if (SQLGetDiagRec(inType, inHandle, i, state, &native, message, sizeof(message), &length) != SQL_SUCCESS)
                break;
            all += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
        }
        all += '\n';
    }
    return all;
}

// The SQLSTATEs of a handle's records, read with SQLGetDiagRecW.
inline std::vector<std::string> States(SQLSMALLINT inType, SQLHANDLE inHandle)
{
    std::vector<std::string> states;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {0};
        SQLWCHAR message[512];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(inType, inHandle, i, state, &native, message, 512, &length)))
            return states;
        states.emplace_back(std::begin(state), std::begin(state) + 5);
    }
}

// For programs that stop at the first failure (benchmarks): throws
// std::runtime_error naming the call, with the handle's records, unless the
// call succeeded (SQL_SUCCESS or SQL_SUCCESS_WITH_INFO).
inline void Require(SQLRETURN inResult, SQLSMALLINT inType, SQLHANDLE inHandle, const char* inWhat)
{
    if (inResult != SQL_SUCCESS && inResult != SQL_SUCCESS_WITH_INFO)
        throw std::runtime_error(std::string(inWhat) + " failed: " + Records(inType, inHandle));
}

// SQLExecDirectW with ASCII text.
inline SQLRETURN ExecDirect(SQLHSTMT inStatement, const std::string& inSQL)
{
    std::wstring text = Wide(inSQL);
    return SQLExecDirectW(inStatement, text.data(), SQL_NTS);
}

// For programs that stop at the first failure (benchmarks): an ODBC 3
// environment, a connection made with the connection string given
// (SQLDriverConnectW, no prompt) and a statement on it, freed in turn; the
// constructor throws as Require does.
struct DriverSession {
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLHSTMT stmt = SQL_NULL_HANDLE;

    explicit DriverSession(const std::string& inConnectionString)
    {
        Require(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "SQLAllocHandle");
        Require(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
        Require(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle");
        std::wstring text = Wide(inConnectionString);
        SQLSMALLINT length = 0;
        Require(SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, &length, SQL_DRIVER_NOPROMPT),
                SQL_HANDLE_DBC, dbc, "SQLDriverConnectW");
        Require(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
    }
    ~DriverSession()
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;
};

} // namespace kyvo::test
