// The driver's narrow functions on a connection in UTF-8 and on one in Mac
// Roman (CharsEncoding=System), called as a driver manager that passes
// narrow calls on calls them: statement text, catalog arguments and results,
// parameters and SQLNativeSql take the connection's one set, so that a name
// the driver gives is found when handed back. Connection strings stay UTF-8.
#include "DriverLibrary.h"
#include "NarrowSets.h"
#include "SuiteServer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

SQLCHAR* Bytes(std::string& ioText) { return reinterpret_cast<SQLCHAR*>(ioText.data()); }

using kyvo::test::Encode;
using kyvo::test::NarrowSet;

class NarrowCharacterSetAPITest : public kyvo::test::SuiteServer<NarrowCharacterSetAPITest, DriverConnectionTest>,
                                  public ::testing::WithParamInterface<NarrowSet> {
public:
    static kyvo::test::LiteServerOptions ServerOptions() { return kyvo::test::NarrowTextServerOptions(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        ASSERT_NO_FATAL_FAILURE(AllocateConnection());
        // A statement made before the connection has its set takes it too.
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
        std::string connect = sServer->ConnectionString() + "CharsEncoding=" + GetParam().charsEncoding +
                              ";FavouriteImageFormats=.caf\xC3\xA9 ." + GetParam().name;
        SQLCHAR completed[1024] = {0};
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(D().SQLDriverConnect(fDbc, nullptr, Bytes(connect), SQL_NTS, completed,
                                                       sizeof completed, &length, SQL_DRIVER_NOPROMPT)))
            << Diag(SQL_HANDLE_DBC, fDbc);
        fCompleted = reinterpret_cast<char*>(completed);
        ASSERT_EQ(Exec("DELETE FROM \"caf\xC3\xA9\""), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    }


    // Wide statement text, as a driver manager passes an application's.
    SQLRETURN Exec(const std::string& inAsciiOrUTF8)
    {
        D().SQLFreeStmt(fStmt, SQL_CLOSE);
        std::wstring text;
        for (size_t i = 0; i < inAsciiOrUTF8.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(inAsciiOrUTF8[i]);
            if (c == 0xC3 && i + 1 < inAsciiOrUTF8.size())
                text += static_cast<wchar_t>(0xC0 | (static_cast<unsigned char>(inAsciiOrUTF8[++i]) & 0x3F));
            else
                text += static_cast<wchar_t>(c);
        }
        return D().SQLExecDirectW(fStmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    }

    // Column inColumn of every row of the current result, as SQL_C_CHAR.
    std::vector<std::string> NarrowColumn(SQLUSMALLINT inColumn)
    {
        std::vector<std::string> values;
        while (D().SQLFetch(fStmt) == SQL_SUCCESS) {
            char text[128] = {0};
            SQLLEN indicator = 0;
            EXPECT_EQ(D().SQLGetData(fStmt, inColumn, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
            values.emplace_back(text);
            EXPECT_EQ(indicator, static_cast<SQLLEN>(values.back().size()));
        }
        D().SQLFreeStmt(fStmt, SQL_CLOSE);
        return values;
    }
    // The same as wide text.
    std::vector<std::wstring> WideColumn(SQLUSMALLINT inColumn)
    {
        std::vector<std::wstring> values;
        while (D().SQLFetch(fStmt) == SQL_SUCCESS) {
            SQLWCHAR text[64] = {0};
            SQLLEN indicator = 0;
            EXPECT_EQ(D().SQLGetData(fStmt, inColumn, SQL_C_WCHAR, text, sizeof text, &indicator), SQL_SUCCESS);
            values.emplace_back(reinterpret_cast<wchar_t*>(text));
        }
        D().SQLFreeStmt(fStmt, SQL_CLOSE);
        return values;
    }

    std::string fCompleted;
};

// A table's name read from SQLTables finds the table in SQLColumns; its
// column's name read there finds the column.
TEST_P(NarrowCharacterSetAPITest, ANameFromACatalogResultFindsItsTableAgain)
{
    ASSERT_EQ(D().SQLTables(fStmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    const std::vector<std::string> tables = NarrowColumn(3);
    const std::string cafe = Encode(GetParam(), L"caf\u00e9");
    ASSERT_NE(std::find(tables.begin(), tables.end(), cafe), tables.end());

    std::string table = cafe;
    ASSERT_EQ(D().SQLColumns(fStmt, nullptr, 0, nullptr, 0, Bytes(table), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    std::vector<std::string> columns = NarrowColumn(4);
    ASSERT_EQ(columns, (std::vector<std::string>{Encode(GetParam(), L"pr\u00e9nom"), "n"}));

    // The column's name, with the table's length given.
    ASSERT_EQ(D().SQLColumns(fStmt, nullptr, 0, nullptr, 0, Bytes(table), static_cast<SQLSMALLINT>(table.size()),
                             Bytes(columns[0]), SQL_NTS),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(NarrowColumn(4), std::vector<std::string>{columns[0]});
}

// Statement text, prepared or run at once, and the text parameters of a
// prepared statement: the same characters reach the server.
TEST_P(NarrowCharacterSetAPITest, StatementTextAndParametersAreInTheSet)
{
    std::string insert = Encode(GetParam(), L"INSERT INTO \"caf\u00e9\" VALUES ('na\u00efve', 1)");
    ASSERT_EQ(D().SQLExecDirect(fStmt, Bytes(insert), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    std::string prepared = Encode(GetParam(), L"INSERT INTO \"caf\u00e9\" VALUES (?, 2)");
    ASSERT_EQ(D().SQLPrepare(fStmt, Bytes(prepared), static_cast<SQLINTEGER>(prepared.size())), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    std::string name = Encode(GetParam(), L"\u00c9mile");
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(D().SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name.data(), 0, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(D().SQLExecute(fStmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    D().SQLFreeStmt(fStmt, SQL_RESET_PARAMS);

    std::string select = Encode(GetParam(), L"SELECT \"pr\u00e9nom\" FROM \"caf\u00e9\" ORDER BY n");
    ASSERT_EQ(D().SQLExecDirect(fStmt, Bytes(select), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(WideColumn(1), (std::vector<std::wstring>{L"na\u00efve", L"\u00c9mile"}));
    ASSERT_EQ(D().SQLExecDirect(fStmt, Bytes(select), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(NarrowColumn(1),
              (std::vector<std::string>{Encode(GetParam(), L"na\u00efve"), Encode(GetParam(), L"\u00c9mile")}));
}

// SQLNativeSql gives the text back in the set: the same bytes, cut at a
// whole character, with the whole text's length in bytes.
TEST_P(NarrowCharacterSetAPITest, NativeSqlAnswersInTheSet)
{
    std::string sql = Encode(GetParam(), L"SELECT '\u00e9t\u00e9'");
    const SQLINTEGER whole = static_cast<SQLINTEGER>(sql.size());
    ASSERT_EQ(whole, GetParam().macRoman ? 12 : 14);
    // {room, bytes written}: "SELECT '" takes 8 bytes, each é 2 in UTF-8, 1
    // in Mac Roman; 0 bytes of room asks for the length.
    const std::vector<std::pair<SQLINTEGER, size_t>> cuts =
        GetParam().macRoman
            ? std::vector<std::pair<SQLINTEGER, size_t>>{{13, 12}, {12, 11}, {11, 10}, {10, 9}, {9, 8}, {0, 0}}
            : std::vector<std::pair<SQLINTEGER, size_t>>{{15, 14}, {14, 13}, {13, 11}, {11, 10}, {10, 8}, {9, 8},
                                                         {0, 0}};
    for (const auto& [room, bytes] : cuts) {
        SCOPED_TRACE(room);
        char out[32];
        std::fill(std::begin(out), std::end(out), 'Z');
        SQLINTEGER length = -1;
        const SQLRETURN rc =
            D().SQLNativeSql(fDbc, Bytes(sql), SQL_NTS, reinterpret_cast<SQLCHAR*>(out), room, &length);
        EXPECT_EQ(rc, room == 0 || room > whole ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << Diag(SQL_HANDLE_DBC, fDbc);
        EXPECT_EQ(length, whole);
        if (room == 0) {
            EXPECT_EQ(out[0], 'Z');
        } else {
            EXPECT_EQ(std::string(out, strnlen(out, sizeof out)), sql.substr(0, bytes));
        }
    }
}

// Bytes that are not UTF-8 are text in Mac Roman; in UTF-8 they are refused.
// Connection strings are UTF-8 whatever the set.
TEST_P(NarrowCharacterSetAPITest, OtherBytesAndConnectionStrings)
{
    std::string sql = "SELECT '\xE9\x80' AS x";
    const SQLRETURN rc = D().SQLExecDirect(fStmt, Bytes(sql), SQL_NTS);
    if (GetParam().macRoman) {
        ASSERT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(WideColumn(1), std::vector<std::wstring>{L"\u00c8\u00c4"});
    } else {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState, L"HY000");
    }
    EXPECT_NE(fCompleted.find(std::string("FavouriteImageFormats=.caf\xC3\xA9 .") + GetParam().name), std::string::npos)
        << fCompleted;
}

// Regression test for issue 110 (item 8). A narrow answer of the driver's own
// (SQLGetInfo) whose text the set cannot hold: ODBC gives no state for it, so
// the set's substitute stands for the character, with 01000 saying so. A
// value of a result is refused instead, 22018, as ODBC has it for
// SQLGetData; and a text parameter whose bytes the set cannot read is 22018,
// nothing stored.
TEST_P(NarrowCharacterSetAPITest, TextTheSetCannotHoldOrReadOnEachRoad)
{
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &dbc), SQL_SUCCESS);
    std::string connect = "DSN=\xD0\x96 caf\xC3\xA9;" + sServer->ConnectionString() +
                          "CharsEncoding=" + GetParam().charsEncoding;
    ASSERT_TRUE(SQL_SUCCEEDED(D().SQLDriverConnect(dbc, nullptr, Bytes(connect), SQL_NTS, nullptr, 0, nullptr,
                                                   SQL_DRIVER_NOPROMPT)))
        << Diag(SQL_HANDLE_DBC, dbc);
    char name[32] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = D().SQLGetInfo(dbc, SQL_DATA_SOURCE_NAME, name, sizeof name, &length);
    if (GetParam().macRoman) {
        EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
        EXPECT_STREQ(name, "? caf\x8E");
        EXPECT_EQ(length, 6);
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, dbc, 1).fState, L"01000");
    } else {
        EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc);
        EXPECT_STREQ(name, "\xD0\x96 caf\xC3\xA9");
    }
    D().SQLDisconnect(dbc);
    D().SQLFreeHandle(SQL_HANDLE_DBC, dbc);

    // A value: 22018 as SQL_C_CHAR in Mac Roman, nothing written; whole as wide text.
    std::wstring query = L"SELECT 'x\u00B2' AS v";
    ASSERT_EQ(D().SQLExecDirectW(fStmt, reinterpret_cast<SQLWCHAR*>(query.data()), SQL_NTS), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(D().SQLFetch(fStmt), SQL_SUCCESS);
    char text[16];
    std::memset(text, 'Z', sizeof text);
    SQLLEN indicator = -7;
    const SQLRETURN got = D().SQLGetData(fStmt, 1, SQL_C_CHAR, text, sizeof text, &indicator);
    if (GetParam().macRoman) {
        EXPECT_EQ(got, SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState, L"22018");
        EXPECT_EQ(text[0], 'Z');
        EXPECT_EQ(indicator, -7);
    } else {
        EXPECT_EQ(got, SQL_SUCCESS);
        EXPECT_STREQ(text, "x\xC2\xB2");
    }
    D().SQLFreeStmt(fStmt, SQL_CLOSE);

    // A parameter: bytes that are not UTF-8 are 22018 in UTF-8; Mac Roman reads every byte.
    std::string insert = Encode(GetParam(), L"INSERT INTO \"caf\u00e9\" VALUES (?, 3)");
    ASSERT_EQ(D().SQLPrepare(fStmt, Bytes(insert), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    std::string bytes = "ab\xE9\x80";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(D().SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, bytes.data(), 0, &nts),
              SQL_SUCCESS);
    const SQLRETURN executed = D().SQLExecute(fStmt);
    const std::wstring state = GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState;
    D().SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
    std::string select = Encode(GetParam(), L"SELECT \"pr\u00e9nom\" FROM \"caf\u00e9\" WHERE n = 3");
    if (GetParam().macRoman) {
        EXPECT_EQ(executed, SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        ASSERT_EQ(D().SQLExecDirect(fStmt, Bytes(select), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(WideColumn(1), std::vector<std::wstring>{L"ab\u00c8\u00c4"});
    } else {
        EXPECT_EQ(executed, SQL_ERROR);
        EXPECT_EQ(state, L"22018");
        ASSERT_EQ(D().SQLExecDirect(fStmt, Bytes(select), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        EXPECT_TRUE(WideColumn(1).empty()) << "nothing stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, NarrowCharacterSetAPITest, kyvo::test::NarrowSets(), kyvo::test::NarrowSetName);

} // namespace
