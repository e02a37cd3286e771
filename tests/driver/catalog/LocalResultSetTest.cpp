// Local result sets against the project's server: a result the driver builds
// itself (no rows, rows added one by one), and internal queries whose rows a
// callback turns into rows of such a result: which rows are kept, in which
// order, how the column buffers read, and how a refused query is reported.
#include "ServerStatementSupport_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "ColumnDescriptor.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "VLong.h"
#include "VLong8.h"
#include "VString.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qurn;

namespace {

// Each entry pairs a column name with the kind of its values. The array counts from 0 while the
// statement counts columns from 1, so column 4 is KEY_SEQ.
const ColumnDescriptor kFiveColumns[] = {
    {"TABLE_CAT", "VK_TEXT"}, {"TABLE_SCHEM", "VK_TEXT"}, {"TABLE_NAME", "VK_TEXT"},
    {"KEY_SEQ", "VK_WORD"},   {"COLUMN_SIZE", "VK_LONG"},
};
// Column 1 of a local result built from an internal query: its first column.
const ColumnDescriptor kOneText[] = {{"NAME", "VK_TEXT"}};

std::string U8(const VString& inText)
{
    return StringUtils::ToUTF8(inText);
}

// Adds the native error in brackets to what DiagTexts gives, for the messages of failed checks. A
// handle without records gives an empty text.
std::string Records(CSQLHandle& inHandle)
{
    std::string all;
    for (int16_t n = 1; n <= inHandle.CountDiagRecs(); ++n) {
        const CDiagRec* record = inHandle.GetDiagRec(n);
        all += std::string(record->GetSQLState()) + " " + U8(record->GetText()) + " [" +
               std::to_string(record->GetNativeError()) + "]\n";
    }
    return all;
}

// The different ending makes a cut tail show up in the comparison; the whole text has 3003
// characters.
std::string LongText()
{
    return std::string(3000, 'x') + "end";
}

// The numbers in kinds are chosen to need their width: -70000 does not fit 16 bits, -300 does not
// fit 8 and 5000000000 does not fit 32. The long text is pasted between quotes, which works
// because it holds no apostrophe. The second row is all NULL.
std::string Schema()
{
    return "CREATE TABLE people (id INT32, name VARCHAR);"
           "INSERT INTO people VALUES (1, 'ann'), (2, 'bob'), (3, 'cy'), (4, 'di'), (5, 'ed');"
           "CREATE TABLE kinds (txt VARCHAR, n INT32, w INT16, b BOOLEAN, big INT64);"
           "INSERT INTO kinds VALUES ('" +
           LongText() +
           "', -70000, -300, 1, 5000000000);"
           "INSERT INTO kinds VALUES (NULL, NULL, NULL, NULL, NULL);";
}

// Appends the first buffer as text; keeps the rows whose index is in the set.
struct KeepContext {
    // Row indices within one query, counted from 0, and not the ids of the table.
    std::vector<int64_t> keep;
    // Counts rejected rows as well, and runs on when one context serves several queries.
    int calls = 0;
};

// The return value decides whether the row joins the local result. The new VString is handed over
// through ioRow and is not freed here, whether the row is kept or not.
bool KeepSomeRows(std::vector<VValueSingle*>& ioRow, SQLStuffBuffer* const* inBuffers, void* inContext)
{
    auto* context = static_cast<KeepContext*>(inContext);
    ++context->calls;
    auto* name = new VString;
    StringUtils::VStringFromODBCWString(inBuffers[0]->Text(), SQL_NTS, *name);
    ioRow.push_back(name);
    // The row arrives with its index already at position 0; the callback appends the columns after
    // it. With keep {0, 2} the first and third rows pass.
    int64_t index = ioRow[0]->GetLong8();
    for (int64_t k : context->keep)
        if (k == index)
            return true;
    return false;
}

// What the callback of the kinds query saw, row by row.
struct KindsRow {
    std::string text;
    int32_t n;
    int16_t w;
    uint8_t b;
    int64_t big;
};

// Copies the values out, because the buffers are filled again for the next row. The text pointer
// is asked for anew in each call, since the buffer can grow for a long text.
bool ReadKinds(std::vector<VValueSingle*>& ioRow, SQLStuffBuffer* const* inBuffers, void* inContext)
{
    VString text;
    StringUtils::VStringFromODBCWString(inBuffers[0]->Text(), SQL_NTS, text);
    static_cast<std::vector<KindsRow>*>(inContext)->push_back(
        {U8(text), inBuffers[1]->Long(), inBuffers[2]->Word(), inBuffers[3]->Byte(), inBuffers[4]->Long8()});
    ioRow.push_back(new VString(text));
    return true;
}

// Gives each test its own server with the tables above, a connection opened through the driver's
// connect call and one statement. The tests take the driver lock themselves, as they call the
// internal functions directly.
class LocalResultSet : public kyvo::test::ServerStatementFixture {
protected:
    void SetUp() override
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = Schema();
        fServer = std::make_unique<kyvo::test::LiteServer>(options);
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        // AllocateConnection and NewStatement take the lock again inside this scope, so it must
        // allow the same thread to enter twice.
        StDriverLock lock;
        AllocateConnection();
        // A failed ASSERT in AllocateConnection leaves only that function, so SetUp has to check
        // for it before using the connection.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(internalSQLDriverConnectW(fDbc, nullptr, VString(fServer->ConnectionString().c_str()),
                                            SQL_DRIVER_NOPROMPT),
                  kSQL_SUCCESS)
            << Records(*fDbc);
        fStatement = NewStatement();
        ASSERT_NE(fStatement, nullptr);
    }

    // Hides the Fetch of the base fixture: this one reads only the next row and passes no row
    // status array.
    int16_t Fetch()
    {
        fStatement->FlushErrors();
        return internalFetchScroll(*fStatement, SQL_FETCH_NEXT, 0, nullptr);
    }
    // Column n of the current row as text, or "<null>".
    std::string Text(uint16_t inColumn)
    {
        // The buffer starts zeroed, so it reads as an empty text if GetData writes nothing. The
        // size passed is in bytes, not characters.
        SQLWCHAR buffer[256] = {};
        int64_t indicator = 0;
        fStatement->GetData(inColumn, SQL_C_WCHAR, buffer, sizeof(buffer), &indicator);
        if (indicator == SQL_NULL_DATA)
            return "<null>";
        VString text;
        StringUtils::VStringFromODBCWString(buffer, SQL_NTS, text);
        return U8(text);
    }
    // Also reads column 0, the row's index. The start value -1 is an index no row here has, so a
    // failed read stands out.
    int64_t Number(uint16_t inColumn)
    {
        int64_t value = -1;
        int64_t indicator = 0;
        EXPECT_EQ(fStatement->GetData(inColumn, SQL_C_SBIGINT, &value, sizeof(value), &indicator),
                  kSQL_SUCCESS)
            << Records(*fStatement);
        return value;
    }
    // Every remaining row: column 0 and column 1 as "index:text".
    std::vector<std::string> Rows()
    {
        // Uses up the result: the loop ends at the first fetch that is not a plain success, so a
        // fetch with a warning would end it too.
        std::vector<std::string> rows;
        while (Fetch() == kSQL_SUCCESS)
            rows.push_back(std::to_string(Number(0)) + ":" + Text(1));
        return rows;
    }
    int64_t RowCount()
    {
        // Starts at -1 to tell a call that wrote nothing from a real count of 0.
        int64_t count = -1;
        internalSQLRowCount(fStatement, &count);
        return count;
    }

    // Lives until the fixture is destroyed, which comes after TearDown, so the server is still
    // there when the environment and its connection are freed.
    std::unique_ptr<kyvo::test::LiteServer> fServer;
};

