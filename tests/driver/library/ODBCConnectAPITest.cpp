// The exported connection functions of the built driver: the completed
// connection string in the application's buffer, the completion modes,
// disconnecting without a connection (issue 12), the handles that
// disconnecting frees (issue 72), and a statement option set on the
// connection while a statement waits for data.
#include "DriverLibrary.h"
#include "LiteServer.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>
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

// A new statement of a connection with a new descriptor of the application as
// its ARD, through which its first column is bound; Fetches runs
// "SELECT a FROM t" on it and answers the value fetched.
struct BoundThroughOwnARD {
    SQLHSTMT fStatement = nullptr;
    SQLHDESC fDescriptor = nullptr;
    SQLINTEGER fValue = 0;
    SQLLEN fIndicator = 0;

    ::testing::AssertionResult Make(SQLHDBC inConnection)
    {
        if (D().SQLAllocHandle(SQL_HANDLE_STMT, inConnection, &fStatement) != SQL_SUCCESS ||
            D().SQLAllocHandle(SQL_HANDLE_DESC, inConnection, &fDescriptor) != SQL_SUCCESS ||
            D().SQLSetStmtAttrW(fStatement, SQL_ATTR_APP_ROW_DESC, fDescriptor, 0) != SQL_SUCCESS ||
            D().SQLBindCol(fStatement, 1, SQL_C_SLONG, &fValue, 0, &fIndicator) != SQL_SUCCESS)
            return ::testing::AssertionFailure() << "a statement with its own ARD could not be made";
        return ::testing::AssertionSuccess();
    }
    SQLINTEGER Fetches()
    {
        std::wstring query = L"SELECT a FROM t";
        fValue = 0;
        EXPECT_EQ(D().SQLExecDirectW(fStatement, Text(query), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(D().SQLFetch(fStatement), SQL_SUCCESS);
        return fValue;
    }
};

// A server whose database has the empty table notes (note TEXT).
kyvo::test::LiteServerOptions NotesTable()
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE notes (note TEXT);";
    return options;
}

// Executes "INSERT INTO notes VALUES (?)" on a statement with its value at
// execution, which ioAtExec, bound as its length, tells while it waits:
// SQLExecute answers SQL_NEED_DATA.
::testing::AssertionResult ExecuteWaitingForData(SQLHSTMT inStatement, SQLLEN& ioAtExec)
{
    std::wstring insert = L"INSERT INTO notes VALUES (?)";
    ioAtExec = SQL_DATA_AT_EXEC;
    if (D().SQLPrepareW(inStatement, Text(insert), SQL_NTS) != SQL_SUCCESS ||
        D().SQLBindParameter(inStatement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                             reinterpret_cast<SQLPOINTER>(1), 0, &ioAtExec) != SQL_SUCCESS ||
        D().SQLExecute(inStatement) != SQL_NEED_DATA)
        return ::testing::AssertionFailure() << "no execution waits for data";
    return ::testing::AssertionSuccess();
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

// SQLDisconnect on a connection that is not open (never connected, or
// disconnected already) answers 08003 and changes nothing: a statement
// allocated on it stays.
TEST(ODBCConnectAPITest, DisconnectWithoutConnectionIs08003AndLeavesTheHandles)
{
    kyvo::test::LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    for (const bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "disconnected already" : "never connected");
        UnconnectedHandles h(SQL_OV_ODBC3);
        if (connectedBefore) {
            ASSERT_TRUE(ConnectTo(h.dbc, server));
            ASSERT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS);
        }
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
        EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_ERROR);
        const DiagRecord record = GetDiag(SQL_HANDLE_DBC, h.dbc, 1);
        EXPECT_EQ(record.fState, L"08003");
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 2).fResult, SQL_NO_DATA);
        SQLUINTEGER dead = 0;
        EXPECT_EQ(D().SQLGetConnectAttrW(h.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
        SQLULEN size = 0;
        EXPECT_EQ(D().SQLGetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(size, 1u);
        // The connection opens as before.
        ASSERT_TRUE(ConnectTo(h.dbc, server));
        EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS);
    }
    EXPECT_EQ(D().SQLDisconnect(nullptr), SQL_INVALID_HANDLE);
}

