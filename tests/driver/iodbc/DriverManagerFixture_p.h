// DriverManagerFixture_p.h - what the tests through the iODBC driver manager
// share beyond DriverManagerCalls.h: a fresh HOME whose odbcinst.ini installs
// the built driver as "Kyvo" and whose odbc.ini holds one data source on it,
// an environment (ODBC 3), a connection and a statement made through the
// manager, freed in order after each test; the wait for a call on another
// thread.
//
// This file is an implementation detail of kyvo_iodbc_tests.
#pragma once

#include "DriverManagerCalls.h"
#include "LiteServer.h"
#include "TempOdbcIni.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <ostream>
#include <string>

namespace kyvo::test {

// How long a call on another thread may take to end before a test gives up
// on it: generous, since eight builds may run at once.
inline constexpr auto kCallLimit = std::chrono::seconds(60);

// Whether a call on another thread ends within kCallLimit.
template <class T>
bool Ends(std::future<T>& ioCall)
{
    return ioCall.wait_for(kCallLimit) == std::future_status::ready;
}

// The two kinds of server the driver meets: the project's own, which offers
// its extensions of the protocol at login, and one that speaks the protocol
// alone (the project's server run with --no-extensions).
enum class ServerKind { kOwn, kProtocolAlone };

// Names for tests that run against both kinds.
inline const char* ServerKindText(ServerKind inKind)
{
    return inKind == ServerKind::kOwn ? "OwnServer" : "ProtocolAloneServer";
}
inline std::string ServerKindName(const ::testing::TestParamInfo<ServerKind>& inInfo)
{
    return ServerKindText(inInfo.param);
}
inline void PrintTo(ServerKind inKind, std::ostream* outStream) { *outStream << ServerKindText(inKind); }

// "Server = ...\nPort = ...\n" lines of a data source for a running server.
inline std::string ServerSettings(const LiteServer& inServer)
{
    return "Server = " + inServer.Host() + "\nPort = " + std::to_string(inServer.Port()) + "\n";
}

// A server of each kind for the tests of a suite that runs against both:
// started when a test first asks for it, with the suite's start-up SQL, and
// kept until the suite ends (Stop, from TearDownTestSuite).
class ServerPerKind {
public:
    LiteServer& For(ServerKind inKind, const std::string& inInitSql)
    {
        std::unique_ptr<LiteServer>& server = fServers[inKind == ServerKind::kOwn ? 0 : 1];
        if (server == nullptr) {
            LiteServerOptions options;
            options.initSql = inInitSql;
            options.plainProtocol = inKind == ServerKind::kProtocolAlone;
            server = std::make_unique<LiteServer>(options);
        }
        return *server;
    }
    void Stop()
    {
        for (std::unique_ptr<LiteServer>& server : fServers)
            server.reset();
    }

private:
    std::unique_ptr<LiteServer> fServers[2];
};

class DriverManagerFixture : public ::testing::Test {
protected:
    // Writes the user's odbc.ini with the data source inName on the built
    // driver followed by the lines inSettings; the fresh HOME and the
    // odbcinst.ini are made on the first call of a test.
    void WriteDataSource(const std::string& inName, const std::string& inSettings)
    {
        if (fIni == nullptr) {
            fIni = std::make_unique<qurn_test::StTempOdbcIni>("iodbc");
            setenv("ODBCINSTINI", (fIni->Folder() / "sys" / "odbcinst.ini").c_str(), 1);
            qurn_test::StTempOdbcIni::Write(fIni->Folder() / "sys" / "odbcinst.ini",
                                            std::string("[ODBC Drivers]\nKyvo = Installed\n\n[Kyvo]\nDriver = ") +
                                                KYVO_DRIVER_PATH + "\n");
        }
        qurn_test::StTempOdbcIni::Write(fIni->UserFile(), "[ODBC Data Sources]\n" + inName + " = Kyvo\n\n[" + inName +
                                                              "]\nDriver = " + KYVO_DRIVER_PATH + "\n" + inSettings);
    }