TEST_F(LocalResultSet, EmptyResultHasItsColumnsAndNoRows)
{
    StDriverLock lock;
    EXPECT_EQ(fStatement->BuildEmptyResultSet(kFiveColumns, 5), kSQL_SUCCESS) << Records(*fStatement);
    int16_t columns = 0;
    internalSQLNumResultCols(fStatement, &columns);
    EXPECT_EQ(columns, 5);
    EXPECT_EQ(RowCount(), 0);
    for (uint16_t c = 1; c <= 5; ++c) {
        CHStatement::SColumnDescription column;
        ASSERT_TRUE(fStatement->DescribeCol(c, column));
        EXPECT_EQ(U8(column.fName), kFiveColumns[c - 1].fName);
        VString text;
        int64_t updatable = -1;
        EXPECT_EQ(fStatement->ColAttribute(c, SQL_DESC_UPDATABLE, text, updatable),
                  CHStatement::kColAttribute_Number);
        EXPECT_EQ(updatable, SQL_ATTR_READONLY) << c;
    }
    // KEY_SEQ is declared VK_WORD and COLUMN_SIZE VK_LONG, which must be described as SQL_SMALLINT
    // and SQL_INTEGER.
    CHStatement::SColumnDescription column;
    ASSERT_TRUE(fStatement->DescribeCol(4, column));
    EXPECT_EQ(column.fType, SQL_SMALLINT);
    ASSERT_TRUE(fStatement->DescribeCol(5, column));
    EXPECT_EQ(column.fType, SQL_INTEGER);
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);

    // Nothing is made of no columns: the result stays as it was.
    EXPECT_EQ(fStatement->BuildEmptyResultSet(nullptr, 3), kSQL_SUCCESS);
    EXPECT_EQ(fStatement->BuildEmptyResultSet(kFiveColumns, 0), kSQL_SUCCESS);
    // Both calls report success, so only the count of 5 shows that they left the earlier result
    // alone.
    internalSQLNumResultCols(fStatement, &columns);
    EXPECT_EQ(columns, 5);
}

