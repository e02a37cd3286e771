// The requests the driver sends, as the server reads them, through the iODBC
// driver manager: connecting, preparing with a parameter, fetching forward
// over many windows, scrolling, SQLGetData, positioned and bulk changes,
// a date parameter, a catalog call, a manual transaction, closing and
// disconnecting. To a server that speaks the protocol alone every request
// carries the header lines of the protocol and no other, in the protocol's
// order; the project's server, which offers row streaming, payload sizes,
// the transaction's state, date parameters, date columns and value types at
// login, gets those lines too.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::ServerKind;

namespace {

constexpr int kManyRows = 120;

// The form of each request of the protocol: the verb, then the names of its
// header lines as written, tab-separated (the server's request log). The
// optional lines are those the protocol sends only at times: parameters,
// picture formats, the page size of a statement's own execution (a
// transaction's statement has none).
const std::map<std::string, std::string> kProtocolForms = {
    {"LOGIN", "LOGIN\tREPLY-WITH-BASE64-TEXT\tUSER-NAME-BASE64\tUSER-PASSWORD-BASE64\tPROTOCOL-VERSION"},
    {"LOGOUT", "LOGOUT"},
    {"QUIT", "QUIT"},
    {"PREPARE-STATEMENT", "PREPARE-STATEMENT(\tdescribe-parameters)?\tSTATEMENT-BASE64(\tPARAMETER-TYPES)?"},
    {"EXECUTE-STATEMENT",
     "EXECUTE-STATEMENT\tSTATEMENT-BASE64\tOUTPUT-MODE(\tFIRST-PAGE-SIZE(\tPREFERRED-IMAGE-TYPES)?)?"
     "(\tPARAMETER-TYPES)?"},
    {"FETCH-RESULT", "FETCH-RESULT\tSTATEMENT-ID\tCOMMAND-INDEX\tFIRST-ROW-INDEX\tLAST-ROW-INDEX\tOUTPUT-MODE"},
    {"CLOSE-STATEMENT", "CLOSE-STATEMENT\tSTATEMENT-ID"},
    {"BULK-MODIFY", "BULK-MODIFY\tSTATEMENT-ID\tCOMMAND-INDEX\tROW-COUNT "},
};

// The same with the extensions' lines where the driver puts them: the
// requests that run statements ask for the transaction's state, those that
// describe a statement's results for its date columns, and changes through
// the cursor name the kinds of their values.
const std::map<std::string, std::string> kExtendedForms = {
    {"PREPARE-STATEMENT", "PREPARE-STATEMENT(\tdescribe-parameters)?\tSTATEMENT-BASE64\tDATE-COLUMNS"},
    {"EXECUTE-STATEMENT",
     "EXECUTE-STATEMENT\tSTATEMENT-BASE64\tOUTPUT-MODE(\tFIRST-PAGE-SIZE(\tPREFERRED-IMAGE-TYPES)?\tDATE-COLUMNS)?"
     "(\tROW-STREAM\tVALUE-KINDS\tROWS-WANTED\tREAD-AHEAD-MS)?(\tPARAMETER-TYPES(\tDATE-PARAMETERS)?)?"
     "\tTRANSACTION-STATE"},
    {"FETCH-RESULT", "FETCH-RESULT\tSTATEMENT-ID\tCOMMAND-INDEX\tFIRST-ROW-INDEX\tLAST-ROW-INDEX\tOUTPUT-MODE"
                     "(\tROWS-WANTED\tREAD-AHEAD-MS)?"},
    {"BULK-MODIFY", "BULK-MODIFY\tSTATEMENT-ID\tCOMMAND-INDEX\tROW-COUNT (\tPAYLOAD-SIZE)?"
                    "(\tVALUE-TYPES(\tDATE-VALUES)?)?\tTRANSACTION-STATE"},
};

std::string VerbOf(const std::string& inForm) { return inForm.substr(0, inForm.find('\t')); }

class RequestFormsThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                             public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override
    {
        LiteServerOptions options;
        options.initSql =
            "CREATE TABLE many (id INTEGER, label TEXT);"
            "INSERT INTO many WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
            std::to_string(kManyRows) +
            ") SELECT n, 'L' || n FROM c;"
            "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
            "INSERT INTO items VALUES (10, 'n10', 1), (20, 'n20', 2), (30, 'n30', 3);";
        options.plainProtocol = GetParam() == ServerKind::kProtocolAlone;
        options.logRequests = true;
        fServer = std::make_unique<LiteServer>(options);
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        WriteDataSource("KyvoForms", kyvo::test::ServerSettings(*fServer));
        ConnectWide(DataSourceLogin("KyvoForms", *fServer) + L";DefaultPageSize=16;FavouriteImageFormats=png");
    }

    std::string Records() { return DriverManagerFixture::Records(SQL_HANDLE_STMT, fStmt); }

