// An application's narrow text through the iODBC driver manager, on a
// connection in UTF-8 and on one in Mac Roman (CharsEncoding=System).
//
// iODBC hands a driver that exports SQLConnectW the wide form of every call:
// the text of a narrow call (statement text, catalog arguments, names,
// information, messages) is converted by iODBC itself, with the process's
// locale (mbstowcs, wcstombs), and never reaches the driver's narrow
// functions. The application's buffers (parameters, bound columns,
// SQLGetData, catalog results) reach the driver as they are, in the
// connection's set. So an application whose locale's character set is the
// connection's sees one set both ways: a name read from the driver is found
// when handed back. Here the locale is C.UTF-8 for the UTF-8 connection and a
// Mac Roman locale made for the test (localedef, MACINTOSH) for the other.
// The driver's own narrow functions are tested in tests/driver/library.
#include "DriverManagerFixture_p.h"
#include "NarrowSets.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kyvo::test::NarrowSet;

class NarrowTextThroughDriverManagerTest
    : public kyvo::test::SuiteServer<NarrowTextThroughDriverManagerTest, kyvo::test::DriverManagerFixture>,
      public ::testing::WithParamInterface<NarrowSet> {
public:
    static kyvo::test::LiteServerOptions ServerOptions() { return kyvo::test::NarrowTextServerOptions(); }

protected:
    static void SetUpTestSuite()
    {
        SuiteServer::SetUpTestSuite();
        // A locale whose character set is Mac Roman, in a folder of the test's.
        sLocales = std::filesystem::temp_directory_path() / ("kyvo-locales-" + std::to_string(getpid()));
        std::filesystem::create_directories(sLocales);
        const std::string command =
            "localedef -c -i en_US -f MACINTOSH '" + (sLocales / "en_US.MACINTOSH").string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
    }
    static void TearDownTestSuite()
    {
        SuiteServer::TearDownTestSuite();
        std::error_code ignored;
        std::filesystem::remove_all(sLocales, ignored);
    }

    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        fLocale = setlocale(LC_CTYPE, nullptr);
        const char* wanted = GetParam().macRoman ? "en_US.MACINTOSH" : "C.UTF-8";
        setenv("LOCPATH", sLocales.c_str(), 1);
        const char* set = setlocale(LC_CTYPE, wanted);
        unsetenv("LOCPATH");
        ASSERT_NE(set, nullptr) << "no locale " << wanted << " (localedef and the package locales make it)";
        // UTF-8 is the default set, which the UTF-8 data source leaves unsaid.
        const NarrowSet& narrow = GetParam();
        ConnectTo(*sServer, "NarrowText",
                  narrow.macRoman ? std::string("CharsEncoding = ") + narrow.charsEncoding + "\n" : "");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Exec(Enc(L"DELETE FROM \"caf\u00e9\"")), SQL_SUCCESS) << Records();
    }
    void TearDown() override
    {
        DriverManagerFixture::TearDown();
        setlocale(LC_CTYPE, fLocale.c_str());
    }

    std::string Enc(const std::wstring& inText) { return kyvo::test::Encode(GetParam(), inText); }

    // A narrow answer iODBC converted from the driver's wide one. iODBC 3.52
    // takes as many bytes as the answer has characters: in UTF-8 a text
    // beyond ASCII comes back cut, a start of it.
    void ExpectConverted(const std::string& inGot, const std::string& inExpected)
    {
        if (GetParam().macRoman) {
            EXPECT_EQ(inGot, inExpected);
        } else {
            EXPECT_EQ(inExpected.rfind(inGot, 0), 0u) << inGot;
            EXPECT_GE(inGot.size(), 3u);
        }
    }

    SQLRETURN Exec(const std::string& inText)
    {
        SQLFreeStmt(fStmt, SQL_CLOSE);
        return SQLExecDirect(fStmt, (SQLCHAR*)inText.c_str(), SQL_NTS);
    }

    // Column inColumn of every row of the current result by SQLGetData, as
    // narrow text (inWide: wide text, converted to the set).
    std::vector<std::string> Column(SQLUSMALLINT inColumn, bool inWide = false)
    {
        std::vector<std::string> values;
        while (SQLFetch(fStmt) == SQL_SUCCESS) {
            SQLLEN indicator = 0;
            if (inWide) {
                SQLWCHAR text[64] = {0};
                EXPECT_EQ(SQLGetData(fStmt, inColumn, SQL_C_WCHAR, text, sizeof text, &indicator), SQL_SUCCESS);
                values.push_back(Enc(reinterpret_cast<wchar_t*>(text)));
            } else {
                char text[64] = {0};
                EXPECT_EQ(SQLGetData(fStmt, inColumn, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
                values.emplace_back(text);
            }
        }
        SQLFreeStmt(fStmt, SQL_CLOSE);
        return values;
    }

    static inline std::filesystem::path sLocales;
    std::string fLocale;
};

// Statement text, prepared or run at once, and a text parameter: the server
// holds the characters, which read back as the same bytes.
TEST_P(NarrowTextThroughDriverManagerTest, StatementTextAndDataReadBackAsTheSameBytes)
{
    ASSERT_EQ(Exec(Enc(L"INSERT INTO \"caf\u00e9\" VALUES ('na\u00efve', 1)")), SQL_SUCCESS) << Records();
    const std::string prepared = Enc(L"INSERT INTO \"caf\u00e9\" VALUES (?, 2)");
    ASSERT_EQ(SQLPrepare(fStmt, (SQLCHAR*)prepared.c_str(), SQL_NTS), SQL_SUCCESS) << Records();
    std::string name = Enc(L"\u00c9mile");
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name.data(), 0, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    SQLFreeStmt(fStmt, SQL_RESET_PARAMS);

    const std::vector<std::string> expected = {Enc(L"na\u00efve"), Enc(L"\u00c9mile")};
    const std::string select = Enc(L"SELECT \"pr\u00e9nom\" FROM \"caf\u00e9\" ORDER BY n");
    for (const bool wide : {true, false}) {
        ASSERT_EQ(Exec(select), SQL_SUCCESS) << Records();
        EXPECT_EQ(Column(1, wide), expected) << (wide ? "wide" : "narrow");
    }
    // Bound.
    ASSERT_EQ(Exec(select), SQL_SUCCESS) << Records();
    char text[32] = {0};
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
    std::vector<std::string> bound;
    while (SQLFetch(fStmt) == SQL_SUCCESS)
        bound.emplace_back(text);
    SQLFreeStmt(fStmt, SQL_UNBIND);
    EXPECT_EQ(bound, expected);
}

// A table's name from SQLTables finds the table in SQLColumns, and its
// column's name from there finds the column in a statement, whose result
// names it so.
TEST_P(NarrowTextThroughDriverManagerTest, ANameFromACatalogResultIsFoundWhenHandedBack)
{
    ASSERT_EQ(Exec(Enc(L"INSERT INTO \"caf\u00e9\" VALUES ('x', 1)")), SQL_SUCCESS) << Records();
    SQLFreeStmt(fStmt, SQL_CLOSE);
    ASSERT_EQ(SQLTables(fStmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS) << Records();
    const std::vector<std::string> tables = Column(3);
    std::string table = Enc(L"caf\u00e9");
    ASSERT_NE(std::find(tables.begin(), tables.end(), table), tables.end());

    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Records();
    const std::vector<std::string> columns = Column(4);
    ASSERT_EQ(columns, (std::vector<std::string>{Enc(L"pr\u00e9nom"), "n"}));

    ASSERT_EQ(Exec("SELECT \"" + columns[0] + "\" FROM \"" + table + "\""), SQL_SUCCESS) << Records();
    // The result's column is named so too.
    SQLCHAR name[32] = {0};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(fStmt, 1, name, sizeof name, &length, &type, &size, &digits, &nullable), SQL_SUCCESS)
        << Records();
    ExpectConverted(reinterpret_cast<char*>(name), columns[0]);
    SQLCHAR label[32] = {0};
    ASSERT_EQ(SQLColAttribute(fStmt, 1, SQL_DESC_LABEL, label, sizeof label, &length, nullptr), SQL_SUCCESS)
        << Records();
    ExpectConverted(reinterpret_cast<char*>(label), columns[0]);
    EXPECT_EQ(Column(1), std::vector<std::string>{"x"});
}

// SQLNativeSql gives the text back as it came, and SQLGetInfo names the set.
TEST_P(NarrowTextThroughDriverManagerTest, NativeSqlAndInformation)
{
    const std::string sql = Enc(L"SELECT '\u00e9t\u00e9'");
    char out[64] = {0};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLNativeSql(fDbc, (SQLCHAR*)sql.c_str(), SQL_NTS, (SQLCHAR*)out, sizeof out, &length), SQL_SUCCESS)
        << Records(SQL_HANDLE_DBC, fDbc);
    ExpectConverted(out, sql);
    char collation[16] = {0};
    SQLSMALLINT infoLength = 0;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_COLLATION_SEQ, collation, sizeof collation, &infoLength), SQL_SUCCESS);
    EXPECT_STREQ(collation, GetParam().macRoman ? "MAC ROMAN" : "UTF-8");
}

INSTANTIATE_TEST_SUITE_P(Sets, NarrowTextThroughDriverManagerTest, kyvo::test::NarrowSets(),
                         kyvo::test::NarrowSetName);

} // namespace
