// Connecting through the iODBC driver manager against the project's server and
// scripted peers: data sources and connection strings, the LOGIN request byte
// for byte, LOGOUT then QUIT, a refused password, TLS with a test authority,
// and the login time-out (issue 12).
#include "DriverManagerFixture_p.h"
#include "LoopbackPorts.h"
#include "ScriptedPeer.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using qurn_test::PeerConnection;
using qurn_test::RefusingPort;
using qurn_test::UnansweredPort;
using qurn_test::ScriptedPeer;

namespace {

bool Run(const std::string& inCommand) { return std::system((inCommand + " >/dev/null 2>&1").c_str()) == 0; }

// Certificates made once for the process: an authority the driver trusts (it
// must be named before the driver reads the system's roots, that is before
// its first TLS connection), and server certificates signed by it or by a
// stranger.
class Certificates : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Only a run that may reach the TLS test pays for the certificates.
        const std::string filter = GTEST_FLAG_GET(filter);
        if (filter.find("Tls") == std::string::npos && filter.find('*') == std::string::npos)
            return;
        sFolder = std::filesystem::temp_directory_path() / ("kyvo_tls_" + std::to_string(getpid()));
        std::filesystem::create_directories(sFolder);
        const std::string d = sFolder.string() + "/";
        std::ofstream(d + "good.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        std::ofstream(d + "other.cnf") << "subjectAltName=DNS:elsewhere.invalid\nbasicConstraints=CA:FALSE\n";
        std::ofstream(d + "noaltnames.cnf") << "basicConstraints=CA:FALSE\n";
        auto ca = [&](const std::string& name) {
            return Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name + ".key -out " + d + name +
                       ".pem -days 2 -subj '/CN=kyvo " + name + "'");
        };
        auto leaf = [&](const std::string& name, const std::string& ca, const std::string& ext,
                        const std::string& commonName = "") {
            return Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + name + ".key -out " + d + name +
                       ".csr -subj /CN=" + (commonName.empty() ? name : commonName)) &&
                   Run("openssl x509 -req -in " + d + name + ".csr -CA " + d + ca + ".pem -CAkey " + d + ca +
                       ".key -CAcreateserial -out " + d + name + ".pem -days 2 -extfile " + d + ext + ".cnf");
        };
        sMade = ca("trusted") && ca("stranger") && leaf("good", "trusted", "good") &&
                leaf("wronghost", "trusted", "other") && leaf("untrusted", "stranger", "good") &&
                leaf("commonname", "trusted", "noaltnames", "localhost");
        setenv("SSL_CERT_FILE", (d + "trusted.pem").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!sFolder.empty())
            std::filesystem::remove_all(sFolder, ignored);
    }
    static std::vector<std::string> ServerArgs(const std::string& inName)
    {
        const std::string d = sFolder.string() + "/";
        return {"--cert", d + inName + ".pem", "--key", d + inName + ".key"};
    }
    static inline std::filesystem::path sFolder;
    static inline bool sMade = false;
};

const ::testing::Environment* const gCertificates = ::testing::AddGlobalTestEnvironment(new Certificates);

// A fresh HOME with odbc.ini and odbcinst.ini that name the built driver; an
// environment and a connection through iODBC.
class ConnectThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override
    {
        WriteDataSource("", 0, "", "");
        AllocateConnection();
    }

    // The data source "KyvoLite" on the built driver.
    void WriteDataSource(const std::string& inServer, uint16_t inPort, const std::string& inUser,
                         const std::string& inPassword)
    {
        std::string settings;
        if (!inServer.empty())
            settings += "Server = " + inServer + "\nPort = " + std::to_string(inPort) + "\n";
        if (!inUser.empty())
            settings += "UID = " + inUser + "\nPWD = " + inPassword + "\n";
        DriverManagerFixture::WriteDataSource("KyvoLite", settings);
    }

    SQLRETURN DriverConnect(const std::string& inString, std::string* outCompleted = nullptr)
    {
        SQLCHAR out[1024] = {0};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLDriverConnect(fDbc, nullptr, (SQLCHAR*)inString.c_str(), SQL_NTS, out, sizeof(out),
                                              &length, SQL_DRIVER_NOPROMPT);
        if (outCompleted != nullptr)
            *outCompleted = reinterpret_cast<char*>(out);
        return rc;
    }

    // "SQLSTATE text" of every record on the connection.
    std::string Records() { return DriverManagerFixture::Records(SQL_HANDLE_DBC, fDbc, kyvo::test::DiagCalls::kNarrow); }
    bool Has(const char* inState) { return Records().find(std::string(inState) + " ") != std::string::npos; }
};

