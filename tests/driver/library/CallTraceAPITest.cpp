// The call trace of the built driver: switched on in odbc.ini when an
// environment is allocated, one entry a call with its handle and return code,
// and never a password.
#include "DriverLibrary.h"

#include "TempOdbcIni.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using qurn_test::StTempOdbcIni;

namespace {

// The single trace file of a folder, read whole; empty when there is none.
std::string ReadTrace(const fs::path& inFolder)
{
    std::string text;
    for (const auto& entry : fs::directory_iterator(inFolder))
        text += StTempOdbcIni::Read(entry.path());
    return text;
}

} // namespace

TEST(CallTraceAPITest, ATracedConnectHoldsNoPassword)
{
    StTempOdbcIni ini("calltrace");
    const fs::path traces = ini.Folder() / "traces";
    fs::create_directories(traces);
    fs::permissions(traces, fs::perms::owner_all); // whatever the umask
    StTempOdbcIni::Write(ini.UserFile(), "[Kyvo Trace]\nlogList=ALL\nlogPath=" + traces.string() + "\n");
    DriverLibrary& d = DriverLibrary::Get();
    {
        UnconnectedHandles h(SQL_OV_ODBC3);
        std::wstring in = L"Server=127.0.0.1;Port=1;UID=ann;PWD={pw;one}";
        std::wstring out(512, L'\0');
        SQLSMALLINT length = 0;
        EXPECT_EQ(d.SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, (SQLWCHAR*)out.data(), 512,
                                      &length, SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        std::wstring dsn = L"no such source";
        std::wstring uid = L"ann";
        std::wstring pwd = L"pwtwo";
        EXPECT_EQ(d.SQLConnectW(h.dbc, (SQLWCHAR*)dsn.c_str(), SQL_NTS, (SQLWCHAR*)uid.c_str(), SQL_NTS,
                                (SQLWCHAR*)pwd.c_str(), SQL_NTS),
                  SQL_ERROR);
        EXPECT_EQ(d.SQLFreeStmt(nullptr, SQL_CLOSE), SQL_INVALID_HANDLE);
    }
    const std::string trace = ReadTrace(traces);
    EXPECT_NE(trace.find("*** SQLAllocHandle\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("*** SQLDriverConnectW\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[Handle]=Ox"), std::string::npos);
    EXPECT_NE(trace.find("[InConnectionString]="), std::string::npos);
    EXPECT_NE(trace.find("[OutConnectionString]="), std::string::npos);
    EXPECT_NE(trace.find("PWD=****"), std::string::npos);
    EXPECT_NE(trace.find("SQLDriverConnectW returns SQL_ERROR\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("*** SQLConnectW\n"), std::string::npos);
    EXPECT_NE(trace.find("SQLConnectW returns SQL_ERROR\n"), std::string::npos);
    EXPECT_NE(trace.find("SQLFreeStmt returns SQL_INVALID_HANDLE\n"), std::string::npos);
    EXPECT_EQ(trace.find("pw;one"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("one}"), std::string::npos);
    EXPECT_EQ(trace.find("pwtwo"), std::string::npos) << trace;

    // Without "logList" the next environment closes the trace.
    StTempOdbcIni::Write(ini.UserFile(), "[Kyvo Trace]\nlogPath=" + traces.string() + "\n");
    {
        UnconnectedHandles h;
    }
    const size_t size = ReadTrace(traces).size();
    {
        UnconnectedHandles h;
    }
    EXPECT_EQ(ReadTrace(traces).size(), size);
}
