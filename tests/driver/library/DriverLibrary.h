// DriverLibrary.h - the built driver, opened with dlopen, and its exported
// functions found with dlsym, as a driver manager finds them.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

class DriverLibrary {
    // First: the function members below are found through it.
    void* fHandle;

public:
    static DriverLibrary& Get()
    {
        static DriverLibrary library;
        return library;
    }

    void* Handle() const { return fHandle; }

    template <class F>
    F* Find(const char* name) const
    {
        return reinterpret_cast<F*>(dlsym(fHandle, name));
    }

#define KYVO_FN(name) decltype(&::name) name = Find<std::remove_pointer_t<decltype(&::name)>>(#name)
    KYVO_FN(SQLAllocHandle);
    KYVO_FN(SQLFreeHandle);
    KYVO_FN(SQLFreeStmt);
    KYVO_FN(SQLSetEnvAttr);
    KYVO_FN(SQLGetEnvAttr);
    KYVO_FN(SQLGetDiagRecW);
    KYVO_FN(SQLGetDiagFieldW);
    KYVO_FN(SQLEndTran);
    KYVO_FN(SQLConnectW);
    KYVO_FN(SQLDriverConnectW);
    KYVO_FN(SQLDisconnect);
    KYVO_FN(SQLGetConnectAttrW);
    KYVO_FN(SQLNativeSqlW);
    KYVO_FN(SQLExecDirectW);
    KYVO_FN(SQLGetDescFieldW);
    KYVO_FN(SQLSetConnectAttrW);
    KYVO_FN(SQLCloseCursor);
    KYVO_FN(SQLPrepareW);
    KYVO_FN(SQLExecute);
    KYVO_FN(SQLParamData);
    KYVO_FN(SQLPutData);
    KYVO_FN(SQLRowCount);
    KYVO_FN(SQLMoreResults);
    KYVO_FN(SQLCancel);
    KYVO_FN(SQLSetDescFieldW);
    KYVO_FN(SQLSetDescRec);
    KYVO_FN(SQLGetDescRecW);
    KYVO_FN(SQLSetStmtAttrW);
    KYVO_FN(SQLGetStmtAttrW);
    KYVO_FN(SQLBindCol);
    KYVO_FN(SQLBindParameter);
    KYVO_FN(SQLNumResultCols);
    KYVO_FN(SQLDescribeColW);
    KYVO_FN(SQLColAttributeW);
    KYVO_FN(SQLNumParams);
    KYVO_FN(SQLDescribeParam);
    KYVO_FN(SQLCopyDesc);
    KYVO_FN(SQLFetch);
    KYVO_FN(SQLFetchScroll);
    KYVO_FN(SQLGetInfoW);
    KYVO_FN(SQLGetInfo);
    KYVO_FN(SQLGetTypeInfoW);
    KYVO_FN(SQLGetData);
    KYVO_FN(SQLTablesW);
    KYVO_FN(SQLColumnsW);
    KYVO_FN(SQLPrimaryKeysW);
    KYVO_FN(SQLForeignKeysW);
    KYVO_FN(SQLSpecialColumnsW);
    KYVO_FN(SQLStatisticsW);
    KYVO_FN(SQLProceduresW);
    KYVO_FN(SQLProcedureColumnsW);
    KYVO_FN(SQLTablePrivilegesW);
    KYVO_FN(SQLColumnPrivilegesW);
    KYVO_FN(SQLExecDirect);
    KYVO_FN(SQLColumns);
    KYVO_FN(SQLTables);
    KYVO_FN(SQLPrepare);
    KYVO_FN(SQLNativeSql);
    KYVO_FN(SQLDriverConnect);
#undef KYVO_FN

private:
    DriverLibrary()
        : fHandle(dlopen(KYVO_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (fHandle == nullptr)
            ADD_FAILURE() << "dlopen: " << dlerror();
    }
};

// The SQLSTATE and message of diagnostic record n of a handle, "" when none.
struct DiagRecord {
    SQLRETURN fResult = SQL_ERROR;
    std::wstring fState;
    std::wstring fMessage;
    SQLSMALLINT fLength = -1;
};

inline DiagRecord GetDiag(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT capacity = 512)
{
    DiagRecord record;
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[512] = {0};
    SQLINTEGER native = 0;
    record.fResult = DriverLibrary::Get().SQLGetDiagRecW(type, handle, number, state, &native, message, capacity,
                                                         &record.fLength);
    record.fState = state;
    record.fMessage = message;
    return record;
}

// An environment with a connection that is not connected, freed together;
// a version other than 0 is set on the environment before the connection.
struct UnconnectedHandles {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    explicit UnconnectedHandles(SQLINTEGER inVersion = 0)
    {
        DriverLibrary& d = DriverLibrary::Get();
        EXPECT_EQ(d.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        if (inVersion != 0) {
            EXPECT_EQ(d.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN{inVersion}), 0),
                      SQL_SUCCESS);
        }
        EXPECT_EQ(d.SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    ~UnconnectedHandles() { DriverLibrary::Get().SQLFreeHandle(SQL_HANDLE_ENV, env); }
    UnconnectedHandles(const UnconnectedHandles&) = delete;
    UnconnectedHandles& operator=(const UnconnectedHandles&) = delete;
};

// The same in ODBC 3 with a statement on the connection.
struct UnconnectedStatement : UnconnectedHandles {
    SQLHSTMT stmt = nullptr;
    UnconnectedStatement() : UnconnectedHandles(SQL_OV_ODBC3)
    {
        EXPECT_EQ(DriverLibrary::Get().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // The SQLSTATE of the statement's first record.
    std::wstring State() { return GetDiag(SQL_HANDLE_STMT, stmt, 1).fState; }
    // Connects with a connection string (ASCII) and makes the statement on
    // the connection; false when either fails.
    bool Connect(const std::string& inConnectionString)
    {
        DriverLibrary& d = DriverLibrary::Get();
        std::wstring text(inConnectionString.begin(), inConnectionString.end());
        SQLSMALLINT length = 0;
        return SQL_SUCCEEDED(d.SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS,
                                                 nullptr, 0, &length, SQL_DRIVER_NOPROMPT)) &&
               d.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) == SQL_SUCCESS;
    }
};

// A fixture for tests on a connection: an ODBC 3 environment and a
// connection that AllocateConnection makes, and a statement the test makes
// on it; TearDown disconnects the connection and frees them all.
class DriverConnectionTest : public ::testing::Test {
protected:
    void AllocateConnection()
    {
        DriverLibrary& d = DriverLibrary::Get();
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &fEnv), SQL_SUCCESS);
        d.SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(d.SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
    }

    void TearDown() override
    {
        if (fDbc != nullptr)
            DriverLibrary::Get().SQLDisconnect(fDbc);
        if (fEnv != nullptr)
            DriverLibrary::Get().SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
    }

    // The SQLSTATE and message of a handle's first record, for a failure's message.
    static std::string Diag(SQLSMALLINT inType, SQLHANDLE inHandle)
    {
        DiagRecord record = GetDiag(inType, inHandle, 1);
        return std::string(record.fState.begin(), record.fState.end()) + " " +
               std::string(record.fMessage.begin(), record.fMessage.end());
    }

    SQLHENV fEnv = nullptr;
    SQLHDBC fDbc = nullptr;
    SQLHSTMT fStmt = nullptr;
};
