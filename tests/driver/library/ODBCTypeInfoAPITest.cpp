// SQLGetTypeInfoW through the built driver, connected to the project's
// server: the local result's columns, its rows for SQL_ALL_TYPES and for one
// type read with SQLFetch and SQLGetData, and the refused data types.
#include "DriverLibrary.h"
#include "LiteServer.h"

#include <string>
#include <vector>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

// The server starts on the first call and is then shared by the tests here, each of which opens
// its own connection to it.
kyvo::test::LiteServer& Server()
{
    static kyvo::test::LiteServer server;
    return server;
}

// One connected statement for the length of a scope. The constructor checks with EXPECT, so a
// failed step is reported but the later ones still run, with whatever handles they have.
struct Handles {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    explicit Handles(const std::string& inExtraKeys = "")
    {
        EXPECT_TRUE(Server().Started()) << Server().Error();
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        // ODBC wants the version declared before a connection is allocated on the environment.
        EXPECT_EQ(D().SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // The extra keys are appended as they are, so the caller supplies the leading semicolon,
        // as in ";OpenQuery=true".
        std::string keys = Server().ConnectionString() + inExtraKeys;
        std::wstring wide(keys.begin(), keys.end());
        EXPECT_EQ(D().SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)wide.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS)
            << Server().Log();
        EXPECT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    ~Handles()
    {
        // Children go before their parents, and the connection is closed before its handle is
        // freed.
        D().SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        D().SQLDisconnect(dbc);
        D().SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        D().SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// One row as the application reads it with SQLGetData: text columns as
// wide text, number columns as 32-bit integers; null is SQL NULL.
struct Row {
    // The three vectors are indexed by ODBC's column number, which starts at 1; slot 0 stays
    // unused. A column fills either its text or its number, and the other keeps its default.
    std::vector<std::wstring> fText;
    std::vector<SQLINTEGER> fNumber;
    std::vector<bool> fNull;
};

// TYPE_NAME, the literal prefix and suffix, CREATE_PARAMS and LOCAL_TYPE_NAME.
const bool kTextColumn[20] = {false, true,  false, false, true,  true,  true,  false, false, false,
                              false, false, false, true,  false, false, false, false, false, false};

// Reads columns 1 to 19 of the row last fetched, in ascending order. A null leaves an empty text
// or a 0 behind, so only fNull tells it from a real value: the SQL_DATETIME_SUB of BOOLEAN reads
// as 0 with fNull set.
Row ReadRow(SQLHSTMT stmt)
{
    Row row;
    row.fText.resize(20);
    row.fNumber.resize(20, 0);
    row.fNull.resize(20, false);
    for (SQLUSMALLINT column = 1; column <= 19; ++column) {
        SQLLEN indicator = 0;
        if (kTextColumn[column]) {
            SQLWCHAR text[64] = {0};
            // The buffer size is given in bytes. A text too long for it would answer
            // SQL_SUCCESS_WITH_INFO and so fail the check instead of being cut silently.
            EXPECT_EQ(D().SQLGetData(stmt, column, SQL_C_WCHAR, text, sizeof(text), &indicator), SQL_SUCCESS)
                << column;
            row.fText[column] = text;
        } else {
            SQLINTEGER value = 0;
            EXPECT_EQ(D().SQLGetData(stmt, column, SQL_C_SLONG, &value, sizeof(value), &indicator), SQL_SUCCESS)
                << column;
            row.fNumber[column] = value;
        }
        row.fNull[column] = indicator == SQL_NULL_DATA;
    }
    return row;
}

// Any answer but SQL_SUCCESS ends the loop, and the check after it accepts only the regular end of
// the rows. The cursor is then used up: a second call on the same result finds nothing.
std::vector<Row> FetchAll(SQLHSTMT stmt)
{
    std::vector<Row> rows;
    SQLRETURN result;
    while ((result = D().SQLFetch(stmt)) == SQL_SUCCESS)
        rows.push_back(ReadRow(stmt));
    EXPECT_EQ(result, SQL_NO_DATA);
    return rows;
}

std::wstring ColumnName(SQLHSTMT stmt, SQLUSMALLINT column)
{
    SQLWCHAR name[64] = {0};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // Here the buffer length counts characters, unlike the bytes SQLGetData takes.
    EXPECT_EQ(D().SQLDescribeColW(stmt, column, name, 64, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
    return name;
}

} // namespace

TEST(ODBCTypeInfoAPITest, AllTypes)
{
    Handles h;
    ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(D().SQLNumResultCols(h.stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 19);
    const wchar_t* names[] = {L"TYPE_NAME",          L"DATA_TYPE",         L"COLUMN_SIZE",      L"LITERAL_PREFIX",
                              L"LITERAL_SUFFIX",     L"CREATE_PARAMS",     L"NULLABLE",         L"CASE_SENSITIVE",
                              L"SEARCHABLE",         L"UNSIGNED_ATTRIBUTE", L"FIXED_PREC_SCALE", L"AUTO_UNIQUE_VALUE",
                              L"LOCAL_TYPE_NAME",    L"MINIMUM_SCALE",     L"MAXIMUM_SCALE",    L"SQL_DATA_TYPE",
                              L"SQL_DATETIME_SUB",   L"NUM_PREC_RADIX",    L"INTERVAL_PRECISION"};
    for (SQLUSMALLINT i = 1; i <= 19; ++i)
        EXPECT_EQ(ColumnName(h.stmt, i), names[i - 1]) << i;
    // Starts at a value that is no count, so a call that stores nothing is noticed. The count must
    // be known before any row is fetched.
    SQLLEN count = -1;
    ASSERT_EQ(D().SQLRowCount(h.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 16);

    // name, type, size, SQL_DATA_TYPE, SQL_DATETIME_SUB (-1: null), unsigned,
    // auto unique
    struct Expected {
        const wchar_t* fName;
        SQLINTEGER fType, fSize, fSQLType, fSub, fUnsigned, fAuto;
    };
    // Rows are compared by position, so their order is part of the check. Date and time types
    // carry two numbers: DATE is 91 as DATA_TYPE but 9 with subcode 1 in the SQL columns, whereas
    // INT32 is 4 in both and has a null subcode.
    const Expected expected[16] = {
        {L"BOOLEAN", -7, 1, -7, -1, 1, 0},          {L"TEXT", 12, 256, 12, -1, 0, 0},
        {L"TEXT", -8, 256, -8, -1, 0, 0},           {L"BYTE", -6, 3, -6, -1, 0, 1},
        {L"INT16", 5, 5, 5, -1, 0, 1},              {L"INT32", 4, 10, 4, -1, 0, 1},
        {L"UUID", -11, 36, -11, -1, 0, 1},          {L"INT64", -5, 19, -5, -1, 0, 1},
        {L"REAL", 8, 15, 8, -1, 0, 0},              {L"DOUBLE PRECISION", 8, 15, 8, -1, 0, 0},
        {L"DOUBLE PRECISION", 2, 10, 2, -1, 0, 0},  {L"BINARY", -2, 0, -2, -1, 1, 0},
        {L"DATE", 91, 10, 9, 1, 1, 0},              {L"TIME", 92, 12, 9, 2, 1, 0},
        {L"TIMESTAMP", 93, 23, 9, 3, 1, 0},         {L"DURATION", 110, 10, 10, 10, 1, 0},
    };
    const std::vector<Row> rows = FetchAll(h.stmt);
    // Stops here on a wrong count, because the loop indexes both lists up to 16.
    ASSERT_EQ(rows.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r.fText[1], e.fName);
        EXPECT_EQ(r.fNumber[2], e.fType);
        EXPECT_EQ(r.fNumber[3], e.fSize);
        // True for the rows named TEXT; it decides the quotes, the case sensitivity and how the
        // column can be searched.
        const bool text = e.fType == 12 || e.fType == -8;
        EXPECT_EQ(r.fNull[4], !text);
        EXPECT_EQ(r.fNull[5], !text);
        if (text) {
            EXPECT_EQ(r.fText[4], L"'");
            EXPECT_EQ(r.fText[5], L"'");
        }
        EXPECT_TRUE(r.fNull[6]); // CREATE_PARAMS
        EXPECT_EQ(r.fNumber[7], SQL_NULLABLE_UNKNOWN);
        EXPECT_EQ(r.fNumber[8], text ? 1 : 0);
        EXPECT_EQ(r.fNumber[9], text ? SQL_PRED_CHAR : SQL_PRED_BASIC);
        EXPECT_EQ(r.fNumber[10], e.fUnsigned);
        EXPECT_EQ(r.fNumber[11], 0);
        EXPECT_EQ(r.fNumber[12], e.fAuto);
        EXPECT_EQ(r.fText[13], e.fName);
        // Times and time stamps have milliseconds: a fixed scale of 3.
        const int scale = e.fType == 92 || e.fType == 93 ? 3 : 0;
        EXPECT_EQ(r.fNumber[14], scale);
        EXPECT_EQ(r.fNumber[15], scale);
        EXPECT_EQ(r.fNumber[16], e.fSQLType);
        EXPECT_EQ(r.fNull[17], e.fSub < 0);
        if (e.fSub >= 0) {
            EXPECT_EQ(r.fNumber[17], e.fSub);
        }
        EXPECT_EQ(r.fNumber[18], 10);
        EXPECT_EQ(r.fNumber[19], 10);
        // Columns 4 to 6 and 17 had their nulls checked above. The others may not be null, which
        // the number checks alone would miss: a null reads as 0 and would match an expected 0.
        for (int c = 1; c <= 19; ++c) {
            if ((c < 4 || c > 6) && c != 17) {
                EXPECT_FALSE(r.fNull[c]) << c;
            }
        }
    }
}

// One type: the rows whose type is the canonical type of the request.
TEST(ODBCTypeInfoAPITest, OneType)
{
    // fNames holds the expected rows in order, and none means an empty result. fType is the
    // DATA_TYPE of those rows, which can differ from the request: SQL_CHAR is answered with 12,
    // the type of SQL_VARCHAR.
    struct Case {
        SQLSMALLINT fRequest;
        std::vector<std::wstring> fNames;
        SQLINTEGER fType;
    };
    const Case cases[] = {
        {SQL_INTEGER, {L"INT32"}, 4},
        {SQL_VARCHAR, {L"TEXT"}, 12},
        {SQL_CHAR, {L"TEXT"}, 12},
        {SQL_WLONGVARCHAR, {L"TEXT"}, -8},
        {SQL_NUMERIC, {L"DOUBLE PRECISION"}, 2},
        {SQL_FLOAT, {L"REAL", L"DOUBLE PRECISION"}, 8},
        {SQL_TYPE_TIMESTAMP, {L"TIMESTAMP"}, 93},
        {SQL_TYPE_TIME, {L"TIME"}, 92},
        {SQL_TYPE_DATE, {L"DATE"}, 91},
        {SQL_INTERVAL_DAY_TO_SECOND, {L"DURATION"}, 110},
        {SQL_VARBINARY, {L"BINARY"}, -2},
        {SQL_GUID, {L"UUID"}, -11},
        {SQL_REAL, {}, 7}, // the server's reals are doubles
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fRequest);
        // A new connection for each case, so that no answer depends on the request before it.
        Handles h;
        ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, c.fRequest), SQL_SUCCESS);
        SQLLEN count = -1;
        ASSERT_EQ(D().SQLRowCount(h.stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, static_cast<SQLLEN>(c.fNames.size()));
        const std::vector<Row> rows = FetchAll(h.stmt);
        // Must hold before the loop, which indexes the expected names by row.
        ASSERT_EQ(rows.size(), c.fNames.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].fText[1], c.fNames[i]);
            EXPECT_EQ(rows[i].fNumber[2], c.fType);
        }
    }
}

// Runs a series of calls on one statement, so each step also shows what the call before it left
// behind.
TEST(ODBCTypeInfoAPITest, NoRowAndRefusedType)
{
    Handles h;
    // Accepted although no row has this type: the result is empty but still has its 19 columns.
    // The 1000 further down is refused instead.
    ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, SQL_C_DEFAULT), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(D().SQLNumResultCols(h.stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 19);
    EXPECT_EQ(D().SQLFetch(h.stmt), SQL_NO_DATA);

    // A second call replaces the result; so does one on a server result.
    ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, SQL_BIT), SQL_SUCCESS);
    EXPECT_EQ(FetchAll(h.stmt).size(), 1u);
    std::wstring select = L"select 1, 2, 3";
    ASSERT_EQ(D().SQLExecDirectW(h.stmt, (SQLWCHAR*)select.c_str(), SQL_NTS), SQL_SUCCESS);
    // The result of the select is still open here; the call replaces it without the application
    // closing it first.
    ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, SQL_SMALLINT), SQL_SUCCESS);
    std::vector<Row> rows = FetchAll(h.stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fText[1], L"INT16");
    EXPECT_EQ(D().SQLMoreResults(h.stmt), SQL_NO_DATA);

    // A refused type leaves no new result behind.
    ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, SQL_INTEGER), SQL_SUCCESS);
    EXPECT_EQ(D().SQLGetTypeInfoW(h.stmt, 1000), SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, h.stmt, 1).fState, L"HY004");
    // Reads the result of the SQL_INTEGER request, which was not fetched before the refused call
    // and is still there from its first row.
    rows = FetchAll(h.stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fText[1], L"INT32");
    // A connection handle is no statement, and the call has to notice that itself.
    EXPECT_EQ(D().SQLGetTypeInfoW(h.dbc, SQL_ALL_TYPES), SQL_INVALID_HANDLE);
}

// OpenQuery clients see texts as unbounded.
TEST(ODBCTypeInfoAPITest, OpenQueryTextsAreUnbounded)
{
    Handles h(";OpenQuery=true");
    for (SQLSMALLINT request : {SQL_VARCHAR, SQL_WVARCHAR, SQL_INTEGER}) {
        SCOPED_TRACE(request);
        ASSERT_EQ(D().SQLGetTypeInfoW(h.stmt, request), SQL_SUCCESS);
        const std::vector<Row> rows = FetchAll(h.stmt);
        ASSERT_EQ(rows.size(), 1u);
        // 2147483647 is the largest signed 32-bit integer, where a plain connection reports 256
        // for texts. SQL_INTEGER keeps its 10, which shows that the key touches texts only.
        EXPECT_EQ(rows[0].fNumber[3], request == SQL_INTEGER ? 10 : 2147483647);
    }
}
