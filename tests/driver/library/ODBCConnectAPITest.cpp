// The exported connection functions of the built driver: the completed
// connection string in the application's buffer, the completion modes,
// disconnecting without a connection (issue 12), and the handles that
// disconnecting frees (issue 72).
#include "DriverLibrary.h"
#include "LiteServer.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

bool HasState(SQLHDBC dbc, const wchar_t* state)
{
    for (SQLSMALLINT i = 1;; ++i) {
        DiagRecord r = GetDiag(SQL_HANDLE_DBC, dbc, i);
        if (r.fResult != SQL_SUCCESS)
            return false;
        if (r.fState == state)
            return true;
    }
}

// Nothing listens on port 1 of the loopback: connecting fails at once, after
// the keys were gathered.
const std::wstring kKeys = L"DRIVER={Kyvo};Server=127.0.0.1;Port=1;UID=ann;PWD={a;b}";
const std::wstring kCompleted = L"DRIVER=Kyvo;Server=127.0.0.1;Port=1;UID=ann;PWD={a;b};SSL=false;"
                                L"PhysicalConnectionTimeout=30;LoginTimeout=30;QueryTimeout=240;DefaultPageSize=100;"
                                L"NetworkCacheSize=128;CharsEncoding=UTF-8;OpenQuery=false;MSAccess=false;Windev=false";

SQLWCHAR* Text(std::wstring& inText) { return reinterpret_cast<SQLWCHAR*>(inText.data()); }

// Connects a connection to a running server; false after a failed check.
::testing::AssertionResult ConnectTo(SQLHDBC inConnection, const kyvo::test::LiteServer& inServer)
{
    const std::string narrow = inServer.ConnectionString();
    std::wstring text(narrow.begin(), narrow.end());
    const SQLRETURN result =
        D().SQLDriverConnectW(inConnection, nullptr, Text(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(result))
        return ::testing::AssertionSuccess();
    const DiagRecord record = GetDiag(SQL_HANDLE_DBC, inConnection, 1);
    return ::testing::AssertionFailure() << "connect: " << std::string(record.fMessage.begin(), record.fMessage.end());
}

} // namespace

TEST(ODBCConnectAPITest, CompletedStringFillsTheBufferCountedInCharacters)
{
    UnconnectedHandles h;
    std::wstring in = kKeys;
    ASSERT_GT(kCompleted.size(), 201u);
    ASSERT_LT(kCompleted.size(), 399u);
    struct Case {
        SQLSMALLINT capacity;
        std::wstring expected;
        bool truncated;
    } const cases[] = {
        {400, kCompleted, false},
        // Below 200 characters only whole key parts are given.
        {50, L"DRIVER=Kyvo;Server=127.0.0.1;Port=1;UID=ann", false},
        // From 200 on the whole text is given, cut to the buffer.
        {201, kCompleted.substr(0, 200), true},
    };
    for (const Case& c : cases) {
        std::wstring out(c.capacity + 8, L'#');
        SQLSMALLINT length = -1;
        EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, (SQLWCHAR*)out.data(),
                                        c.capacity, &length, SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        EXPECT_TRUE(HasState(h.dbc, L"08001")) << c.capacity;
        // The completed string's warning comes with a connection made only.
        EXPECT_FALSE(HasState(h.dbc, L"01000")) << c.capacity;
        EXPECT_EQ(HasState(h.dbc, L"01004"), c.truncated) << c.capacity;
        EXPECT_EQ(std::wstring(out.c_str()), c.expected) << c.capacity;
        EXPECT_EQ(out[c.capacity], L'#') << "written past the buffer, capacity " << c.capacity;
        EXPECT_EQ(length, c.truncated ? static_cast<SQLSMALLINT>(kCompleted.size())
                                      : static_cast<SQLSMALLINT>(c.expected.size()));
    }
}

// Clears the variables under which the setup helper could show a window.
class StNoDisplay {
public:
    StNoDisplay()
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KYVO_SETUP_SCRIPT"}) {
            const char* value = std::getenv(name);
            fSaved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~StNoDisplay()
    {
        for (const auto& [name, value] : fSaved)
            if (value.has_value())
                setenv(name, value->c_str(), 1);
    }
    StNoDisplay(const StNoDisplay&) = delete;
    StNoDisplay& operator=(const StNoDisplay&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> fSaved;
};

TEST(ODBCConnectAPITest, PromptingModesNeedADialogThatCannotBeShown)
{
    StNoDisplay noDisplay;
    UnconnectedHandles h;
    std::wstring in = kKeys;
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_PROMPT),
              SQL_ERROR);
    DiagRecord r = GetDiag(SQL_HANDLE_DBC, h.dbc, 1);
    EXPECT_EQ(r.fState, L"IM008");
    EXPECT_EQ(r.fMessage.rfind(L"Dialog failed:\nNo connect dialog can be shown", 0), 0u) << r.fMessage;
    // Without a user name, completing would need the dialog too.
    std::wstring noUser = L"Server=127.0.0.1;Port=1";
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)noUser.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_COMPLETE),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"IM008");
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)noUser.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"IM007");
}

