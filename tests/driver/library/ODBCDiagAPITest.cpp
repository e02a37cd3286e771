#include "DriverLibrary.h"

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

} // namespace

TEST(ODBCDiagAPITest, RecordsNewestFirstWithExactTexts)
{
    UnconnectedHandles h;
    // A warning and then an error in one call is not reachable yet through
    // one function; an error followed by the warnings of SQLSetEnvAttr is.
    ASSERT_EQ(D().SQLSetEnvAttr(h.env, SQL_ATTR_CONNECTION_POOLING, (SQLPOINTER)SQL_CP_ONE_PER_DRIVER, 0),
              SQL_SUCCESS_WITH_INFO);
    DiagRecord r = GetDiag(SQL_HANDLE_ENV, h.env, 1);
    EXPECT_EQ(r.fResult, SQL_SUCCESS);
    EXPECT_EQ(r.fState, L"01S02");
    EXPECT_EQ(r.fMessage, L"Option value changed:\nNo connecting pooling supported: Changed for SQL_CP_OFF.");
    EXPECT_EQ(r.fLength, static_cast<SQLSMALLINT>(r.fMessage.size()));
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, h.env, 2).fResult, SQL_NO_DATA);
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, h.env, 0).fResult, SQL_NO_DATA);
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, h.env, -1).fResult, SQL_ERROR);
    // Reading does not clear; the next call does.
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, h.env, 1).fState, L"01S02");
    SQLINTEGER value = -1;
    EXPECT_EQ(D().SQLGetEnvAttr(h.env, SQL_ATTR_CONNECTION_POOLING, &value, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(GetDiag(SQL_HANDLE_ENV, h.env, 1).fResult, SQL_NO_DATA);

    // A wrong type for the handle.
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.env, 1).fResult, SQL_INVALID_HANDLE);
}

TEST(ODBCDiagAPITest, ErrorAndWarningOrderAndSeverity)
{
    UnconnectedHandles h;
    // HYC00 (error) then 01004 cannot come from one call yet; use SQLNativeSqlW,
    // which pushes only a warning, and SQLConnectW, which pushes only an error.
    SQLWCHAR out[4];
    SQLINTEGER length = 0;
    SQLWCHAR text[] = L"SELECT 1";
    EXPECT_EQ(D().SQLNativeSqlW(h.dbc, text, SQL_NTS, out, 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(out), L"SEL");
    EXPECT_EQ(length, 8); // the whole text's
    DiagRecord r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1);
    EXPECT_EQ(r.fState, L"01004");
    EXPECT_EQ(r.fMessage, L"String data, right-truncated");

    SQLWCHAR empty[] = L"";
    EXPECT_EQ(D().SQLNativeSqlW(h.dbc, empty, SQL_NTS, out, 4, &length), SQL_ERROR);
    r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1);
    EXPECT_EQ(r.fState, L"HY090");
    EXPECT_EQ(r.fMessage, L"Invalid string or buffer length:\nEmpty input string.");
}

TEST(ODBCDiagAPITest, CutMessagesAreReportedWithTheirFullLength)
{
    UnconnectedHandles h;
    SQLWCHAR empty[] = L"";
    ASSERT_EQ(D().SQLNativeSqlW(h.dbc, empty, SQL_NTS, nullptr, 0, nullptr), SQL_ERROR);
    const std::wstring full = L"Invalid string or buffer length:\nEmpty input string.";

    DiagRecord r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1, 14);
    EXPECT_EQ(r.fResult, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.fMessage, full.substr(0, 13));
    EXPECT_EQ(r.fLength, static_cast<SQLSMALLINT>(full.size()));

    r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1, 3);
    EXPECT_EQ(r.fResult, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.fLength, static_cast<SQLSMALLINT>(full.size()));

    r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1, static_cast<SQLSMALLINT>(full.size() + 1));
    EXPECT_EQ(r.fResult, SQL_SUCCESS);
    EXPECT_EQ(r.fMessage, full);
}