bool Succeeded(SQLRETURN inResult) { return inResult == SQL_SUCCESS || inResult == SQL_SUCCESS_WITH_INFO; }

std::string Driver() { return std::string("DRIVER=") + KYVO_DRIVER_PATH + ";"; }

std::string Base64(const std::string& inText)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < inText.size(); i += 3) {
        const uint32_t n = (uint8_t(inText[i]) << 16) | (uint8_t(inText[i + 1]) << 8) | uint8_t(inText[i + 2]);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    if (i + 1 == inText.size()) {
        const uint32_t n = uint8_t(inText[i]) << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == inText.size()) {
        const uint32_t n = (uint8_t(inText[i]) << 16) | (uint8_t(inText[i + 1]) << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

} // namespace

TEST_F(ConnectThroughDriverManagerTest, DataSourceAndConnectionStringsReachTheServer)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    WriteDataSource(server.Host(), server.Port(), server.User(), server.Password());

    // A data source with the user and password given by the application.
    SQLRETURN rc = SQLConnect(fDbc, (SQLCHAR*)"KyvoLite", SQL_NTS, (SQLCHAR*)server.User().c_str(), SQL_NTS,
                              (SQLCHAR*)server.Password().c_str(), SQL_NTS);
    EXPECT_TRUE(Succeeded(rc)) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();

    // A data source that holds them itself: no user name given means the
    // data source's user and password.
    rc = SQLConnect(fDbc, (SQLCHAR*)"KyvoLite", SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS);
    EXPECT_TRUE(Succeeded(rc)) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
    rc = SQLConnect(fDbc, (SQLCHAR*)"KyvoLite", SQL_NTS, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(Succeeded(rc)) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
    std::string completed;
    EXPECT_TRUE(Succeeded(DriverConnect("DSN=KyvoLite", &completed))) << Records();
    EXPECT_NE(completed.find("UID=" + server.User()), std::string::npos) << completed;
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();

    // A connection string without data source.
    EXPECT_TRUE(Succeeded(DriverConnect(Driver() + server.ConnectionString()))) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
}

// A data source only in the system odbc.ini is found where iODBC 3.52 finds
// it, the file SYSODBCINI names, and the driver reads its keys from that same
// file: another data source of the name in ODBCSYSINI's folder, which iODBC
// does not read, on a port where no server listens, changes nothing. A data
// source only there is none for iODBC (IM002). (Issue 111.8: the driver read
// ODBCSYSINI's file first, and so connected to another server than the data
// source iODBC had found.)
TEST_F(ConnectThroughDriverManagerTest, ADataSourceOnlyInTheSystemFileIsReadWhereIODBCReadsIt)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const auto section = [&](const std::string& inServerLines) {
        return std::string("[ODBC Data Sources]\nKyvoSys = Kyvo\n\n[KyvoSys]\nDriver = ") + KYVO_DRIVER_PATH +
               "\n" + inServerLines + "UID = " + server.User() + "\n";
    };
    const std::filesystem::path other = fIni->Folder() / "other";
    std::filesystem::create_directories(other);
    qurn_test::StTempOdbcIni::Write(other / "odbc.ini", section("Server = 127.0.0.1\nPort = 1\n"));
    qurn_test::StTempOdbcIni::Write(fIni->SystemFile(), section(kyvo::test::ServerSettings(server)));
    setenv("ODBCSYSINI", other.c_str(), 1);
    const std::string login = "DSN=KyvoSys;PWD={" + server.Password() + "}";
    EXPECT_TRUE(Succeeded(DriverConnect(login))) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();

    std::filesystem::remove(fIni->SystemFile());
    EXPECT_EQ(DriverConnect(login), SQL_ERROR);
    EXPECT_TRUE(Has("IM002")) << Records();
    unsetenv("ODBCSYSINI");
}

// Applications keep the completed string to connect again later: through the
// driver manager it must name the driver as the application did (a name in
// odbcinst.ini), or the data source alone.
TEST_F(ConnectThroughDriverManagerTest, TheCompletedStringConnectsAgain)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    WriteDataSource(server.Host(), server.Port(), "", "");
    const std::string login = "UID=" + server.User() + ";PWD={" + server.Password() + "}";
    struct Case {
        std::string in;
        std::string begins;
    } const cases[] = {
        {"DRIVER={Kyvo};Server=" + server.Host() + ";Port=" + std::to_string(server.Port()) + ";" + login,
         "DRIVER=Kyvo;Server=" + server.Host() + ";"},
        {"DSN=KyvoLite;" + login, "DSN=KyvoLite;Server=" + server.Host() + ";"},
    };
    for (const Case& c : cases) {
        std::string completed;
        ASSERT_TRUE(Succeeded(DriverConnect(c.in, &completed))) << c.in << "\n" << Records();
        EXPECT_EQ(completed.rfind(c.begins, 0), 0u) << completed;
        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
        std::string again;
        EXPECT_TRUE(Succeeded(DriverConnect(completed, &again))) << completed << "\n" << Records();
        EXPECT_EQ(again, completed);
        EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
    }
}

