// The ten catalog functions through the built driver against the project's
// server, on a schema of tables, a view, primary and foreign keys, a
// temporary table and tables whose names hold quotes and backslashes.
#include "DriverLibrary.h"
#include "SuiteServer.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Tests call the driver through D(), mostly in its wide forms, and check what comes back on one
// shared statement, fStmt. A catalog call leaves an open result there. ColumnNames() reads its
// shape, the Fetch() overloads read its rows and close it, and State() or GetDiag() read the
// diagnostics of the call just made. So the order within a test is call, diagnostics or column
// names, then Fetch(), and only then the next call.
DriverLibrary& D() { return DriverLibrary::Get(); }

using Rows = std::vector<std::vector<std::wstring>>;

// Two layers of escaping apply: C++ first, then SQL's doubled quotes. The last four names reach
// the server as it's, back\, say "hi"? and a\_b. In shipments, sent_line is declared before
// sent_order while its foreign key lists them the other way round, so key order and column order
// can be told apart. Tests count these tables and columns, so a change here changes their expected
// rows.
const char* const kSchema =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(100) NOT NULL, note TEXT);"
    "CREATE TABLE orders (order_id INTEGER NOT NULL, line INTEGER NOT NULL,"
    " customer_id INTEGER REFERENCES customers(id), amount REAL, PRIMARY KEY (order_id, line));"
    "CREATE TABLE shipments (ship_id INTEGER PRIMARY KEY, sent_line INTEGER, sent_order INTEGER,"
    " FOREIGN KEY (sent_order, sent_line) REFERENCES orders (order_id, line));"
    "CREATE VIEW big_orders AS SELECT order_id, amount FROM orders WHERE amount > 100;"
    "CREATE TABLE \"it's\" (x INTEGER);"
    "CREATE TABLE \"back\\\" (y INTEGER);"
    "CREATE TABLE \"say \"\"hi\"\"?\" (z INTEGER);"
    "CREATE TABLE \"a\\_b\" (w INTEGER);";

// Widens byte by byte without decoding, so it is right for ASCII text only.
std::wstring Wide(const std::string& inText) { return std::wstring(inText.begin(), inText.end()); }

