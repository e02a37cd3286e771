// Descriptors through the iODBC driver manager: copied and shared between
// statements of a connection, their header fields (array size, bind type,
// offset and status pointers) with them.
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using kyvo::test::ExecDirect;

constexpr int kRows = 250;

// Two integer and text columns bound row-wise.
struct Row {
    SQLINTEGER id;
    SQLLEN idIndicator;
    SQLCHAR label[12];
    SQLLEN labelIndicator;
};

class HandlesThroughDriverManagerTest
    : public kyvo::test::SuiteServer<HandlesThroughDriverManagerTest, kyvo::test::DriverManagerFixture> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE rows (id INTEGER, label VARCHAR(10));"
                          "INSERT INTO rows WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                          std::to_string(kRows) +
                          ") SELECT n, 'row ' || n FROM c;"
                          "CREATE TABLE taken (id INTEGER);";
        return options;
    }

protected:
    void SetUp() override { ConnectTo(*sServer, "KyvoHandles"); }

    SQLHSTMT NewStatement()
    {
        SQLHSTMT stmt = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &stmt), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        return stmt;
    }
    SQLHDESC Descriptor(SQLHSTMT inStatement, SQLINTEGER inAttribute)
    {
        SQLHDESC desc = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLGetStmtAttrW(inStatement, inAttribute, &desc, 0, nullptr), SQL_SUCCESS);
        return desc;
    }
    SQLULEN RowArraySize(SQLHSTMT inStatement)
    {
        SQLULEN size = 0;
        EXPECT_EQ(SQLGetStmtAttrW(inStatement, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, inStatement);
        return size;
    }
};

} // namespace

// Regression (issue 72): SQLCopyDesc copied the records but no header field,
// so the target fetched one row a call, column-wise, into the first row of
// the source's buffers.
TEST_F(HandlesThroughDriverManagerTest, ACopiedRowWiseARDFetchesAsTheSourceDoes)
{
    std::array<Row, 40> rows{};
    SQLLEN offset = 20 * static_cast<SQLLEN>(sizeof(Row)); // into the second half
    std::array<SQLUSMALLINT, 20> operations{};
    SQLHDESC source = Descriptor(fStmt, SQL_ATTR_APP_ROW_DESC);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idIndicator), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_CHAR, rows[0].label, sizeof rows[0].label, &rows[0].labelIndicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(source, 0, SQL_DESC_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(source, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)20, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(source, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(source, 0, SQL_DESC_ARRAY_STATUS_PTR, operations.data(), 0), SQL_SUCCESS);

    SQLHSTMT target = NewStatement();
    SQLHDESC targetARD = Descriptor(target, SQL_ATTR_APP_ROW_DESC);
    ASSERT_EQ(SQLCopyDesc(source, targetARD), SQL_SUCCESS) << Records(SQL_HANDLE_DESC, targetARD);
    EXPECT_EQ(RowArraySize(target), 20u);
    SQLULEN bindType = 0;
    SQLLEN* offsetPtr = nullptr;
    SQLUSMALLINT* operationPtr = nullptr;
    EXPECT_EQ(SQLGetStmtAttrW(target, SQL_ATTR_ROW_BIND_TYPE, &bindType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(bindType, sizeof(Row));
    EXPECT_EQ(SQLGetStmtAttrW(target, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offsetPtr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(offsetPtr, &offset);
    EXPECT_EQ(SQLGetStmtAttrW(target, SQL_ATTR_ROW_OPERATION_PTR, &operationPtr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(operationPtr, operations.data());

    ASSERT_EQ(ExecDirect(target, "SELECT id, label FROM rows ORDER BY id"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, target);
    ASSERT_EQ(SQLFetch(target), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, target);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(rows[static_cast<size_t>(i)].idIndicator, 0) << "nothing is written before the offset";
        EXPECT_EQ(rows[static_cast<size_t>(20 + i)].id, i + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows[static_cast<size_t>(20 + i)].label)),
                  "row " + std::to_string(i + 1));
    }
    EXPECT_EQ(SQLFetch(target), SQL_SUCCESS);
    EXPECT_EQ(rows[20].id, 21);
    SQLFreeHandle(SQL_HANDLE_STMT, target);
}

// Regression (issue 72): the header fields of a descriptor the application
// allocated were kept by one statement using it: an array size set on an ARD
// shared by two statements reached one of them, and one set before any
// statement used it was refused.
TEST_F(HandlesThroughDriverManagerTest, AnExplicitARDsHeaderIsTheSameForEveryStatementUsingIt)
{
    SQLHDESC shared = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &shared), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(shared, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)100, 0), SQL_SUCCESS)
        << Records(SQL_HANDLE_DESC, shared);
    SQLHSTMT second = NewStatement();
    std::array<SQLINTEGER, 100> ids{};
    std::array<SQLLEN, 100> indicators{};
    for (SQLHSTMT stmt : {fStmt, second}) {
        ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, stmt);
    }
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids.data(), 0, indicators.data()), SQL_SUCCESS);

    // Each statement fetches 100 rows a call into the shared buffers.
    for (SQLHSTMT stmt : {fStmt, second}) {
        EXPECT_EQ(RowArraySize(stmt), 100u);
        SQLULEN fetched = 0;
        ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(stmt, "SELECT id FROM rows ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, stmt);
        ids.fill(0);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(fetched, 100u);
        EXPECT_EQ(ids[0], 1);
        EXPECT_EQ(ids[99], 100);
        ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    }

    // Set through one statement, read through the other and the descriptor;
    // a statement back on its own ARD reads its own again.
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)50, 0), SQL_SUCCESS);
    EXPECT_EQ(RowArraySize(second), 50u);
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetDescFieldW(shared, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 50u);
    ASSERT_EQ(SQLSetStmtAttrW(second, SQL_ATTR_APP_ROW_DESC, SQL_NULL_HDESC, 0), SQL_SUCCESS);
    EXPECT_EQ(RowArraySize(second), 1u);
    EXPECT_EQ(RowArraySize(fStmt), 50u);
    SQLFreeHandle(SQL_HANDLE_STMT, second);
    SQLFreeHandle(SQL_HANDLE_DESC, shared);
}