TEST_F(ConnectThroughDriverManagerTest, WrongPasswordIsRefused)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string cs = Driver() + "Server=" + server.Host() + ";Port=" + std::to_string(server.Port()) +
                           ";UID=" + server.User() + ";PWD={" + server.Password() + "x;}";
    EXPECT_EQ(DriverConnect(cs), SQL_ERROR);
    EXPECT_TRUE(Has("08004")) << Records();
    // The handle can connect afterwards.
    EXPECT_TRUE(Succeeded(DriverConnect(Driver() + server.ConnectionString()))) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
}

TEST_F(ConnectThroughDriverManagerTest, LoginIsSentByteForByteThenLogoutThenQuit)
{
    std::mutex lock;
    std::vector<std::string> requests;
    ScriptedPeer peer([&](PeerConnection& p) {
        for (;;) {
            const std::string request = p.ReadRequest();
            if (request.empty())
                return;
            {
                std::lock_guard<std::mutex> guard(lock);
                requests.push_back(request);
            }
            p.Send(PeerConnection::IdentifierOf(request) + "OK\r\n\r\n");
        }
    });
    ASSERT_TRUE(peer.Ok());
    const std::string password = "se;s=a{x}";
    const std::string cs = Driver() + "Server=127.0.0.1;Port=" + std::to_string(peer.Port()) +
                           ";UID=ann;PWD={se;s=a{x}}}";
    ASSERT_TRUE(Succeeded(DriverConnect(cs))) << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
    peer.Join();

    ASSERT_EQ(requests.size(), 3u);
    const std::string id = PeerConnection::IdentifierOf(requests[0]);
    EXPECT_EQ(requests[0], id + "LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: " + Base64("ann") +
                               "\r\nUSER-PASSWORD-BASE64: " + Base64(password) +
                               "\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n");
    EXPECT_EQ(requests[1].substr(PeerConnection::IdentifierOf(requests[1]).size()), "LOGOUT\r\n\r\n");
    EXPECT_EQ(requests[2].substr(PeerConnection::IdentifierOf(requests[2]).size()), "QUIT\r\n\r\n");
}

