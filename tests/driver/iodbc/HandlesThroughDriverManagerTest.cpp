// Statements and descriptors through the iODBC driver manager: what
// SQLDisconnect leaves in the driver, and descriptors copied and shared
// between statements of a connection.
//
// iODBC drops its own statement and descriptor handles at SQLDisconnect
// without calling the driver, so the driver frees what is left on the
// connection itself. Which handles of the driver stand behind the manager's
// is read from the driver's call trace (iODBC answers SQL_DRIVER_HSTMT with
// the manager's own handle), and whether each is still live is asked of the
// driver directly, through the library the manager loaded.
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using kyvo::test::ExecDirect;

constexpr int kRows = 250;

// The driver as the driver manager loaded it, called without the manager.
class LoadedDriver {
public:
    LoadedDriver() : fLibrary(dlopen(KYVO_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD))
    {
        if (fLibrary != nullptr) {
            fGetStmtAttrW = reinterpret_cast<decltype(&::SQLGetStmtAttrW)>(dlsym(fLibrary, "SQLGetStmtAttrW"));
            fGetDescFieldW = reinterpret_cast<decltype(&::SQLGetDescFieldW)>(dlsym(fLibrary, "SQLGetDescFieldW"));
        }
    }
    ~LoadedDriver()
    {
        if (fLibrary != nullptr)
            dlclose(fLibrary);
    }
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    bool Loaded() const { return fGetStmtAttrW != nullptr && fGetDescFieldW != nullptr; }
    // What the driver answers for a statement or a descriptor handle of its
    // own: SQL_SUCCESS while it is live.
    SQLRETURN AskStatement(SQLHANDLE inDriverHandle) const
    {
        SQLULEN size = 0;
        return fGetStmtAttrW(inDriverHandle, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr);
    }
    SQLRETURN AskDescriptor(SQLHANDLE inDriverHandle) const
    {
        SQLSMALLINT count = 0;
        return fGetDescFieldW(inDriverHandle, 0, SQL_DESC_COUNT, &count, 0, nullptr);
    }

private:
    void* fLibrary;
    decltype(&::SQLGetStmtAttrW) fGetStmtAttrW = nullptr;
    decltype(&::SQLGetDescFieldW) fGetDescFieldW = nullptr;
};

// The handles of the driver named by the entries of inFunction in a call
// trace, in order ("*** name", then "[Handle]=Ox<hex>=<decimal>").
std::vector<SQLHANDLE> TracedHandles(const std::string& inTrace, const std::string& inFunction)
{
    std::vector<SQLHANDLE> handles;
    const std::string entry = "*** " + inFunction + "\n";
    for (size_t at = inTrace.find(entry); at != std::string::npos; at = inTrace.find(entry, at + 1)) {
        const size_t line = at + entry.size();
        const size_t handle = inTrace.find("[Handle]=Ox", line);
        if (handle == std::string::npos || inTrace.find('\n', line) < handle)
            continue;
        const size_t value = inTrace.find('=', handle + 11) + 1;
        handles.push_back(reinterpret_cast<SQLHANDLE>(std::stoull(inTrace.substr(value, 24))));
    }
    return handles;
}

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
    // A descriptor of the application whose array size is set before any
    // statement uses it.
    SQLHDESC NewDescriptor(SQLULEN inArraySize)
    {
        SQLHDESC desc = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &desc), SQL_SUCCESS);
        EXPECT_EQ(SQLSetDescFieldW(desc, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)inArraySize, 0), SQL_SUCCESS)
            << Records(SQL_HANDLE_DESC, desc);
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

namespace {

// The same with the driver's call trace on, from the first connection.
class DisconnectThroughDriverManagerTest : public HandlesThroughDriverManagerTest {
protected:
    void SetUp() override
    {
        WriteDataSource("KyvoHandles", "");
        fTraces = fIni->Folder() / "traces";
        std::filesystem::create_directory(fTraces);
        std::filesystem::permissions(fTraces, std::filesystem::perms::owner_all);
        ConnectTo(*sServer, "KyvoHandles", "\n[Kyvo Trace]\nlogList=ALL\nlogPath=" + fTraces.string() + "\n");
    }
    // The trace, whole. The driver keeps one file while its environment
    // lives, which the manager keeps for the connection.
    std::string Trace()
    {
        std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(fTraces), {});
        EXPECT_EQ(files.size(), 1u);
        std::ifstream in(files.empty() ? std::filesystem::path() : files.front());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path fTraces;
};

} // namespace