// SQLDisconnect while a statement of the connection waits for data at
// execution (SQLExecute answered SQL_NEED_DATA, or SQLPutData has sent part
// of it) answers HY010 and changes nothing: the execution goes on to its end
// or is cancelled, and the connection disconnects then.
TEST(ODBCConnectAPITest, DisconnectWhileAStatementWaitsForDataIsRefused)
{
    kyvo::test::LiteServer server(NotesTable());
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedHandles reader(SQL_OV_ODBC3);
    ASSERT_TRUE(ConnectTo(reader.dbc, server));
    SQLHSTMT count = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, reader.dbc, &count), SQL_SUCCESS);
    auto notes = [&] {
        SQLINTEGER n = -1;
        std::wstring text = L"SELECT COUNT(*) FROM notes";
        EXPECT_EQ(D().SQLExecDirectW(count, Text(text), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(D().SQLFetch(count), SQL_SUCCESS);
        EXPECT_EQ(D().SQLGetData(count, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
        D().SQLCloseCursor(count);
        return n;
    };
    struct Case {
        const char* fWhat;
        bool fPartSent; // SQLPutData sent a part before the disconnection
        bool fCancel;   // the execution is cancelled rather than ended
        SQLINTEGER fNotes;
    } const cases[] = {
        {"after SQLExecute, ended", false, false, 1},
        {"after SQLPutData, ended", true, false, 2},
        {"after SQLPutData, cancelled", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fWhat);
        UnconnectedHandles h(SQL_OV_ODBC3);
        ASSERT_TRUE(ConnectTo(h.dbc, server));
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt), SQL_SUCCESS);
        SQLLEN atExec = 0;
        ASSERT_TRUE(ExecuteWaitingForData(stmt, atExec));
        SQLPOINTER token = nullptr;
        char part[] = "kept";
        if (c.fPartSent) {
            ASSERT_EQ(D().SQLParamData(stmt, &token), SQL_NEED_DATA);
            ASSERT_EQ(D().SQLPutData(stmt, part, SQL_NTS), SQL_SUCCESS);
        }

        EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"HY010");
        SQLUINTEGER dead = 1;
        EXPECT_EQ(D().SQLGetConnectAttrW(h.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));

        if (c.fCancel) {
            EXPECT_EQ(D().SQLCancel(stmt), SQL_SUCCESS);
        } else {
            if (!c.fPartSent) {
                ASSERT_EQ(D().SQLParamData(stmt, &token), SQL_NEED_DATA);
                ASSERT_EQ(D().SQLPutData(stmt, part, SQL_NTS), SQL_SUCCESS);
            }
            EXPECT_EQ(D().SQLParamData(stmt, &token), SQL_SUCCESS);
        }
        EXPECT_EQ(notes(), c.fNotes);
        EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
    }
    D().SQLDisconnect(reader.dbc);
}