TEST_F(LocalResultSet, AddedRowsAreCopiesFetchedInOrder)
{
    StDriverLock lock;
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    // The 99 is a marker: had adding a row written through the pointer, the check below would see
    // another number.
    uint64_t rowsFetched = 99;
    fStatement->SetAttributeValue(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<intptr_t>(&rowsFetched));
    for (const char* name : {"one", "two", ""}) {
        // The caller keeps its row: the result holds copies.
        VLong8 index(7);
        VString text(name);
        // Element 0 is the index and element 1 the first column; a null pointer stands for NULL,
        // used here for the empty name. Both values die at the end of each pass, so a result that
        // kept the pointers would read dead objects later.
        std::vector<VValueSingle*> row{&index, *name != 0 ? &text : nullptr};
        EXPECT_EQ(fStatement->AddToRowSet(&row), kSQL_SUCCESS);
    }
    // A null row is accepted but adds nothing, so the count stays at 3.
    EXPECT_EQ(fStatement->AddToRowSet(nullptr), kSQL_SUCCESS);
    EXPECT_EQ(RowCount(), 3);
    EXPECT_EQ(rowsFetched, 99u) << "the rows fetched are the fetches' to write";
    // The index is returned as the caller gave it: all three rows keep their 7 and are not
    // numbered anew.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"7:one", "7:two", "7:<null>"}));
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);

    // A new local result starts empty; closing the cursor drops the rows.
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);
    // The variable is local to this test while the statement lives until TearDown, so the pointer
    // is taken back before it dangles.
    fStatement->SetAttributeValue(SQL_ATTR_ROWS_FETCHED_PTR, 0);
}

TEST_F(LocalResultSet, CallbackChoosesTheRowsAndCallsAppend)
{
    StDriverLock lock;
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    KeepContext firstAndThird{{0, 2}};
    EXPECT_TRUE(fStatement->RequestAndCallbackForeachRow(
        VString("select [name] from [people] where [id]<=3 order by [id]"), KeepSomeRows, &firstAndThird))
        << Records(*fStatement);
    // The callback runs for each of the three rows, also for bob at index 1, which it rejects.
    EXPECT_EQ(firstAndThird.calls, 3);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:ann", "2:cy"}));

    // Two calls on one local result: 2 then 3 rows, in call order.
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    KeepContext all{{0, 1, 2}};
    EXPECT_TRUE(fStatement->RequestAndCallbackForeachRow(
        VString("select [name] from [people] where [id]>=4 order by [id] desc"), KeepSomeRows, &all));
    EXPECT_TRUE(fStatement->RequestAndCallbackForeachRow(
        VString("select [name] from [people] where [id]<=3 order by [id]"), KeepSomeRows, &all));
    EXPECT_EQ(RowCount(), 5);
    // The index starts at 0 again in each query: ed and di get 0 and 1 from the descending query,
    // then ann, bob and cy get 0 to 2. The second call appends to the first one's rows.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:ed", "1:di", "0:ann", "1:bob", "2:cy"}));

    // A callback that keeps nothing, a query without rows, no callback, no
    // text: no row and no error.
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    // With an empty keep list each row is refused, yet the callback still sees all five people.
    KeepContext none;
    EXPECT_FALSE(fStatement->RequestAndCallbackForeachRow(VString("select [name] from [people]"),
                                                          KeepSomeRows, &none));
    EXPECT_EQ(none.calls, 5);
    EXPECT_FALSE(fStatement->RequestAndCallbackForeachRow(VString("select [name] from [people] where [id]>9"),
                                                          KeepSomeRows, &all));
    EXPECT_FALSE(
        fStatement->RequestAndCallbackForeachRow(VString("select [name] from [people]"), nullptr, &all));
    EXPECT_FALSE(fStatement->RequestAndCallbackForeachRow(VString(), KeepSomeRows, &all));
    // False from the call means only that no row was added. The state of the statement tells this
    // apart from an error.
    EXPECT_EQ(fStatement->GetState(), kSQL_SUCCESS) << Records(*fStatement);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);
}