    // An environment asking for ODBC 3 (or the version given) and a
    // connection on it.
    void AllocateConnection(SQLULEN inVersion = SQL_OV_ODBC3)
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)inVersion, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
    }

    // A connection through SQLDriverConnect (narrow) or SQLDriverConnectW
    // (wide) without prompt, then a statement on it. Callers check
    // HasFatalFailure() afterwards.
    void ConnectNarrow(const std::string& inText)
    {
        AllocateConnection();
        if (HasFatalFailure())
            return;
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(fDbc, nullptr, (SQLCHAR*)inText.c_str(), SQL_NTS, nullptr, 0,
                                                   &length, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fDbc, DiagCalls::kNarrow);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }
    void ConnectWide(std::wstring inText, SQLULEN inVersion = SQL_OV_ODBC3)
    {
        AllocateConnection(inVersion);
        if (HasFatalFailure())
            return;
        SQLWCHAR out[512] = {0};
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(fDbc, nullptr, inText.data(), SQL_NTS, out, 512, &length, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }
    // Starts a server of the kind given whose database is made by inInitSql,
    // writes the data source inName on it (followed by the lines inSettings)
    // and connects to it through SQLDriverConnectW. Callers check HasFatalFailure() afterwards.
    void ServeAndConnect(std::unique_ptr<LiteServer>& outServer, const std::string& inInitSql,
                         const std::string& inName, const std::string& inSettings = "",
                         ServerKind inKind = ServerKind::kOwn)
    {
        LiteServerOptions options;
        options.initSql = inInitSql;
        options.plainProtocol = inKind == ServerKind::kProtocolAlone;
        outServer = std::make_unique<LiteServer>(options);
        ConnectTo(*outServer, inName, inSettings);
    }
    // Writes the data source inName on a running server (followed by the
    // lines inSettings) and connects to it through SQLDriverConnectW. Callers
    // check HasFatalFailure() afterwards.
    void ConnectTo(const LiteServer& inServer, const std::string& inName, const std::string& inSettings = "")
    {
        ASSERT_TRUE(inServer.Started()) << inServer.Error();
        WriteDataSource(inName, ServerSettings(inServer) + inSettings);
        ConnectWide(DataSourceLogin(inName, inServer));
    }
    // "DSN=inName;UID=...;PWD={...}" for a server's account, as wide text.
    static std::wstring DataSourceLogin(const std::string& inName, const LiteServer& inServer)
    {
        return Wide("DSN=" + inName + ";UID=" + inServer.User() + ";PWD={" + inServer.Password() + "}");
    }

    // Frees the statement, the connection (disconnected) and the environment.
    void FreeHandles()
    {
        if (fStmt != SQL_NULL_HANDLE)
            SQLFreeHandle(SQL_HANDLE_STMT, fStmt);
        if (fDbc != SQL_NULL_HANDLE) {
            SQLDisconnect(fDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        }
        if (fEnv != SQL_NULL_HANDLE)
            SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
        fStmt = SQL_NULL_HANDLE;
        fDbc = SQL_NULL_HANDLE;
        fEnv = SQL_NULL_HANDLE;
    }

    void TearDown() override
    {
        FreeHandles();
        if (fIni != nullptr) {
            unsetenv("ODBCINSTINI");
            fIni.reset();
        }
    }

    // The records of the test's statement, or of any handle.
    std::string Records() { return kyvo::test::Records(SQL_HANDLE_STMT, fStmt); }
    static std::string Records(SQLSMALLINT inType, SQLHANDLE inHandle, DiagCalls inCalls = DiagCalls::kWide)
    {
        return kyvo::test::Records(inType, inHandle, inCalls);
    }

    std::unique_ptr<qurn_test::StTempOdbcIni> fIni;
    SQLHENV fEnv = SQL_NULL_HANDLE;
    SQLHDBC fDbc = SQL_NULL_HANDLE;
    SQLHSTMT fStmt = SQL_NULL_HANDLE;
};

} // namespace kyvo::test