// Regression (issue 72): SQLDisconnect kept the statements and the descriptors
// the application allocated; iODBC forgets its own handles for them, so each
// connect and disconnect of a pooled connection lost their memory, cached
// rows included.
TEST_F(DisconnectThroughDriverManagerTest, LeavesNoStatementOrDescriptorInTheDriver)
{
    LoadedDriver driver;
    ASSERT_TRUE(driver.Loaded()) << dlerror();
    size_t statementsSeen = 0;
    size_t descriptorsSeen = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (cycle > 0) {
            std::wstring login = DataSourceLogin("KyvoHandles", *sServer);
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLDriverConnectW(fDbc, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
                << Records(SQL_HANDLE_DBC, fDbc);
        }
        // Three statements, each holding a page of rows, and an explicit
        // descriptor as the first one's ARD.
        std::vector<SQLHSTMT> statements;
        for (int i = 0; i < 3; ++i) {
            statements.push_back(NewStatement());
            ASSERT_EQ(ExecDirect(statements.back(), "SELECT id, label FROM rows ORDER BY id"), SQL_SUCCESS)
                << Records(SQL_HANDLE_STMT, statements.back());
            ASSERT_EQ(SQLFetch(statements.back()), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statements.back());
        }
        SQLHDESC desc = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &desc), SQL_SUCCESS);
        ASSERT_EQ(SQLSetDescFieldW(desc, 1, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_SLONG, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(statements[0], SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);

        // The driver's handles of this cycle, live before the disconnection:
        // what is asked afterwards is asked of them.
        const std::string trace = Trace();
        const std::vector<SQLHANDLE> executed = TracedHandles(trace, "SQLExecDirectW");
        const std::vector<SQLHANDLE> described = TracedHandles(trace, "SQLSetDescFieldW");
        ASSERT_EQ(executed.size(), statementsSeen + 3) << trace;
        ASSERT_EQ(described.size(), descriptorsSeen + 1) << trace;
        const std::vector<SQLHANDLE> driverStatements(executed.begin() + static_cast<ptrdiff_t>(statementsSeen),
                                                      executed.end());
        const SQLHANDLE driverDesc = described.back();
        statementsSeen = executed.size();
        descriptorsSeen = described.size();
        for (SQLHANDLE stmt : driverStatements)
            ASSERT_EQ(driver.AskStatement(stmt), SQL_SUCCESS);
        ASSERT_EQ(driver.AskDescriptor(driverDesc), SQL_SUCCESS);

        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        for (SQLHANDLE stmt : driverStatements)
            EXPECT_EQ(driver.AskStatement(stmt), SQL_INVALID_HANDLE);
        EXPECT_EQ(driver.AskDescriptor(driverDesc), SQL_INVALID_HANDLE);
        // The manager forgot its handles, the fixture's statement among them.
        fStmt = SQL_NULL_HANDLE;
    }
}