// An APD the application allocated may carry an array size set before a
// statement took it; the server takes one set of parameters an execution, so
// such an execution is refused rather than run with the first set alone.
TEST_F(HandlesThroughDriverManagerTest, AnExplicitAPDWithSeveralRowsOfParametersIsRefused)
{
    SQLHDESC apd = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &apd), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescFieldW(apd, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS)
        << Records(SQL_HANDLE_DESC, apd);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_APP_PARAM_DESC, apd, 0), SQL_SUCCESS) << Records();
    std::array<SQLINTEGER, 3> ids = {1, 2, 3};
    std::array<SQLLEN, 3> lengths = {0, 0, 0};
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0,
                               lengths.data()),
              SQL_SUCCESS)
        << Records();
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO taken VALUES (?)"), SQL_ERROR);
    EXPECT_NE(Records().find("HYC00"), std::string::npos) << Records();
    // While it is a statement's APD, the array size stays 1, as the
    // statement's SQL_ATTR_PARAMSET_SIZE does.
    EXPECT_EQ(SQLSetDescFieldW(apd, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescFieldW(apd, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO taken VALUES (?)"), SQL_SUCCESS) << Records();

    SQLHSTMT count = NewStatement();
    ASSERT_EQ(ExecDirect(count, "SELECT COUNT(*), MIN(id) FROM taken"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(count), SQL_SUCCESS);
    SQLINTEGER rows = -1;
    SQLINTEGER first = -1;
    SQLGetData(count, 1, SQL_C_SLONG, &rows, 0, nullptr);
    SQLGetData(count, 2, SQL_C_SLONG, &first, 0, nullptr);
    EXPECT_EQ(rows, 1) << "the refused execution wrote nothing";
    EXPECT_EQ(first, 1);
    SQLFreeHandle(SQL_HANDLE_STMT, count);
    ExecDirect(fStmt, "DELETE FROM taken");
}
