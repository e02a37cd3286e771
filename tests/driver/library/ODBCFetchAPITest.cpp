// The exported fetch functions, as a driver manager calls them: their own
// argument checks and the cursor state they need.
#include "DriverLibrary.h"

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

struct Statement {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    Statement()
    {
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        EXPECT_EQ(D().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    ~Statement() { D().SQLFreeHandle(SQL_HANDLE_ENV, env); }
    std::wstring State() { return GetDiag(SQL_HANDLE_STMT, stmt, 1).fState; }
};

} // namespace

TEST(ODBCFetchAPITest, ArgumentAndCursorChecks)
{
    Statement s;
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    EXPECT_EQ(D().SQLGetData(s.stmt, 1, SQL_C_SLONG, nullptr, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(s.State(), L"HY009");
    EXPECT_EQ(D().SQLFetchScroll(s.stmt, 7, 0), SQL_ERROR);
    EXPECT_EQ(s.State(), L"HYC00");
    // Without a result there is nothing to fetch and no row to read.
    EXPECT_EQ(D().SQLFetch(s.stmt), SQL_ERROR);
    EXPECT_EQ(D().SQLGetData(s.stmt, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(D().SQLFetch(nullptr), SQL_INVALID_HANDLE);
}
