#include "DriverLibrary.h"

#include <cstring>
#include <set>
#include <utility>
#include <thread>
#include <vector>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

SQLHENV NewEnv()
{
    SQLHENV env = nullptr;
    EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    return env;
}

} // namespace

TEST(ODBCHandleAPITest, LoadsAndExportsTheFunctions)
{
    ASSERT_NE(D().Handle(), nullptr);
    EXPECT_NE(D().SQLAllocHandle, nullptr);
    EXPECT_NE(D().SQLGetDiagRecW, nullptr);
    EXPECT_NE(dlsym(D().Handle(), "ConfigDSN"), nullptr);
    // Nothing of the driver's insides is visible.
    EXPECT_EQ(dlsym(D().Handle(), "internalSQLAllocHandle"), nullptr);
}

TEST(ODBCHandleAPITest, AllocatesAndFreesEveryHandleType)
{
    SQLHENV env = NewEnv();
    ASSERT_NE(env, nullptr);
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    SQLHDESC desc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);

    // An application's descriptor reads SQL_DESC_ALLOC_USER.
    SQLSMALLINT allocType = 0;
    EXPECT_EQ(D().SQLGetDescFieldW(desc, 0, SQL_DESC_ALLOC_TYPE, &allocType, sizeof(allocType), nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_USER);

    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    SQLHSTMT stmt2 = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt2), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeStmt(stmt2, 42), SQL_SUCCESS); // unknown options do nothing
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, stmt2), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(ODBCHandleAPITest, FreeingAParentFreesItsChildren)
{
    SQLHENV env = NewEnv();
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeStmt(stmt, SQL_DROP), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
}

TEST(ODBCHandleAPITest, InvalidHandlesAreRefusedWithoutBeingTouched)
{
    SQLHENV env = NewEnv();
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(D().SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);

    // A foreign object full of a pattern: it must come back unchanged.
    alignas(16) unsigned char foreign[256];
    std::memset(foreign, 0xA5, sizeof(foreign));
    SQLHANDLE bad[] = {nullptr, dbc, foreign};
    for (SQLHANDLE h : bad) {
        SQLINTEGER value = 0;
        EXPECT_EQ(D().SQLGetEnvAttr(h, SQL_ATTR_ODBC_VERSION, &value, 4, nullptr), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)3, 0), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DBC, h), SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLFreeStmt(h, SQL_DROP), SQL_INVALID_HANDLE);
        SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1);
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, h, &out), SQL_INVALID_HANDLE);
        EXPECT_EQ(out, reinterpret_cast<SQLHANDLE>(0x1));
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h, 1).fResult, SQL_INVALID_HANDLE);
        EXPECT_EQ(D().SQLEndTran(SQL_HANDLE_DBC, h, SQL_COMMIT), SQL_INVALID_HANDLE);
    }
    for (unsigned char b : foreign)
        ASSERT_EQ(b, 0xA5);

    // Wrong types.
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_DBC, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLFreeHandle(0, env), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLFreeStmt(env, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_INVALID_HANDLE);
}

// A handle's value is never handed out again once the handle is freed: a
// call with it answers SQL_INVALID_HANDLE however many handles were made
// since, and freeing it again frees nothing of anyone's. The driver gave each
// new handle its address, which the allocator hands out again at once.
TEST(ODBCHandleAPITest, AFreedHandleValueReachesNoLaterHandle)
{
    SQLHENV env = NewEnv();
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::set<SQLHANDLE> seen = {env, dbc};
    std::vector<std::pair<SQLSMALLINT, SQLHANDLE>> freed;
    for (int round = 0; round < 200; ++round) {
        for (const SQLSMALLINT type : {SQL_HANDLE_STMT, SQL_HANDLE_DESC, SQL_HANDLE_DBC}) {
            SQLHANDLE handle = nullptr;
            ASSERT_EQ(D().SQLAllocHandle(type, type == SQL_HANDLE_DBC ? env : dbc, &handle), SQL_SUCCESS);
            ASSERT_TRUE(seen.insert(handle).second) << "round " << round << ": a freed handle's value again";
            ASSERT_EQ(D().SQLFreeHandle(type, handle), SQL_SUCCESS);
            freed.emplace_back(type, handle);
        }
    }
    // Live handles made after all of them stay untouched by the old values.
    SQLHSTMT stmt = nullptr;
    SQLHDESC desc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    for (const auto& [type, handle] : freed) {
        SQLSMALLINT count = 0;
        SQLULEN size = 0;
        const SQLRETURN asked =
            type == SQL_HANDLE_STMT   ? D().SQLGetStmtAttrW(handle, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr)
            : type == SQL_HANDLE_DESC ? D().SQLGetDescFieldW(handle, 0, SQL_DESC_COUNT, &count, 0, nullptr)
                                      : D().SQLDisconnect(handle);
        ASSERT_EQ(asked, SQL_INVALID_HANDLE);
        ASSERT_EQ(D().SQLFreeHandle(type, handle), SQL_INVALID_HANDLE);
    }
    SQLULEN size = 0;
    SQLSMALLINT count = -1;
    EXPECT_EQ(D().SQLGetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(D().SQLGetDescFieldW(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    // A descriptor attribute reads the value the application holds.
    SQLHDESC current = nullptr;
    EXPECT_EQ(D().SQLSetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    EXPECT_EQ(D().SQLGetStmtAttrW(stmt, SQL_ATTR_APP_ROW_DESC, &current, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(current, desc);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
}

TEST(ODBCHandleAPITest, AllocationArgumentChecks)
{
    SQLHENV env = NewEnv();
    SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x1);
    EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, env, &out), SQL_ERROR);
    EXPECT_EQ(out, reinterpret_cast<SQLHANDLE>(0x1));
    EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);

    EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, env, &out), SQL_INVALID_HANDLE);
    DiagRecord r = GetDiag(SQL_HANDLE_ENV, env, 1);
    EXPECT_EQ(r.fResult, SQL_SUCCESS);
    EXPECT_EQ(r.fState, L"HY092");
    EXPECT_EQ(r.fMessage, L"Invalid attribute/option identifier");

    // A descriptor needs a connection.
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_DESC, stmt, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLAllocHandle(99, dbc, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(ODBCHandleAPITest, EndTranChecks)
{
    SQLHENV env = NewEnv();
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(D().SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(D().SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(D().SQLEndTran(SQL_HANDLE_DBC, dbc, 2), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc, 1).fState, L"HY012");
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    EXPECT_EQ(D().SQLEndTran(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_ERROR);
    DiagRecord r = GetDiag(SQL_HANDLE_STMT, stmt, 1);
    EXPECT_EQ(r.fState, L"HY092");
    EXPECT_EQ(r.fMessage, L"Invalid attribute/option identifier:\nOnly SQL_HANDLE_ENV or SQL_HANDLE_DBC allowed for Handle type.");
    EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST(ODBCHandleAPITest, ManyThreadsAllocateAndFreeAtOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                SQLHENV env = nullptr;
                SQLHDBC dbc = nullptr;
                SQLHSTMT stmt = nullptr;
                if (D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS ||
                    D().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0) != SQL_SUCCESS ||
                    D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS ||
                    D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS ||
                    D().SQLFreeHandle(SQL_HANDLE_STMT, stmt) != SQL_SUCCESS ||
                    D().SQLFreeHandle(SQL_HANDLE_DBC, dbc) != SQL_SUCCESS ||
                    D().SQLFreeHandle(SQL_HANDLE_ENV, env) != SQL_SUCCESS)
                    ++failures[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}