// Each test runs SetUp() anew and so has its own connection and statement. That is why a test may
// create a temporary table or alter a temporary one without undoing it for the others.
class Catalog : public kyvo::test::SuiteServer<Catalog, DriverConnectionTest> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = kSchema;
        return options;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        // An ASSERT in a called function returns from that function only; the wrapper makes
        // SetUp() stop too when the allocation fails.
        ASSERT_NO_FATAL_FAILURE(AllocateConnection());
        std::wstring connect = Wide(sServer->ConnectionString());
        SQLSMALLINT length = 0;
        // No buffer is given for the completed connection string, and SQL_DRIVER_NOPROMPT rules
        // out a dialog. A success with information is accepted as well.
        const SQLRETURN rc = D().SQLDriverConnectW(fDbc, nullptr, reinterpret_cast<SQLWCHAR*>(connect.data()), SQL_NTS,
                                                   nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, fDbc);
        // Comes after the connection, since ODBC allows a statement only on a connected handle.
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }

    // The first record only. ODBC clears a handle's records at the next call on it, so read the
    // state before using fStmt again.
    std::wstring State() { return GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState; }

    // Every row of the current result, each column read as text ("<null>"
    // for SQL NULL).
    Rows Fetch()
    {
        Rows rows;
        SQLSMALLINT columns = 0;
        EXPECT_EQ(D().SQLNumResultCols(fStmt, &columns), SQL_SUCCESS);
        // Declared outside the loop because the code that ends it is checked afterwards: an error
        // stops the loop just as the end of the rows does, and only SQL_NO_DATA is accepted.
        SQLRETURN rc;
        while ((rc = D().SQLFetch(fStmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::vector<std::wstring> row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR text[512] = {0};
                SQLLEN indicator = 0;
                // SQLGetData takes the buffer's size in bytes, hence sizeof, unlike
                // SQLDescribeColW in ColumnNames(), which takes characters.
                EXPECT_TRUE(SQL_SUCCEEDED(D().SQLGetData(fStmt, c, SQL_C_WCHAR, text, sizeof(text), &indicator)));
                // NULL gets a text of its own so that it differs from an empty value: a catalog
                // column is expected as <null>, an unnamed key's name as "".
                row.push_back(indicator == SQL_NULL_DATA ? L"<null>" : std::wstring(text));
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << Diag(SQL_HANDLE_STMT, fStmt);
        // The cursor stays open after the last row; without this the next catalog call on fStmt
        // would meet an open cursor.
        D().SQLCloseCursor(fStmt);
        return rows;
    }

    // The listed columns (1-based) of every row.
    Rows Fetch(std::vector<int> inColumns)
    {
        // Reads the whole result first, so the cursor is closed here too. Columns come out in the
        // order asked for: Fetch({3, 4}) after Columns() gives the table's name, then the
        // column's. at() throws for a number past the last column instead of reading beyond the
        // row.
        Rows picked;
        for (const auto& row : Fetch()) {
            std::vector<std::wstring> part;
            for (int c : inColumns)
                part.push_back(row.at(static_cast<size_t>(c - 1)));
            picked.push_back(part);
        }
        return picked;
    }

    // Describes the result without moving its cursor, so it can be called more than once, but only
    // before Fetch() closes the result.
    std::vector<std::wstring> ColumnNames()
    {
        std::vector<std::wstring> names;
        SQLSMALLINT columns = 0;
        D().SQLNumResultCols(fStmt, &columns);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLWCHAR name[64] = {0};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            D().SQLDescribeColW(fStmt, c, name, 64, &length, &type, &size, &digits, &nullable);
            names.push_back(name);
        }
        return names;
    }

    // Null and empty text are different arguments in ODBC, and W() keeps them apart. A null
    // pointer goes with SQL_NTS here and stands for an argument not given.
    SQLRETURN Tables(const wchar_t* inName, const wchar_t* inTypes, const wchar_t* inCatalog = nullptr)
    {
        return D().SQLTablesW(fStmt, W(inCatalog), SQL_NTS, nullptr, 0, W(inName), SQL_NTS, W(inTypes), SQL_NTS);
    }
    // A null inColumn asks for every column of the table, and a null inTable for those of every
    // table and view.
    SQLRETURN Columns(const wchar_t* inTable, const wchar_t* inColumn = nullptr)
    {
        return D().SQLColumnsW(fStmt, nullptr, 0, nullptr, 0, W(inTable), SQL_NTS, W(inColumn), SQL_NTS);
    }
    // With inPKTable alone the result holds the keys that refer to that table, with inFKTable
    // alone the keys which that table holds, and with both the keys from the second to the first.
    SQLRETURN ForeignKeys(const wchar_t* inPKTable, const wchar_t* inFKTable)
    {
        return D().SQLForeignKeysW(fStmt, nullptr, 0, nullptr, 0, W(inPKTable), SQL_NTS, nullptr, 0, nullptr, 0,
                                   W(inFKTable), SQL_NTS);
    }
    // ODBC's prototypes take text without const even where it is input, so literals need the cast.
    // It relies on SQLWCHAR and wchar_t having the same width. Null stays null.
    static SQLWCHAR* W(const wchar_t* inText) { return reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(inText)); }
};

// Must be the same text that Fetch() puts in for SQL NULL, or no expected row with a null column
// would match.
const std::wstring N = L"<null>";

} // namespace