TEST(ODBCConnectAPITest, DisconnectWithoutConnectionWarnsAndTheHandleStaysDead)
{
    UnconnectedHandles h;
    EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"01002");
    SQLUINTEGER dead = 0;
    EXPECT_EQ(D().SQLGetConnectAttrW(h.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    EXPECT_EQ(D().SQLDisconnect(nullptr), SQL_INVALID_HANDLE);
}

// Regression (issue 72): SQLDisconnect left the connection's statements and
// the descriptors the application allocated on it: a statement still answered
// SQLGetData with the row it had fetched, and ran a query once the connection
// was made again. They are freed whether the server answers the logout or is
// gone; the connection serves new ones once connected again.
TEST(ODBCConnectAPITest, DisconnectFreesTheStatementsAndExplicitDescriptors)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7);";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    for (const bool serverGone : {false, true}) {
        SCOPED_TRACE(serverGone ? "the server is gone" : "the server answers");
        UnconnectedHandles h(SQL_OV_ODBC3);
        ASSERT_TRUE(ConnectTo(h.dbc, server));
        std::wstring query = L"SELECT a FROM t";
        SQLHSTMT fetched = nullptr;
        SQLHSTMT prepared = nullptr;
        SQLHDESC desc = nullptr;
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &fetched), SQL_SUCCESS);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &prepared), SQL_SUCCESS);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
        ASSERT_EQ(D().SQLSetStmtAttrW(prepared, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
        ASSERT_EQ(D().SQLExecDirectW(fetched, Text(query), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(D().SQLFetch(fetched), SQL_SUCCESS);
        ASSERT_EQ(D().SQLPrepareW(prepared, Text(query), SQL_NTS), SQL_SUCCESS);
        if (serverGone)
            server.Kill();

        EXPECT_TRUE(SQL_SUCCEEDED(D().SQLDisconnect(h.dbc)));
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        EXPECT_EQ(D().SQLGetData(fetched, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLExecute(prepared), SQL_INVALID_HANDLE);
        SQLSMALLINT count = 0;
        EXPECT_EQ(D().SQLGetDescFieldW(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);

        // Connected again: the old handles stay gone (asked before any new
        // handle could take their place), new ones work.
        if (serverGone) {
            ASSERT_TRUE(server.Restart()) << server.Error();
        }
        ASSERT_TRUE(ConnectTo(h.dbc, server));
        EXPECT_EQ(D().SQLExecDirectW(prepared, Text(query), SQL_NTS), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, fetched), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_INVALID_HANDLE);
        SQLHSTMT fresh = nullptr;
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &fresh), SQL_SUCCESS);
        EXPECT_EQ(D().SQLExecDirectW(fresh, Text(query), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(D().SQLFetch(fresh), SQL_SUCCESS);
        EXPECT_EQ(D().SQLGetData(fresh, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);
        EXPECT_EQ(value, 7);
        EXPECT_TRUE(SQL_SUCCEEDED(D().SQLDisconnect(h.dbc)));
    }
}

// A statement that SQLDisconnect freed keeps its value spent: once the
// connection is made again and new handles allocated, the old statement and
// descriptor answer SQL_INVALID_HANDLE and freeing them leaves the new ones
// working. The new ones took the freed ones' addresses, and the application's
// clean-up freed them.
TEST(ODBCConnectAPITest, HandlesFreedByTheDisconnectionReachNoLaterHandle)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7);";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedHandles h(SQL_OV_ODBC3);
    std::wstring query = L"SELECT a FROM t";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(ConnectTo(h.dbc, server));
        SQLHSTMT oldStmt = nullptr;
        SQLHDESC oldDesc = nullptr;
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &oldStmt), SQL_SUCCESS);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &oldDesc), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(D().SQLDisconnect(h.dbc)));
        ASSERT_TRUE(ConnectTo(h.dbc, server));
        SQLHSTMT stmt = nullptr;
        SQLHDESC desc = nullptr;
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
        ASSERT_EQ(D().SQLSetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        ASSERT_EQ(D().SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);

        EXPECT_EQ(D().SQLExecDirectW(oldStmt, Text(query), SQL_NTS), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, oldStmt), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, oldDesc), SQL_INVALID_HANDLE);
        ASSERT_EQ(D().SQLExecDirectW(stmt, Text(query), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(D().SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(value, 7);
        EXPECT_TRUE(SQL_SUCCEEDED(D().SQLDisconnect(h.dbc)));
    }
}

// SQLDisconnect from another thread while a statement of the connection is
// executing: the disconnection waits for that call, which ends as it would
// have, and then frees the statement.
TEST(ODBCConnectAPITest, DisconnectWaitsForACallInProgressThenFreesItsStatement)
{
    kyvo::test::LiteServerOptions options;
    options.holds = true;
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedHandles h(SQL_OV_ODBC3);
    ASSERT_TRUE(ConnectTo(h.dbc, server));
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
    SQLRETURN executed = SQL_ERROR;
    SQLINTEGER value = 0;
    std::thread call([&] {
        std::wstring held = L"SELECT test_hold('disconnect'), 5";
        executed = D().SQLExecDirectW(stmt, Text(held), SQL_NTS);
        if (executed == SQL_SUCCESS && D().SQLFetch(stmt) == SQL_SUCCESS)
            D().SQLGetData(stmt, 2, SQL_C_SLONG, &value, 0, nullptr);
    });
    ASSERT_TRUE(server.WaitHeld("disconnect"));
    SQLRETURN disconnected = SQL_ERROR;
    std::thread disconnect([&] { disconnected = D().SQLDisconnect(h.dbc); });
    server.Release("disconnect");
    call.join();
    disconnect.join();
    // The disconnection came after the execution or after the row was read:
    // the statement's calls end well or find it freed, never half-way.
    EXPECT_EQ(executed, SQL_SUCCESS);
    EXPECT_TRUE(value == 5 || value == 0) << value;
    EXPECT_EQ(disconnected, SQL_SUCCESS);
    EXPECT_EQ(D().SQLFetch(stmt), SQL_INVALID_HANDLE);
}
