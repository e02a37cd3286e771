// Data sources written by the driver's installer functions are read by the
// driver manager's installer library (libiodbcinst), and the other way round:
// both use the same files with the same rules.
#include "OdbcIniStore.h"
#include "OdbcIniStore_p.h"

#include "StringUtils.h"
#include "TempOdbcIni.h"

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using qurn_test::StTempOdbcIni;

class OdbcIniInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kyvo::SetOdbcIniSystemFile(false);
        kyvo::OdbcIniFaultsForTesting() = kyvo::OdbcIniFaults{};
        SQLSetConfigMode(ODBC_BOTH_DSN);
    }
    void TearDown() override
    {
        kyvo::SetOdbcIniSystemFile(false);
        kyvo::OdbcIniFaultsForTesting() = kyvo::OdbcIniFaults{};
        SQLSetConfigMode(ODBC_BOTH_DSN);
    }

    // The driver manager's reading of a key ("<none>" when absent).
    static std::string ManagerGet(UWORD inMode, const char* inSection, const char* inKey)
    {
        SQLSetConfigMode(inMode);
        char out[512] = {};
        SQLGetPrivateProfileString(inSection, inKey, "<none>", out, sizeof(out), "odbc.ini");
        SQLSetConfigMode(ODBC_BOTH_DSN);
        return out;
    }

    static std::string DriverGet(const char* inSection, const char* inKey)
    {
        qurn::VString value;
        if (!kyvo::OdbcIniGetValue(qurn::VString(inSection), qurn::VString(inKey), value))
            return "<none>";
        return StringUtils::ToUTF8(value);
    }

    StTempOdbcIni fIni{"iodbc_store"};
};

TEST_F(OdbcIniInstallerTest, AUserDataSourceWrittenByTheDriverIsReadByTheDriverManager)
{
    ASSERT_TRUE(kyvo::SQLWriteDSNToIniW(L"KyvoDsn", L"Kyvo v14 ODBC Driver"));
    const struct {
        const wchar_t* key;
        const char* narrowKey;
        const wchar_t* value;
        const char* utf8;
    } keys[] = {
        {L"Server", "Server", L"db.example.org", "db.example.org"},
        {L"Port", "Port", L"4464", "4464"},
        {L"UID", "UID", L"J\u00f6rg", "J\xC3\xB6rg"},
        {L"PWD", "PWD", L"a;b=c }", "a;b=c }"},
    };
    for (const auto& k : keys)
        ASSERT_TRUE(kyvo::SQLWritePrivateProfileStringW(L"KyvoDsn", k.key, k.value, L"odbc.ini"));

    for (const auto& k : keys) {
        EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "KyvoDsn", k.narrowKey), k.utf8) << k.narrowKey;
        EXPECT_EQ(DriverGet("KyvoDsn", k.narrowKey), k.utf8) << k.narrowKey;
    }
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "KyvoDsn", "Driver"), kyvo::OdbcIniDriverPath());
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "ODBC Data Sources", "KyvoDsn"), "Kyvo v14 ODBC Driver");
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "ODBC", "Trace"), "0"); // from the creation template

    ASSERT_TRUE(kyvo::SQLRemoveDSNFromIniW(L"KyvoDsn"));
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "KyvoDsn", "Server"), "<none>");
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "ODBC Data Sources", "KyvoDsn"), "<none>");
}

TEST_F(OdbcIniInstallerTest, ASystemDataSourceGoesToTheFileTheDriverManagerReadsForTheSystem)
{
    kyvo::SetOdbcIniSystemFile(true);
    ASSERT_TRUE(kyvo::SQLWriteDSNToIniW(L"SysDsn", L"Kyvo v14 ODBC Driver"));
    ASSERT_TRUE(kyvo::SQLWritePrivateProfileStringW(L"SysDsn", L"Server", L"sys.example.org", L"odbc.ini"));
    kyvo::SetOdbcIniSystemFile(false);

    EXPECT_EQ(ManagerGet(ODBC_SYSTEM_DSN, "SysDsn", "Server"), "sys.example.org");
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "SysDsn", "Server"), "<none>");
    // The driver finds it although the user's file comes first.
    EXPECT_EQ(DriverGet("SysDsn", "Server"), "sys.example.org");
}

TEST_F(OdbcIniInstallerTest, TheDriverReadsAndKeepsWhatTheDriverManagerWrote)
{
    SQLSetConfigMode(ODBC_USER_DSN);
    ASSERT_TRUE(SQLWritePrivateProfileString("ODBC Data Sources", "Theirs", "Other Driver", "odbc.ini"));
    ASSERT_TRUE(SQLWritePrivateProfileString("Theirs", "Driver", "/usr/lib/other.so", "odbc.ini"));
    ASSERT_TRUE(SQLWritePrivateProfileString("Theirs", "Database", "sales", "odbc.ini"));
    SQLSetConfigMode(ODBC_BOTH_DSN);

    EXPECT_EQ(DriverGet("theirs", "DATABASE"), "sales");

    ASSERT_TRUE(kyvo::SQLWriteDSNToIniW(L"Ours", L"Kyvo v14 ODBC Driver"));
    ASSERT_TRUE(kyvo::SQLWritePrivateProfileStringW(L"Ours", L"Server", L"h", L"odbc.ini"));
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "Theirs", "Database"), "sales");
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "Theirs", "Driver"), "/usr/lib/other.so");
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "ODBC Data Sources", "Theirs"), "Other Driver");
    EXPECT_EQ(ManagerGet(ODBC_USER_DSN, "Ours", "Server"), "h");
}

TEST_F(OdbcIniInstallerTest, AFailedWriteIsReportedAsAnInstallerError)
{
    StTempOdbcIni::Write(fIni.UserFile(), "[D]\nServer=h\n");
    kyvo::OdbcIniFaultsForTesting().failWriteAfterBytes = 3;
    EXPECT_FALSE(kyvo::SQLWritePrivateProfileStringW(L"D", L"Port", L"1", L"odbc.ini"));

    bool found = false;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[512] = {};
        WORD length = 0;
        if (SQLInstallerError(i, &code, message, sizeof(message), &length) != SQL_SUCCESS)
            break;
        if (code == ODBC_ERROR_WRITING_SYSINFO_FAILED &&
            std::string(message).find(fIni.UserFile().string()) != std::string::npos)
            found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), "[D]\nServer=h\n");
}

TEST_F(OdbcIniInstallerTest, WrappersCallTheInstallerLibrary)
{
    EXPECT_TRUE(kyvo::SQLValidDSNW(L"Good Name"));
    EXPECT_FALSE(kyvo::SQLValidDSNW(L"Bad[Name"));
    EXPECT_FALSE(kyvo::SQLValidDSNW(nullptr));
}

} // namespace