TEST_F(ConnectThroughDriverManagerTest, TlsVerifiesTheServersCertificateAndName)
{
    ASSERT_TRUE(Certificates::sMade);
    const struct {
        const char* certificate;
        bool accepted;
    } cases[] = {{"good", true}, {"wronghost", false}, {"untrusted", false},
                 {"commonname", false}}; // CN=localhost alone names no host (issue 111, item 7)
    for (const auto& c : cases) {
        LiteServerOptions options;
        options.extraArgs = Certificates::ServerArgs(c.certificate);
        LiteServer server(options);
        ASSERT_TRUE(server.Started()) << server.Error();
        const std::string cs = Driver() + "Server=localhost;SSL=true;Port=" + std::to_string(server.Port()) +
                               ";UID=" + server.User() + ";PWD=" + server.Password();
        const SQLRETURN rc = DriverConnect(cs);
        if (c.accepted) {
            EXPECT_TRUE(Succeeded(rc)) << c.certificate << "\n" << Records();
            EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records();
        } else {
            EXPECT_EQ(rc, SQL_ERROR) << c.certificate;
            EXPECT_TRUE(Has("08001")) << c.certificate << "\n" << Records();
            EXPECT_NE(Records().find("certificate or name could not be verified"), std::string::npos) << Records();
        }
        // TLS is never silently dropped: a clear connection to a TLS server fails.
        if (c.accepted) {
            EXPECT_EQ(DriverConnect(Driver() + server.ConnectionString() + ";LoginTimeout=5"), SQL_ERROR);
        }
    }
}

TEST_F(ConnectThroughDriverManagerTest, LoginTimeoutEndsTheWaitForASilentServer)
{
    // A listener that never accepts: the connection is made by the system,
    // and no byte ever comes back.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string cs =
        Driver() + "Server=127.0.0.1;UID=ann;LoginTimeout=1;Port=" + std::to_string(ntohs(address.sin_port));
    EXPECT_EQ(DriverConnect(cs), SQL_ERROR);
    EXPECT_TRUE(Has("08001")) << Records();
    ::close(listener);
}

// A connection that cannot be made keeps its SQLSTATE and text and says why
// on the next line: the name does not resolve, the port refuses, or the
// server does not answer within the connection time-out.
TEST_F(ConnectThroughDriverManagerTest, AFailedConnectionTellsWhy)
{
    RefusingPort refusing;
    UnansweredPort unanswered;
    ASSERT_TRUE(refusing.Ok());
    ASSERT_TRUE(unanswered.Ok());
    const std::string refusedAt = "127.0.0.1 port " + std::to_string(refusing.Port());
    const std::string silentAt = "127.0.0.1 port " + std::to_string(unanswered.Port());
    const struct {
        std::string keys;
        std::string reason;
    } cases[] = {
        {"Server=no-such-host.invalid;Port=19812", "The name no-such-host.invalid could not be resolved to an address."},
        {"Server=127.0.0.1;Port=" + std::to_string(refusing.Port()), "The connection to " + refusedAt + " was refused."},
        {"Server=127.0.0.1;PhysicalConnectionTimeout=1;Port=" + std::to_string(unanswered.Port()),
         "The connection to " + silentAt + " did not open within the connection time-out of 1 second."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriverConnect(Driver() + c.keys + ";UID=ann"), SQL_ERROR) << c.keys;
        EXPECT_NE(Records().find("08001 "), std::string::npos) << Records();
        EXPECT_NE(Records().find("Is the SQL Server Started ?\nClient unable to establish connection.\n" + c.reason),
                  std::string::npos)
            << Records();
    }
}

