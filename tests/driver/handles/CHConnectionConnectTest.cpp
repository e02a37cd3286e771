// Connecting with connection strings: gathering the keys (string, odbc.ini
// section, defaults), the completion modes, the checks of the values, the
// attributes, and LOGIN / LOGOUT / QUIT against scripted peers (issue 12).
#include "CHConnection.h"

#include "DriverPrompt.h"
#include "LoopbackPorts.h"
#include "ODBCInternal.h"
#include "OdbcIniStore.h"
#include "ScriptedPeer.h"
#include "StErrorContextInstaller.h"
#include "StringUtils.h"
#include "VErrorBase.h"
#include "VNetErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using qurn_test::PeerConnection;
using qurn_test::ScriptedPeer;

namespace {

std::string U8(const qurn::VString& s) { return StringUtils::ToUTF8(s); }

// The identifier already ends in a blank, so "0.1 " gives "0.1 OK" and then the empty line that
// ends a reply header.
std::string OK(const std::string& id) { return id + "OK\r\n\r\n"; }

// A loopback port with nothing listening on it: connecting there fails at
// once. The port stays bound for the program's life, so that no other program
// (another run of these tests, a server it starts) listens on it meanwhile.
int32_t ClosedPort()
{
    // Built at the first call and kept until the program exits, so later calls give the same port.
    // A local object would release the port as soon as its number was returned.
    static const qurn_test::RefusingPort sPort;
    return sPort.Port();
}

// Answers every request with OK and keeps the request texts, until the
// driver closes its side.
class RecordingPeer {
public:
    RecordingPeer()
        : fPeer([this](PeerConnection& peer) {
              for (;;) {
                  const std::string request = peer.ReadRequest();
                  // An empty request means that the driver closed its side; this is the only way
                  // out of the loop.
                  if (request.empty())
                      return;
                  {
                      // The inner block releases the lock before the reply is sent, so a slow send
                      // does not hold up a reader of the list.
                      std::lock_guard<std::mutex> guard(fLock);
                      fRequests.push_back(request);
                  }
                  // The reply must carry the identifier of its own request: the connection treats
                  // a reply with another one as an error.
                  peer.Send(OK(PeerConnection::IdentifierOf(request)));
              }
          })
    {
    }
    int32_t Port() const { return fPeer.Port(); }
    std::vector<std::string> Requests()
    {
        // Waiting for the script to end makes the list complete. The script ends only when the
        // driver closes its side, so a test must disconnect before it calls this, or the wait does
        // not end.
        fPeer.Join();
        std::lock_guard<std::mutex> guard(fLock);
        return fRequests;
    }

private:
    std::mutex fLock;
    std::vector<std::string> fRequests;
    // Declared last on purpose: members are built in this order and destroyed in reverse, so the
    // lock and the list exist before the script can use them and outlive it.
    ScriptedPeer fPeer;
};

// The verb of a request ("LOGIN" of "3.0 LOGIN\r\n...").
std::string VerbOf(const std::string& inRequest)
{
    // For "3.0 LOGIN\r\n" the blank is at 3 and the CR at 9, so 5 characters are taken from
    // position 4. The request must hold both, the blank first.
    const size_t blank = inRequest.find(' ');
    const size_t end = inRequest.find('\r');
    return inRequest.substr(blank + 1, end - blank - 1);
}

// An environment and a connection; odbc.ini is a file of the test's own.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps runs at the same time out of each other's folder and odbc.ini.
        fFolder = std::filesystem::temp_directory_path() / ("kyvo_connect_" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        const char* old = std::getenv("ODBCINI");
        // The text is copied because the setenv below may invalidate the pointer that getenv
        // returned. The flag next to it tells a variable that was empty from one that was not set,
        // which TearDown restores differently.
        fOldOdbcIni = old != nullptr ? old : "";
        fHadOdbcIni = old != nullptr;
        setenv("ODBCINI", (fFolder / "odbc.ini").c_str(), 1);
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &fEnvironment), kSQL_SUCCESS);
        CSQLHandle* handle = nullptr;
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnvironment, &handle), kSQL_SUCCESS);
        fConnection = static_cast<CHConnection*>(handle);
    }
    void TearDown() override
    {
        delete fEnvironment;
        // The prompt is state of the whole program, not of the connection: left in place, it would
        // answer for the tests that run after this one.
        SetPromptForDriverConnect(nullptr);
        if (fHadOdbcIni)
            setenv("ODBCINI", fOldOdbcIni.c_str(), 1);
        else
            unsetenv("ODBCINI");
        // With an error code given, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }

    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a following Connect reads it. An earlier text is replaced, not extended.
    void WriteOdbcIni(const std::string& inText) { std::ofstream(fFolder / "odbc.ini") << inText; }

    // Connects; outCompleted (when given) receives the completed string for a
    // buffer of 1000 characters.
    int16_t Connect(const std::string& inString, int16_t inCompletion = 0, std::string* outCompleted = nullptr)
    {
        // Old records are dropped first, so Records and Has speak of this attempt alone. The
        // completion values are ODBC's: 0 never prompts, 1 completes, 2 prompts, 3 completes with
        // the required keys only.
        fConnection->FlushErrors();
        qurn::VString completed;
        const int16_t result = internalSQLDriverConnectW(fConnection, nullptr, qurn::VString(inString.c_str()),
                                                         inCompletion, outCompleted ? &completed : nullptr, 1000);
        // Copied whatever the result was, because some tests read the completed string of an
        // attempt that failed.
        if (outCompleted != nullptr)
            *outCompleted = U8(completed);
        return result;
    }

    // "SQLSTATE text" of every record, newest first.
    std::string Records() const
    {
        std::string out;
        // Diagnostic records are numbered from 1, as in ODBC, so the last index is the count
        // itself.
        for (int16_t i = 1; i <= fConnection->CountDiagRecs(); ++i) {
            const CDiagRec* record = fConnection->GetDiagRec(i);
            out += std::string(record->GetSQLState()) + " " + U8(record->GetText()) + "\n";
        }
        return out;
    }
    bool Has(const char* inState) const { return Records().find(std::string(inState) + " ") != std::string::npos; }

    int32_t Attribute(int32_t inAttribute)
    {
        // The start value of -1 is none of the values expected by the tests, so an attribute that
        // was not written cannot pass for a 0 or a 1. The length is the size of the 32-bit value
        // in bytes.
        int32_t value = -1;
        int64_t length = 4;
        fConnection->GetAttribute(inAttribute, &value, length, 0, eAccess_AppRead);
        return value;
    }

    std::filesystem::path fFolder;
    std::string fOldOdbcIni;
    bool fHadOdbcIni = false;
    CSQLHandle* fEnvironment = nullptr;
    CHConnection* fConnection = nullptr;
};

} // namespace