    // Every path of the driver that sends a request, each checked for success.
    void RunWorkload()
    {
        // Prepared with a parameter, read forward to the end in many windows.
        SQLINTEGER above = 0;
        ASSERT_EQ(SQLPrepareW(fStmt, (SQLWCHAR*)L"SELECT id, label FROM many WHERE id > ? ORDER BY id", SQL_NTS),
                  SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
        SQLINTEGER id = 0;
        SQLLEN idInd = 0;
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, &idInd), SQL_SUCCESS);
        int rows = 0;
        while (SQLFetch(fStmt) == SQL_SUCCESS)
            ASSERT_EQ(id, ++rows);
        ASSERT_EQ(rows, kManyRows) << Records();
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);

        // A date parameter (the count lands in the bound id), which the server that offered it is told about.
        DATE_STRUCT day{2024, 1, 2};
        ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &day, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, "SELECT count(*) FROM items WHERE ? > '2000-01-01'"), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);

        // A static cursor scrolled both ways, a column read with SQLGetData.
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, "SELECT id, label FROM many ORDER BY id"), SQL_SUCCESS) << Records();
        const struct {
            SQLSMALLINT orientation;
            SQLLEN offset;
            SQLINTEGER id;
        } moves[] = {{SQL_FETCH_LAST, 0, kManyRows}, {SQL_FETCH_PRIOR, 0, kManyRows - 1},
                     {SQL_FETCH_ABSOLUTE, 50, 50},   {SQL_FETCH_RELATIVE, -45, 5},
                     {SQL_FETCH_FIRST, 0, 1},        {SQL_FETCH_ABSOLUTE, -3, kManyRows - 2}};
        for (const auto& move : moves) {
            ASSERT_EQ(SQLFetchScroll(fStmt, move.orientation, move.offset), SQL_SUCCESS) << Records();
            ASSERT_EQ(id, move.id) << move.orientation;
        }
        char label[16] = {};
        SQLLEN labelInd = 0;
        ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_CHAR, label, sizeof label, &labelInd), SQL_SUCCESS) << Records();
        ASSERT_STREQ(label, ("L" + std::to_string(kManyRows - 2)).c_str());
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);

        // Positioned and bulk changes through a rowset of two.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)));
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, "SELECT name, qty FROM items ORDER BY id"), SQL_SUCCESS) << Records();
        SQLUINTEGER bookmarks[2] = {};
        char names[2][16] = {};
        SQLLEN nameInd[2] = {SQL_NTS, SQL_NTS};
        ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, bookmarks, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, names, sizeof names[0], nameInd), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
        std::strcpy(names[0], "first");
        nameInd[0] = SQL_NTS;
        ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
        std::strcpy(names[0], "x");
        std::strcpy(names[1], "y");
        nameInd[0] = nameInd[1] = SQL_NTS;
        ASSERT_EQ(SQLBulkOperations(fStmt, SQL_ADD), SQL_SUCCESS) << Records();
        std::strcpy(names[0], "xx");
        std::strcpy(names[1], "yy");
        ASSERT_EQ(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLBulkOperations(fStmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);

        // A catalog function, then a transaction of its own, committed.
        ASSERT_EQ(SQLTablesW(fStmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)L"items", SQL_NTS, nullptr, 0), SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, "UPDATE items SET qty = qty + 1"), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS)
            << DriverManagerFixture::Records(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, fStmt), SQL_SUCCESS);
        fStmt = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << DriverManagerFixture::Records(SQL_HANDLE_DBC, fDbc);
    }

    std::unique_ptr<LiteServer> fServer;
};

} // namespace

TEST_P(RequestFormsThroughDriverManagerTest, EveryRequestCarriesTheLinesItsServerTakes)
{
    RunWorkload();
    if (HasFatalFailure())
        return;
    const bool extended = GetParam() == ServerKind::kOwn;
    std::map<std::string, int> seen;
    for (const std::string& form : fServer->RequestForms()) {
        const std::string verb = VerbOf(form);
        ++seen[verb];
        if (form.find("ROW-STREAM") != std::string::npos || form.find("PAYLOAD-SIZE") != std::string::npos ||
            form.find("TRANSACTION-STATE") != std::string::npos || form.find("DATE-PARAMETERS") != std::string::npos ||
            form.find("VALUE-KINDS") != std::string::npos || form.find("DATE-COLUMNS") != std::string::npos ||
            form.find("VALUE-TYPES") != std::string::npos)
            ++seen["extension lines"];
        if (form.find("DATE-PARAMETERS") != std::string::npos)
            ++seen["date parameters"];
        if (form.find("VALUE-TYPES") != std::string::npos)
            ++seen["value types"];
        const auto known = kProtocolForms.find(verb);
        ASSERT_NE(known, kProtocolForms.end()) << "a request of no verb of the protocol: " << form;
        const auto extendedForm = kExtendedForms.find(verb);
        const std::string& pattern =
            extended && extendedForm != kExtendedForms.end() ? extendedForm->second : known->second;
        EXPECT_TRUE(std::regex_match(form, std::regex(pattern))) << form;
    }
    // The workload went every way: each verb was sent.
    for (const auto& [verb, pattern] : kProtocolForms)
        EXPECT_GT(seen[verb], 0) << verb;
    EXPECT_GT(seen["FETCH-RESULT"], 3) << "windows of the forward and the scrolled reads";
    // An update, a delete and three bulk operations; positioning asks nothing.
    EXPECT_EQ(seen["BULK-MODIFY"], 5);
    // The extensions go only to the server that offered them, and then they are used.
    if (extended) {
        EXPECT_GT(seen["extension lines"], 0);
        EXPECT_EQ(seen["date parameters"], 1);
        EXPECT_GT(seen["value types"], 0);
    } else {
        EXPECT_EQ(seen["extension lines"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RequestFormsThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