// Time limits: a key of the connection string or the data source wins, else
// the attribute the application set before connecting, else the default.
TEST_F(ConnectThroughDriverManagerTest, TimeLimitsSetBeforeConnectingAreKept)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    auto limits = [&]() {
        SQLUINTEGER login = 0;
        SQLUINTEGER connection = 0;
        EXPECT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_LOGIN_TIMEOUT, &login, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_CONNECTION_TIMEOUT, &connection, 0, nullptr), SQL_SUCCESS);
        return std::to_string(login) + "/" + std::to_string(connection);
    };
    ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)7, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)9, 0), SQL_SUCCESS);
    // iODBC keeps SQL_ATTR_CONNECTION_TIMEOUT to itself before a connection
    // and hands the driver the login time-out before every connect.
    ASSERT_TRUE(Succeeded(DriverConnect(Driver() + server.ConnectionString()))) << Records();
    EXPECT_EQ(limits(), "7/30");
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);

    ASSERT_TRUE(Succeeded(DriverConnect(Driver() + server.ConnectionString() + "LoginTimeout=5;")));
    EXPECT_EQ(limits(), "5/30");
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);

    WriteDataSource(server.Host(), server.Port(), server.User(), server.Password());
    std::ofstream(fIni->UserFile(), std::ios::app) << "PhysicalConnectionTimeout = 4\n";
    ASSERT_TRUE(Succeeded(DriverConnect("DSN=KyvoLite"))) << Records();
    EXPECT_EQ(limits(), "7/4");
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);

    // A fresh connection has the defaults.
    SQLHDBC fresh = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fresh), SQL_SUCCESS);
    std::swap(fresh, fDbc);
    ASSERT_TRUE(Succeeded(DriverConnect(Driver() + server.ConnectionString()))) << Records();
    EXPECT_EQ(limits(), "30/30");
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
    std::swap(fresh, fDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, fresh);
}

// Errors come before warnings; a failed connect has no "completed string"
// warning; a SQL_SUCCESS_WITH_INFO always has its record, even after the
// information the driver manager asks for right after connecting.
TEST_F(ConnectThroughDriverManagerTest, ConnectRecordsAreOrderedAndKept)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    std::string completed;
    const std::string wrong = Driver() + "Server=" + server.Host() + ";Port=" + std::to_string(server.Port()) +
                              ";UID=" + server.User() + ";PWD=nope";
    ASSERT_EQ(DriverConnect(wrong, &completed), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "08004 ") << Records();
    EXPECT_EQ(Records().find("01000"), std::string::npos) << Records();

    ASSERT_EQ(DriverConnect(Driver() + server.ConnectionString(), &completed), SQL_SUCCESS_WITH_INFO) << Records();
    EXPECT_EQ(Records().substr(0, 6), "01000 ") << "the completed string's warning";
    EXPECT_NE(completed.find("UID=" + server.User()), std::string::npos) << completed;
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
}

// Values the driver cannot use are refused by name, before anything is sent.
TEST_F(ConnectThroughDriverManagerTest, BadConnectionStringValuesAreRefused)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string base = Driver() + "Server=" + server.Host() + ";Port=" + std::to_string(server.Port()) +
                             ";UID=" + server.User() + ";";
    const struct {
        std::string tail;
        const char* key;
    } cases[] = {
        {"PWD={" + server.Password(), "PWD"},
        {"PWD={" + server.Password() + "};DefaultPageSize=-3", "DefaultPageSize"},
        {"PWD={" + server.Password() + "};CharsEncoding=Klingon-8", "CharsEncoding"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriverConnect(base + c.tail), SQL_ERROR) << c.key;
        const std::string records = Records();
        EXPECT_EQ(records.substr(0, 6), "HY024 ") << records;
        EXPECT_NE(records.find(c.key), std::string::npos) << records;
    }
    // Good values of the same keys connect.
    EXPECT_TRUE(Succeeded(DriverConnect(base + "PWD={" + server.Password() +
                                        "};DefaultPageSize=0;CharsEncoding=ISO-8859-1")))
        << Records();
    EXPECT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS);
}