TEST_F(ConnectTest, LogsInWithTheGatheredKeysAndLogsOutThenQuits)
{
    RecordingPeer peer;
    // The password is braced: it may hold ';', '=' and a doubled '}'.
    const std::string cs = "Server=127.0.0.1;Port=" + std::to_string(peer.Port()) + ";UID=ann;PWD={p;w=}}x}";
    ASSERT_EQ(Connect(cs), kSQL_SUCCESS) << Records();
    EXPECT_EQ(Attribute(kConnAttr_ConnectionDead), 0);
    EXPECT_EQ(Attribute(kConnAttr_LoginTimeout), 30);
    EXPECT_EQ(Attribute(kConnAttr_QueryTimeout), 240);
    // This is the default NetworkCacheSize of 128 kilobytes: 128 * 1024 = 131072.
    EXPECT_EQ(Attribute(kConnAttr_PacketSize), 131072);

    // A second connect on a live connection changes nothing.
    EXPECT_EQ(Connect(cs), kSQL_SUCCESS_WITH_INFO);
    EXPECT_NE(Records().find("01000 Already connected."), std::string::npos) << Records();

    fConnection->FlushErrors();
    EXPECT_EQ(fConnection->Disconnect(), kSQL_SUCCESS) << Records();
    EXPECT_EQ(Attribute(kConnAttr_ConnectionDead), 1);

    // This must come after Disconnect, which closes the socket and lets the peer's script end.
    const std::vector<std::string> requests = peer.Requests();
    // Exactly three: the repeated Connect above sent no second LOGIN to this peer.
    ASSERT_EQ(requests.size(), 3u);
    // The identifier is taken from the request, since the connection's number depends on how many
    // connections the program made before this test.
    const std::string id = PeerConnection::IdentifierOf(requests[0]);
    qurn::VString user, password;
    StringUtils::B64Encode(qurn::VString("ann"), user);
    // The value of PWD={p;w=}}x} as the driver must read it: the outer braces go and the doubled
    // '}' becomes one.
    StringUtils::B64Encode(qurn::VString("p;w=}x"), password);
    EXPECT_EQ(requests[0], id + "LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: " + U8(user) +
                               "\r\nUSER-PASSWORD-BASE64: " + U8(password) + "\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n");
    EXPECT_EQ(VerbOf(requests[1]), "LOGOUT");
    EXPECT_EQ(VerbOf(requests[2]), "QUIT");

    // A second disconnect finds nothing to close.
    fConnection->FlushErrors();
    EXPECT_EQ(fConnection->Disconnect(), kSQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(Has("01002"));
}

TEST_F(ConnectTest, KeysComeFromTheStringThenTheDataSourceThenTheDefaults)
{
    const std::string port = std::to_string(ClosedPort());
    WriteOdbcIni("[ODBC Data Sources]\nsrc = Kyvo v14 ODBC Driver\n\n[src]\nServer = 127.0.0.1\nPort = " + port +
                 "\nUID = dsnuser\nPWD = dsnpwd\nQueryTimeout = 60\n");
    // Keys that neither the string nor the data source gives are filled in with these values, at
    // fixed places in the completed string: these before QueryTimeout, the tail after it.
    const std::string defaults = ";SSL=false;PhysicalConnectionTimeout=30;LoginTimeout=30";
    const std::string tail = ";DefaultPageSize=100;NetworkCacheSize=128;CharsEncoding=UTF-8;OpenQuery=false;"
                             "MSAccess=false;Windev=false";
    struct Case {
        const char* name;
        std::string in;
        std::string completed;
    } const cases[] = {
        {"data source", "DSN=src",
         "DSN=src;Server=127.0.0.1;Port=" + port + ";UID=dsnuser;PWD=dsnpwd" + defaults +
             ";QueryTimeout=60" + tail},
        // Another user name drops the data source's password.
        {"other user", "DSN=src;UID=bob",
         "DSN=src;Server=127.0.0.1;Port=" + port + ";UID=bob" + defaults + ";QueryTimeout=60" + tail},
        // "*" keeps what the data source says.
        {"asterisk", "DSN=src;Server=*;UID=*",
         "DSN=src;Server=127.0.0.1;Port=" + port + ";UID=dsnuser;PWD=dsnpwd" + defaults +
             ";QueryTimeout=60" + tail},
        // A lone "*" as DSN ignores the data source.
        {"no data source", "DSN=*;Server=127.0.0.1;Port=" + port + ";UID=ann",
         // A time limit without its key is the attribute's: the data source set it.
         "Server=127.0.0.1;Port=" + port + ";UID=ann" + defaults + ";QueryTimeout=60" + tail},
        // The driver named by the application, to connect again the same way.
        {"driver", "DRIVER={Kyvo};Server=127.0.0.1;Port=" + port + ";UID=ann",
         "DRIVER=Kyvo;Server=127.0.0.1;Port=" + port + ";UID=ann" + defaults + ";QueryTimeout=60" + tail},
    };
    // The order of the cases matters, as they share one connection. The first sets the query
    // time-out to 60 from the data source, and the last two, which name no data source, still
    // expect that 60; on a fresh connection the attribute's own default would show instead.
    for (const Case& c : cases) {
        std::string completed;
        // Nothing listens on the port: the attempt fails with 08001, after the
        // keys were gathered.
        EXPECT_EQ(Connect(c.in, 0, &completed), kSQL_ERROR) << c.name;
        EXPECT_TRUE(Has("08001")) << c.name << "\n" << Records();
        // The whole text is compared, so the order of the keys counts too, as does the absence of
        // PWD where the password was dropped.
        EXPECT_EQ(completed, c.completed) << c.name;
    }
}

TEST_F(ConnectTest, UserNameIsRequiredWithoutPromptButMayBeEmpty)
{
    const std::string server = "Server=127.0.0.1;Port=" + std::to_string(ClosedPort());
    EXPECT_EQ(Connect(server), kSQL_ERROR);
    EXPECT_NE(Records().find("IM007 Lack of parameters in connection string."), std::string::npos) << Records();
    // Without 08001 the refusal came from the check of the keys, not from an attempt to connect.
    EXPECT_FALSE(Has("08001"));

    // Present but empty: connecting is tried.
    EXPECT_EQ(Connect(server + ";UID="), kSQL_ERROR);
    EXPECT_TRUE(Has("08001")) << Records();

    // An empty string is refused for its length (HY090), before missing keys are looked for.
    EXPECT_EQ(Connect(""), kSQL_ERROR);
    EXPECT_TRUE(Has("HY090"));
}

TEST_F(ConnectTest, BadValuesAreRefusedBeforeConnecting)
{
    // Nothing listens there: a record 08001 would show that connecting was tried.
    const std::string base = "Server=127.0.0.1;UID=ann;Port=" + std::to_string(ClosedPort());
    // The ports are above 65535, zero, and a number with a letter behind it; these strings are
    // written out because base already holds a port. 99999999999 does not fit in 32 bits. The
    // values with line breaks would otherwise add a header line of their own to a request.
    const std::string cases[] = {
        "Server=127.0.0.1;UID=ann;Port=70000",
        "Server=127.0.0.1;UID=ann;Port=0",
        "Server=127.0.0.1;UID=ann;Port=19812x",
        base + ";LoginTimeout=-1",
        base + ";QueryTimeout=ten",
        base + ";PhysicalConnectionTimeout=99999999999",
        base + ";NetworkCacheSize=-4",
        base + ";DefaultPageSize=100\r\nX-Injected: 1",
        base + ";FavouriteImageFormats={jpeg\nX-Injected: 1}",
        base + ";SSL=maybe",
    };
    for (const std::string& cs : cases) {
        EXPECT_EQ(Connect(cs), kSQL_ERROR) << cs;
        EXPECT_TRUE(Has("HY024")) << cs << "\n" << Records();
        EXPECT_FALSE(Has("08001")) << cs;
    }
}

TEST_F(ConnectTest, NetworkCacheSizeSetsThePacketSize)
{
    const std::string base = "Server=127.0.0.1;UID=ann;Port=" + std::to_string(ClosedPort()) + ";NetworkCacheSize=";
    // Kilobytes become bytes: 64 * 1024 = 65536, while 0 means the default of 128 kilobytes. The
    // ceiling is 10 * 1024 * 1024 = 10485760, which 20000 exceeds. 3000000 * 1024 is also more
    // than a signed 32-bit number holds, so a product computed in 32 bits would miss the ceiling.
    const struct {
        const char* kilobytes;
        int32_t bytes;
    } cases[] = {{"0", 131072}, {"1", 1024}, {"64", 65536}, {"20000", 10485760}, {"3000000", 10485760}};
    for (const auto& c : cases) {
        // The result is ignored: the attempt fails at the closed port, but the packet size has
        // been set from the key by then.
        Connect(base + c.kilobytes);
        EXPECT_EQ(Attribute(kConnAttr_PacketSize), c.bytes) << c.kilobytes;
    }
}

namespace {

// Counts the calls of both prompts below. It is not reset between tests, so a test sets it to 0
// before it counts.
int gPromptCalls = 0;

EPromptResult CancelPrompt(void*, CConnectionKeys&)
{
    ++gPromptCalls;
    return EPromptResult::kCancelled;
}

// The peer's port is known only at run time, so the test must store it here before the prompt can
// be called.
int32_t gPromptPort = 0;

EPromptResult FillingPrompt(void*, CConnectionKeys& ioKeys)
{
    ++gPromptCalls;
    // These values replace the ones from the connection string, such as a server name that cannot
    // be reached.
    ioKeys.Set(eKey_Server, qurn::VString("127.0.0.1"));
    ioKeys.Set(eKey_Port, qurn::VString(std::to_string(gPromptPort).c_str()));
    ioKeys.Set(eKey_UID, qurn::VString("filled"));
    return EPromptResult::kConfirmed;
}

} // namespace

// The record says why no dialog could be shown: the setup helper it lacks,
// named by its path, or no display.
TEST_F(ConnectTest, AMissingDialogIsNamed)
{
    struct Variable {
        const char* name;
        // Empty when the variable was not set, which differs from a variable set to an empty text:
        // the first is unset again at the end, the second is set.
        std::optional<std::string> saved;
    } variables[] = {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}, {"KYVO_SETUP_SCRIPT", {}}};
    for (Variable& v : variables) {
        if (const char* value = std::getenv(v.name))
            v.saved = value;
        unsetenv(v.name);
    }
    // The driver library in a folder without the helper beside it.
    kyvo::SetOdbcIniDriverPath((fFolder / "libkyvoodbc.so").string());
    // The string lacks a UID, so completion mode 1 needs the dialog. With both display variables
    // gone, the missing display is the reason given.
    EXPECT_EQ(Connect("Server=127.0.0.1;Port=1", 1), kSQL_ERROR);
    EXPECT_TRUE(Has("IM008")) << Records();
    EXPECT_NE(Records().find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << Records();
    // With a display named, the check for one passes and the missing helper becomes the reason.
    setenv("DISPLAY", ":99", 1); // never opened: the helper is missing
    EXPECT_EQ(Connect("Server=127.0.0.1;Port=1", 1), kSQL_ERROR);
    EXPECT_NE(Records().find("IM008 No connect dialog can be shown to complete the connection string"),
              std::string::npos)
        << Records();
    // The helper is looked for in the folder of the driver library, so its path follows from the
    // one set above.
    EXPECT_NE(Records().find("The setup helper " + (fFolder / "kyvo-setup").string() + " is not installed."),
              std::string::npos)
        << Records();
    // The path and the variables belong to the whole program and must be given back. The checks
    // above are EXPECTs, which go on after a failure; an ASSERT would leave the test before this
    // point.
    kyvo::SetOdbcIniDriverPath("");
    for (const Variable& v : variables) {
        if (v.saved.has_value())
            setenv(v.name, v.saved->c_str(), 1);
        else
            unsetenv(v.name);
    }
}

TEST_F(ConnectTest, CompletionModesThatMustPromptNeedADialog)
{
    const std::string complete = "Server=127.0.0.1;UID=ann;Port=" + std::to_string(ClosedPort());

    // No dialog can be shown here.
    EXPECT_EQ(Connect(complete, 2), kSQL_ERROR);
    EXPECT_TRUE(Has("IM008")) << Records();
    EXPECT_FALSE(Has("08001"));
    EXPECT_EQ(Connect("Server=127.0.0.1", 1), kSQL_ERROR);
    EXPECT_TRUE(Has("IM008")) << Records();
    // 7 is none of the completion modes 0 to 3.
    EXPECT_EQ(Connect(complete, 7), kSQL_ERROR);
    EXPECT_TRUE(Has("HY110"));

    // A complete string needs no dialog under SQL_DRIVER_COMPLETE(_REQUIRED).
    gPromptCalls = 0;
    SetPromptForDriverConnect(CancelPrompt);
    EXPECT_EQ(Connect(complete, 1), kSQL_ERROR);
    EXPECT_EQ(Connect(complete, 3), kSQL_ERROR);
    // 08001 shows that the attempt went as far as the closed port, and the count of 0 that it did
    // so without asking.
    EXPECT_TRUE(Has("08001"));
    EXPECT_EQ(gPromptCalls, 0);

    // Cancelling the dialog: SQL_NO_DATA with 01000, nothing connected.
    EXPECT_EQ(Connect(complete, 2), kSQL_NO_DATA);
    EXPECT_NE(Records().find("01000 User cancelled the connect dialog."), std::string::npos) << Records();
    EXPECT_EQ(gPromptCalls, 1);

    // A confirmed dialog connects with its values.
    RecordingPeer peer;
    gPromptPort = peer.Port();
    SetPromptForDriverConnect(FillingPrompt);
    // The string has no UID, so mode 1 prompts. Success proves that the prompt's server and port
    // were used, because the name in the string does not lead to the peer.
    EXPECT_EQ(Connect("Server=elsewhere.invalid", 1), kSQL_SUCCESS) << Records();
    // Closes the socket, without which the wait in Requests would not end.
    fConnection->Disconnect();
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_FALSE(requests.empty());
    // ZmlsbGVk is the Base64 form of "filled", the user name set by the prompt.
    EXPECT_NE(requests[0].find("USER-NAME-BASE64: ZmlsbGVk\r\n"), std::string::npos) << requests[0];
}

TEST_F(ConnectTest, RefusedLoginGives08004AndLeavesNoConnection)
{
    ScriptedPeer peer([](PeerConnection& p) {
        const std::string request = p.ReadRequest();
        p.Send(PeerConnection::IdentifierOf(request) +
               "ERROR\r\nError-Code: 3\r\nError-Description: Wrong user name or password.\r\n\r\n");
        // LOGOUT and QUIT of the disconnection that follows.
        for (int i = 0; i < 2; ++i) {
            const std::string next = p.ReadRequest();
            if (next.empty())
                return;
            p.Send(OK(PeerConnection::IdentifierOf(next)));
        }
    });
    EXPECT_EQ(Connect("Server=127.0.0.1;UID=ann;PWD=wrong;Port=" + std::to_string(peer.Port())), kSQL_ERROR);
    EXPECT_NE(Records().find("08004 Wrong user name or password."), std::string::npos) << Records();
    // Records come newest first, so the one at the count is the oldest: the refusal itself, whose
    // native error is the Error-Code of the reply.
    EXPECT_EQ(fConnection->GetDiagRec(fConnection->CountDiagRecs())->GetNativeError(), 3);
    EXPECT_EQ(Attribute(kConnAttr_ConnectionDead), 1);
    peer.Join();
}

TEST_F(ConnectTest, LoginTimeoutEndsTheWaitForASilentServer)
{
    ScriptedPeer peer([](PeerConnection& p) {
        p.ReadRequest();
        // Keeping the socket open matters: if the peer closed it, the driver would report a closed
        // connection at once instead of a time-out.
        p.WaitForClose();
    });
    // One second replaces the default of 30 to keep the test short.
    EXPECT_EQ(Connect("Server=127.0.0.1;UID=ann;LoginTimeout=1;Port=" + std::to_string(peer.Port())), kSQL_ERROR);
    EXPECT_NE(Records().find("08001 Timeout on network byte-reading."), std::string::npos) << Records();
    EXPECT_EQ(Attribute(kConnAttr_ConnectionDead), 1);
    peer.Join();
}

TEST_F(ConnectTest, AttributesFollowTheirSettingRules)
{
    // Sets an integer attribute as an application does, with the value itself in the pointer
    // argument. The errors are flushed first, so the state returned is that of this call alone.
    auto set = [&](int32_t attribute, intptr_t value) {
        fConnection->FlushErrors();
        fConnection->SetAttribute(attribute, reinterpret_cast<void*>(value), 0, 0, eAccess_AppWrite);
        return fConnection->GetState();
    };
    EXPECT_EQ(set(kConnAttr_PacketSize, 0), kSQL_SUCCESS);
    EXPECT_EQ(Attribute(kConnAttr_PacketSize), 1);
    set(kConnAttr_PacketSize, 5000000);
    // Sizes are held between 1 and 1024 * 1024 = 1048576 without a warning. This ceiling is lower
    // than the one for the NetworkCacheSize key.
    EXPECT_EQ(Attribute(kConnAttr_PacketSize), 1048576);
    set(kConnAttr_MetadataID, 0);
    EXPECT_EQ(Attribute(kConnAttr_MetadataID), 1);
    EXPECT_EQ(set(kConnAttr_AsyncEnable, 1), kSQL_ERROR);
    EXPECT_TRUE(Has("HYC00"));
    EXPECT_EQ(Attribute(kConnAttr_AsyncEnable), 0);
    // A value other than 0 or 1 is replaced by 1, and the warning 01S02 tells the application of
    // the change.
    EXPECT_EQ(set(kConnAttr_Autocommit, 5), kSQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(Has("01S02"));
    EXPECT_EQ(Attribute(kConnAttr_Autocommit), 1);
    set(kConnAttr_Autocommit, 0);
    EXPECT_EQ(Attribute(kConnAttr_Autocommit), 0);
    set(kConnAttr_LoginTimeout, 7);
    EXPECT_EQ(Attribute(kConnAttr_LoginTimeout), 7);
    EXPECT_EQ(set(kConnAttr_ConnectionDead, 0), kSQL_SUCCESS);
    // Setting it is accepted but has no effect: the connection was never opened, so it still reads
    // as dead.
    EXPECT_EQ(Attribute(kConnAttr_ConnectionDead), 1);
    EXPECT_EQ(set(4242, 1), kSQL_ERROR);
    EXPECT_TRUE(Has("HY092"));

    // Text attributes replace their old text.
    fConnection->FlushErrors();
    const wchar_t catalog[] = L"main";
    fConnection->SetAttribute(kConnAttr_CurrentCatalog, const_cast<wchar_t*>(catalog), StringUtils::kNTS, 0,
                              eAccess_AppWrite);
    wchar_t out[16] = {};
    int64_t length = sizeof(out);
    fConnection->GetAttribute(kConnAttr_CurrentCatalog, out, length, 0, eAccess_AppRead);
    EXPECT_EQ(std::wstring(out), L"main");
    // The length comes back in bytes without the terminator: 4 characters of 4 bytes each, where
    // wchar_t has 4 bytes as on Linux.
    EXPECT_EQ(length, 16);

    // No rights at all: a protected attribute.
    EXPECT_EQ(fConnection->GetAttributePtr(kConnAttr_PacketSize, 0, 0), nullptr);
}

// The reason given after the standard text of a failed connection, from what
// the network layer recorded: the newest error that tells one wins (with
// several addresses, the last tried), and none gives no reason.
TEST(ConnectFailureReason, ComesFromTheNewestErrorThatTellsOne)
{
    const qurn::VError refused = qurn::MakeVError(qurn::kComponentPosix, ECONNREFUSED);
    const std::string to = "The connection to db.example port 5";
    // The pairs with two errors test the order: a refusal after a time-out wins, and an error that
    // tells nothing is passed over for the refusal before it. 3 seconds and 1 second check the
    // plural, and a time-out reported by the system itself is worded without the limit.
    const struct {
        std::vector<qurn::VError> recorded; // oldest first
        int32_t seconds;
        std::string reason;
    } cases[] = {
        {{}, 30, ""},
        {{qurn::VE_INVALID_PARAMETER}, 30, ""},
        {{qurn::VE_SRV_HOST_NOT_RESOLVED}, 30, "The name db.example could not be resolved to an address."},
        {{refused}, 30, to + " was refused."},
        {{qurn::VE_SRV_TIMEOUT}, 3, to + " did not open within the connection time-out of 3 seconds."},
        {{qurn::VE_SRV_TIMEOUT}, 1, to + " did not open within the connection time-out of 1 second."},
        {{qurn::MakeVError(qurn::kComponentPosix, ETIMEDOUT)}, 0, to + " timed out."},
        {{qurn::VE_SRV_TIMEOUT, refused}, 30, to + " was refused."},
        {{refused, qurn::VE_INVALID_PARAMETER}, 30, to + " was refused."},
        {{qurn::MakeVError(qurn::kComponentPosix, EHOSTUNREACH)}, 30,
         to + " failed: " + std::strerror(EHOSTUNREACH) + "."},
    };
    for (const auto& c : cases) {
        // A new context for each case, so that the errors of one case are not found by the next.
        qurn::StErrorContextInstaller attempt(false, true);
        for (qurn::VError code : c.recorded) {
            // A system error is recorded by its bare number, so the component is taken off first;
            // the network layer's own codes go in whole. Despite their names these calls return,
            // which lets the loop record several errors.
            if (qurn::ComponentOf(code) == qurn::kComponentPosix)
                qurn::_ThrowNativeError(qurn::NumberOf(code));
            else
                qurn::vThrowError(code);
        }
        EXPECT_EQ(U8(CHConnection::DescribeConnectFailure(attempt.GetContext(), qurn::VString("db.example"), 5,
                                                          c.seconds)),
                  c.reason)
            << c.recorded.size() << " errors, the newest " << (c.recorded.empty() ? 0 : c.recorded.back());
    }
    // Without a context there is nothing to read, and the answer is an empty text, as for a
    // context without errors.
    EXPECT_TRUE(CHConnection::DescribeConnectFailure(nullptr, qurn::VString("db"), 5, 30).IsEmpty());
}