TEST(ODBCDiagAPITest, DiagFields)
{
    UnconnectedHandles h;
    SQLINTEGER number = -1;
    SQLSMALLINT length = 0;
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_NUMBER, &number, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(number, 0);

    SQLWCHAR empty[] = L"";
    ASSERT_EQ(D().SQLNativeSqlW(h.dbc, empty, SQL_NTS, nullptr, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_NUMBER, &number, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(number, 1);

    // The SQLSTATE never runs past the buffer.
    SQLWCHAR state[8];
    for (SQLWCHAR& c : state)
        c = L'#';
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_SQLSTATE, state, 12, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(state), L"HY");
    EXPECT_EQ(state[3], L'#');
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_SQLSTATE, state, 24, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(state), L"HY090");
    EXPECT_EQ(state[6], L'#');
    EXPECT_EQ(length, 20);
    // Past the last record: no data; before the first: an error.
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 2, SQL_DIAG_SQLSTATE, state, 24, &length), SQL_NO_DATA);
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_SQLSTATE, state, 24, &length), SQL_ERROR);

    SQLWCHAR origin[9];
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_CLASS_ORIGIN, origin, 36, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(origin), L"ISO 9075");
    EXPECT_EQ(length, 32);
    // The server name is the data source's, as SQLGetInfo names it; a cut
    // text says so and gives the whole length.
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_SERVER_NAME, origin, 16, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::wstring(origin), L"DEF");
    EXPECT_EQ(length, 28);

    SQLWCHAR message[80];
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, SQL_DIAG_MESSAGE_TEXT, message, sizeof message, &length),
              SQL_SUCCESS);
    EXPECT_EQ(std::wstring(message), L"Invalid string or buffer length:\nEmpty input string.");
    // An unknown field, a statement's field on a connection.
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 1, 999, message, sizeof message, &length), SQL_ERROR);
    SQLLEN rows = 0;
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_ROW_COUNT, &rows, 0, &length), SQL_ERROR);
}

// SQL_DIAG_RETURNCODE (which a driver manager may answer itself) is what the
// last call on the handle returned; reading the records does not change it.
TEST(ODBCDiagAPITest, ReturnCodeIsTheLastCallsResult)
{
    UnconnectedHandles h;
    SQLRETURN code = 77;
    SQLSMALLINT length = 0;
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_RETURNCODE, &code, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(code, SQL_SUCCESS) << "before any call";
    SQLWCHAR empty[] = L"";
    ASSERT_EQ(D().SQLNativeSqlW(h.dbc, empty, SQL_NTS, nullptr, 0, nullptr), SQL_ERROR);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_RETURNCODE, &code, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(code, SQL_ERROR);
    }
    SQLWCHAR text[] = L"SELECT 1";
    SQLWCHAR out[4];
    ASSERT_EQ(D().SQLNativeSqlW(h.dbc, text, SQL_NTS, out, 4, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, h.dbc, 0, SQL_DIAG_RETURNCODE, &code, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(code, SQL_SUCCESS_WITH_INFO);

    // A statement's header fields, also when asked with a connection's
    // handle type, as iODBC asks.
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
    SQLLEN rows = -7;
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(rows, 0);
    rows = -7;
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, stmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &rows, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DBC, stmt, 0, SQL_DIAG_NUMBER, &rows, 0, &length), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLGetDiagFieldW(SQL_HANDLE_DESC, stmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, &length),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

TEST(ODBCDiagAPITest, StatementsOfAnUnconnectedConnectionSendNothing)
{
    UnconnectedHandles h;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
    SQLWCHAR sql[] = L"SELECT 1";
    EXPECT_EQ(D().SQLExecDirectW(stmt, sql, SQL_NTS), SQL_ERROR);
    DiagRecord r = GetDiag(SQL_HANDLE_STMT, stmt, 1);
    EXPECT_EQ(r.fState, L"08003");
    EXPECT_NE(r.fMessage.find(L"No database connection."), std::wstring::npos);
    EXPECT_EQ(D().SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, stmt, 1).fState, L"24000");
}

TEST(ODBCDiagAPITest, ConnectChecksItsArguments)
{
    UnconnectedHandles h;
    SQLWCHAR empty[] = L"";
    SQLWCHAR dsn[] = L"Source";
    SQLWCHAR user[] = L"x;Server=elsewhere";
    SQLWCHAR pwd[] = L"secret";
    EXPECT_EQ(D().SQLConnectW(h.dbc, empty, SQL_NTS, user, SQL_NTS, pwd, SQL_NTS), SQL_ERROR);
    DiagRecord r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1);
    EXPECT_EQ(r.fState, L"HY090");
    EXPECT_EQ(r.fMessage, L"Invalid string or buffer length:\nSee the DSN string.");
    // No server of that data source answers: a connection error.
    EXPECT_EQ(D().SQLConnectW(h.dbc, dsn, SQL_NTS, user, SQL_NTS, pwd, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState.substr(0, 2), L"08");
}
