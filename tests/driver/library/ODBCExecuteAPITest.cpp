// The exported functions of execution, as a driver manager calls them: their
// own argument checks and the order in which they may be called.
#include "DriverLibrary.h"
#include "LiteServer.h"

#include <string>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

SQLWCHAR* text(const wchar_t* inText) { return reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(inText)); }

} // namespace

TEST(ODBCExecuteAPITest, ArgumentAndSequenceChecks)
{
    UnconnectedStatement s;
    char data[] = "abc";
    struct Case {
        const char* what;
        SQLRETURN result;
        const wchar_t* state;
        SQLRETURN (*call)(UnconnectedStatement&, char*);
    };
    const Case cases[] = {
        {"SQLPutData without data", SQL_ERROR, L"HY009",
         [](UnconnectedStatement& t, char*) { return D().SQLPutData(t.stmt, nullptr, 3); }},
        {"SQLPutData with a bad length", SQL_ERROR, L"HY090",
         [](UnconnectedStatement& t, char* p) { return D().SQLPutData(t.stmt, p, -5); }},
        {"SQLPutData outside data at execution", SQL_ERROR, L"HY010",
         [](UnconnectedStatement& t, char* p) { return D().SQLPutData(t.stmt, p, SQL_NTS); }},
        {"a null put outside data at execution", SQL_ERROR, L"HY010",
         [](UnconnectedStatement& t, char*) { return D().SQLPutData(t.stmt, nullptr, SQL_NULL_DATA); }},
        {"SQLParamData outside data at execution", SQL_ERROR, L"HY010",
         [](UnconnectedStatement& t, char*) {
             SQLPOINTER token = nullptr;
             return D().SQLParamData(t.stmt, &token);
         }},
        {"SQLExecute before anything was prepared", SQL_ERROR, L"HY010",
         [](UnconnectedStatement& t, char*) { return D().SQLExecute(t.stmt); }},
        {"SQLPrepareW with an empty text", SQL_ERROR, L"HY090",
         [](UnconnectedStatement& t, char*) {
             SQLWCHAR empty[] = L"";
             return D().SQLPrepareW(t.stmt, empty, SQL_NTS);
         }},
        {"SQLRowCount without a pointer", SQL_ERROR, L"HY009",
         [](UnconnectedStatement& t, char*) { return D().SQLRowCount(t.stmt, nullptr); }},
        {"SQLCloseCursor without a cursor", SQL_ERROR, L"24000",
         [](UnconnectedStatement& t, char*) { return D().SQLCloseCursor(t.stmt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(s, data), c.result);
        EXPECT_EQ(s.State(), c.state);
    }
    // Without a result there is no next one; cancelling an idle statement is fine.
    EXPECT_EQ(D().SQLMoreResults(s.stmt), SQL_NO_DATA);
    EXPECT_EQ(D().SQLCancel(s.stmt), SQL_SUCCESS);
}

// A driver manager refuses another text or execution while a statement waits
// for data at execution; called directly, the driver refuses them itself, and
// the waiting execution goes on.
TEST(ODBCExecuteAPITest, AStatementWaitingForDataTakesNothingElse)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE notes (id INTEGER, note TEXT);";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedStatement s;
    ASSERT_TRUE(s.Connect(server.ConnectionString()));

    ASSERT_EQ(D().SQLPrepareW(s.stmt, text(L"INSERT INTO notes VALUES (1, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(D().SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                   reinterpret_cast<SQLPOINTER>(1), 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(D().SQLExecute(s.stmt), SQL_NEED_DATA);
    struct Case {
        const char* what;
        SQLRETURN (*call)(SQLHSTMT);
    } const cases[] = {
        {"SQLExecDirectW", [](SQLHSTMT h) { return D().SQLExecDirectW(h, text(L"DELETE FROM notes"), SQL_NTS); }},
        {"SQLPrepareW", [](SQLHSTMT h) { return D().SQLPrepareW(h, text(L"SELECT 1"), SQL_NTS); }},
        {"SQLExecute", [](SQLHSTMT h) { return D().SQLExecute(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(s.stmt), SQL_ERROR);
        EXPECT_EQ(s.State(), L"HY010");
    }
    SQLPOINTER token = nullptr;
    ASSERT_EQ(D().SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(1));
    char note[] = "kept";
    ASSERT_EQ(D().SQLPutData(s.stmt, note, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(D().SQLParamData(s.stmt, &token), SQL_SUCCESS);

    ASSERT_EQ(D().SQLExecDirectW(s.stmt, text(L"SELECT note FROM notes"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(D().SQLFetch(s.stmt), SQL_SUCCESS);
    char back[16] = {0};
    SQLLEN indicator = 0;
    ASSERT_EQ(D().SQLGetData(s.stmt, 1, SQL_C_CHAR, back, sizeof back, &indicator), SQL_SUCCESS);
    EXPECT_STREQ(back, "kept");
    EXPECT_EQ(D().SQLFetch(s.stmt), SQL_NO_DATA);
    D().SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
    D().SQLDisconnect(s.dbc);
}

// SQLCancel of a statement with no call in progress, called as a driver
// manager calls it: it sends nothing and marks the cursor (or the
// data-at-execution cycle) to be closed by the statement's next call. A
// driver manager that took the cancel for one of a call in progress (iODBC,
// when the cancel comes just as its call ends) still counts the cursor open
// and lets the application close it: SQLCloseCursor closes the cursor that
// the cancel closed, once, whether the close was made by it or by a fetch
// before it (24000); SQLFreeStmt(SQL_CLOSE) or a new result forgets it.
TEST(ODBCExecuteAPITest, ACursorACancelClosedIsClosedOnceMoreByTheApplication)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE notes (id INTEGER, note TEXT); INSERT INTO notes VALUES (1, 'a'), (2, 'b');";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedStatement s;
    ASSERT_TRUE(s.Connect(server.ConnectionString()));
    const auto openAndCancel = [&] {
        EXPECT_EQ(D().SQLExecDirectW(s.stmt, text(L"SELECT id FROM notes ORDER BY id"), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(D().SQLFetch(s.stmt), SQL_SUCCESS);
        EXPECT_EQ(D().SQLCancel(s.stmt), SQL_SUCCESS);
    };
    struct Case {
        const char* what;
        SQLRETURN (*first)(SQLHSTMT); // the call after the cancel
        SQLRETURN firstResult;
        SQLRETURN closeResult; // SQLCloseCursor then
    } const cases[] = {
        {"SQLCloseCursor", [](SQLHSTMT h) { return D().SQLCloseCursor(h); }, SQL_SUCCESS, SQL_ERROR},
        {"SQLFetch", [](SQLHSTMT h) { return D().SQLFetch(h); }, SQL_ERROR, SQL_SUCCESS},
        {"SQLFreeStmt(SQL_CLOSE)", [](SQLHSTMT h) { return D().SQLFreeStmt(h, SQL_CLOSE); }, SQL_SUCCESS, SQL_ERROR},
        // The close is its new cursor's.
        {"SQLExecDirectW", [](SQLHSTMT h) { return D().SQLExecDirectW(h, text(L"SELECT note FROM notes"), SQL_NTS); },
         SQL_SUCCESS, SQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openAndCancel();
        EXPECT_EQ(c.first(s.stmt), c.firstResult);
        if (c.firstResult == SQL_ERROR) {
            EXPECT_EQ(s.State(), L"24000");
        }
        EXPECT_EQ(D().SQLCloseCursor(s.stmt), c.closeResult);
        if (c.closeResult == SQL_ERROR) {
            EXPECT_EQ(s.State(), L"24000");
        }
        EXPECT_EQ(D().SQLCloseCursor(s.stmt), SQL_ERROR) << "closed twice";
    }
    // A cancel that reached nothing to close leaves SQLCloseCursor as it was.
    EXPECT_EQ(D().SQLCancel(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(D().SQLCloseCursor(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.State(), L"24000");

    // A data-at-execution cycle: ended by the next call, which asks for the
    // data again.
    ASSERT_EQ(D().SQLPrepareW(s.stmt, text(L"INSERT INTO notes VALUES (3, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(D().SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                   reinterpret_cast<SQLPOINTER>(1), 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(D().SQLExecute(s.stmt), SQL_NEED_DATA);
    EXPECT_EQ(D().SQLCancel(s.stmt), SQL_SUCCESS);
    SQLPOINTER token = nullptr;
    EXPECT_EQ(D().SQLParamData(s.stmt, &token), SQL_ERROR);
    EXPECT_EQ(s.State(), L"HY010");
    ASSERT_EQ(D().SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(D().SQLParamData(s.stmt, &token), SQL_NEED_DATA);
    char note[] = "c";
    ASSERT_EQ(D().SQLPutData(s.stmt, note, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(D().SQLParamData(s.stmt, &token), SQL_SUCCESS);
    D().SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
    D().SQLDisconnect(s.dbc);
}