TEST_F(Catalog, TablesByKindAndName)
{
    // A temporary table is the connection's own: never listed.
    std::wstring temp = L"CREATE TEMP TABLE scratch (v INTEGER)";
    // Made on the very connection that lists the tables below, where the table is visible to plain
    // SQL, so its absence from the lists is the catalog function's doing.
    ASSERT_EQ(D().SQLExecDirectW(fStmt, W(temp.c_str()), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    D().SQLFreeStmt(fStmt, SQL_CLOSE);

    ASSERT_EQ(Tables(nullptr, nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(ColumnNames(),
              (std::vector<std::wstring>{L"TABLE_CAT", L"TABLE_SCHEM", L"TABLE_NAME", L"TABLE_TYPE", L"REMARKS"}));
    const Rows all = {{N, N, L"a\\_b", L"TABLE", N},      {N, N, L"back\\", L"TABLE", N},
                      {N, N, L"customers", L"TABLE", N},  {N, N, L"it's", L"TABLE", N},
                      {N, N, L"orders", L"TABLE", N},     {N, N, L"say \"hi\"?", L"TABLE", N},
                      {N, N, L"shipments", L"TABLE", N},  {N, N, L"big_orders", L"VIEW", N}};
    EXPECT_EQ(Fetch(), all);

    // The pattern % matches every name and an empty type list restricts nothing, so the rows are
    // those of the call with nulls.
    ASSERT_EQ(Tables(L"%", L""), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), all);

    // Types may come bare or in single quotes, separated by commas. SYSTEM TABLE must not match as
    // TABLE: alone it finds nothing, and with VIEW only the view. GLOBAL TEMPORARY, which names no
    // type listed here, is expected to restrict nothing rather than to give an empty result.
    struct {
        const wchar_t* fTypes;
        std::vector<std::wstring> fNames;
    } const kinds[] = {
        {L"TABLE", {L"a\\_b", L"back\\", L"customers", L"it's", L"orders", L"say \"hi\"?", L"shipments"}},
        {L"'VIEW'", {L"big_orders"}},
        {L"SYSTEM TABLE", {}},
        {L"SYSTEM TABLE,VIEW", {L"big_orders"}},
        {L"GLOBAL TEMPORARY", {L"a\\_b", L"back\\", L"customers", L"it's", L"orders", L"say \"hi\"?", L"shipments",
                               L"big_orders"}},
    };
    for (const auto& kind : kinds) {
        ASSERT_EQ(Tables(nullptr, kind.fTypes), SQL_SUCCESS);
        std::vector<std::wstring> names;
        for (const auto& row : Fetch({3}))
            names.push_back(row[0]);
        // The length of the type list tells the cases apart in a failure: 5, 6, 12, 17 and 16.
        EXPECT_EQ(names, kind.fNames) << std::wstring(kind.fTypes).size();
    }

    // The list of table types.
    ASSERT_EQ(D().SQLTablesW(fStmt, W(L""), 0, W(L""), 0, W(L""), 0, W(L"%"), SQL_NTS), SQL_SUCCESS);
    // Empty catalog, schema and name, not null ones, with % as the type ask for the types
    // themselves, so only TABLE_TYPE is filled.
    EXPECT_EQ(Fetch(), (Rows{{N, N, N, L"TABLE", N}, {N, N, N, L"VIEW", N}}));

    // A pattern has to match the whole name: orders must not find big_orders as well.
    ASSERT_EQ(Tables(L"orders", nullptr), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), (Rows{{N, N, L"orders", L"TABLE", N}}));
    ASSERT_EQ(Tables(L"big_orders", nullptr), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), (Rows{{N, N, L"big_orders", L"VIEW", N}}));
    ASSERT_EQ(Tables(L"scratch", nullptr), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), Rows{});
}