// An ODBC 2 statement option set on the connection while a statement waits
// for data at execution answers HY010 and reaches no statement; once the
// execution is cancelled it reaches them all.
TEST(ODBCConnectAPITest, StatementOptionWhileAStatementWaitsForDataIsRefused)
{
    kyvo::test::LiteServer server(NotesTable());
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedHandles h(SQL_OV_ODBC2);
    ASSERT_TRUE(ConnectTo(h.dbc, server));
    SQLHSTMT waiting = nullptr;
    SQLHSTMT idle = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &waiting), SQL_SUCCESS);
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &idle), SQL_SUCCESS);
    SQLLEN atExec = 0;
    ASSERT_TRUE(ExecuteWaitingForData(waiting, atExec));
    auto maxRows = [](SQLHSTMT inStatement) {
        SQLULEN rows = 777;
        EXPECT_EQ(D().SQLGetStmtAttrW(inStatement, SQL_ATTR_MAX_ROWS, &rows, 0, nullptr), SQL_SUCCESS);
        return rows;
    };

    EXPECT_EQ(D().SQLSetConnectAttrW(h.dbc, SQL_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"HY010");
    EXPECT_EQ(maxRows(idle), 0u);
    EXPECT_EQ(D().SQLCancel(waiting), SQL_SUCCESS);
    EXPECT_EQ(D().SQLSetConnectAttrW(h.dbc, SQL_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    EXPECT_EQ(maxRows(idle), 5u);
    EXPECT_EQ(maxRows(waiting), 5u);
    D().SQLDisconnect(h.dbc);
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

// SQLDisconnect with thousands of statements and of the application's
// descriptors left on the connection, the descriptors shared as the
// statements' ARD and APD, some of each freed before in a random order: a
// statement whose descriptor was freed has its own again, everything left is
// freed by the disconnection, no value of theirs reaches anything, and the
// connection serves new handles once connected again.
TEST(ODBCConnectAPITest, DisconnectFreesThousandsOfStatementsAndSharedDescriptors)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7);";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    UnconnectedHandles h(SQL_OV_ODBC3);
    ASSERT_TRUE(ConnectTo(h.dbc, server));
    std::mt19937 random(11);
    std::vector<SQLHDESC> descriptors(200);
    for (SQLHDESC& desc : descriptors)
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
    struct Statement {
        SQLHSTMT fHandle = nullptr;
        SQLHDESC fOwnARD = nullptr;
        size_t fARD = 0; // the index of its ARD among the descriptors
    };
    std::vector<Statement> statements(2000);
    for (Statement& stmt : statements) {
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt.fHandle), SQL_SUCCESS);
        ASSERT_EQ(D().SQLGetStmtAttrW(stmt.fHandle, SQL_ATTR_APP_ROW_DESC, &stmt.fOwnARD, 0, nullptr), SQL_SUCCESS);
        stmt.fARD = random() % descriptors.size();
        ASSERT_EQ(D().SQLSetStmtAttrW(stmt.fHandle, SQL_ATTR_APP_ROW_DESC, descriptors[stmt.fARD], 0), SQL_SUCCESS);
        ASSERT_EQ(D().SQLSetStmtAttrW(stmt.fHandle, SQL_ATTR_APP_PARAM_DESC,
                                      descriptors[random() % descriptors.size()], 0),
                  SQL_SUCCESS);
    }

    // A third of each freed, in a random order.
    std::vector<bool> descriptorFreed(descriptors.size(), false);
    std::vector<size_t> order(descriptors.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size() / 3; ++i) {
        ASSERT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, descriptors[order[i]]), SQL_SUCCESS);
        descriptorFreed[order[i]] = true;
    }
    std::shuffle(statements.begin(), statements.end(), random);
    std::vector<SQLHANDLE> gone;
    for (size_t i = 0; i < statements.size() / 3; ++i) {
        ASSERT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, statements[i].fHandle), SQL_SUCCESS);
        gone.push_back(statements[i].fHandle);
    }
    statements.erase(statements.begin(), statements.begin() + static_cast<std::ptrdiff_t>(statements.size() / 3));
    for (const Statement& stmt : statements) {
        SQLHDESC ard = nullptr;
        ASSERT_EQ(D().SQLGetStmtAttrW(stmt.fHandle, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(ard, descriptorFreed[stmt.fARD] ? stmt.fOwnARD : descriptors[stmt.fARD]);
    }

    ASSERT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS);
    // Asked once new handles could have taken their places.
    ASSERT_TRUE(ConnectTo(h.dbc, server));
    BoundThroughOwnARD fresh;
    ASSERT_TRUE(fresh.Make(h.dbc));
    for (const Statement& stmt : statements)
        gone.push_back(stmt.fHandle);
    gone.insert(gone.end(), descriptors.begin(), descriptors.end());
    for (SQLHANDLE handle : gone) {
        SQLULEN size = 0;
        SQLSMALLINT count = 0;
        ASSERT_EQ(D().SQLGetStmtAttrW(handle, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_INVALID_HANDLE);
        ASSERT_EQ(D().SQLGetDescFieldW(handle, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
    }
    EXPECT_EQ(fresh.Fetches(), 7);
    EXPECT_EQ(D().SQLDisconnect(h.dbc), SQL_SUCCESS);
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
        BoundThroughOwnARD fresh;
        ASSERT_TRUE(fresh.Make(h.dbc));

        EXPECT_EQ(D().SQLExecDirectW(oldStmt, Text(query), SQL_NTS), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, oldStmt), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, oldDesc), SQL_INVALID_HANDLE);
        EXPECT_EQ(fresh.Fetches(), 7);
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