// SQLDisconnect frees the descriptors the application allocated on the
// connection, while iODBC keeps its own handle for each and hands the driver's
// old value on: "SQLDisconnect(dbc); SQLFreeHandle(SQL_HANDLE_DESC, desc)"
// must reach nothing once another descriptor was allocated since, on another
// connection or on the same one connected again (a pool). The driver gave the
// new descriptor the freed one's address, and the free took it away from the
// statement using it: every call answered SQL_SUCCESS and the bound buffer
// stayed empty.
TEST_F(HandlesThroughDriverManagerTest, ADescriptorFreedByTheDisconnectionReachesNoLaterDescriptor)
{
    SQLHDBC other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &other), SQL_SUCCESS);
    const std::wstring login = DataSourceLogin("KyvoHandles", *sServer);
    auto connect = [&](SQLHDBC inConnection) {
        std::wstring text = login;
        return SQL_SUCCEEDED(
            SQLDriverConnectW(inConnection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    };
    for (const bool sameConnection : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(sameConnection ? "the same connection" : "another connection") + ", round " +
                         std::to_string(round));
            ASSERT_TRUE(connect(other)) << Records(SQL_HANDLE_DBC, other);
            SQLHDESC freed = SQL_NULL_HANDLE;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other, &freed), SQL_SUCCESS);
            ASSERT_EQ(SQLDisconnect(other), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, other);

            // A descriptor allocated since, bound as a statement's ARD.
            SQLHDBC user = fDbc;
            if (sameConnection) {
                ASSERT_TRUE(connect(other)) << Records(SQL_HANDLE_DBC, other);
                user = other;
            }
            SQLHDESC desc = SQL_NULL_HANDLE;
            SQLHSTMT stmt = SQL_NULL_HANDLE;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, user, &desc), SQL_SUCCESS);
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, user, &stmt), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS)
                << Records(SQL_HANDLE_STMT, stmt);
            SQLINTEGER id = 0;
            SQLLEN indicator = 0;
            ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &indicator), SQL_SUCCESS);

            // The clean-up of the disconnected connection's descriptor.
            SQLFreeHandle(SQL_HANDLE_DESC, freed);

            ASSERT_EQ(ExecDirect(stmt, "SELECT id FROM rows WHERE id = 7"), SQL_SUCCESS)
                << Records(SQL_HANDLE_STMT, stmt);
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, stmt);
            EXPECT_EQ(id, 7);
            EXPECT_EQ(indicator, static_cast<SQLLEN>(sizeof id));
            SQLSMALLINT count = 0;
            EXPECT_EQ(SQLGetDescFieldW(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(count, 1);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
            if (sameConnection) {
                ASSERT_EQ(SQLDisconnect(other), SQL_SUCCESS);
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_DBC, other);
}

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
    const SQLHDESC shared = NewDescriptor(100);
    ASSERT_FALSE(HasFailure());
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
    const SQLHDESC apd = NewDescriptor(3);
    ASSERT_FALSE(HasFailure());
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
    EXPECT_EQ(SQLSetDescFieldW(apd, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_ERROR);
    EXPECT_NE(Records(SQL_HANDLE_DESC, apd).find("HYC00"), std::string::npos) << Records(SQL_HANDLE_DESC, apd);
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

// SQL_ATTR_PARAMSET_SIZE is the array size of the statement's APD, one the
// application allocated too: setting it to 1 makes an APD allocated with
// several rows of parameters one a statement can execute with; a larger size
// is refused (HYC00) and changes nothing. The attribute answered SQL_SUCCESS
// but left the APD's size, and executions kept failing (HYC00).
TEST_F(HandlesThroughDriverManagerTest, TheParameterSetSizeIsTheExplicitAPDsArraySize)
{
    const SQLHDESC apd = NewDescriptor(5);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_APP_PARAM_DESC, apd, 0), SQL_SUCCESS) << Records();
    SQLINTEGER id = 42;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS)
        << Records();
    auto sizes = [&] {
        SQLULEN attribute = 0;
        SQLULEN field = 0;
        EXPECT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_PARAMSET_SIZE, &attribute, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLGetDescFieldW(apd, 0, SQL_DESC_ARRAY_SIZE, &field, 0, nullptr), SQL_SUCCESS);
        return std::pair<SQLULEN, SQLULEN>(attribute, field);
    };
    EXPECT_EQ(sizes(), (std::pair<SQLULEN, SQLULEN>(5, 5)));
    EXPECT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(sizes(), (std::pair<SQLULEN, SQLULEN>(1, 1)));
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO taken VALUES (?)"), SQL_SUCCESS) << Records();
    EXPECT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_ERROR);
    EXPECT_NE(Records().find("HYC00"), std::string::npos) << Records();
    EXPECT_EQ(sizes(), (std::pair<SQLULEN, SQLULEN>(1, 1)));
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO taken VALUES (?)"), SQL_SUCCESS) << Records();

    SQLHSTMT count = NewStatement();
    ASSERT_EQ(ExecDirect(count, "SELECT COUNT(*) FROM taken WHERE id = 42"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(count), SQL_SUCCESS);
    SQLINTEGER rows = -1;
    SQLGetData(count, 1, SQL_C_SLONG, &rows, 0, nullptr);
    EXPECT_EQ(rows, 2);
    SQLFreeHandle(SQL_HANDLE_STMT, count);
    ExecDirect(fStmt, "DELETE FROM taken");
    SQLFreeHandle(SQL_HANDLE_DESC, apd);
}