TEST_F(Catalog, TablesWarnsAboutCatalogsAndSchemas)
{
    // The catalog is not used as a filter: the rows have a null TABLE_CAT, yet orders is still
    // found, with a warning in place of an empty result.
    ASSERT_EQ(Tables(L"orders", nullptr, L"main"), SQL_SUCCESS_WITH_INFO);
    // Taken before Fetch(), whose calls on the statement would replace the record.
    DiagRecord record = GetDiag(SQL_HANDLE_STMT, fStmt, 1);
    EXPECT_EQ(record.fState, L"01000");
    EXPECT_NE(record.fMessage.find(L"Catalog not implemented in Kyvo.\nCan't return catalogs list."),
              std::wstring::npos);
    EXPECT_EQ(Fetch(), (Rows{{N, N, L"orders", L"TABLE", N}}));

    std::wstring schema = L"dbo";
    ASSERT_EQ(D().SQLTablesW(fStmt, nullptr, 0, W(schema.c_str()), SQL_NTS, W(L"orders"), SQL_NTS, nullptr, 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fMessage.find(L"Schema not implemented in Kyvo."), std::wstring::npos);
}

// Names that hold an apostrophe, a double quote, a question mark or a
// backslash (at the end, or before an underscore, where the search-pattern
// escape makes the application double it) reach the server whole, inside
// their literal.
TEST_F(Catalog, NamesWithQuotesAndBackslashes)
{
    struct {
        const wchar_t* fArgument;
        const wchar_t* fTable;
        const wchar_t* fColumn;
    } const names[] = {{L"it's", L"it's", L"x"},
                       {L"back\\", L"back\\", L"y"},
                       {L"say \"hi\"?", L"say \"hi\"?", L"z"},
                       {L"a\\\\\\_b", L"a\\_b", L"w"}};
    for (const auto& name : names) {
        SCOPED_TRACE(std::wstring(name.fTable).size());
        ASSERT_EQ(Tables(name.fArgument, nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(Fetch({3}), (Rows{{name.fTable}}));
        ASSERT_EQ(Columns(name.fArgument), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(Fetch({3, 4}), (Rows{{name.fTable, name.fColumn}}));
    }
    // A name that tries to close its literal finds nothing and changes nothing.
    ASSERT_EQ(Tables(L"x' or '1'='1", nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    // Had the apostrophe ended the literal, the condition after it would hold for every row and
    // all the tables would be listed.
    EXPECT_EQ(Fetch(), Rows{});
    // Here a backslash stands before the apostrophe. Taken as an escape, it would use up one of
    // the doubled apostrophes and let the other end the literal, and every column would come back.
    ASSERT_EQ(Columns(L"back\\' or 1=1 --"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Fetch(), Rows{});
}

TEST_F(Catalog, ColumnsOfTablesAndViews)
{
    ASSERT_EQ(Columns(L"customers"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(ColumnNames().size(), 18u);
    // TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH,
    // NULLABLE, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE.
    const Rows customers = Fetch({3, 4, 5, 7, 8, 11, 16, 17, 18});
    // The test stops here on a wrong count because the rows are indexed next. The indexes below
    // count within the picked list: [5] is NULLABLE, [7] ORDINAL_POSITION and [8] IS_NULLABLE.
    ASSERT_EQ(customers.size(), 3u);
    EXPECT_EQ(customers[0][1], L"id");
    EXPECT_EQ(customers[0][5], L"0"); // the row id is never null
    EXPECT_EQ(customers[0][8], L"NO");
    // Text of 100 characters, kept in two bytes a character.
    EXPECT_EQ(customers[1], (std::vector<std::wstring>{L"customers", L"name", L"12", L"100", L"200", L"0", L"200",
                                                       L"2", L"NO"}));
    EXPECT_EQ(customers[2][1], L"note");
    EXPECT_EQ(customers[2][5], L"1");
    EXPECT_EQ(customers[2][7], L"3");
    EXPECT_EQ(customers[2][8], L"YES");

    // One column by name.
    ASSERT_EQ(Columns(L"orders", L"amount"), SQL_SUCCESS);
    // The position is the column's place in its table, 4, not its place in this one-row result.
    EXPECT_EQ(Fetch({4, 17}), (Rows{{L"amount", L"4"}}));

    // A view's columns when no table has the name.
    ASSERT_EQ(Columns(L"big_orders"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Fetch({3, 4, 17}), (Rows{{L"big_orders", L"order_id", L"1"}, {L"big_orders", L"amount", L"2"}}));

    // Without a name: every table's columns, then every view's, each
    // numbered from 1.
    ASSERT_EQ(Columns(nullptr), SQL_SUCCESS);
    const Rows every = Fetch({3, 4, 17});
    // back() and the index from the end below need rows to be there.
    ASSERT_FALSE(every.empty());
    // The tables give 3 + 4 + 3 columns for customers, orders and shipments, and one for each of
    // the four oddly named tables.
    EXPECT_EQ(every.size(), 14u + 2u); // 14 table columns, 2 view columns
    EXPECT_EQ(every.back(), (std::vector<std::wstring>{L"big_orders", L"amount", L"2"}));
    EXPECT_EQ(every[every.size() - 2], (std::vector<std::wstring>{L"big_orders", L"order_id", L"1"}));

    // An unknown table is a success with no rows, not an error.
    ASSERT_EQ(Columns(L"nothing"), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), Rows{});
}

TEST_F(Catalog, PrimaryKeysListOnlyThePrimaryKey)
{
    std::wstring orders = L"orders";
    ASSERT_EQ(D().SQLPrimaryKeysW(fStmt, nullptr, 0, nullptr, 0, W(orders.c_str()), SQL_NTS), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(ColumnNames(), (std::vector<std::wstring>{L"TABLE_CAT", L"TABLE_SCHEM", L"TABLE_NAME", L"COLUMN_NAME",
                                                        L"KEY_SEQ", L"PK_NAME"}));
    // KEY_SEQ counts from 1 in the order the key declares its columns. The schema names no
    // constraint, and PK_NAME is then empty text, not NULL.
    EXPECT_EQ(Fetch(), (Rows{{N, N, L"orders", L"order_id", L"1", L""}, {N, N, L"orders", L"line", L"2", L""}}));

    // customers.id is referenced by a foreign key of orders too: still one row.
    ASSERT_EQ(D().SQLPrimaryKeysW(fStmt, nullptr, 0, nullptr, 0, W(L"customers"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4, 5}), (Rows{{L"customers", L"id", L"1"}}));

    // A table without a primary key gives an empty result, whereas a missing table name is an
    // error, since ODBC requires one for this function.
    ASSERT_EQ(D().SQLPrimaryKeysW(fStmt, nullptr, 0, nullptr, 0, W(L"it's"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), Rows{});
    EXPECT_EQ(D().SQLPrimaryKeysW(fStmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), L"HY009");
}

TEST_F(Catalog, ForeignKeysBothWays)
{
    // The keys that reference orders: shipments' two-column key, in key order.
    ASSERT_EQ(ForeignKeys(L"orders", nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(ColumnNames().size(), 14u);
    EXPECT_EQ(ColumnNames()[11], L"FKNAME");
    // Columns 1 to 4 name the referenced side and 5 to 8 the referring one, followed by KEY_SEQ,
    // the update and delete rules, the two key names and the deferrability. sent_order comes first
    // because the key lists it first, although the table declares sent_line before it.
    EXPECT_EQ(Fetch(), (Rows{{N, N, L"orders", L"order_id", N, N, L"shipments", L"sent_order", L"1", L"3", L"3", L"",
                              L"", L"7"},
                             {N, N, L"orders", L"line", N, N, L"shipments", L"sent_line", L"2", L"3", L"3", L"", L"",
                              L"7"}}));

    // The keys of orders: its reference to customers (not its primary key).
    ASSERT_EQ(ForeignKeys(nullptr, L"orders"), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4, 7, 8, 9}), (Rows{{L"customers", L"id", L"orders", L"customer_id", L"1"}}));

    ASSERT_EQ(ForeignKeys(L"customers", L"orders"), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4, 7, 8}), (Rows{{L"customers", L"id", L"orders", L"customer_id"}}));
    // shipments refers to orders, and orders to customers; a key reached through another table
    // does not count.
    ASSERT_EQ(ForeignKeys(L"customers", L"shipments"), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), Rows{});

    // At least one of the two tables has to be given.
    EXPECT_EQ(ForeignKeys(nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), L"HY009");
}

TEST_F(Catalog, SpecialColumns)
{
    // The scope is the same in every call, SQL_SCOPE_SESSION, whose value 2 is the one expected in
    // the SCOPE column below.
    auto special = [&](SQLUSMALLINT inType, const wchar_t* inTable, SQLUSMALLINT inNullable = SQL_NULLABLE) {
        return D().SQLSpecialColumnsW(fStmt, inType, nullptr, 0, nullptr, 0, W(inTable), SQL_NTS, SQL_SCOPE_SESSION,
                                      inNullable);
    };
    // customers.id is in its primary key and referenced by orders: one row.
    ASSERT_EQ(special(SQL_BEST_ROWID, L"customers"), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(ColumnNames(), (std::vector<std::wstring>{L"SCOPE", L"COLUMN_NAME", L"DATA_TYPE", L"TYPE_NAME",
                                                        L"COLUMN_SIZE", L"BUFFER_LENGTH", L"DECIMAL_DIGIT",
                                                        L"PSEUDO_COLUMN"}));
    const Rows customers = Fetch();
    ASSERT_EQ(customers.size(), 1u);
    EXPECT_EQ(customers[0][0], L"2");
    EXPECT_EQ(customers[0][1], L"id");
    EXPECT_EQ(customers[0][7], L"1");

    // A key of two columns takes both to identify a row, so there are two rows, in key order. Both
    // are declared NOT NULL, so SQL_NO_NULLS leaves neither out.
    ASSERT_EQ(special(SQL_BEST_ROWID, L"orders", SQL_NO_NULLS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({2}), (Rows{{L"order_id"}, {L"line"}}));

    // No column changes by itself with its row: an empty result.
    ASSERT_EQ(special(SQL_ROWVER, L"customers"), SQL_SUCCESS);
    // An empty result still has its full set of columns, so an application can bind them as usual.
    EXPECT_EQ(ColumnNames().size(), 8u);
    EXPECT_EQ(Fetch(), Rows{});

    // 7 is neither SQL_BEST_ROWID nor SQL_ROWVER.
    EXPECT_EQ(special(7, L"customers"), SQL_ERROR);
    EXPECT_EQ(State(), L"HY097");
}

TEST_F(Catalog, EmptyShapes)
{
    // Each entry pairs a call with the number of columns and the last column's name that its
    // result must have. std::function gives the lambdas, each of a type of its own, one common
    // type to be stored in.
    struct {
        const char* fFunction;
        std::function<SQLRETURN()> fCall;
        size_t fCount;
        const wchar_t* fLast;
    } const shapes[] = {
        {"SQLStatisticsW",
         [&] { return D().SQLStatisticsW(fStmt, nullptr, 0, nullptr, 0, W(L"orders"), SQL_NTS, SQL_INDEX_ALL, 0); },
         13, L"FILTER_CONDITION"},
        {"SQLProceduresW", [&] { return D().SQLProceduresW(fStmt, nullptr, 0, nullptr, 0, nullptr, 0); }, 8,
         L"PROCEDURE_TYPE"},
        {"SQLProcedureColumnsW",
         [&] { return D().SQLProcedureColumnsW(fStmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, 19,
         L"IS_NULLABLE"},
        {"SQLTablePrivilegesW", [&] { return D().SQLTablePrivilegesW(fStmt, nullptr, 0, nullptr, 0, nullptr, 0); }, 7,
         L"IS_GRANTABLE"},
        {"SQLColumnPrivilegesW",
         [&] { return D().SQLColumnPrivilegesW(fStmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, 8,
         L"IS_GRANTABLE"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.fFunction);
        ASSERT_EQ(shape.fCall(), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
        const std::vector<std::wstring> names = ColumnNames();
        // Stops before back() could be called on an empty list.
        ASSERT_EQ(names.size(), shape.fCount);
        EXPECT_EQ(names.back(), shape.fLast);
        EXPECT_EQ(D().SQLFetch(fStmt), SQL_NO_DATA);
        // Starts at -1 so that the 0 expected below must have been written by the driver.
        SQLLEN count = -1;
        EXPECT_EQ(D().SQLRowCount(fStmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 0);
        // Even a result without rows has an open cursor, which must go before the next entry uses
        // the statement.
        D().SQLCloseCursor(fStmt);
    }
    // A negative length is valid only as SQL_NTS, which is -3, so -7 is refused even though the
    // pointer is null.
    EXPECT_EQ(D().SQLProceduresW(fStmt, nullptr, -7, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), L"HY090");
}

// An internal query that the server refuses is an error, not an empty result.
TEST_F(Catalog, RefusedQueryIsAnError)
{
    // The connection's own copy of a system table loses a column the query reads.
    std::wstring rename = L"ALTER TABLE temp._USER_CONS_COLUMNS RENAME COLUMN COLUMN_POSITION TO SOMETHING_ELSE";
    // The altered table is in temp, which belongs to this connection alone, so the other tests
    // keep theirs.
    ASSERT_EQ(D().SQLExecDirectW(fStmt, W(rename.c_str()), SQL_NTS), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    D().SQLFreeStmt(fStmt, SQL_CLOSE);
    EXPECT_EQ(D().SQLPrimaryKeysW(fStmt, nullptr, 0, nullptr, 0, W(L"orders"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), L"HY000");
    // The server's own text comes along.
    EXPECT_NE(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fMessage.find(L"COLUMN_POSITION"), std::wstring::npos)
        << Diag(SQL_HANDLE_STMT, fStmt);
    // The foreign keys are looked up through the same column, so this call must fail in the same
    // way.
    EXPECT_EQ(ForeignKeys(L"orders", nullptr), SQL_ERROR);
    EXPECT_EQ(State(), L"HY000");
}

// On a UTF-8 connection the narrow forms take the application's bytes as
// UTF-8, whatever the process's locale: nothing after a non-ASCII character
// is lost, a zero inside the given length is refused, and bytes that are not
// UTF-8 too.
TEST_F(Catalog, NarrowFormsTakeUTF8)
{
    // The second column stands after a comment that ends in é and a line end. If the line end were
    // lost, the comment would swallow it and one column would be left.
    std::string sql = "SELECT 'caf\xC3\xA9' AS a -- caf\xC3\xA9\n, 2 AS b";
    ASSERT_EQ(D().SQLExecDirect(fStmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    SQLSMALLINT columns = 0;
    EXPECT_EQ(D().SQLNumResultCols(fStmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2) << "the text after the comment's line end was kept";
    ASSERT_EQ(D().SQLFetch(fStmt), SQL_SUCCESS);
    SQLWCHAR text[16] = {0};
    SQLLEN indicator = 0;
    ASSERT_EQ(D().SQLGetData(fStmt, 1, SQL_C_WCHAR, text, sizeof text, &indicator), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(text)), L"caf\u00e9");
    D().SQLFreeStmt(fStmt, SQL_CLOSE);

    // The length is needed because a string built from the literal alone would stop at the first
    // zero. The 15 bytes are the 8 of SELECT 1, the zero, 5 more characters and the literal's own
    // ending zero.
    std::string cut("SELECT 1\0 AS x", 15);
    // Given its length and not SQL_NTS, which would end the text at the zero and run SELECT 1 with
    // success.
    EXPECT_EQ(D().SQLExecDirect(fStmt, reinterpret_cast<SQLCHAR*>(cut.data()), static_cast<SQLINTEGER>(cut.size())),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState, L"42000");
    // In UTF-8 the byte E9 opens a sequence of three bytes, but an apostrophe follows it, so the
    // text cannot be decoded. Its state differs from that of the zero byte above.
    std::string latin1 = "SELECT 'caf\xE9'";
    EXPECT_EQ(D().SQLExecDirect(fStmt, reinterpret_cast<SQLCHAR*>(latin1.data()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState, L"HY000");

    // The narrow catalog forms must quote a name as the wide ones do, so the apostrophe is tried
    // here too.
    std::string table = "it's";
    ASSERT_EQ(D().SQLColumns(fStmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(table.data()), SQL_NTS,
                             nullptr, 0),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Fetch({3, 4}), (Rows{{L"it's", L"x"}}));
}