TEST_F(LocalResultSet, BuffersReadAsTheirColumnTypes)
{
    StDriverLock lock;
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    std::vector<KindsRow> seen;
    // The order matters: the NULL row comes second, after the full one, so values left over in the
    // buffers would show in it.
    EXPECT_TRUE(fStatement->RequestAndCallbackForeachRow(
        VString("select [txt],[n],[w],[b],[big] from [kinds] order by [n] desc"), ReadKinds, &seen))
        << Records(*fStatement);
    EXPECT_EQ(fStatement->GetState(), kSQL_SUCCESS) << Records(*fStatement);
    ASSERT_EQ(seen.size(), 2u);
    // A text longer than the first buffer arrives whole (the buffer grows).
    EXPECT_EQ(seen[0].text, LongText());
    EXPECT_EQ(seen[0].n, -70000);
    EXPECT_EQ(seen[0].w, -300);
    EXPECT_EQ(seen[0].b, 1);
    EXPECT_EQ(seen[0].big, 5000000000LL);
    // NULL values read as an empty text and zeros, not the previous row's.
    EXPECT_EQ(seen[1].text, "");
    EXPECT_EQ(seen[1].n, 0);
    EXPECT_EQ(seen[1].w, 0);
    EXPECT_EQ(seen[1].b, 0);
    EXPECT_EQ(seen[1].big, 0);
}

TEST_F(LocalResultSet, RefusedInternalQueryIsAnErrorOnTheCaller)
{
    StDriverLock lock;
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    KeepContext all{{0, 1, 2}};
    EXPECT_FALSE(fStatement->RequestAndCallbackForeachRow(VString("select [name] from [no_such_table]"),
                                                          KeepSomeRows, &all));
    // The query is refused before there is a row, so the callback must not run at all.
    EXPECT_EQ(all.calls, 0);
    EXPECT_EQ(fStatement->GetState(), kSQL_ERROR);
    ASSERT_GE(fStatement->CountDiagRecs(), 1) << Records(*fStatement);
    const CDiagRec* record = fStatement->GetDiagRec(1);
    EXPECT_STREQ(record->GetSQLState(), "HY000");
    // The server's own words, not a generic text.
    EXPECT_NE(U8(record->GetText()).find("no_such_table"), std::string::npos) << Records(*fStatement);
    EXPECT_NE(record->GetNativeError(), 0) << Records(*fStatement);

    // The connection stays usable: the next internal query works.
    fStatement->FlushErrors();
    ASSERT_EQ(fStatement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    // The same context keeps indices 0 to 2, so di and ed, at 3 and 4, are left out.
    EXPECT_TRUE(fStatement->RequestAndCallbackForeachRow(VString("select [name] from [people] order by [id]"),
                                                         KeepSomeRows, &all));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"0:ann", "1:bob", "2:cy"}));
}

TEST_F(LocalResultSet, InternalQueryNeedsALiveConnection)
{
    StDriverLock lock;
    CSQLHandle* other = nullptr;
    // A second connection under the same environment, allocated but not connected. It is freed
    // with the environment in TearDown.
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnv, &other), kSQL_SUCCESS);
    CSQLHandle* handle = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, other, &handle), kSQL_SUCCESS);
    auto* statement = static_cast<CHStatement*>(handle);
    // Building a local result needs no server, so this succeeds even here; only the query that
    // follows fails.
    ASSERT_EQ(statement->BuildEmptyResultSet(kOneText, 1), kSQL_SUCCESS);
    KeepContext all{{0}};
    EXPECT_FALSE(
        statement->RequestAndCallbackForeachRow(VString("select [name] from [people]"), KeepSomeRows, &all));
    EXPECT_EQ(statement->GetState(), kSQL_ERROR);
    ASSERT_GE(statement->CountDiagRecs(), 1);
    // 08003 is the ODBC state for a connection that is not open.
    EXPECT_STREQ(statement->GetDiagRec(1)->GetSQLState(), "08003");
    EXPECT_EQ(all.calls, 0);
}

} // namespace
