// What SQLGetInfo claims, tried through the iODBC driver manager against the
// project's server: every bit, value or "Y" that says the driver or the data
// source can do something is tried with a statement or a call that does it,
// claimed or not: what is claimed must work, and what is not claimed must
// not. A claim no row here tries fails as untried, so that a new claim comes
// with its proof. SQLGetFunctions is tried the same way. The driver translates no ODBC escape clause
// ({fn}, {d}, {oj}, {escape}), so the answers about escapes claim nothing;
// those about the SQL-92 forms are tried in the server's own SQL.
// (SQL_CURSOR_COMMIT_BEHAVIOR and _ROLLBACK_BEHAVIOR are tried in
// TransactionsThroughDriverManagerTest, SQL_SEARCH_PATTERN_ESCAPE in
// CatalogThroughDriverManagerTest.)
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;

namespace {

// Information types of ODBC 3.5 that iODBC's headers do not name.
constexpr SQLUSMALLINT kConvertGUID = 173;
// The number lies above SQL_OJ_CAPABILITIES, so the ODBC 2 test, which picks its types with "type
// <= SQL_OJ_CAPABILITIES", has to name this one on its own to keep it.
constexpr SQLUSMALLINT kOuterJoinCapabilitiesODBC2 = 65003;
// ODBC 1's SQL_FETCH_RESUME, which iODBC's headers no longer name.
constexpr SQLUSMALLINT kFetchResume = 7;
// The mask bit that goes with the orientation kFetchResume: SQL_FETCH_DIRECTION is read with this
// value, while SQLFetchScroll is called with the other. FetchDirectionDoes is where the one is
// turned into the other, so the two must not be swapped.
constexpr SQLUINTEGER kFetchDirectionResume = 0x40;

// Declared ahead because the two types need each other: TryClaims takes a filter over Claim, while
// Claim holds a Try, which is a type of the class below.
struct Claim;

// The fixture each row gets as its argument. The rows of a run share one server, the connection
// fTried and the second connection, so a row must leave behind what the next one counts on:
// claims_t and claims_u with their first contents, autocommit on, and no transaction open.
class InfoClaimsThroughDriverManagerTest
    : public kyvo::test::SuiteServer<InfoClaimsThroughDriverManagerTest, kyvo::test::DriverManagerFixture> {
public:
    // The expected rows of the whole table of claims are worked out from this data. The two tables
    // share the key 1 alone; 2 and 3 are in claims_t only and 4 in claims_u only, and b has one
    // NULL. That gives, for instance, 4 rows for a full outer join (1 match, 2 left, 1 right), 6
    // for a cross join and 5 for UNION ALL. Another row here changes many of those numbers.
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE claims_t (a INTEGER PRIMARY KEY, b VARCHAR(20));"
                          "INSERT INTO claims_t VALUES (1, 'x'), (2, 'y_z'), (3, NULL);"
                          "CREATE TABLE claims_u (a INTEGER PRIMARY KEY, c INTEGER);"
                          "INSERT INTO claims_u VALUES (1, 10), (4, 40);";
        return options;
    }

    // What a row tries: "" when it works, else what went wrong.
    using Try = std::function<std::string(InfoClaimsThroughDriverManagerTest&)>;

    // A statement on the connection under test, freed with its row.
    class Statement {
    public:
        // The allocation's result is not looked at here: a statement that could not be made shows
        // as an error of the first call that uses it.
        explicit Statement(SQLHDBC inConnection) { SQLAllocHandle(SQL_HANDLE_STMT, inConnection, &fHandle); }
        ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, fHandle); }
        // A copy would free the same handle a second time, so copies are ruled out. This also
        // means that a Statement cannot be returned from a helper by name; CursorDoes2 hands its
        // prepared ones out in a unique_ptr.
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        // Lets the object stand wherever an ODBC call takes a statement. Ownership stays here, so
        // the handle must not be kept past the object's life or freed by the receiver.
        operator SQLHSTMT() const { return fHandle; }
        std::string Records() const { return kyvo::test::Records(SQL_HANDLE_STMT, fHandle); }

    private:
        SQLHSTMT fHandle = SQL_NULL_HANDLE;
    };

    // "" when the text runs, else its records.
    std::string Runs(const std::string& inSQL)
    {
        Statement statement(fTried);
        const SQLRETURN result = ExecDirect(statement, inSQL);
        // In ODBC 3 an UPDATE or DELETE that touches no row answers SQL_NO_DATA. The text still
        // ran, so that counts as success. Warnings (SQL_SUCCESS_WITH_INFO) pass as well.
        return SQL_SUCCEEDED(result) || result == SQL_NO_DATA ? std::string() : inSQL + ": " + statement.Records();
    }
    // The rows of a query as text ("1|x" a line, NULL for a null), or its
    // failure.
    std::string RowsOf(const std::string& inSQL)
    {
        Statement statement(fTried);
        // The failure comes back in the place of rows. Its "error: " start differs from each
        // expected text of the table, so Gives reports it as a mismatch with the records in it.
        if (!SQL_SUCCEEDED(ExecDirect(statement, inSQL)))
            return "error: " + statement.Records();
        return Fetched(statement);
    }
    // Reads the current result to its end and leaves the statement open, so that a caller can go
    // on with SQLMoreResults to the next one. It needs no fixture, which is why rows can call it
    // for any statement, whatever its connection.
    static std::string Fetched(SQLHSTMT inStatement)
    {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(inStatement, &columns);
        std::string rows;
        SQLRETURN fetched;
        // The return code is kept past the loop, because the loop ends on an error as well as at
        // the last row, and only the code tells the two apart.
        while (SQL_SUCCEEDED(fetched = SQLFetch(inStatement))) {
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                // The buffer is cleared for each column, so a value cannot be mistaken for that of
                // the column before. Text of more than 255 characters would be cut to fit; the
                // rows tried here are far shorter.
                char value[256] = {0};
                SQLLEN length = 0;
                SQLGetData(inStatement, c, SQL_C_CHAR, value, sizeof value, &length);
                // The bar goes before each column but the first, so the row (1, 'x') becomes "1|x"
                // and (2, NULL) becomes "2|NULL". A string that reads NULL would look the same as
                // a null, so the test data has none.
                rows += (c > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
            }
            rows += "\n";
        }
        // Anything but SQL_NO_DATA means that the result broke off. Appending the records keeps
        // rows that came before the error from passing as the whole result, which matters as later
        // pages are fetched while reading.
        if (fetched != SQL_NO_DATA)
            rows += "error: " + kyvo::test::Records(SQL_HANDLE_STMT, inStatement);
        return rows;
    }
    // "" when the query gives these rows, else what it gave.
    std::string Gives(const std::string& inSQL, const std::string& inRows)
    {
        const std::string rows = RowsOf(inSQL);
        // The comparison is exact, in the order of the rows and down to the last line end. An
        // expected "" therefore means a query that ran and gave no row.
        return rows == inRows ? std::string() : inSQL + " gives \"" + rows + "\", not \"" + inRows + "\"";
    }
    // Runs each text in turn; the first failure.
    std::string RunsAll(const std::vector<std::string>& inTexts)
    {
        // Each text gets a statement of its own, and those after a failure are not run. Texts that
        // build on each other can thus be listed in order, and the failure reported is the first
        // cause and not a consequence of it.
        for (const std::string& text : inTexts)
            if (std::string failure = Runs(text); !failure.empty())
                return failure;
        return std::string();
    }
    // "" when the text is refused.
    std::string Refused(const std::string& inSQL)
    {
        Statement statement(fTried);
        // Any return outside SQL_SUCCEEDED counts as a refusal, SQL_NO_DATA included, while Runs
        // takes that one for success. Give this a change that would touch a row if it were taken.
        return SQL_SUCCEEDED(ExecDirect(statement, inSQL)) ? inSQL + " was taken" : std::string();
    }

    // A second connection to the same data source, for what another user does.
    SQLHDBC Other()
    {
        // Connected at the first call and kept until TearDown, so rows that need no second user
        // pay nothing for it. It hangs on the fixture's environment also while fTried is an ODBC 2
        // connection of another one. A row that turns its autocommit off must turn it on again,
        // since the next row gets the same connection.
        if (fOther == SQL_NULL_HANDLE) {
            SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fOther);
            std::wstring text = DataSourceLogin("InfoClaims", *sServer);
            SQLDriverConnectW(fOther, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        return fOther;
    }
    std::string OtherRuns(const std::string& inSQL)
    {
        // The statement is freed on return, which closes its cursor. A transaction that the text
        // opened on the other connection goes on, though, until the caller ends it; IsolationIs
        // relies on that to keep an update uncommitted.
        Statement statement(Other());
        return SQL_SUCCEEDED(ExecDirect(statement, inSQL)) ? std::string()
                                                           : "another connection: " + statement.Records();
    }

    // The answer of an information type: a number (16 or 32 bits), or text.
    SQLUINTEGER Number(SQLUSMALLINT inType)
    {
        // An information type of 16 bits fills just the low half of this variable on a
        // little-endian machine. The zero set here is what makes the upper half right, so one
        // reader serves both sizes.
        SQLUINTEGER value = 0;
        // A failed call is recorded and the trial goes on with 0, which for a mask means that
        // nothing is claimed.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfoW(fTried, inType, &value, sizeof value, nullptr)))
            << inType << ": " << Records(SQL_HANDLE_DBC, fTried);
        return value;
    }
    std::string Text(SQLUSMALLINT inType)
    {
        // SQLGetInfoW counts its buffer in bytes, not characters, so sizeof is the right length to
        // give even for wide text.
        SQLWCHAR value[64] = {0};
        SQLSMALLINT length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfoW(fTried, inType, value, sizeof value, &length)))
            << inType << ": " << Records(SQL_HANDLE_DBC, fTried);
        std::string text;
        // Narrows character by character, which keeps the answers tried here whole as long as they
        // are plain ASCII: "Y", "N", a quote or punctuation.
        for (const SQLWCHAR* c = value; *c != 0; ++c)
            text += static_cast<char>(*c);
        return text;
    }

    // A table of its own for a row that changes rows: 1 'x', 2 'y', 3 'z'.
    std::string FreshTable(const std::string& inName)
    {
        // The table is dropped first because rows use the same few names (claims_pos, claims_m,
        // claims_iso) over and over and mostly leave the table behind. Starting from a new one
        // makes the rows independent of the changes of those before them.
        return RunsAll({"DROP TABLE IF EXISTS " + inName, "CREATE TABLE " + inName + " (a INTEGER PRIMARY KEY, b TEXT)",
                        "INSERT INTO " + inName + " VALUES (1, 'x'), (2, 'y'), (3, 'z')"});
    }

    // The rows are functions outside the class and reach the handle through this. It is the
    // fixture's environment, also during the run for an ODBC 2 application.
    SQLHENV Environment() const { return fEnv; }
    // The connection string of the data source under test, with its login.
    static std::wstring Login() { return DataSourceLogin("InfoClaims", *sServer); }

    // The connection whose answers are tried, and whether its application is
    // an ODBC 2 one, whose rows make ODBC 2's calls.
    SQLHDBC fTried = SQL_NULL_HANDLE;
    // Goes together with fTried: it picks the calls in EndTran, SetOption and Option, the kind of
    // bookmark in Cursor, and the way a row is added through a cursor. Setting one without the
    // other would try ODBC 3 calls on an ODBC 2 connection or the reverse.
    bool fOdbc2 = false;

    // SQLEndTran, or ODBC 2's SQLTransact.
    SQLRETURN EndTran(SQLHDBC inConnection, SQLSMALLINT inCompletion) const
    {
        // With no environment and a connection given, SQLTransact ends the transaction of that
        // connection alone. With SQL_NULL_HDBC and an environment it would end those of all
        // connections under it.
        return fOdbc2 ? SQLTransact(SQL_NULL_HENV, inConnection, static_cast<SQLUSMALLINT>(inCompletion))
                      : SQLEndTran(SQL_HANDLE_DBC, inConnection, inCompletion);
    }
    // A statement attribute set, or ODBC 2's statement option (SQLSetStmtOption,
    // which iODBC maps onto the driver's SQLSetStmtAttr), and read back.
    SQLRETURN SetOption(SQLHSTMT inStatement, SQLINTEGER inAttribute, SQLULEN inValue) const
    {
        // Integer values travel in the pointer argument itself, hence the cast; the length 0 has
        // no meaning for them. The result is handed back as it is, so that a caller can tell a
        // plain success from one in which the driver put another value in place.
        return fOdbc2 ? SQLSetStmtOption(inStatement, static_cast<SQLUSMALLINT>(inAttribute), inValue)
                      : SQLSetStmtAttr(inStatement, inAttribute, (SQLPOINTER)inValue, 0);
    }
    SQLULEN Option(SQLHSTMT inStatement, SQLINTEGER inAttribute) const
    {
        // SQLGetStmtOption writes 32 bits for options such as the cursor type, so the other half
        // of this variable has to be zero beforehand for the comparison with the value set to
        // hold.
        SQLULEN value = 0;
        if (fOdbc2)
            SQLGetStmtOption(inStatement, static_cast<SQLUSMALLINT>(inAttribute), &value);
        else
            SQLGetStmtAttr(inStatement, inAttribute, &value, 0, nullptr);
        return value;
    }

protected:
    void SetUp() override
    {
        // First pages of two rows: the results of three rows are streamed,
        // and a claim must hold for a result longer than its first page too.
        ConnectTo(*sServer, "InfoClaims", "DefaultPageSize = 2\n");
        // The connection of an ODBC 3 application is the default. A test that points fTried at a
        // connection of its own sets it back to fDbc before it frees that one.
        fTried = fDbc;
    }
    void TearDown() override
    {
        // A connection has to be disconnected before its handle can be freed, and both come before
        // the base class cleans up, since this connection was allocated from the fixture's
        // environment.
        if (fOther != SQL_NULL_HANDLE) {
            SQLDisconnect(fOther);
            SQLFreeHandle(SQL_HANDLE_DBC, fOther);
        }
        DriverManagerFixture::TearDown();
    }

    // Every row of the information types given whose claim the answer makes
    // is tried on the connection fTried; a claim without a row fails.
    // A row is tried whether or not the answer claims it: what is claimed
    // must work and what is not must not. inTried, when given, picks the rows.
    void TryClaims(const std::set<SQLUSMALLINT>& inTypes, const std::function<bool(const Claim&)>& inTried = {});

    // Null until Other() is first called; TearDown takes that as the sign that there is nothing to
    // close.
    SQLHDBC fOther = SQL_NULL_HANDLE;
};

// How a row reads its information type's answer.
enum class EClaim {
    kBit,     // a bit of a 32-bit mask
    // Such a row leaves its value at 0, and its presence turns off the check for untried bits in
    // TryClaims: whichever bits the answer has, this one trial answers for them.
    kAnyBit,  // any bit of the mask (each needs the same thing: an escape)
    // The rows of one information type form the list of answers known. TryClaims fails an answer
    // that is none of them, and each value that is not the answer must fail its trial, so trials
    // of one type have to exclude each other.
    kValue,   // the answer is this value
    // With the levels 0, 1 and 2, an answer of 1 claims the rows of 0 and 1 and leaves that of 2
    // unclaimed, which must then fail. Each row therefore needs something that the level below
    // does not have.
    kAtLeast, // a level: the answer is this value or above
    kYes,     // the text answer is "Y"
    // For the questions where "N" is the answer that promises something: a data source that is not
    // read-only takes writes, and ORDER BY columns that need not be selected may be left out of
    // the select list.
    kNo,      // the text answer is "N"
    kText,    // a text answer that is not blank
};

struct Claim {
    SQLUSMALLINT info;
    // A bare pointer, like "what" below: both must point to text that outlives the row, such as a
    // literal or an entry of kCursorKinds.
    const char* name;
    EClaim kind;
    // The bit, value or level to compare with. It stays 0 for the text kinds and for kAnyBit,
    // where it plays no part, and is printed with a failure to tell rows of the same name apart.
    SQLUINTEGER value;
    const char* what;
    // Makes the trial and returns "" when the feature works. It is called for unclaimed rows too,
    // where a non-empty text is what is hoped for, so it must report trouble by its result and not
    // by a test assertion.
    InfoClaimsThroughDriverManagerTest::Try tryIt;
};

using Self = InfoClaimsThroughDriverManagerTest;

// The failures of steps written in a braced list, which runs them in order.
std::string All(std::initializer_list<std::string> inFailures)
{
    // The steps have already run by the time they get here: a braced list is evaluated from left
    // to right, which the arguments of a plain function call are not. Unlike RunsAll this does not
    // stop at a failure, so a DROP TABLE written last is carried out whatever happened before it.
    std::string all;
    for (const std::string& failure : inFailures)
        all += failure;
    return all;
}

// A query over claims_t and claims_u that must give these rows.
Claim Query(SQLUSMALLINT inInfo, const char* inName, EClaim inKind, SQLUINTEGER inValue, const char* inWhat,
            std::string inSQL, std::string inRows)
{
    // The texts are moved into the function object, so the row owns them and can be run long after
    // the call that built it has returned.
    return {inInfo, inName, inKind, inValue, inWhat,
            [sql = std::move(inSQL), rows = std::move(inRows)](Self& f) { return f.Gives(sql, rows); }};
}
// A text that must run.
Claim Runs(SQLUSMALLINT inInfo, const char* inName, EClaim inKind, SQLUINTEGER inValue, const char* inWhat,
           std::vector<std::string> inTexts)
{
    return {inInfo, inName, inKind, inValue, inWhat,
            [texts = std::move(inTexts)](Self& f) { return f.RunsAll(texts); }};
}

// ---- Cursors ----------------------------------------------------------------------

// A cursor of a type over claims_pos (fresh: 1 'x', 2 'y', 3 'z'), ordered
// by a, with bookmarks and a rowset of one, its first row fetched into a
// bound bookmark and b.
struct Cursor {
    // The trial of many rows starts in here. Options come first, then the query, then the bindings
    // and a first fetch, as the cursor type, concurrency and bookmarks must be chosen before the
    // statement is executed. When a step fails, "failure" says why and the cursor is not fit for
    // use, so callers look at it before anything else.
    explicit Cursor(Self& ioTest, SQLULEN inType, SQLULEN inConcurrency = 0) : test(ioTest), statement(ioTest.fTried)
    {
        const std::string inTable = "claims_pos";
        failure = ioTest.FreshTable(inTable);
        if (!failure.empty())
            return;
        const SQLRETURN typed = ioTest.SetOption(statement, SQL_ATTR_CURSOR_TYPE, inType);
        // Read back because a driver may answer SQL_SUCCESS_WITH_INFO and put another type in
        // place. A static cursor given for a keyset-driven one, for instance, must not count as
        // the type asked for.
        const SQLULEN type = ioTest.Option(statement, SQL_ATTR_CURSOR_TYPE);
        if (typed != SQL_SUCCESS || type != inType) {
            failure = "the cursor type " + std::to_string(inType) + " is not taken as it is: " + statement.Records();
            return;
        }
        // 0 is no concurrency of ODBC, so it serves as "leave the driver's default", which is what
        // most rows want.
        if (inConcurrency != 0) {
            const SQLRETURN set = ioTest.SetOption(statement, SQL_ATTR_CONCURRENCY, inConcurrency);
            const SQLULEN concurrency = ioTest.Option(statement, SQL_ATTR_CONCURRENCY);
            if (set != SQL_SUCCESS || concurrency != inConcurrency) {
                failure = "the concurrency " + std::to_string(inConcurrency) +
                          " is not taken as it is: " + statement.Records();
                return;
            }
        }
        // The driver keeps this address and those bound below and writes to them at each fetch.
        // The object must therefore stay where it is while its statement lives.
        SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, &status, 0);
        // ODBC 2's fixed-length bookmarks, or ODBC 3's.
        ioTest.SetOption(statement, SQL_ATTR_USE_BOOKMARKS, ioTest.fOdbc2 ? SQL_UB_ON : SQL_UB_VARIABLE);
        // The ORDER BY ties positions to keys: row 1 of the result has a = 1, row 2 has a = 2, row
        // 3 has a = 3. The fetches tell where they landed by a, so they depend on it.
        if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT a, b FROM " + inTable + " ORDER BY a"))) {
            failure = statement.Records();
            return;
        }
        // Column 0 is the bookmark column. The buffers are used in both directions: a fetch fills
        // them, and SQLSetPos and SQLBulkOperations read them for the values and the bookmark to
        // work with.
        SQLBindCol(statement, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr);
        SQLBindCol(statement, 1, SQL_C_SLONG, &a, 0, &aLength);
        SQLBindCol(statement, 2, SQL_C_CHAR, b, sizeof b, &bLength);
        // Puts the cursor on the first row. Each trial starts from there, so that a relative move
        // by 2 ends on a = 3.
        failure = Fetch(SQL_FETCH_NEXT, 0, 1);
    }
    // "" when the fetch lands on the row whose a is inExpected. An ODBC 2
    // application reads the row's bookmark with SQLGetStmtOption too, which
    // must be the bound one.
    std::string Fetch(SQLSMALLINT inOrientation, SQLLEN inOffset, SQLINTEGER inExpected)
    {
        // Overwritten so that a fetch which succeeds without filling the bound column cannot pass
        // with the key left by the one before.
        a = -1;
        // iODBC takes no SQLFetchScroll after SQLFetch on a statement.
        result = SQLFetchScroll(statement, inOrientation, inOffset);
        const std::string what = "fetch " + std::to_string(inOrientation);
        // SQL_NO_DATA is a failure here too: the callers name a row that they expect, so running
        // off the end of the result is wrong.
        if (!SQL_SUCCEEDED(result))
            return what + ": " + statement.Records();
        if (a != inExpected)
            return what + " gave a=" + std::to_string(a) + ", not " + std::to_string(inExpected);
        if (!test.fOdbc2)
            return std::string();
        SQLUINTEGER current = 0;
        // The bookmark is asked for a second way and compared with the one that the binding of
        // column 0 got in the same fetch. A mismatch would mean that the driver's idea of the
        // current row is not the row fetched.
        const SQLRETURN read = SQLGetStmtOption(statement, SQL_GET_BOOKMARK, &current);
        return read == SQL_SUCCESS && current == bookmark
                   ? std::string()
                   : what + ": SQL_GET_BOOKMARK gave " + std::to_string(current) + ", not " +
                         std::to_string(bookmark) + " " + statement.Records();
    }

    Self& test;
    Self::Statement statement;
    std::string failure;
    SQLRETURN result = SQL_ERROR; // of the last fetch, whose statuses are in status when it succeeded
    // Written by each fetch through SQL_ATTR_ROW_STATUS_PTR. The trial of deletions needs it, to
    // tell a row shown as deleted from one that is still there.
    SQLUSMALLINT status = 0;
    // Filled by each fetch, so a row's bookmark has to be copied before the cursor moves on.
    // Putting such a copy back here is how a by-bookmark operation is told its row.
    SQLUINTEGER bookmark = 0;
    SQLINTEGER a = 0;
    // Set to SQL_COLUMN_IGNORE to keep the key out of an update that works on another row than the
    // one fetched.
    SQLLEN aLength = 0;
    char b[16] = {0};
    // A fetch leaves the length of the value it read, 1 for 'x'. Before the buffer is written back
    // it must be set to SQL_NTS, or "new" would be stored as "n".
    SQLLEN bLength = 0;
};

// The cursor types and the information types that tell their attributes.
struct CursorKind {
    // The value for SQL_ATTR_CURSOR_TYPE. The two attribute types below are those whose masks
    // describe a cursor of this type, so one trial function serves all the types.
    SQLULEN type;
    SQLUINTEGER scrollOption; // its bit of SQL_SCROLL_OPTIONS
    SQLUSMALLINT attributes1;
    const char* name;
    SQLUSMALLINT attributes2;
    const char* name2;
};
// The order matters: Claims() takes entry 0 as the forward-only cursor and entry 1 as the static
// one. The rows also keep references to these entries, so the table has to live as long as the
// program.
const CursorKind kCursorKinds[] = {
    {SQL_CURSOR_FORWARD_ONLY, SQL_SO_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
     "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1", SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2"},
    {SQL_CURSOR_STATIC, SQL_SO_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES1, "SQL_STATIC_CURSOR_ATTRIBUTES1",
     SQL_STATIC_CURSOR_ATTRIBUTES2, "SQL_STATIC_CURSOR_ATTRIBUTES2"},
    {SQL_CURSOR_KEYSET_DRIVEN, SQL_SO_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES1, "SQL_KEYSET_CURSOR_ATTRIBUTES1",
     SQL_KEYSET_CURSOR_ATTRIBUTES2, "SQL_KEYSET_CURSOR_ATTRIBUTES2"},
    {SQL_CURSOR_DYNAMIC, SQL_SO_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, "SQL_DYNAMIC_CURSOR_ATTRIBUTES1",
     SQL_DYNAMIC_CURSOR_ATTRIBUTES2, "SQL_DYNAMIC_CURSOR_ATTRIBUTES2"},
};

// A lock on the cursor's first row (SQLSetPos with SQL_LOCK_EXCLUSIVE): no
// other user changes that row meanwhile.
std::string LockHeld(Self& f, Cursor& ioCursor)
{
    // Only a plain SQL_SUCCESS will do. A driver that takes the call but warns that it did
    // something else has not locked the row.
    if (SQLSetPos(ioCursor.statement, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE) != SQL_SUCCESS)
        return "SQLSetPos(SQL_LOCK_EXCLUSIVE): " + ioCursor.statement.Records();
    Self::Statement other(f.Other());
    // Without a limit the update could wait for the lock for as long as this cursor holds it, and
    // the test would hang. After one second it ends in an error, which is read as the lock
    // holding.
    SQLSetStmtAttr(other, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0);
    return SQL_SUCCEEDED(ExecDirect(other, "UPDATE claims_pos SET b = 'other' WHERE a = 1"))
               ? std::string("another user changed the locked row")
               : std::string();
}

// What a bit of SQL_xxx_CURSOR_ATTRIBUTES1 asks of a cursor of that type.
std::string CursorDoes(Self& f, const CursorKind& inKind, SQLUINTEGER inBit)
{
    // The attributes of a cursor the driver does not offer are no one's.
    if ((f.Number(SQL_SCROLL_OPTIONS) & inKind.scrollOption) == 0)
        return "a cursor type SQL_SCROLL_OPTIONS does not offer";
    if (inBit == SQL_CA1_POSITIONED_UPDATE || inBit == SQL_CA1_POSITIONED_DELETE) {
        // The cursor is named before it opens, and the row fetched is changed
        // by a statement that names it.
        if (std::string failure = f.FreshTable("claims_pos"); !failure.empty())
            return failure;
        // Cursor cannot be used for this, as its constructor opens the cursor and the name has to
        // be given before that.
        Self::Statement statement(f.fTried);
        SQLWCHAR name[] = {'c', 'l', 'a', 'i', 'm', 's', 0};
        SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)inKind.type, 0);
        if (!SQL_SUCCEEDED(SQLSetCursorNameW(statement, name, SQL_NTS)))
            return "SQLSetCursorName: " + statement.Records();
        if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT a, b FROM claims_pos ORDER BY a")) ||
            !SQL_SUCCEEDED(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0)))
            return statement.Records();
        const bool update = inBit == SQL_CA1_POSITIONED_UPDATE;
        // The positioned statement goes through another statement of the same connection, while
        // this one keeps its cursor open on the row a = 1. Reading the table afterwards shows that
        // it hit that row: "1|p" after the update, no row after the delete.
        return All({f.Runs(update ? "UPDATE claims_pos SET b = 'p' WHERE CURRENT OF claims"
                                  : "DELETE FROM claims_pos WHERE CURRENT OF claims"),
                    f.Gives("SELECT a, b FROM claims_pos WHERE a = 1", update ? "1|p\n" : "")});
    }
    // From here on each bit gets a newly made table and a cursor that stands on a = 1.
    Cursor cursor(f, inKind.type);
    if (!cursor.failure.empty())
        return cursor.failure;
    switch (inBit) {
    case SQL_CA1_NEXT:
        return cursor.Fetch(SQL_FETCH_NEXT, 0, 2);
    case SQL_CA1_ABSOLUTE:
        // The bit for absolute fetches stands for the first and last row as well, so all three are
        // tried: to row 3 by number, then to the last, and back to row 1.
        return All({cursor.Fetch(SQL_FETCH_ABSOLUTE, 3, 3), cursor.Fetch(SQL_FETCH_LAST, 0, 3),
                    cursor.Fetch(SQL_FETCH_FIRST, 0, 1)});
    case SQL_CA1_RELATIVE:
        // The bit covers the prior row too. From row 1 a move by 2 lands on 3, and the one before
        // that is 2.
        return All({cursor.Fetch(SQL_FETCH_RELATIVE, 2, 3), cursor.Fetch(SQL_FETCH_PRIOR, 0, 2)});
    case SQL_CA1_BOOKMARK: {
        SQLUINTEGER second = 0;
        if (std::string failure = cursor.Fetch(SQL_FETCH_NEXT, 0, 2); !failure.empty())
            return failure;
        // The copy has to be made before the next fetch, which writes the last row's bookmark over
        // the bound one. Coming back to a = 2 from row 3 then shows that the value itself names
        // the row.
        second = cursor.bookmark;
        cursor.Fetch(SQL_FETCH_LAST, 0, 3);
        SQLSetStmtAttr(cursor.statement, SQL_ATTR_FETCH_BOOKMARK_PTR, &second, 0);
        return cursor.Fetch(SQL_FETCH_BOOKMARK, 0, 2);
    }
    case SQL_CA1_POS_POSITION: {
        // After the positioning SQLGetData must read from the row named, whose b is 'x'. The
        // column is bound at the same time, so the trial also leans on SQLGetData taking bound
        // columns.
        if (SQLSetPos(cursor.statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS)
            return "SQLSetPos(SQL_POSITION): " + cursor.statement.Records();
        char b[8] = {0};
        SQLLEN length = 0;
        SQLGetData(cursor.statement, 2, SQL_C_CHAR, b, sizeof b, &length);
        return std::string(b) == "x" ? std::string() : "the row positioned on reads " + std::string(b);
    }
    case SQL_CA1_POS_UPDATE:
        // The new value goes into the bound buffer, from which SQL_UPDATE takes it. The key is
        // written with it, unchanged at 1. The check reads the table through another statement,
        // since the cursor might show its buffer and not what was stored.
        std::strcpy(cursor.b, "new");
        cursor.bLength = SQL_NTS;
        if (SQLSetPos(cursor.statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS)
            return "SQLSetPos(SQL_UPDATE): " + cursor.statement.Records();
        return f.Gives("SELECT b FROM claims_pos WHERE a = 1", "new\n");
    case SQL_CA1_POS_DELETE:
        if (SQLSetPos(cursor.statement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS)
            return "SQLSetPos(SQL_DELETE): " + cursor.statement.Records();
        // All the remaining keys are read, not just the missing one, so a delete that took more
        // than its row would show.
        return f.Gives("SELECT a FROM claims_pos", "2\n3\n");
    case SQL_CA1_BULK_ADD:
        // A key that the table does not have yet, so the addition cannot fail for a duplicate.
        cursor.a = 9;
        std::strcpy(cursor.b, "added");
        cursor.bLength = SQL_NTS;
        // ODBC 2 adds a row with SQLSetPos.
        if ((f.fOdbc2 ? SQLSetPos(cursor.statement, 1, SQL_ADD, SQL_LOCK_NO_CHANGE)
                      : SQLBulkOperations(cursor.statement, SQL_ADD)) != SQL_SUCCESS)
            return "SQL_ADD: " + cursor.statement.Records();
        return f.Gives("SELECT b FROM claims_pos WHERE a = 9", "added\n");
    case SQL_CA1_BULK_UPDATE_BY_BOOKMARK:
    case SQL_CA1_BULK_DELETE_BY_BOOKMARK: {
        // The first row, named by its bookmark while the third is fetched (a
        // move forward, which every cursor makes).
        const SQLUINTEGER first = cursor.bookmark;
        // After these two fetches the cursor stands on a = 3 and the bound bookmark is that row's.
        // An operation that went by the current row would now change the third row and not the
        // first.
        if (std::string failure = All({cursor.Fetch(SQL_FETCH_NEXT, 0, 2), cursor.Fetch(SQL_FETCH_NEXT, 0, 3)});
            !failure.empty())
            return failure;
        // If bookmarks did not differ, the outcome below would not say which of the rows the
        // driver had looked for.
        if (first == cursor.bookmark)
            return "two rows with one bookmark";
        cursor.bookmark = first;
        // The bound key holds 3 at this point. Were it not ignored, updating the first row by its
        // bookmark would try to give it that key too.
        cursor.aLength = SQL_COLUMN_IGNORE;
        std::strcpy(cursor.b, "by bookmark");
        cursor.bLength = SQL_NTS;
        const bool update = inBit == SQL_CA1_BULK_UPDATE_BY_BOOKMARK;
        if (SQLBulkOperations(cursor.statement, update ? SQL_UPDATE_BY_BOOKMARK : SQL_DELETE_BY_BOOKMARK) !=
            SQL_SUCCESS)
            return "SQLBulkOperations: " + cursor.statement.Records();
        return f.Gives("SELECT a, b FROM claims_pos", update ? "1|by bookmark\n2|y\n3|z\n" : "2|y\n3|z\n");
    }
    case SQL_CA1_SELECT_FOR_UPDATE:
        return f.Runs("SELECT a FROM claims_pos FOR UPDATE");
    case SQL_CA1_LOCK_NO_CHANGE:
        return SQLSetPos(cursor.statement, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS
                   ? std::string()
                   : "SQLSetPos(SQL_LOCK_NO_CHANGE): " + cursor.statement.Records();
    case SQL_CA1_LOCK_EXCLUSIVE:
    case SQL_CA1_LOCK_UNLOCK:
        // Unlocking is tried by the same means as locking: there is nothing to release unless a
        // lock can be held in the first place.
        return LockHeld(f, cursor);
    case SQL_CA1_POS_REFRESH:
        return SQLSetPos(cursor.statement, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS
                   ? std::string()
                   : "SQLSetPos(SQL_REFRESH): " + cursor.statement.Records();
    case SQL_CA1_BULK_FETCH_BY_BOOKMARK: {
        const SQLUINTEGER first = cursor.bookmark;
        // Moving to the last row leaves 3 in a. When the first row's bookmark is put back and
        // fetched in bulk, a must turn to 1, which shows that the buffers were filled anew.
        cursor.Fetch(SQL_FETCH_LAST, 0, 3);
        cursor.bookmark = first;
        if (SQLBulkOperations(cursor.statement, SQL_FETCH_BY_BOOKMARK) != SQL_SUCCESS)
            return "SQLBulkOperations(SQL_FETCH_BY_BOOKMARK): " + cursor.statement.Records();
        return cursor.a == 1 ? std::string() : "the bookmark fetched a=" + std::to_string(cursor.a);
    }
    default:
        // A failure for a bit that has no trial: it agrees with an answer that does not claim the
        // bit and contradicts one that does.
        return "no row tries it";
    }
}

// What a bit of SQL_xxx_CURSOR_ATTRIBUTES2 asks of a cursor of that type.
std::string CursorDoes2(Self& f, const CursorKind& inKind, SQLUINTEGER inBit)
{
    if ((f.Number(SQL_SCROLL_OPTIONS) & inKind.scrollOption) == 0)
        return "a cursor type SQL_SCROLL_OPTIONS does not offer";
    // SQL_ATTR_MAX_ROWS of 1 (2 for a query) on a statement of this cursor type.
    auto limited = [&](SQLULEN inRows) {
        // The options have to be set before the statement is executed, which the caller does. The
        // row limit is given to the driver here and differs by trial, while the cursor type is
        // that of the mask under test.
        auto statement = std::make_unique<Self::Statement>(f.fTried);
        SQLSetStmtAttr(*statement, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)inKind.type, 0);
        SQLSetStmtAttr(*statement, SQL_ATTR_MAX_ROWS, (SQLPOINTER)inRows, 0);
        return statement;
    };
    switch (inBit) {
    case SQL_CA2_READ_ONLY_CONCURRENCY: {
        // The cursor reads its rows.
        Cursor cursor(f, inKind.type, SQL_CONCUR_READ_ONLY);
        // The constructor has done the whole trial: the concurrency was taken as asked, the query
        // ran and its first row was fetched.
        return cursor.failure;
    }
    case SQL_CA2_LOCK_CONCURRENCY: {
        // No other user changes a row the cursor fetched.
        Cursor cursor(f, inKind.type, SQL_CONCUR_LOCK);
        if (!cursor.failure.empty())
            return cursor.failure;
        // No SQLSetPos comes first here, unlike in LockHeld: with SQL_CONCUR_LOCK the fetch alone
        // has to hold the row. The timeout again turns a wait for the lock into an error.
        Self::Statement other(f.Other());
        SQLSetStmtAttr(other, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0);
        return SQL_SUCCEEDED(ExecDirect(other, "UPDATE claims_pos SET b = 'other' WHERE a = 1"))
                   ? std::string("another user changed the row fetched")
                   : std::string();
    }
    case SQL_CA2_OPT_ROWVER_CONCURRENCY:
    case SQL_CA2_OPT_VALUES_CONCURRENCY: {
        // A row another user changed since it was fetched is not changed
        // through the cursor.
        Cursor cursor(f, inKind.type,
                      inBit == SQL_CA2_OPT_ROWVER_CONCURRENCY ? SQL_CONCUR_ROWVER : SQL_CONCUR_VALUES);
        if (!cursor.failure.empty())
            return cursor.failure;
        // The order is what makes the conflict: the cursor has already read 'x', then the other
        // user stores 'other', and only then does the cursor try to write "mine". A driver that
        // compares with what it read must refuse that.
        if (std::string failure = f.OtherRuns("UPDATE claims_pos SET b = 'other' WHERE a = 1"); !failure.empty())
            return failure;
        std::strcpy(cursor.b, "mine");
        cursor.bLength = SQL_NTS;
        // Here success is the failure: it would mean that the cursor wrote over a value it had not
        // seen.
        return SQLSetPos(cursor.statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE) == SQL_SUCCESS
                   ? std::string("another user's change was overwritten")
                   : std::string();
    }
    case SQL_CA2_SENSITIVITY_ADDITIONS:
    case SQL_CA2_SENSITIVITY_DELETIONS:
    case SQL_CA2_SENSITIVITY_UPDATES: {
        // A change made through the cursor shows in the cursor's rows.
        Cursor cursor(f, inKind.type);
        if (!cursor.failure.empty())
            return cursor.failure;
        SQLRETURN changed = SQL_ERROR;
        if (inBit == SQL_CA2_SENSITIVITY_ADDITIONS) {
            cursor.a = 9;
            std::strcpy(cursor.b, "added");
            cursor.bLength = SQL_NTS;
            changed = SQLBulkOperations(cursor.statement, SQL_ADD);
        } else {
            std::strcpy(cursor.b, "new");
            cursor.bLength = SQL_NTS;
            changed = SQLSetPos(cursor.statement, 1, inBit == SQL_CA2_SENSITIVITY_UPDATES ? SQL_UPDATE : SQL_DELETE,
                                SQL_LOCK_NO_CHANGE);
        }
        // The change itself must work before its visibility can be judged, so a cursor that cannot
        // be written through fails at this point.
        if (changed != SQL_SUCCESS)
            return "the change: " + cursor.statement.Records();
        // The new key 9 sorts after 1 to 3, so a cursor that sees it has it as its last row; one
        // that does not would give 3.
        if (inBit == SQL_CA2_SENSITIVITY_ADDITIONS)
            return cursor.Fetch(SQL_FETCH_LAST, 0, 9);
        // After an update the first row must still be a = 1. After a delete either the cursor
        // closes up and gives a = 2, or it keeps the row's place; then the fetch fails the
        // expectation of 2, but it is accepted if it succeeded and its status is SQL_ROW_DELETED.
        if (std::string failure = cursor.Fetch(SQL_FETCH_FIRST, 0, inBit == SQL_CA2_SENSITIVITY_UPDATES ? 1 : 2);
            !failure.empty() && !(inBit == SQL_CA2_SENSITIVITY_DELETIONS && SQL_SUCCEEDED(cursor.result) &&
                                  cursor.status == SQL_ROW_DELETED))
            return failure;
        return inBit == SQL_CA2_SENSITIVITY_DELETIONS || std::string(cursor.b) == "new"
                   ? std::string()
                   : "the cursor still shows " + std::string(cursor.b);
    }
    case SQL_CA2_MAX_ROWS_SELECT: {
        // claims_t has three rows, so a limit of two can be seen to cut the result.
        auto statement = limited(2);
        if (!SQL_SUCCEEDED(ExecDirect(*statement, "SELECT a FROM claims_t ORDER BY a")))
            return statement->Records();
        const std::string rows = Self::Fetched(*statement);
        return rows == "1\n2\n" ? std::string() : "the query gave " + rows;
    }
    case SQL_CA2_MAX_ROWS_INSERT:
    case SQL_CA2_MAX_ROWS_DELETE:
    case SQL_CA2_MAX_ROWS_UPDATE: {
        if (std::string failure = f.FreshTable("claims_m"); !failure.empty())
            return failure;
        auto statement = limited(1);
        // With a limit of 1 on a table of three rows, an insert must leave 4 and not 6, a delete 2
        // and not 0, and an update must mark one row. Adding 10 to the keys keeps the inserted
        // ones (11 to 13) clear of 1 to 3.
        const char* sql = inBit == SQL_CA2_MAX_ROWS_INSERT   ? "INSERT INTO claims_m SELECT a + 10, b FROM claims_t"
                          : inBit == SQL_CA2_MAX_ROWS_DELETE ? "DELETE FROM claims_m"
                                                             : "UPDATE claims_m SET b = 'u'";
        if (!SQL_SUCCEEDED(ExecDirect(*statement, sql)))
            return statement->Records();
        return inBit == SQL_CA2_MAX_ROWS_INSERT   ? f.Gives("SELECT COUNT(*) FROM claims_m", "4\n")
               : inBit == SQL_CA2_MAX_ROWS_DELETE ? f.Gives("SELECT COUNT(*) FROM claims_m", "2\n")
                                                  : f.Gives("SELECT COUNT(*) FROM claims_m WHERE b = 'u'", "1\n");
    }
    case SQL_CA2_MAX_ROWS_CATALOG: {
        auto statement = limited(1);
        if (!SQL_SUCCEEDED(SQLTables(*statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
            return statement->Records();
        int rows = 0;
        // The server has at least the two tables it was started with, so a single row means that
        // the limit reached the catalog function.
        while (SQL_SUCCEEDED(SQLFetch(*statement)))
            ++rows;
        return rows == 1 ? std::string() : "SQLTables gave " + std::to_string(rows) + " rows";
    }
    case SQL_CA2_CRC_EXACT:
    case SQL_CA2_CRC_APPROXIMATE: {
        Self::Statement statement(f.fTried);
        SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)inKind.type, 0);
        if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT a FROM claims_t")))
            return statement.Records();
        SQLLEN count = -1;
        // The count is a field of the diagnostic header, hence record number 0. The starting -1 is
        // no count, so an answer that was never written fails both trials.
        if (!SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, statement, 0, SQL_DIAG_CURSOR_ROW_COUNT, &count, 0,
                                           nullptr)))
            return "no SQL_DIAG_CURSOR_ROW_COUNT";
        // claims_t has three rows. An exact count is 3 and an approximate one is any other
        // positive number, so one driver cannot satisfy both bits with the same answer.
        const bool exact = count == 3;
        if (inBit == SQL_CA2_CRC_EXACT)
            return exact ? std::string() : "SQL_DIAG_CURSOR_ROW_COUNT " + std::to_string(count);
        return !exact && count > 0 ? std::string() : "no approximate count: " + std::to_string(count);
    }
    default:
        return "no row tries it";
    }
}

// A cursor type as its bit of SQL_SCROLL_OPTIONS says: forward only and
// static ones read their rows, a keyset-driven one sees another user's
// update of its rows, a dynamic one also sees the rows another user adds.
std::string CursorTypeWorks(Self& f, SQLULEN inType)
{
    Cursor cursor(f, inType);
    if (!cursor.failure.empty())
        return cursor.failure;
    if (inType == SQL_CURSOR_FORWARD_ONLY)
        return cursor.Fetch(SQL_FETCH_NEXT, 0, 2);
    // Going to the last row and back to the first is what a forward-only cursor cannot do, and it
    // needs no second user.
    if (inType == SQL_CURSOR_STATIC)
        return All({cursor.Fetch(SQL_FETCH_LAST, 0, 3), cursor.Fetch(SQL_FETCH_FIRST, 0, 1)});
    // Both changes come after the cursor was opened and its first row read. The added key 0 sorts
    // before 1, so it can only be met by going back to the start.
    std::string failure = All({f.OtherRuns("UPDATE claims_pos SET b = 'other' WHERE a = 1"),
                               f.OtherRuns("INSERT INTO claims_pos VALUES (0, 'added')")});
    if (!failure.empty())
        return failure;
    // The set of rows is fixed but their values are not: the first row must still be a = 1, now
    // with b = 'other'. The comparison stands second in the braces so that it looks at the buffer
    // after the fetch has filled it.
    if (inType == SQL_CURSOR_KEYSET_DRIVEN)
        return All({cursor.Fetch(SQL_FETCH_FIRST, 0, 1),
                    std::string(cursor.b) == "other" ? "" : "another user's update is not seen"});
    // The row that the other user added has become the first, so a = 0 is expected.
    return cursor.Fetch(SQL_FETCH_FIRST, 0, 0);
}

// ---- Getting data --------------------------------------------------------------------

// What a bit of SQL_GETDATA_EXTENSIONS asks of SQLGetData.
std::string GetDataDoes(Self& f, SQLUINTEGER inBit)
{
    Self::Statement statement(f.fTried);
    // A rowset of two rows is needed before there is a second one to position on; the static
    // cursor goes with it because SQLSetPos moves within the rowset.
    if (inBit == SQL_GD_BLOCK) {
        SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
        SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
    }
    if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT a, b FROM claims_t ORDER BY a")))
        return statement.Records();
    SQLINTEGER a[2] = {0, 0};
    char b[8] = {0};
    SQLLEN lengths[2] = {0, 0};
    // What is bound sets up the case. Binding column 2 makes column 1 lie before a bound one,
    // binding column 1 lets it be read a second time, and for the block it gives the rowset
    // somewhere to go. For SQL_GD_ANY_ORDER nothing is bound, so the order of reading is all that
    // is tried.
    if (inBit == SQL_GD_ANY_COLUMN || inBit == SQL_GD_BOUND || inBit == SQL_GD_BLOCK)
        SQLBindCol(statement, inBit == SQL_GD_ANY_COLUMN ? 2 : 1, inBit == SQL_GD_ANY_COLUMN ? SQL_C_CHAR : SQL_C_SLONG,
                   inBit == SQL_GD_ANY_COLUMN ? static_cast<void*>(b) : static_cast<void*>(a),
                   inBit == SQL_GD_ANY_COLUMN ? sizeof b : 0, lengths);
    if (!SQL_SUCCEEDED(SQLFetch(statement)))
        return "fetch: " + statement.Records();
    // SQLGetData reads the rowset's current row, which after a fetch is the first. Moving to the
    // second must change what it reads, to 'y_z'.
    if (inBit == SQL_GD_BLOCK && SQLSetPos(statement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS)
        return "SQLSetPos: " + statement.Records();
    // The columns read, in that order, and what each must give.
    std::vector<std::pair<SQLUSMALLINT, std::string>> reads;
    switch (inBit) {
    case SQL_GD_ANY_COLUMN: reads = {{1, "1"}}; break;               // before the bound column
    case SQL_GD_ANY_ORDER: reads = {{2, "x"}, {1, "1"}}; break;      // backwards
    case SQL_GD_BLOCK: reads = {{2, "y_z"}}; break;                  // the second row of the rowset
    case SQL_GD_BOUND: reads = {{1, "1"}}; break;                    // a bound column
    default: return "no row tries it";
    }
    // The columns are read in the order listed and the first one that fails or differs ends the
    // trial, so a driver that takes just rising columns is caught at the second read of {2, 1}.
    for (const auto& [column, expected] : reads) {
        char value[16] = {0};
        SQLLEN length = 0;
        if (!SQL_SUCCEEDED(SQLGetData(statement, column, SQL_C_CHAR, value, sizeof value, &length)))
            return "SQLGetData(" + std::to_string(column) + "): " + statement.Records();
        if (expected != value)
            return "SQLGetData(" + std::to_string(column) + ") gave " + value;
    }
    return std::string();
}

// ---- Bookmarks -------------------------------------------------------------------------

// What a bit of SQL_BOOKMARK_PERSISTENCE asks: the bookmark of the second
// row still fetches it after the operation.
std::string BookmarkOutlasts(Self& f, SQLUINTEGER inBit)
{
    // Kept outside the block below because it has to outlive the cursor that it was read from.
    SQLUINTEGER second = 0;
    {
        auto cursor = std::make_unique<Cursor>(f, SQL_CURSOR_STATIC);
        if (!cursor->failure.empty())
            return cursor->failure;
        if (std::string failure = cursor->Fetch(SQL_FETCH_NEXT, 0, 2); !failure.empty())
            return failure;
        // The cursor stands on a = 2 now, so the delete and the update below act on the very row
        // that this bookmark names.
        second = cursor->bookmark;
        switch (inBit) {
        case SQL_BP_CLOSE:
            // Closing the cursor keeps the statement's options and bindings, so the same query can
            // be executed again and the old bookmark used on the new result.
            SQLCloseCursor(cursor->statement);
            if (!SQL_SUCCEEDED(ExecDirect(cursor->statement, "SELECT a, b FROM claims_pos ORDER BY a")))
                return cursor->statement.Records();
            break;
        case SQL_BP_DELETE:
            if (SQLSetPos(cursor->statement, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS)
                return "SQLSetPos(SQL_DELETE): " + cursor->statement.Records();
            break;
        case SQL_BP_TRANSACTION:
            if (!SQL_SUCCEEDED(f.EndTran(f.fTried, SQL_COMMIT)))
                return "commit: " + kyvo::test::Records(SQL_HANDLE_DBC, f.fTried);
            break;
        case SQL_BP_UPDATE:
            std::strcpy(cursor->b, "changed");
            cursor->bLength = SQL_NTS;
            if (SQLSetPos(cursor->statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE) != SQL_SUCCESS)
                return "SQLSetPos(SQL_UPDATE): " + cursor->statement.Records();
            break;
        case SQL_BP_SCROLL:
            cursor->Fetch(SQL_FETCH_LAST, 0, 3);
            cursor->Fetch(SQL_FETCH_FIRST, 0, 1);
            break;
        case SQL_BP_DROP:
        case SQL_BP_OTHER_HSTMT:
            break;
        default:
            return "no row tries it";
        }
        // These operations leave the statement in place, so the bookmark is used on it again. The
        // other two bits leave the block, at whose end the cursor and its statement are freed.
        if (inBit != SQL_BP_DROP && inBit != SQL_BP_OTHER_HSTMT) {
            SQLSetStmtAttr(cursor->statement, SQL_ATTR_FETCH_BOOKMARK_PTR, &second, 0);
            return cursor->Fetch(SQL_FETCH_BOOKMARK, 0, 2);
        }
    }
    // Another statement over the same rows; the first one is gone (DROP).
    Self::Statement statement(f.fTried);
    SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
    SQLSetStmtAttr(statement, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
    if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT a, b FROM claims_pos ORDER BY a")))
        return statement.Records();
    SQLINTEGER a = 0;
    SQLBindCol(statement, 1, SQL_C_SLONG, &a, 0, nullptr);
    // The bookmark came from another statement. It can lead to a = 2 here only if its value
    // depends on the row and not on the statement that gave it.
    SQLSetStmtAttr(statement, SQL_ATTR_FETCH_BOOKMARK_PTR, &second, 0);
    if (!SQL_SUCCEEDED(SQLFetchScroll(statement, SQL_FETCH_BOOKMARK, 0)))
        return "fetch by the other statement's bookmark: " + statement.Records();
    // A fetch that succeeds on another row is told apart from one that is refused, as either can
    // happen with a bookmark that means nothing to this statement.
    return a == 2 ? std::string() : "the other statement's bookmark fetched a=" + std::to_string(a);
}

// ---- ODBC 2's fetch directions -------------------------------------------------------

// What a bit of SQL_FETCH_DIRECTION asks of SQLFetchScroll, on a static
// cursor (its first row fetched). An ODBC 2 application scrolls with it too:
// the driver does not export SQLExtendedFetch, which SQLGetFunctions denies.
std::string FetchDirectionDoes(Self& f, SQLUINTEGER inBit)
{
    Cursor cursor(f, SQL_CURSOR_STATIC);
    if (!cursor.failure.empty())
        return cursor.failure;
    switch (inBit) {
    case SQL_FD_FETCH_NEXT: return cursor.Fetch(SQL_FETCH_NEXT, 0, 2);
    // The cursor steps forward first, since it already stands on the first row: without that, a
    // fetch that did not move would pass. The trial of the prior row goes to the end for the same
    // reason.
    case SQL_FD_FETCH_FIRST: return All({cursor.Fetch(SQL_FETCH_NEXT, 0, 2), cursor.Fetch(SQL_FETCH_FIRST, 0, 1)});
    case SQL_FD_FETCH_LAST: return cursor.Fetch(SQL_FETCH_LAST, 0, 3);
    case SQL_FD_FETCH_PRIOR: return All({cursor.Fetch(SQL_FETCH_LAST, 0, 3), cursor.Fetch(SQL_FETCH_PRIOR, 0, 2)});
    case SQL_FD_FETCH_ABSOLUTE: return cursor.Fetch(SQL_FETCH_ABSOLUTE, 2, 2);
    // Counted from a = 1, where the constructor left the cursor: 1 + 2 = 3.
    case SQL_FD_FETCH_RELATIVE: return cursor.Fetch(SQL_FETCH_RELATIVE, 2, 3);
    case SQL_FD_FETCH_BOOKMARK: {
        std::string failure = cursor.Fetch(SQL_FETCH_NEXT, 0, 2);
        SQLUINTEGER second = cursor.bookmark;
        // The failures of the steps are joined and not returned one by one. The bookmark was
        // copied before this move, which overwrites the bound one.
        failure += cursor.Fetch(SQL_FETCH_LAST, 0, 3);
        SQLSetStmtAttr(cursor.statement, SQL_ATTR_FETCH_BOOKMARK_PTR, &second, 0);
        return failure + cursor.Fetch(SQL_FETCH_BOOKMARK, 0, 2);
    }
    // The orientation goes to SQLFetchScroll as a bare number. If it is taken, the row after the
    // current one is expected.
    case kFetchDirectionResume: return cursor.Fetch(kFetchResume, 0, 2);
    default: return "no row tries it";
    }
}

// ---- Transactions ---------------------------------------------------------------------

// What a level of isolation lets a transaction see of another's: a change
// not yet committed (read uncommitted), a change committed since the
// transaction read the row (read committed), a row added and committed since
// (repeatable read), or none of them (serializable). With inSet the level is
// asked for first, and must be taken as it is.
std::string IsolationIs(Self& f, SQLUINTEGER inLevel, bool inSet)
{
    if (inSet) {
        const SQLRETURN set = SQLSetConnectAttr(f.fTried, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(SQLULEN)inLevel, 0);
        SQLUINTEGER read = 0;
        // The level is read back because a driver may answer that it has put another in place;
        // both a warning and a different value count as not taken.
        SQLGetConnectAttr(f.fTried, SQL_ATTR_TXN_ISOLATION, &read, 0, nullptr);
        if (set != SQL_SUCCESS || read != inLevel)
            return "the level is not taken: " + kyvo::test::Records(SQL_HANDLE_DBC, f.fTried);
    }
    // Made while autocommit is still on, so the table is committed and both connections can see it
    // before their transactions begin.
    std::string failure = f.FreshTable("claims_iso");
    if (!failure.empty())
        return failure;
    SQLHDBC other = f.Other();
    SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    const std::string all = "SELECT a, b FROM claims_iso ORDER BY a";
    // This first read sets what the transaction has seen: "1|x", "2|y", "3|z". Each later read is
    // compared with it, all within the same transaction of fTried.
    const std::string before = f.RowsOf(all);
    failure += f.OtherRuns("UPDATE claims_iso SET b = 'new' WHERE a = 1");
    // The other connection has updated the row but not committed, so a difference at this point
    // can only be a dirty read.
    const bool dirty = f.RowsOf(all) != before;
    f.EndTran(other, SQL_COMMIT);
    // Read after the commit: a difference now means that the transaction does not see its first
    // reading again.
    const bool changed = f.RowsOf(all) != before;
    failure += f.OtherRuns("INSERT INTO claims_iso VALUES (4, 'w')");
    f.EndTran(other, SQL_COMMIT);
    const std::string after = f.RowsOf(all);
    // Looked for by its text and not by comparing the whole result, which may already differ
    // because of the update.
    const bool added = after.find("4|w") != std::string::npos;
    // There is no return between turning autocommit off and on again. Failures are collected and
    // looked at afterwards, so both connections go back to their usual mode in any case.
    f.EndTran(f.fTried, SQL_ROLLBACK);
    SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
    if (!failure.empty())
        return failure;
    const bool seen[] = {dirty, changed, added};
    // One line for each level from the weakest to the strictest, in the order dirty read, changed
    // row, added row. Read committed, for instance, must show the last two and not the first. The
    // match has to be exact: a level that shields more than its name says fails as well.
    const bool expected[][3] = {{true, true, true}, {false, true, true}, {false, false, true}, {false, false, false}};
    const int level = inLevel == SQL_TXN_READ_UNCOMMITTED  ? 0
                      : inLevel == SQL_TXN_READ_COMMITTED  ? 1
                      : inLevel == SQL_TXN_REPEATABLE_READ ? 2
                                                           : 3;
    return std::equal(std::begin(seen), std::end(seen), expected[level])
               ? std::string()
               : "the transaction saw: uncommitted " + std::to_string(dirty) + ", committed change " +
                     std::to_string(changed) + ", committed addition " + std::to_string(added);
}

// ---- Names --------------------------------------------------------------------------------

// The characters past letters, digits and '_' that a name takes: exactly
// those SQL_SPECIAL_CHARACTERS lists, past the name's first character.
std::string SpecialCharactersWork(Self& f)
{
    const std::string claimed = f.Text(SQL_SPECIAL_CHARACTERS);
    std::string failures;
    for (char c : std::string("!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~")) {
        // The character stands in the middle, as in claims_s$x, because the answer speaks of
        // characters past the first one of a name.
        const std::string name = std::string("claims_s") + c + "x";
        // A name counts as working when it can be both created and queried, in a table's name and
        // in a column's. The character is made a string in the SELECT because a literal plus a
        // char would move a pointer and not join text.
        const bool works = f.Runs("CREATE TABLE " + name + " (a" + c + "b INTEGER)").empty() &&
                           f.Runs("SELECT a" + std::string(1, c) + "b FROM " + name).empty();
        f.Runs("DROP TABLE IF EXISTS " + name);
        // Wrong in either direction is reported, so the result is empty just when the characters
        // that work are the ones listed, no more and no fewer.
        if (works != (claimed.find(c) != std::string::npos))
            failures += std::string("'") + c + (works ? "' works, unclaimed; " : "' claimed, fails; ");
    }
    return failures;
}

// ---- Foreign keys ----------------------------------------------------------------------------

// A rule of a foreign key (ON DELETE or ON UPDATE ...) as it acts on the
// child row when its parent is deleted or its key changed.
std::string ForeignKeyRule(Self& f, bool inDelete, const std::string& inRule)
{
    const std::string event = inDelete ? "DELETE" : "UPDATE";
    // The child goes first because it refers to the parent. The parent with id 0 is there for SET
    // DEFAULT: the child's column defaults to 0, and the rule can act only if that parent exists.
    std::string failure = f.RunsAll({"DROP TABLE IF EXISTS claims_child", "DROP TABLE IF EXISTS claims_parent",
                                     "CREATE TABLE claims_parent (id INTEGER PRIMARY KEY)",
                                     "CREATE TABLE claims_child (id INTEGER, parent INTEGER DEFAULT 0 REFERENCES "
                                     "claims_parent (id) ON " + event + " " + inRule + ")",
                                     "INSERT INTO claims_parent VALUES (0), (1)",
                                     "INSERT INTO claims_child VALUES (1, 1)"});
    if (!failure.empty())
        return failure;
    const std::string change = inDelete ? "DELETE FROM claims_parent WHERE id = 1"
                                        : "UPDATE claims_parent SET id = 2 WHERE id = 1";
    // The child row still refers to the parent, so the change must be refused. The other rules let
    // it through and are judged by what became of the child.
    if (inRule == "NO ACTION")
        return f.Refused(change);
    if (std::string changed = f.Runs(change); !changed.empty())
        return changed;
    // The child began as 1|1. CASCADE removes it on a delete and makes it 1|2 on an update, SET
    // NULL gives 1|NULL, and SET DEFAULT gives 1|0.
    const std::string rows = inRule == "CASCADE" ? (inDelete ? "" : "1|2\n") : inRule == "SET NULL" ? "1|NULL\n" : "1|0\n";
    return f.Gives("SELECT id, parent FROM claims_child", rows);
}

// ---- The table of claims ------------------------------------------------------------------

std::vector<Claim> Claims()
{
    // Built anew at each call. TryClaims goes through the rows of one information type in the
    // order they are added here, but visits the types by their number, so rows of different types
    // do not run in the order written.
    std::vector<Claim> claims;
    auto add = [&](Claim inClaim) { claims.push_back(std::move(inClaim)); };
    const EClaim bit = EClaim::kBit;

    // Escape clauses: the driver translates none, so any claim fails.
    const struct {
        SQLUSMALLINT info;
        const char* name;
        const char* sql;
    } escapes[] = {
        {SQL_STRING_FUNCTIONS, "SQL_STRING_FUNCTIONS", "SELECT {fn UCASE('a')}"},
        {SQL_NUMERIC_FUNCTIONS, "SQL_NUMERIC_FUNCTIONS", "SELECT {fn ABS(-1)}"},
        {SQL_TIMEDATE_FUNCTIONS, "SQL_TIMEDATE_FUNCTIONS", "SELECT {fn CURDATE()}"},
        {SQL_SYSTEM_FUNCTIONS, "SQL_SYSTEM_FUNCTIONS", "SELECT {fn IFNULL(NULL, 1)}"},
        {SQL_TIMEDATE_ADD_INTERVALS, "SQL_TIMEDATE_ADD_INTERVALS",
         "SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {ts '2024-01-02 00:00:00'})}"},
        {SQL_TIMEDATE_DIFF_INTERVALS, "SQL_TIMEDATE_DIFF_INTERVALS",
         "SELECT {fn TIMESTAMPDIFF(SQL_TSI_DAY, {ts '2024-01-02 00:00:00'}, {ts '2024-01-03 00:00:00'})}"},
        {SQL_OJ_CAPABILITIES, "SQL_OJ_CAPABILITIES",
         "SELECT t.a FROM {oj claims_t t LEFT OUTER JOIN claims_u u ON t.a = u.a}"},
        {kOuterJoinCapabilitiesODBC2, "SQL_OJ_CAPABILITIES (ODBC 2)",
         "SELECT t.a FROM {oj claims_t t LEFT OUTER JOIN claims_u u ON t.a = u.a}"},
    };
    // The value is left at 0 as any bit is a claim; one statement with the escape answers for the
    // whole mask.
    for (const auto& e : escapes)
        add(Runs(e.info, e.name, EClaim::kAnyBit, 0, "the escape", {e.sql}));
    add(Runs(SQL_OUTER_JOINS, "SQL_OUTER_JOINS", EClaim::kYes, 0, "the escape",
             {"SELECT t.a FROM {oj claims_t t LEFT OUTER JOIN claims_u u ON t.a = u.a}"}));
    // With '!' as the escape the underscore stands for itself, so the pattern fits 'y_z' alone.
    add(Query(SQL_LIKE_ESCAPE_CLAUSE, "SQL_LIKE_ESCAPE_CLAUSE", EClaim::kYes, 0, "the escape",
              "SELECT a FROM claims_t WHERE b LIKE 'y!_z' {escape '!'}", "2\n"));
    // The CONVERT scalar function is the escape {fn CONVERT}, for every
    // type SQL_CONVERT_xxx names.
    const SQLUSMALLINT converts[] = {SQL_CONVERT_BIGINT,   SQL_CONVERT_BINARY,     SQL_CONVERT_BIT,
                                     SQL_CONVERT_CHAR,     SQL_CONVERT_DATE,       SQL_CONVERT_DECIMAL,
                                     SQL_CONVERT_DOUBLE,   SQL_CONVERT_FLOAT,      SQL_CONVERT_INTEGER,
                                     SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_NUMERIC, SQL_CONVERT_REAL,
                                     SQL_CONVERT_SMALLINT, SQL_CONVERT_TIME,       SQL_CONVERT_TIMESTAMP,
                                     SQL_CONVERT_TINYINT,  SQL_CONVERT_VARBINARY,  SQL_CONVERT_VARCHAR,
                                     SQL_CONVERT_LONGVARBINARY, SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR,
                                     SQL_CONVERT_WVARCHAR, SQL_CONVERT_INTERVAL_YEAR_MONTH,
                                     SQL_CONVERT_INTERVAL_DAY_TIME, kConvertGUID};
    // The same text serves all the types: what is in question is whether the function can be
    // called, not the single conversions.
    for (SQLUSMALLINT type : converts)
        add(Runs(type, "SQL_CONVERT_*", EClaim::kAnyBit, 0, "{fn CONVERT}", {"SELECT {fn CONVERT(1, SQL_VARCHAR)}"}));
    add(Runs(SQL_CONVERT_FUNCTIONS, "SQL_CONVERT_FUNCTIONS", bit, SQL_FN_CVT_CONVERT, "CONVERT",
             {"SELECT {fn CONVERT('12', SQL_INTEGER)}"}));
    add(Query(SQL_CONVERT_FUNCTIONS, "SQL_CONVERT_FUNCTIONS", bit, SQL_FN_CVT_CAST, "CAST",
              "SELECT CAST('12' AS INTEGER) + 1", "13\n"));

    // SQL-92 literals (not the escapes {d}, {t}, {ts}).
    const struct {
        SQLUINTEGER bit;
        const char* literal;
    } literals[] = {
        {SQL_DL_SQL92_DATE, "DATE '2024-01-02'"},
        {SQL_DL_SQL92_TIME, "TIME '10:11:12'"},
        {SQL_DL_SQL92_TIMESTAMP, "TIMESTAMP '2024-01-02 10:11:12'"},
        {SQL_DL_SQL92_INTERVAL_YEAR, "INTERVAL '1' YEAR"},
        {SQL_DL_SQL92_INTERVAL_MONTH, "INTERVAL '1' MONTH"},
        {SQL_DL_SQL92_INTERVAL_DAY, "INTERVAL '1' DAY"},
        {SQL_DL_SQL92_INTERVAL_HOUR, "INTERVAL '1' HOUR"},
        {SQL_DL_SQL92_INTERVAL_MINUTE, "INTERVAL '1' MINUTE"},
        {SQL_DL_SQL92_INTERVAL_SECOND, "INTERVAL '1' SECOND"},
        {SQL_DL_SQL92_INTERVAL_YEAR_TO_MONTH, "INTERVAL '1-2' YEAR TO MONTH"},
        {SQL_DL_SQL92_INTERVAL_DAY_TO_HOUR, "INTERVAL '1 2' DAY TO HOUR"},
        {SQL_DL_SQL92_INTERVAL_DAY_TO_MINUTE, "INTERVAL '1 2:3' DAY TO MINUTE"},
        {SQL_DL_SQL92_INTERVAL_DAY_TO_SECOND, "INTERVAL '1 2:3:4' DAY TO SECOND"},
        {SQL_DL_SQL92_INTERVAL_HOUR_TO_MINUTE, "INTERVAL '1:2' HOUR TO MINUTE"},
        {SQL_DL_SQL92_INTERVAL_HOUR_TO_SECOND, "INTERVAL '1:2:3' HOUR TO SECOND"},
        {SQL_DL_SQL92_INTERVAL_MINUTE_TO_SECOND, "INTERVAL '1:2' MINUTE TO SECOND"},
    };
    // The literal is put into a condition, where the server has to read it as a value. The row
    // asks just that the query runs, since a literal's text form is not what is claimed.
    for (const auto& l : literals)
        add(Runs(SQL_DATETIME_LITERALS, "SQL_DATETIME_LITERALS", bit, l.bit, l.literal,
                 {std::string("SELECT a FROM claims_t WHERE ") + l.literal + " IS NOT NULL"}));

    // The SQL-92 forms, in the server's own SQL.
    const char* const p = "SQL_SQL92_PREDICATES";
    // The subquery refers to the outer row, and 1 is the one key that both tables have.
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_EXISTS, "EXISTS",
              "SELECT a FROM claims_t t WHERE EXISTS (SELECT 1 FROM claims_u u WHERE u.a = t.a)", "1\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_ISNOTNULL, "IS NOT NULL",
              "SELECT a FROM claims_t WHERE b IS NOT NULL", "1\n2\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_ISNULL, "IS NULL", "SELECT a FROM claims_t WHERE b IS NULL",
              "3\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_LIKE, "LIKE", "SELECT a FROM claims_t WHERE b LIKE 'y%'", "2\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_IN, "IN", "SELECT a FROM claims_t WHERE a IN (1, 3)", "1\n3\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_BETWEEN, "BETWEEN",
              "SELECT a FROM claims_t WHERE a BETWEEN 2 AND 3", "2\n3\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_COMPARISON, "comparison", "SELECT a FROM claims_t WHERE a >= 3",
              "3\n"));
    // The subquery gives the single key 1, so greater than all of it leaves 2 and 3.
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_QUANTIFIED_COMPARISON, "quantified comparison",
              "SELECT a FROM claims_t WHERE a > ALL (SELECT a FROM claims_u WHERE a < 2)", "2\n3\n"));
    // The values of c are 10 and 40, with no duplicate, so the predicate is true and each row of
    // claims_t is returned.
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_UNIQUE, "UNIQUE",
              "SELECT a FROM claims_t WHERE UNIQUE (SELECT c FROM claims_u)", "1\n2\n3\n"));
    add(Query(SQL_SQL92_PREDICATES, p, bit, SQL_SP_OVERLAPS, "OVERLAPS",
              "SELECT a FROM claims_t WHERE (DATE '2024-01-01', DATE '2024-02-01') OVERLAPS "
              "(DATE '2024-01-15', DATE '2024-03-01') AND a = 1",
              "1\n"));
    // One statement stands for the four forms of MATCH, so these bits are right or wrong together.
    for (SQLUINTEGER match : {SQL_SP_MATCH_FULL, SQL_SP_MATCH_PARTIAL, SQL_SP_MATCH_UNIQUE_FULL,
                              SQL_SP_MATCH_UNIQUE_PARTIAL})
        add(Query(SQL_SQL92_PREDICATES, p, bit, match, "MATCH",
                  "SELECT a FROM claims_t WHERE (a) MATCH FULL (SELECT a FROM claims_u)", "1\n"));

    const char* const j = "SQL_SQL92_RELATIONAL_JOIN_OPERATORS";
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_INNER_JOIN, "INNER JOIN",
              "SELECT t.a FROM claims_t t INNER JOIN claims_u u ON t.a = u.a", "1\n"));
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_LEFT_OUTER_JOIN, "LEFT OUTER JOIN",
              "SELECT t.a, u.c FROM claims_t t LEFT OUTER JOIN claims_u u ON t.a = u.a ORDER BY t.a",
              "1|10\n2|NULL\n3|NULL\n"));
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_RIGHT_OUTER_JOIN, "RIGHT OUTER JOIN",
              "SELECT t.b, u.a FROM claims_t t RIGHT OUTER JOIN claims_u u ON t.a = u.a ORDER BY u.a",
              "x|1\nNULL|4\n"));
    // 1 matching pair, 2 rows of claims_t without a partner and 1 of claims_u: 4 in all.
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_FULL_OUTER_JOIN, "FULL OUTER JOIN",
              "SELECT COUNT(*) FROM claims_t t FULL OUTER JOIN claims_u u ON t.a = u.a", "4\n"));
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_CROSS_JOIN, "CROSS JOIN",
              "SELECT COUNT(*) FROM claims_t CROSS JOIN claims_u", "6\n"));
    // The tables have just the column a in common, so that is what the join goes by.
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_NATURAL_JOIN, "NATURAL JOIN",
              "SELECT a FROM claims_t NATURAL JOIN claims_u", "1\n"));
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_EXCEPT_JOIN, "EXCEPT",
              "SELECT a FROM claims_t EXCEPT SELECT a FROM claims_u", "2\n3\n"));
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_INTERSECT_JOIN, "INTERSECT",
              "SELECT a FROM claims_t INTERSECT SELECT a FROM claims_u", "1\n"));
    // A union join pairs nothing and keeps all rows of both sides, 3 + 2 = 5.
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_UNION_JOIN, "UNION JOIN",
              "SELECT COUNT(*) FROM claims_t UNION JOIN claims_u", "5\n"));
    add(Query(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, j, bit, SQL_SRJO_CORRESPONDING_CLAUSE, "CORRESPONDING",
              "SELECT a FROM claims_t UNION CORRESPONDING SELECT a FROM claims_u", "1\n2\n3\n4\n"));

    const char* const v = "SQL_SQL92_VALUE_EXPRESSIONS";
    add(Query(SQL_SQL92_VALUE_EXPRESSIONS, v, bit, SQL_SVE_CASE, "CASE",
              "SELECT CASE WHEN a = 1 THEN 'one' ELSE 'other' END FROM claims_t WHERE a < 3", "one\nother\n"));
    add(Query(SQL_SQL92_VALUE_EXPRESSIONS, v, bit, SQL_SVE_CAST, "CAST",
              "SELECT CAST(a AS VARCHAR(5)) || 'x' FROM claims_t WHERE a = 1", "1x\n"));
    add(Query(SQL_SQL92_VALUE_EXPRESSIONS, v, bit, SQL_SVE_COALESCE, "COALESCE",
              "SELECT COALESCE(b, 'none') FROM claims_t WHERE a = 3", "none\n"));
    // NULLIF(1, 1) is NULL and NULLIF(2, 1) stays 2, so both outcomes are seen.
    add(Query(SQL_SQL92_VALUE_EXPRESSIONS, v, bit, SQL_SVE_NULLIF, "NULLIF",
              "SELECT NULLIF(a, 1) FROM claims_t WHERE a < 3", "NULL\n2\n"));

    const char* const s = "SQL_SQL92_STRING_FUNCTIONS";
    add(Query(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_LOWER, "LOWER",
              "SELECT LOWER('AbC') FROM claims_t WHERE a = 1", "abc\n"));
    add(Query(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_UPPER, "UPPER",
              "SELECT UPPER('AbC') FROM claims_t WHERE a = 1", "ABC\n"));
    add(Query(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_SUBSTRING, "SUBSTRING",
              "SELECT SUBSTRING('abcd' FROM 2 FOR 2) FROM claims_t WHERE a = 1", "bc\n"));
    add(Query(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_TRIM_BOTH, "TRIM BOTH",
              "SELECT TRIM(BOTH 'x' FROM 'xax') FROM claims_t WHERE a = 1", "a\n"));
    add(Query(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_TRIM_LEADING, "TRIM LEADING",
              "SELECT TRIM(LEADING 'x' FROM 'xax') FROM claims_t WHERE a = 1", "ax\n"));
    add(Query(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_TRIM_TRAILING, "TRIM TRAILING",
              "SELECT TRIM(TRAILING 'x' FROM 'xax') FROM claims_t WHERE a = 1", "xa\n"));
    add(Runs(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_CONVERT, "CONVERT",
             {"SELECT CONVERT('a' USING utf8) FROM claims_t"}));
    add(Runs(SQL_SQL92_STRING_FUNCTIONS, s, bit, SQL_SSF_TRANSLATE, "TRANSLATE",
             {"SELECT TRANSLATE('a' USING utf8) FROM claims_t"}));

    const char* const n = "SQL_SQL92_NUMERIC_VALUE_FUNCTIONS";
    // Two characters of one byte each, 8 bits a byte: 16. The lengths in characters and octets
    // below are both 2 for the same text.
    add(Query(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, n, bit, SQL_SNVF_BIT_LENGTH, "BIT_LENGTH",
              "SELECT BIT_LENGTH('ab') FROM claims_t WHERE a = 1", "16\n"));
    add(Query(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, n, bit, SQL_SNVF_CHAR_LENGTH, "CHAR_LENGTH",
              "SELECT CHAR_LENGTH('ab') FROM claims_t WHERE a = 1", "2\n"));
    add(Query(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, n, bit, SQL_SNVF_CHARACTER_LENGTH, "CHARACTER_LENGTH",
              "SELECT CHARACTER_LENGTH('ab') FROM claims_t WHERE a = 1", "2\n"));
    add(Query(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, n, bit, SQL_SNVF_OCTET_LENGTH, "OCTET_LENGTH",
              "SELECT OCTET_LENGTH('ab') FROM claims_t WHERE a = 1", "2\n"));
    add(Query(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, n, bit, SQL_SNVF_EXTRACT, "EXTRACT",
              "SELECT EXTRACT(YEAR FROM DATE '2024-01-02') FROM claims_t WHERE a = 1", "2024\n"));
    add(Query(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, n, bit, SQL_SNVF_POSITION, "POSITION",
              "SELECT POSITION('b' IN 'ab') FROM claims_t WHERE a = 1", "2\n"));

    const char* const d = "SQL_SQL92_DATETIME_FUNCTIONS";
    // The current date and time differ from run to run, so these rows ask just that the statement
    // runs.
    add(Runs(SQL_SQL92_DATETIME_FUNCTIONS, d, bit, SQL_SDF_CURRENT_DATE, "CURRENT_DATE", {"SELECT CURRENT_DATE"}));
    add(Runs(SQL_SQL92_DATETIME_FUNCTIONS, d, bit, SQL_SDF_CURRENT_TIME, "CURRENT_TIME", {"SELECT CURRENT_TIME"}));
    add(Runs(SQL_SQL92_DATETIME_FUNCTIONS, d, bit, SQL_SDF_CURRENT_TIMESTAMP, "CURRENT_TIMESTAMP",
             {"SELECT CURRENT_TIMESTAMP"}));

    const char* const g = "SQL_AGGREGATE_FUNCTIONS";
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_AVG, "AVG", "SELECT AVG(a) FROM claims_t", "2\n"));
    // Counts b and not the rows: the NULL of row 3 is left out, which gives 2 and not 3.
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_COUNT, "COUNT", "SELECT COUNT(b) FROM claims_t", "2\n"));
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_MAX, "MAX", "SELECT MAX(a) FROM claims_t", "3\n"));
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_MIN, "MIN", "SELECT MIN(a) FROM claims_t", "1\n"));
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_SUM, "SUM", "SELECT SUM(a) FROM claims_t", "6\n"));
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_DISTINCT, "DISTINCT",
              "SELECT COUNT(DISTINCT c / 30) FROM claims_u", "2\n"));
    add(Query(SQL_AGGREGATE_FUNCTIONS, g, bit, SQL_AF_ALL, "ALL", "SELECT SUM(ALL a) FROM claims_t", "6\n"));

    const char* const q = "SQL_SUBQUERIES";
    add(Query(SQL_SUBQUERIES, q, bit, SQL_SQ_COMPARISON, "comparison",
              "SELECT a FROM claims_t WHERE a = (SELECT MAX(a) FROM claims_u WHERE a < 3)", "1\n"));
    add(Query(SQL_SUBQUERIES, q, bit, SQL_SQ_EXISTS, "EXISTS",
              "SELECT a FROM claims_t WHERE EXISTS (SELECT 1 FROM claims_u WHERE c = 40) AND a = 1", "1\n"));
    add(Query(SQL_SUBQUERIES, q, bit, SQL_SQ_IN, "IN", "SELECT a FROM claims_t WHERE a IN (SELECT a FROM claims_u)",
              "1\n"));
    add(Query(SQL_SUBQUERIES, q, bit, SQL_SQ_QUANTIFIED, "quantified",
              "SELECT a FROM claims_t WHERE a = ANY (SELECT a FROM claims_u)", "1\n"));
    // For a = 1 the subquery finds c = 10, and 1 < 10 holds. For 2 and 3 it finds no row and
    // yields NULL, so the comparison is not true and they drop out.
    add(Query(SQL_SUBQUERIES, q, bit, SQL_SQ_CORRELATED_SUBQUERIES, "correlated",
              "SELECT a FROM claims_t t WHERE a < (SELECT MAX(c) FROM claims_u u WHERE u.a = t.a)", "1\n"));

    add(Query(SQL_UNION, "SQL_UNION", bit, SQL_U_UNION, "UNION",
              "SELECT a FROM claims_t UNION SELECT a FROM claims_u ORDER BY 1", "1\n2\n3\n4\n"));
    // UNION ALL keeps the key 1 from both tables, so there are 5 rows where the plain UNION above
    // has 4.
    add(Query(SQL_UNION, "SQL_UNION", bit, SQL_U_UNION_ALL, "UNION ALL",
              "SELECT COUNT(*) FROM (SELECT a FROM claims_t UNION ALL SELECT a FROM claims_u)", "5\n"));

    // Definitions.
    const char* const c = "SQL_CREATE_TABLE";
    add(Runs(SQL_CREATE_TABLE, c, bit, SQL_CT_CREATE_TABLE, "CREATE TABLE",
             {"DROP TABLE IF EXISTS claims_c", "CREATE TABLE claims_c (a INTEGER)", "DROP TABLE claims_c"}));
    // That the constraint can be written is not enough: the insert of NULL must be refused. The
    // drop at the end runs also when a step before it failed.
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_COLUMN_CONSTRAINT, "a column constraint", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_c", "CREATE TABLE claims_c (a INTEGER NOT NULL)"}),
                         f.Refused("INSERT INTO claims_c VALUES (NULL)"), f.Runs("DROP TABLE claims_c")});
         }});
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_COLUMN_DEFAULT, "a column default", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_c",
                                    "CREATE TABLE claims_c (a INTEGER, b INTEGER DEFAULT 7)",
                                    "INSERT INTO claims_c (a) VALUES (1)"}),
                         f.Gives("SELECT b FROM claims_c", "7\n"), f.Runs("DROP TABLE claims_c")});
         }});
    // The constraint spans both columns, so it is tried by inserting the same pair twice; the
    // first insert must work and the second must not.
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_TABLE_CONSTRAINT, "a table constraint", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_c",
                                    "CREATE TABLE claims_c (a INTEGER, b INTEGER, UNIQUE (a, b))",
                                    "INSERT INTO claims_c VALUES (1, 1)"}),
                         f.Refused("INSERT INTO claims_c VALUES (1, 1)"), f.Runs("DROP TABLE claims_c")});
         }});
    add(Runs(SQL_DROP_TABLE, "SQL_DROP_TABLE", bit, SQL_DT_DROP_TABLE, "DROP TABLE",
             {"DROP TABLE IF EXISTS claims_c", "CREATE TABLE claims_c (a INTEGER)", "DROP TABLE claims_c"}));
    add(Runs(SQL_CREATE_VIEW, "SQL_CREATE_VIEW", bit, SQL_CV_CREATE_VIEW, "CREATE VIEW",
             {"DROP VIEW IF EXISTS claims_v", "CREATE VIEW claims_v AS SELECT a FROM claims_t", "DROP VIEW claims_v"}));
    add(Runs(SQL_DROP_VIEW, "SQL_DROP_VIEW", bit, SQL_DV_DROP_VIEW, "DROP VIEW",
             {"DROP VIEW IF EXISTS claims_v", "CREATE VIEW claims_v AS SELECT a FROM claims_t", "DROP VIEW claims_v"}));
    const char* const at = "SQL_ALTER_TABLE";
    // Two statements in one text, sent in one execution, so the rows that begin with it also need
    // the server to take a batch. It gives each of them the same two-column table, whatever an
    // earlier row did to claims_c.
    const std::string alterTable = "DROP TABLE IF EXISTS claims_c;CREATE TABLE claims_c (a INTEGER, b INTEGER)";
    // Naming the new column in a query afterwards shows that it is there, not merely that the
    // ALTER was taken.
    add(Runs(SQL_ALTER_TABLE, at, bit, SQL_AT_ADD_COLUMN, "ADD COLUMN",
             {alterTable, "ALTER TABLE claims_c ADD COLUMN c INTEGER", "SELECT c FROM claims_c"}));
    add(Runs(SQL_ALTER_TABLE, at, bit, SQL_AT_ADD_COLUMN_SINGLE, "ADD COLUMN",
             {alterTable, "ALTER TABLE claims_c ADD COLUMN c INTEGER", "SELECT c FROM claims_c"}));
    add(Runs(SQL_ALTER_TABLE, at, bit, SQL_AT_DROP_COLUMN, "DROP COLUMN",
             {alterTable, "ALTER TABLE claims_c DROP COLUMN b", "SELECT a FROM claims_c"}));
    add(Runs(SQL_ALTER_TABLE, at, bit, SQL_AT_ADD_CONSTRAINT, "ADD CONSTRAINT",
             {alterTable, "ALTER TABLE claims_c ADD CONSTRAINT positive CHECK (a > 0)"}));
    add(Runs(SQL_DDL_INDEX, "SQL_DDL_INDEX", bit, SQL_DI_CREATE_INDEX, "CREATE INDEX",
             {alterTable, "CREATE INDEX claims_i ON claims_c (a)"}));
    add(Runs(SQL_DDL_INDEX, "SQL_DDL_INDEX", bit, SQL_DI_DROP_INDEX, "DROP INDEX",
             {alterTable, "CREATE INDEX claims_i ON claims_c (a)", "DROP INDEX claims_i"}));
    const char* const is = "SQL_INSERT_STATEMENT";
    add(Runs(SQL_INSERT_STATEMENT, is, bit, SQL_IS_INSERT_LITERALS, "INSERT VALUES",
             {alterTable, "INSERT INTO claims_c VALUES (1, 2)"}));
    add(Runs(SQL_INSERT_STATEMENT, is, bit, SQL_IS_INSERT_SEARCHED, "INSERT SELECT",
             {alterTable, "INSERT INTO claims_c SELECT a, c FROM claims_u"}));
    add(Runs(SQL_INSERT_STATEMENT, is, bit, SQL_IS_SELECT_INTO, "SELECT INTO",
             {"SELECT a INTO claims_s FROM claims_t"}));
    add({SQL_NON_NULLABLE_COLUMNS, "SQL_NON_NULLABLE_COLUMNS", EClaim::kValue, SQL_NNC_NON_NULL, "NOT NULL",
         [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_c", "CREATE TABLE claims_c (a INTEGER NOT NULL)"}),
                         f.Refused("INSERT INTO claims_c VALUES (NULL)")});
         }});
    // The insert names a parent 99 that does not exist. Declaring the reference is not enough for
    // the claim; the server has to enforce it.
    add({SQL_INTEGRITY, "SQL_INTEGRITY", EClaim::kYes, 0, "a foreign key kept", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_child", "DROP TABLE IF EXISTS claims_parent",
                                    "CREATE TABLE claims_parent (id INTEGER PRIMARY KEY)",
                                    "CREATE TABLE claims_child (id INTEGER, parent INTEGER REFERENCES "
                                    "claims_parent (id))"}),
                         f.Refused("INSERT INTO claims_child VALUES (1, 99)")});
         }});

    // Names.
    add({SQL_CORRELATION_NAME, "SQL_CORRELATION_NAME", EClaim::kValue, SQL_CN_DIFFERENT,
         "a name that is no table's", [](Self& f) {
             return All({f.Gives("SELECT x.a FROM claims_t x WHERE x.a = 1", "1\n"),
                         f.Refused("SELECT claims_u.a FROM claims_t claims_u WHERE claims_u.a = 1")});
         }});
    // The alias is the name of a real table that has no column b. Getting 'x' shows that claims_u
    // means claims_t within this query.
    add(Query(SQL_CORRELATION_NAME, "SQL_CORRELATION_NAME", EClaim::kValue, SQL_CN_ANY, "another table's name",
              "SELECT claims_u.b FROM claims_t claims_u WHERE claims_u.a = 1", "x\n"));
    // Two things make up this answer: names match in any case, and the case they were written in
    // is kept. The second is read from sqlite_master, where the name must stand as it was created.
    add({SQL_IDENTIFIER_CASE, "SQL_IDENTIFIER_CASE", EClaim::kValue, SQL_IC_MIXED, "names in any case", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS Claims_Mixed", "CREATE TABLE Claims_Mixed (Abc INTEGER)",
                                    "INSERT INTO CLAIMS_MIXED (ABC) VALUES (5)"}),
                         f.Gives("SELECT abc FROM claims_mixed", "5\n"),
                         f.Gives("SELECT name FROM sqlite_master WHERE name = 'Claims_Mixed'", "Claims_Mixed\n")});
         }});
    add({SQL_QUOTED_IDENTIFIER_CASE, "SQL_QUOTED_IDENTIFIER_CASE", EClaim::kValue, SQL_IC_MIXED,
         "quoted names in any case", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS \"Claims Quoted\"",
                                    "CREATE TABLE \"Claims Quoted\" (\"Abc\" INTEGER)",
                                    "INSERT INTO \"claims quoted\" VALUES (5)"}),
                         f.Gives("SELECT \"ABC\" FROM \"CLAIMS QUOTED\"", "5\n")});
         }});
    add({SQL_IDENTIFIER_QUOTE_CHAR, "SQL_IDENTIFIER_QUOTE_CHAR", EClaim::kText, 0, "quoted names", [](Self& f) {
             // Uses the very character the driver answers with. If it made strings and not names,
             // the query would give b; the column's value x shows that it quotes a name.
             const std::string quote = f.Text(SQL_IDENTIFIER_QUOTE_CHAR);
             return f.Gives("SELECT " + quote + "b" + quote + " FROM " + quote + "claims_t" + quote + " WHERE a = 1",
                            "x\n");
         }});
    // The alias is used in the ORDER BY, so the query depends on it being known as a name and not
    // just accepted and dropped.
    add(Query(SQL_COLUMN_ALIAS, "SQL_COLUMN_ALIAS", EClaim::kYes, 0, "AS",
              "SELECT t.a AS x FROM claims_t t ORDER BY x DESC", "3\n2\n1\n"));

    // Query forms.
    add(Query(SQL_EXPRESSIONS_IN_ORDERBY, "SQL_EXPRESSIONS_IN_ORDERBY", EClaim::kYes, 0, "an expression",
              "SELECT a FROM claims_t ORDER BY 0 - a", "3\n2\n1\n"));
    add(Query(SQL_ORDER_BY_COLUMNS_IN_SELECT, "SQL_ORDER_BY_COLUMNS_IN_SELECT", EClaim::kNo, 0, "a column not selected",
              "SELECT b FROM claims_t WHERE b IS NOT NULL ORDER BY a DESC", "y_z\nx\n"));
    // (SQL_GB_COLLATE, a COLLATE clause after a grouping column, is said by
    // no answer that says the relation too: the relation is answered.)
    add({SQL_GROUP_BY, "SQL_GROUP_BY", EClaim::kValue, SQL_GB_GROUP_BY_EQUALS_SELECT, "the select's columns alone",
         [](Self& f) {
             return All({f.Gives("SELECT a, COUNT(*) FROM claims_t GROUP BY a ORDER BY a", "1|1\n2|1\n3|1\n"),
                         f.Refused("SELECT COUNT(*) FROM claims_t GROUP BY b, a")});
         }});
    add({SQL_GROUP_BY, "SQL_GROUP_BY", EClaim::kValue, SQL_GB_GROUP_BY_CONTAINS_SELECT, "more columns", [](Self& f) {
             return All({f.Gives("SELECT COUNT(*) FROM claims_t GROUP BY b, a ORDER BY a", "1\n1\n1\n"),
                         f.Refused("SELECT a, b FROM claims_t GROUP BY a")});
         }});
    add(Query(SQL_GROUP_BY, "SQL_GROUP_BY", EClaim::kValue, SQL_GB_NO_RELATION, "a selected column not grouped",
              "SELECT a, b FROM claims_t WHERE a = 1 GROUP BY a", "1|x\n"));
    add(Query(SQL_CONCAT_NULL_BEHAVIOR, "SQL_CONCAT_NULL_BEHAVIOR", EClaim::kValue, SQL_CB_NULL, "NULL",
              "SELECT 'a' || b FROM claims_t WHERE a = 3", "NULL\n"));
    // The same query as above with the other outcome: NULL joined to 'a' gives either NULL or 'a',
    // so exactly one of the two values can be the true answer.
    add(Query(SQL_CONCAT_NULL_BEHAVIOR, "SQL_CONCAT_NULL_BEHAVIOR", EClaim::kValue, SQL_CB_NON_NULL, "the other",
              "SELECT 'a' || b FROM claims_t WHERE a = 3", "a\n"));
    const char* const nc = "SQL_NULL_COLLATION";
    const std::string ascending = "SELECT b FROM claims_t ORDER BY b";
    add(Query(SQL_NULL_COLLATION, nc, EClaim::kValue, SQL_NC_HIGH, "NULL high", ascending, "x\ny_z\nNULL\n"));
    add(Query(SQL_NULL_COLLATION, nc, EClaim::kValue, SQL_NC_LOW, "NULL low", ascending, "NULL\nx\ny_z\n"));
    // Tried in descending order, because in ascending order NULL first would look the same as NULL
    // being the lowest value.
    add(Query(SQL_NULL_COLLATION, nc, EClaim::kValue, SQL_NC_START, "NULL first",
              "SELECT b FROM claims_t ORDER BY b DESC", "NULL\ny_z\nx\n"));
    add(Query(SQL_NULL_COLLATION, nc, EClaim::kValue, SQL_NC_END, "NULL last", ascending, "x\ny_z\nNULL\n"));
    // Sets b to itself: it is a write to the data source, yet the rows that count on the contents
    // of claims_t find them unchanged.
    add(Runs(SQL_DATA_SOURCE_READ_ONLY, "SQL_DATA_SOURCE_READ_ONLY", EClaim::kNo, 0, "a write",
             {"UPDATE claims_t SET b = b WHERE a = 1"}));
    add({SQL_ACCESSIBLE_TABLES, "SQL_ACCESSIBLE_TABLES", EClaim::kYes, 0, "every table listed", [](Self& f) {
             Self::Statement tables(f.fTried);
             if (!SQL_SUCCEEDED(SQLTables(tables, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
                 return tables.Records();
             // The names are gathered before any table is read, so the catalog result has been
             // read to its end by the time the queries run.
             std::vector<std::string> names;
             char name[128] = {0};
             SQLLEN length = 0;
             SQLBindCol(tables, 3, SQL_C_CHAR, name, sizeof name, &length);
             while (SQL_SUCCEEDED(SQLFetch(tables)))
                 names.emplace_back(name);
             std::string failures;
             // Each name is quoted, as tables left by other rows may have blanks in their names,
             // like "Claims Quoted". A single table that cannot be read makes the claim false.
             for (const std::string& table : names)
                 failures += f.Runs("SELECT * FROM \"" + table + "\"");
             // An empty list is a failure in itself; otherwise the claim would hold merely because
             // there was nothing to try.
             return names.empty() ? std::string("no table listed") : failures;
         }});
    add({SQL_ACCESSIBLE_PROCEDURES, "SQL_ACCESSIBLE_PROCEDURES", EClaim::kYes, 0, "every procedure listed",
         [](Self& f) {
             Self::Statement procedures(f.fTried);
             if (!SQL_SUCCEEDED(SQLProcedures(procedures, nullptr, 0, nullptr, 0, nullptr, 0)))
                 return procedures.Records();
             // The claim is that each procedure listed can be called. With none listed that holds;
             // one that is listed counts against it.
             return SQLFetch(procedures) == SQL_NO_DATA ? std::string() : "a procedure listed, none can be called";
         }});
    add({SQL_DESCRIBE_PARAMETER, "SQL_DESCRIBE_PARAMETER", EClaim::kYes, 0, "SQLDescribeParam", [](Self& f) {
             Self::Statement statement(f.fTried);
             SQLWCHAR text[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', 'a', ' ', 'F', 'R', 'O', 'M', ' ', 'c', 'l', 'a', 'i',
                                'm', 's', '_', 't', ' ', 'W', 'H', 'E', 'R', 'E', ' ', 'a', ' ', '=', ' ', '?', 0};
             SQLSMALLINT type = 0;
             SQLULEN size = 0;
             SQLSMALLINT digits = 0;
             SQLSMALLINT nullable = 0;
             // The parameter can be described only once the statement is prepared. It needs no
             // bound value, as nothing is executed.
             if (!SQL_SUCCEEDED(SQLPrepareW(statement, text, SQL_NTS)) ||
                 !SQL_SUCCEEDED(SQLDescribeParam(statement, 1, &type, &size, &digits, &nullable)))
                 return statement.Records();
             // 0 is SQL_UNKNOWN_TYPE, which is no description.
             return type != 0 ? std::string() : "no type";
         }});
    add({SQL_MULT_RESULT_SETS, "SQL_MULT_RESULT_SETS", EClaim::kYes, 0, "two row sets", [](Self& f) {
             Self::Statement statement(f.fTried);
             if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT 1; SELECT 2")))
                 return statement.Records();
             // The first result must be read before moving on: SQLMoreResults discards what is
             // left of the current one.
             std::string first = Self::Fetched(statement);
             if (!SQL_SUCCEEDED(SQLMoreResults(statement)))
                 return "SQLMoreResults: " + statement.Records();
             std::string rows = first + Self::Fetched(statement);
             return rows == "1\n2\n" ? std::string() : "the row sets gave " + rows;
         }});
    const char* const bs = "SQL_BATCH_SUPPORT";
    add(Runs(SQL_BATCH_SUPPORT, bs, bit, SQL_BS_SELECT_EXPLICIT, "SELECT; SELECT",
             {"SELECT a FROM claims_t; SELECT a FROM claims_u"}));
    add(Runs(SQL_BATCH_SUPPORT, bs, bit, SQL_BS_ROW_COUNT_EXPLICIT, "UPDATE; UPDATE",
             {"UPDATE claims_t SET b = b WHERE a = 1; UPDATE claims_u SET c = c WHERE a = 1"}));
    // The value 0 says that there is no limit known, and two statements are taken as the proof
    // that more than one can be active.
    add({SQL_MAX_CONCURRENT_ACTIVITIES, "SQL_MAX_CONCURRENT_ACTIVITIES", EClaim::kValue, 0,
         "two results open at once", [](Self& f) {
             Self::Statement first(f.fTried);
             Self::Statement second(f.fTried);
             if (!SQL_SUCCEEDED(ExecDirect(first, "SELECT a FROM claims_t ORDER BY a")) ||
                 !SQL_SUCCEEDED(ExecDirect(second, "SELECT a FROM claims_u ORDER BY a")))
                 return first.Records() + second.Records();
             std::string rows;
             // The fetches alternate, so neither result can have been finished or dropped to make
             // room for the other. Keys 1, 1, 2 and 4 make "1124". The casts are there because a
             // braced list needs one type, and a Statement cannot be copied into it.
             for (SQLHSTMT statement : {(SQLHSTMT)first, (SQLHSTMT)second, (SQLHSTMT)first, (SQLHSTMT)second}) {
                 SQLINTEGER a = 0;
                 if (!SQL_SUCCEEDED(SQLFetch(statement)) ||
                     !SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_SLONG, &a, 0, nullptr)))
                     return "fetch: " + kyvo::test::Records(SQL_HANDLE_STMT, statement);
                 rows += std::to_string(a);
             }
             return rows == "1124" ? std::string() : "the results gave " + rows;
         }});

    // Transactions.
    add({SQL_TXN_CAPABLE, "SQL_TXN_CAPABLE", EClaim::kValue, SQL_TC_DML, "DML alone rolled back", [](Self& f) {
             std::string failure = f.Runs("DROP TABLE IF EXISTS claims_txn");
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
             failure += f.Runs("UPDATE claims_t SET b = 'changed' WHERE a = 1");
             // DDL in a transaction is an error.
             failure += f.Refused("CREATE TABLE claims_txn (a INTEGER)");
             f.EndTran(f.fTried, SQL_ROLLBACK);
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
             return failure + f.Gives("SELECT b FROM claims_t WHERE a = 1", "x\n");
         }});
    add({SQL_TXN_CAPABLE, "SQL_TXN_CAPABLE", EClaim::kValue, SQL_TC_ALL, "DDL and DML rolled back", [](Self& f) {
             std::string failure = f.Runs("DROP TABLE IF EXISTS claims_txn");
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
             // The failures are joined and not returned at once, so that the rollback and the
             // return to autocommit below take place whatever happened.
             failure += f.RunsAll({"CREATE TABLE claims_txn (a INTEGER)", "INSERT INTO claims_txn VALUES (1)"});
             f.EndTran(f.fTried, SQL_ROLLBACK);
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
             // After the rollback the table must be gone, and a query on it therefore refused.
             return failure + f.Refused("SELECT a FROM claims_txn");
         }});

    // Cursors.
    for (const CursorKind& kind : kCursorKinds) {
        // The functions hold a reference to the loop's entry. That is sound because the entries
        // belong to kCursorKinds and not to the loop.
        add({SQL_SCROLL_OPTIONS, "SQL_SCROLL_OPTIONS", bit, kind.scrollOption, kind.name,
             [&kind](Self& f) { return CursorTypeWorks(f, kind.type); }});
        // Any bit added to this list needs a case in CursorDoes as well; without one it falls to
        // the default there and fails as soon as the driver claims it.
        for (SQLUINTEGER attribute :
             {SQL_CA1_NEXT, SQL_CA1_ABSOLUTE, SQL_CA1_RELATIVE, SQL_CA1_BOOKMARK, SQL_CA1_LOCK_NO_CHANGE,
              SQL_CA1_LOCK_EXCLUSIVE, SQL_CA1_LOCK_UNLOCK, SQL_CA1_POS_POSITION, SQL_CA1_POS_UPDATE,
              SQL_CA1_POS_DELETE, SQL_CA1_POS_REFRESH, SQL_CA1_BULK_ADD, SQL_CA1_BULK_UPDATE_BY_BOOKMARK,
              SQL_CA1_BULK_DELETE_BY_BOOKMARK, SQL_CA1_BULK_FETCH_BY_BOOKMARK, SQL_CA1_SELECT_FOR_UPDATE,
              SQL_CA1_POSITIONED_UPDATE, SQL_CA1_POSITIONED_DELETE})
            add({kind.attributes1, kind.name, bit, attribute, "an operation",
                 [&kind, attribute](Self& f) { return CursorDoes(f, kind, attribute); }});
        // The same holds for the second mask and CursorDoes2.
        for (SQLUINTEGER attribute :
             {SQL_CA2_READ_ONLY_CONCURRENCY, SQL_CA2_LOCK_CONCURRENCY, SQL_CA2_OPT_ROWVER_CONCURRENCY,
              SQL_CA2_OPT_VALUES_CONCURRENCY, SQL_CA2_SENSITIVITY_ADDITIONS, SQL_CA2_SENSITIVITY_DELETIONS,
              SQL_CA2_SENSITIVITY_UPDATES, SQL_CA2_MAX_ROWS_SELECT, SQL_CA2_MAX_ROWS_INSERT, SQL_CA2_MAX_ROWS_DELETE,
              SQL_CA2_MAX_ROWS_UPDATE, SQL_CA2_MAX_ROWS_CATALOG, SQL_CA2_CRC_EXACT, SQL_CA2_CRC_APPROXIMATE})
            add({kind.attributes2, kind.name2, bit, attribute, "an operation",
                 [&kind, attribute](Self& f) { return CursorDoes2(f, kind, attribute); }});
    }
    // Of a static cursor, as SQL_SCROLL_CONCURRENCY and
    // SQL_STATIC_SENSITIVITY tell them.
    for (const auto& [concurrency, attribute] :
         {std::pair{SQL_SCCO_READ_ONLY, SQL_CA2_READ_ONLY_CONCURRENCY}, {SQL_SCCO_LOCK, SQL_CA2_LOCK_CONCURRENCY},
          {SQL_SCCO_OPT_ROWVER, SQL_CA2_OPT_ROWVER_CONCURRENCY}, {SQL_SCCO_OPT_VALUES, SQL_CA2_OPT_VALUES_CONCURRENCY}})
        add({SQL_SCROLL_CONCURRENCY, "SQL_SCROLL_CONCURRENCY", bit, static_cast<SQLUINTEGER>(concurrency),
             "a concurrency", [attribute](Self& f) { return CursorDoes2(f, kCursorKinds[1], attribute); }});
    // The older masks speak of the static cursor alone, so each of their bits is passed on as the
    // matching attribute bit of entry 1 and goes through the same trial.
    for (const auto& [sensitivity, attribute] :
         {std::pair{SQL_SS_ADDITIONS, SQL_CA2_SENSITIVITY_ADDITIONS}, {SQL_SS_DELETIONS, SQL_CA2_SENSITIVITY_DELETIONS},
          {SQL_SS_UPDATES, SQL_CA2_SENSITIVITY_UPDATES}})
        add({SQL_STATIC_SENSITIVITY, "SQL_STATIC_SENSITIVITY", bit, static_cast<SQLUINTEGER>(sensitivity),
             "a change seen", [attribute](Self& f) { return CursorDoes2(f, kCursorKinds[1], attribute); }});
    add({SQL_SCROLL_OPTIONS, "SQL_SCROLL_OPTIONS", bit, SQL_SO_MIXED, "a mixed cursor",
         [](Self& f) { return CursorTypeWorks(f, SQL_CURSOR_KEYSET_DRIVEN); }});
    // Excluding sensitivity needs a real second user: the row is changed after it was read. The
    // cursor goes to the last row and back, so the 'x' expected comes from a new fetch and not
    // from a buffer left alone.
    add({SQL_CURSOR_SENSITIVITY, "SQL_CURSOR_SENSITIVITY", EClaim::kValue, SQL_INSENSITIVE,
         "another user's update not seen", [](Self& f) {
             Cursor cursor(f, SQL_CURSOR_STATIC);
             if (!cursor.failure.empty())
                 return cursor.failure;
             std::string failure = All({f.OtherRuns("UPDATE claims_pos SET b = 'other' WHERE a = 1"),
                                        cursor.Fetch(SQL_FETCH_LAST, 0, 3), cursor.Fetch(SQL_FETCH_FIRST, 0, 1)});
             return failure + (std::string(cursor.b) == "x" ? "" : "the cursor shows " + std::string(cursor.b));
         }});
    // GetDataDoes has a case for each of these bits, and an answer with a bit that is not listed
    // is reported as a bit no row tries.
    for (SQLUINTEGER extension : {SQL_GD_ANY_COLUMN, SQL_GD_ANY_ORDER, SQL_GD_BLOCK, SQL_GD_BOUND})
        add({SQL_GETDATA_EXTENSIONS, "SQL_GETDATA_EXTENSIONS", bit, extension, "SQLGetData",
             [extension](Self& f) { return GetDataDoes(f, extension); }});
    for (SQLUINTEGER persistence : {SQL_BP_CLOSE, SQL_BP_DELETE, SQL_BP_DROP, SQL_BP_TRANSACTION, SQL_BP_UPDATE,
                                    SQL_BP_OTHER_HSTMT, SQL_BP_SCROLL})
        add({SQL_BOOKMARK_PERSISTENCE, "SQL_BOOKMARK_PERSISTENCE", bit, persistence, "a bookmark kept",
             [persistence](Self& f) { return BookmarkOutlasts(f, persistence); }});
    // SQL_POS_OPERATIONS is an ODBC 2 mask for SQLSetPos; its bits are translated into the ODBC 3
    // ones and tried on a static cursor, so both masks have to tell the same story.
    add({SQL_POS_OPERATIONS, "SQL_POS_OPERATIONS", bit, SQL_POS_POSITION, "SQL_POSITION",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POS_POSITION); }});
    add({SQL_POS_OPERATIONS, "SQL_POS_OPERATIONS", bit, SQL_POS_UPDATE, "SQL_UPDATE",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POS_UPDATE); }});
    add({SQL_POS_OPERATIONS, "SQL_POS_OPERATIONS", bit, SQL_POS_DELETE, "SQL_DELETE",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POS_DELETE); }});
    add({SQL_POS_OPERATIONS, "SQL_POS_OPERATIONS", bit, SQL_POS_ADD, "SQL_ADD",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_BULK_ADD); }});
    add({SQL_POSITIONED_STATEMENTS, "SQL_POSITIONED_STATEMENTS", bit, SQL_PS_POSITIONED_DELETE, "WHERE CURRENT OF",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POSITIONED_DELETE); }});
    add({SQL_POSITIONED_STATEMENTS, "SQL_POSITIONED_STATEMENTS", bit, SQL_PS_POSITIONED_UPDATE, "WHERE CURRENT OF",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POSITIONED_UPDATE); }});
    add({SQL_POSITIONED_STATEMENTS, "SQL_POSITIONED_STATEMENTS", bit, SQL_PS_SELECT_FOR_UPDATE, "FOR UPDATE",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_SELECT_FOR_UPDATE); }});
    // Tried on the forward-only cursor here, and once more on a static one by the loop over the
    // fetch directions further down.
    add({SQL_FETCH_DIRECTION, "SQL_FETCH_DIRECTION", bit, SQL_FD_FETCH_NEXT, "SQL_FETCH_NEXT",
         [](Self& f) { return CursorDoes(f, kCursorKinds[0], SQL_CA1_NEXT); }});
    add({SQL_LOCK_TYPES, "SQL_LOCK_TYPES", bit, SQL_LCK_NO_CHANGE, "SQL_LOCK_NO_CHANGE",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POS_POSITION); }});
    // A row locked through the cursor cannot be changed by another user.
    for (SQLUINTEGER lock : {SQL_LCK_EXCLUSIVE, SQL_LCK_UNLOCK})
        add({SQL_LOCK_TYPES, "SQL_LOCK_TYPES", bit, lock, "a lock held",
             [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_LOCK_EXCLUSIVE); }});
    const char* const pr = "SQL_PARAM_ARRAY_ROW_COUNTS";
    // Arrays of parameters: two sets in one execution.
    auto twoSets = [](Self& f, const std::string& inSQL, std::string& outRows) -> std::string {
        Self::Statement statement(f.fTried);
        SQLINTEGER values[2] = {1, 2};
        SQLUSMALLINT statuses[2] = {0, 0};
        SQLULEN processed = 0;
        // A driver that lowers the size to 1 would answer SQL_SUCCESS_WITH_INFO. That is not good
        // enough, as two sets would not be run.
        if (SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0) != SQL_SUCCESS)
            return "SQL_ATTR_PARAMSET_SIZE 2: " + statement.Records();
        SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
        SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
        // The address of the array's first element is bound; the size of a set is known from the C
        // type, so the second set takes values[1], which is 2.
        SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, nullptr);
        if (!SQL_SUCCEEDED(ExecDirect(statement, inSQL)))
            return statement.Records();
        outRows = Self::Fetched(statement);
        // Where each set gives a result of its own, the second is reached this way. For the query
        // below the two parts are "x" and "y_z"; were all the rows in a single result, this step
        // would simply find no more.
        if (SQLMoreResults(statement) == SQL_SUCCESS)
            outRows += Self::Fetched(statement);
        return processed == 2 ? std::string() : "sets processed: " + std::to_string(processed);
    };
    add({SQL_PARAM_ARRAY_ROW_COUNTS, pr, EClaim::kValue, SQL_PARC_BATCH, "a count a set", [twoSets](Self& f) {
             std::string rows;
             return twoSets(f, "UPDATE claims_t SET b = b WHERE a = ?", rows);
         }});
    // One set of parameters in an execution has one count, for the one row with a = 1.
    add({SQL_PARAM_ARRAY_ROW_COUNTS, pr, EClaim::kValue, SQL_PARC_NO_BATCH, "one count", [](Self& f) {
             Self::Statement statement(f.fTried);
             SQLINTEGER value = 1;
             SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr);
             SQLLEN count = 0;
             if (!SQL_SUCCEEDED(ExecDirect(statement, "UPDATE claims_t SET b = b WHERE a = ?")) ||
                 !SQL_SUCCEEDED(SQLRowCount(statement, &count)))
                 return statement.Records();
             return count == 1 ? std::string() : "count " + std::to_string(count);
         }});
    const char* const ps = "SQL_PARAM_ARRAY_SELECTS";
    add({SQL_PARAM_ARRAY_SELECTS, ps, EClaim::kValue, SQL_PAS_BATCH, "a result a set", [twoSets](Self& f) {
             std::string rows;
             std::string failure = twoSets(f, "SELECT b FROM claims_t WHERE a = ?", rows);
             // The keys 1 and 2 give 'x' and 'y_z', in the order of the sets.
             return failure + (rows == "x\ny_z\n" ? "" : "the results gave " + rows);
         }});
    add({SQL_PARAM_ARRAY_SELECTS, ps, EClaim::kValue, SQL_PAS_NO_BATCH, "one result", [](Self& f) {
             Self::Statement statement(f.fTried);
             SQLINTEGER value = 2;
             SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr);
             if (!SQL_SUCCEEDED(ExecDirect(statement, "SELECT b FROM claims_t WHERE a = ?")))
                 return statement.Records();
             std::string rows = Self::Fetched(statement);
             return rows == "y_z\n" ? std::string() : "the result gave " + rows;
         }});

    // Conformance levels: each level's row tries what it has beyond the one below.
    const char* const osc = "SQL_ODBC_SQL_CONFORMANCE";
    // The lowest level, so any answer claims it. It goes once through making, filling, changing,
    // reading, emptying and dropping a table.
    add(Runs(SQL_ODBC_SQL_CONFORMANCE, osc, EClaim::kAtLeast, SQL_OSC_MINIMUM, "the minimum grammar",
             {"DROP TABLE IF EXISTS claims_c", "CREATE TABLE claims_c (a INTEGER, b VARCHAR(5))",
              "INSERT INTO claims_c VALUES (1, 'x')", "UPDATE claims_c SET b = 'y' WHERE a = 1",
              "SELECT a FROM claims_c WHERE a > 0 + 0", "DELETE FROM claims_c WHERE a = 1", "DROP TABLE claims_c"}));
    // Adds what the minimum lacks, views and privileges. The server has to take all of the texts
    // for this level to be right.
    add(Runs(SQL_ODBC_SQL_CONFORMANCE, osc, EClaim::kAtLeast, SQL_OSC_CORE, "the core grammar",
             {"DROP VIEW IF EXISTS claims_v", "CREATE VIEW claims_v AS SELECT a FROM claims_t", "DROP VIEW claims_v",
              "GRANT SELECT ON claims_t TO PUBLIC", "REVOKE SELECT ON claims_t FROM PUBLIC"}));
    // The escapes are part of this level, so a driver that translates none cannot claim it.
    add(Runs(SQL_ODBC_SQL_CONFORMANCE, osc, EClaim::kAtLeast, SQL_OSC_EXTENDED, "the extended grammar",
             {"SELECT a FROM claims_t WHERE a > {fn ABS(-1)} AND {d '2024-01-02'} IS NOT NULL"}));
    add(Query(SQL_SQL_CONFORMANCE, "SQL_SQL_CONFORMANCE", EClaim::kAtLeast, SQL_SC_SQL92_ENTRY, "entry SQL-92",
              "SELECT a FROM claims_t WHERE a > ALL (SELECT a FROM claims_u WHERE a < 2)", "2\n3\n"));
    add({SQL_ODBC_API_CONFORMANCE, "SQL_ODBC_API_CONFORMANCE", EClaim::kAtLeast, SQL_OAC_LEVEL1, "level 1",
         [](Self& f) {
             Self::Statement statement(f.fTried);
             return SQL_SUCCEEDED(SQLColumns(statement, nullptr, 0, nullptr, 0, (SQLCHAR*)"claims_t", SQL_NTS,
                                             nullptr, 0))
                        ? std::string()
                        : statement.Records();
         }});
    // Both levels 2 of ODBC 2 and 1 of ODBC 3 have SQLBrowseConnect.
    const struct {
        SQLUSMALLINT info;
        const char* name;
        SQLUINTEGER level;
    } browsers[] = {{SQL_ODBC_API_CONFORMANCE, "SQL_ODBC_API_CONFORMANCE", SQL_OAC_LEVEL2},
                    {SQL_ODBC_INTERFACE_CONFORMANCE, "SQL_ODBC_INTERFACE_CONFORMANCE", SQL_OIC_LEVEL1}};
    // One trial for two information types. It opens a handle of its own, since browsing needs a
    // connection that is not connected yet.
    for (const auto& browser : browsers)
        add({browser.info, browser.name, EClaim::kAtLeast, browser.level, "SQLBrowseConnect", [](Self& f) {
                 SQLHDBC browsing = SQL_NULL_HANDLE;
                 SQLAllocHandle(SQL_HANDLE_DBC, f.Environment(), &browsing);
                 SQLCHAR in[] = "DSN=InfoClaims";
                 SQLCHAR out[256] = {0};
                 SQLSMALLINT length = 0;
                 const SQLRETURN result = SQLBrowseConnect(browsing, in, SQL_NTS, out, sizeof out, &length);
                 // SQL_NEED_DATA is the function at work: it asks for more of the connection
                 // string. The records are read here, before the handle that holds them is freed.
                 std::string failure = result == SQL_NEED_DATA || SQL_SUCCEEDED(result)
                                           ? std::string()
                                           : "SQLBrowseConnect: " + kyvo::test::Records(SQL_HANDLE_DBC, browsing);
                 // Ends either a browse left half done or a connection that was made, so that the
                 // handle can be freed.
                 SQLDisconnect(browsing);
                 SQLFreeHandle(SQL_HANDLE_DBC, browsing);
                 return failure;
             }});
    // The core level is the lowest ODBC 3 names: the driver lacks some of it
    // (cursor names, arrays of parameters), which no answer can say.
    add({SQL_ODBC_INTERFACE_CONFORMANCE, "SQL_ODBC_INTERFACE_CONFORMANCE", EClaim::kAtLeast, SQL_OIC_CORE,
         "the core interface", [](Self& f) {
             Self::Statement statement(f.fTried);
             return SQL_SUCCEEDED(ExecDirect(statement, "SELECT a FROM claims_t")) && SQL_SUCCEEDED(SQLFetch(statement))
                        ? std::string()
                        : statement.Records();
         }});
    for (SQLUINTEGER standard : {SQL_SCC_XOPEN_CLI_VERSION1, SQL_SCC_ISO92_CLI})
        add({SQL_STANDARD_CLI_CONFORMANCE, "SQL_STANDARD_CLI_CONFORMANCE", bit, standard, "cursor names",
             [](Self& f) {
                 Self::Statement statement(f.fTried);
                 SQLWCHAR name[] = {'c', 'l', 'a', 'i', 'm', 's', 0};
                 SQLWCHAR read[16] = {0};
                 SQLSMALLINT length = 0;
                 // The name is set and read back on a statement that has not been executed, as a
                 // cursor's name can be given before it opens.
                 if (!SQL_SUCCEEDED(SQLSetCursorNameW(statement, name, SQL_NTS)) ||
                     !SQL_SUCCEEDED(SQLGetCursorNameW(statement, read, 16, &length)))
                     return "cursor names: " + statement.Records();
                 // Compares through wchar_t, which is right as long as SQLWCHAR has the same
                 // width, as the wide connection strings in this file need too.
                 return std::wstring(reinterpret_cast<wchar_t*>(read)) == L"claims" ? std::string() : "another name";
             }});

    // ODBC 2's fetch directions.
    for (SQLUINTEGER direction :
         std::initializer_list<SQLUINTEGER>{SQL_FD_FETCH_NEXT, SQL_FD_FETCH_FIRST, SQL_FD_FETCH_LAST,
                                            SQL_FD_FETCH_PRIOR, SQL_FD_FETCH_ABSOLUTE, SQL_FD_FETCH_RELATIVE,
                                            kFetchDirectionResume, SQL_FD_FETCH_BOOKMARK})
        add({SQL_FETCH_DIRECTION, "SQL_FETCH_DIRECTION", bit, direction, "a fetch direction",
             [direction](Self& f) { return FetchDirectionDoes(f, direction); }});
    add({SQL_POS_OPERATIONS, "SQL_POS_OPERATIONS", bit, SQL_POS_REFRESH, "SQL_REFRESH",
         [](Self& f) { return CursorDoes(f, kCursorKinds[1], SQL_CA1_POS_REFRESH); }});

    // Isolation: what one transaction sees of another's, asked for or not.
    for (SQLUINTEGER level : {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                              SQL_TXN_SERIALIZABLE}) {
        // The level is set on fTried and stays there after the row, if the driver took it.
        add({SQL_TXN_ISOLATION_OPTION, "SQL_TXN_ISOLATION_OPTION", bit, level, "SQL_ATTR_TXN_ISOLATION",
             [level](Self& f) { return IsolationIs(f, level, true); }});
        // Uses the level the connection has by itself. TryClaims visits the types by rising
        // number, and SQL_DEFAULT_TXN_ISOLATION comes before SQL_TXN_ISOLATION_OPTION, so these
        // rows run before any that set a level.
        add({SQL_DEFAULT_TXN_ISOLATION, "SQL_DEFAULT_TXN_ISOLATION", EClaim::kValue, level, "the level without asking",
             [level](Self& f) { return IsolationIs(f, level, false); }});
    }
    add({SQL_MULTIPLE_ACTIVE_TXN, "SQL_MULTIPLE_ACTIVE_TXN", EClaim::kYes, 0, "two transactions at once",
         [](Self& f) {
             // Each connection's transaction sees its own changes alone
             // until it commits.
             std::string failure = f.FreshTable("claims_iso");
             SQLHDBC other = f.Other();
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
             SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
             // Gives the other connection an open transaction before the first one writes, so that
             // the two really overlap.
             failure += f.OtherRuns("SELECT a FROM claims_iso");
             failure += f.Runs("UPDATE claims_iso SET b = 'mine' WHERE a = 1");
             Self::Statement read(other);
             // The update of fTried is not committed yet, so the other transaction must still read
             // 'x'.
             std::string seen = SQL_SUCCEEDED(ExecDirect(read, "SELECT b FROM claims_iso WHERE a = 1"))
                                    ? Self::Fetched(read)
                                    : read.Records();
             SQLFreeStmt(read, SQL_CLOSE);
             // Committed while the other transaction is still open: a server that lets just one at
             // a time succeed would fail here. The result is kept and judged once both connections
             // are back in autocommit.
             const SQLRETURN committed = f.EndTran(f.fTried, SQL_COMMIT);
             f.EndTran(other, SQL_COMMIT);
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
             SQLSetConnectAttr(other, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
             return failure + (seen == "x\n" ? "" : "the other transaction saw " + seen) +
                    (SQL_SUCCEEDED(committed) ? "" : "commit: " + kyvo::test::Records(SQL_HANDLE_DBC, f.fTried));
         }});
    // The value 0 stands for no known limit. The fixture's environment stays connected throughout,
    // so this one is the second.
    add({SQL_ACTIVE_ENVIRONMENTS, "SQL_ACTIVE_ENVIRONMENTS", EClaim::kValue, 0, "a second environment connected",
         [](Self& f) {
             SQLHENV environment = SQL_NULL_HANDLE;
             SQLHDBC connection = SQL_NULL_HANDLE;
             SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
             SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
             SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
             std::wstring text = f.Login();
             const SQLRETURN result = SQLDriverConnectW(connection, nullptr, text.data(), SQL_NTS, nullptr, 0,
                                                        nullptr, SQL_DRIVER_NOPROMPT);
             // The records are copied out before the handles are freed below, from the inside out:
             // connection, then environment.
             std::string failure =
                 SQL_SUCCEEDED(result) ? std::string() : kyvo::test::Records(SQL_HANDLE_DBC, connection);
             SQLDisconnect(connection);
             SQLFreeHandle(SQL_HANDLE_DBC, connection);
             SQLFreeHandle(SQL_HANDLE_ENV, environment);
             return failure;
         }});
    add(Runs(SQL_PROCEDURES, "SQL_PROCEDURES", EClaim::kYes, 0, "a procedure",
             {"CREATE PROCEDURE claims_p AS SELECT 1", "CALL claims_p"}));
    add({SQL_SPECIAL_CHARACTERS, "SQL_SPECIAL_CHARACTERS", EClaim::kText, 0, "these characters in names",
         SpecialCharactersWork});

    // Names of any length: 0 is no limit.
    const std::string longName(300, 'n');
    for (const auto& [info, name] : {std::pair{SQL_MAX_TABLE_NAME_LEN, "SQL_MAX_TABLE_NAME_LEN"},
                                     {SQL_MAX_COLUMN_NAME_LEN, "SQL_MAX_COLUMN_NAME_LEN"},
                                     {SQL_MAX_IDENTIFIER_LEN, "SQL_MAX_IDENTIFIER_LEN"}})
        add(Runs(static_cast<SQLUSMALLINT>(info), name, EClaim::kValue, 0, "300 characters",
                 {"DROP TABLE IF EXISTS t" + longName, "CREATE TABLE t" + longName + " (c" + longName + " INTEGER)",
                  "INSERT INTO t" + longName + " (c" + longName + ") VALUES (1)",
                  "SELECT c" + longName + " FROM t" + longName, "DROP TABLE t" + longName}));

    // Definitions beyond the plain ones.
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_LOCAL_TEMPORARY, "a table of the connection's own", [](Self& f) {
             // Mind the turned sense of the second step: the other connection's query is meant to
             // fail, and its success is what is reported.
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_tmp", "CREATE TEMPORARY TABLE claims_tmp (a INTEGER)",
                                    "INSERT INTO claims_tmp VALUES (1)"}),
                         f.OtherRuns("SELECT a FROM claims_tmp").empty() ? "another connection sees it" : "",
                         f.Runs("DROP TABLE claims_tmp")});
         }});
    add(Runs(SQL_CREATE_TABLE, c, bit, SQL_CT_GLOBAL_TEMPORARY, "GLOBAL TEMPORARY",
             {"DROP TABLE IF EXISTS claims_tmp", "CREATE GLOBAL TEMPORARY TABLE claims_tmp (a INTEGER)"}));
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_COMMIT_PRESERVE, "a temporary table's rows kept at commit", [](Self& f) {
             std::string failure =
                 f.RunsAll({"DROP TABLE IF EXISTS claims_tmp", "CREATE TEMPORARY TABLE claims_tmp (a INTEGER)"});
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
             failure += f.Runs("INSERT INTO claims_tmp VALUES (1)");
             f.EndTran(f.fTried, SQL_COMMIT);
             SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
             // Read after the commit: the row inserted in the transaction must still be there for
             // rows to count as preserved.
             return All({failure, f.Gives("SELECT a FROM claims_tmp", "1\n"), f.Runs("DROP TABLE claims_tmp")});
         }});
    add(Runs(SQL_CREATE_TABLE, c, bit, SQL_CT_COMMIT_DELETE, "ON COMMIT DELETE ROWS",
             {"DROP TABLE IF EXISTS claims_tmp", "CREATE TEMPORARY TABLE claims_tmp (a INTEGER) ON COMMIT DELETE ROWS"}));
    // Stored as 'A' and looked for as 'a'. The count of 1 shows that the collation is applied and
    // not just read over.
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_COLUMN_COLLATION, "a column's collation", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_c", "CREATE TABLE claims_c (b TEXT COLLATE NOCASE)",
                                    "INSERT INTO claims_c VALUES ('A')"}),
                         f.Gives("SELECT COUNT(*) FROM claims_c WHERE b = 'a'", "1\n")});
         }});
    add({SQL_CREATE_TABLE, c, bit, SQL_CT_CONSTRAINT_NAME_DEFINITION, "a named constraint", [](Self& f) {
             return All({f.RunsAll({"DROP TABLE IF EXISTS claims_c",
                                    "CREATE TABLE claims_c (a INTEGER CONSTRAINT positive CHECK (a > 0))"}),
                         f.Refused("INSERT INTO claims_c VALUES (0)")});
         }});
    // A deferred constraint is checked at the commit, an immediate one at once.
    for (const auto& [deferral, clause] :
         {std::pair{SQL_CT_CONSTRAINT_INITIALLY_DEFERRED, "DEFERRABLE INITIALLY DEFERRED"},
          {SQL_CT_CONSTRAINT_INITIALLY_IMMEDIATE, "DEFERRABLE INITIALLY IMMEDIATE"},
          {SQL_CT_CONSTRAINT_DEFERRABLE, "DEFERRABLE"}, {SQL_CT_CONSTRAINT_NON_DEFERRABLE, "NOT DEFERRABLE"}})
        add({SQL_CREATE_TABLE, c, bit, static_cast<SQLUINTEGER>(deferral), clause,
             [deferred = deferral == SQL_CT_CONSTRAINT_INITIALLY_DEFERRED, clause = std::string(clause)](Self& f) {
                 // The parent table stays empty, so the reference to 99 breaks the constraint from
                 // the moment it is inserted.
                 std::string failure = f.RunsAll(
                     {"DROP TABLE IF EXISTS claims_child", "DROP TABLE IF EXISTS claims_parent",
                      "CREATE TABLE claims_parent (id INTEGER PRIMARY KEY)",
                      "CREATE TABLE claims_child (parent INTEGER REFERENCES claims_parent (id) " + clause + ")"});
                 SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
                 const std::string inserted = f.Runs("INSERT INTO claims_child VALUES (99)");
                 const SQLRETURN committed = f.EndTran(f.fTried, SQL_COMMIT);
                 // A commit that the constraint stopped may leave the transaction open, and
                 // autocommit should not be turned on with the bad row still pending. After a
                 // commit that worked there is nothing left to undo.
                 f.EndTran(f.fTried, SQL_ROLLBACK);
                 SQLSetConnectAttr(f.fTried, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
                 // Deferred means that the insert runs and the commit fails. In the other three
                 // cases the insert itself has to be refused, also for a constraint that is
                 // deferrable but was not deferred.
                 const bool checked = deferred ? inserted.empty() && !SQL_SUCCEEDED(committed) : !inserted.empty();
                 return failure + (checked ? "" : "the constraint was not checked when it should be");
             }});
    for (const auto& [check, clause] :
         {std::pair{SQL_CV_CHECK_OPTION, "WITH CHECK OPTION"}, {SQL_CV_CASCADED, "WITH CASCADED CHECK OPTION"},
          {SQL_CV_LOCAL, "WITH LOCAL CHECK OPTION"}})
        add(Runs(SQL_CREATE_VIEW, "SQL_CREATE_VIEW", bit, static_cast<SQLUINTEGER>(check), clause,
                 {"DROP VIEW IF EXISTS claims_v",
                  std::string("CREATE VIEW claims_v AS SELECT a FROM claims_t WHERE a > 1 ") + clause}));
    // Two kinds of object and two words make four rows, the texts being put together from the
    // parts, as in "DROP TABLE claims_d RESTRICT".
    for (const auto& [info, name, restrict, cascade, what] :
         {std::tuple{SQL_DROP_TABLE, "SQL_DROP_TABLE", SQL_DT_RESTRICT, SQL_DT_CASCADE, "TABLE"},
          {SQL_DROP_VIEW, "SQL_DROP_VIEW", SQL_DV_RESTRICT, SQL_DV_CASCADE, "VIEW"}}) {
        const std::string object = what;
        const std::string make = object == "TABLE" ? "CREATE TABLE claims_d (a INTEGER)"
                                                   : "CREATE VIEW claims_d AS SELECT a FROM claims_t";
        for (const auto& [behaviour, word] : {std::pair{restrict, " RESTRICT"}, {cascade, " CASCADE"}})
            add(Runs(static_cast<SQLUSMALLINT>(info), name, bit, static_cast<SQLUINTEGER>(behaviour), word,
                     {"DROP TABLE IF EXISTS claims_d", "DROP VIEW IF EXISTS claims_d", make,
                      "DROP " + object + " claims_d" + word}));
    }
    add(Runs(SQL_INDEX_KEYWORDS, "SQL_INDEX_KEYWORDS", bit, SQL_IK_ASC, "ASC",
             {alterTable, "CREATE INDEX claims_ia ON claims_c (a ASC)"}));
    add(Runs(SQL_INDEX_KEYWORDS, "SQL_INDEX_KEYWORDS", bit, SQL_IK_DESC, "DESC",
             {alterTable, "CREATE INDEX claims_id ON claims_c (a DESC)"}));
    // The row (1, 2) is there before the column is added, so the 5 read from it shows that the
    // default reaches existing rows.
    add({SQL_ALTER_TABLE, at, bit, SQL_AT_ADD_COLUMN_DEFAULT, "ADD COLUMN with a default",
         [alterTable](Self& f) {
             return All({f.RunsAll({alterTable, "INSERT INTO claims_c VALUES (1, 2)",
                                    "ALTER TABLE claims_c ADD COLUMN c INTEGER DEFAULT 5"}),
                         f.Gives("SELECT c FROM claims_c", "5\n")});
         }});
    // Inserted after the column exists, and found under another case, which it is only if the
    // column has the collation.
    add({SQL_ALTER_TABLE, at, bit, SQL_AT_ADD_COLUMN_COLLATION, "ADD COLUMN with a collation",
         [alterTable](Self& f) {
             return All({f.RunsAll({alterTable, "ALTER TABLE claims_c ADD COLUMN c TEXT COLLATE NOCASE",
                                    "INSERT INTO claims_c VALUES (1, 2, 'A')"}),
                         f.Gives("SELECT a FROM claims_c WHERE c = 'a'", "1\n")});
         }});
    const struct {
        SQLUINTEGER bit;
        const char* sql;
    } alterations[] = {
        {SQL_AT_SET_COLUMN_DEFAULT, "ALTER TABLE claims_c ALTER COLUMN b SET DEFAULT 3"},
        {SQL_AT_DROP_COLUMN_DEFAULT, "ALTER TABLE claims_c ALTER COLUMN b DROP DEFAULT"},
        {SQL_AT_DROP_COLUMN_CASCADE, "ALTER TABLE claims_c DROP COLUMN b CASCADE"},
        {SQL_AT_DROP_COLUMN_RESTRICT, "ALTER TABLE claims_c DROP COLUMN b RESTRICT"},
        {SQL_AT_ADD_TABLE_CONSTRAINT, "ALTER TABLE claims_c ADD UNIQUE (a)"},
        {SQL_AT_DROP_TABLE_CONSTRAINT_CASCADE, "ALTER TABLE claims_c DROP CONSTRAINT u CASCADE"},
        {SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT, "ALTER TABLE claims_c DROP CONSTRAINT u RESTRICT"},
        {SQL_AT_CONSTRAINT_NAME_DEFINITION, "ALTER TABLE claims_c ADD CONSTRAINT u UNIQUE (a)"},
    };
    // The statement itself is what the row is called by in a failure. Each starts from a newly
    // made claims_c with the columns a and b.
    for (const auto& alteration : alterations)
        add(Runs(SQL_ALTER_TABLE, at, bit, alteration.bit, alteration.sql, {alterTable, alteration.sql}));

    // Row values.
    const char* const rv = "SQL_SQL92_ROW_VALUE_CONSTRUCTOR";
    add(Query(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, rv, bit, SQL_SRVC_VALUE_EXPRESSION, "values",
              "SELECT a FROM claims_t WHERE (a, b) = (0 + 1, 'x')", "1\n"));
    // IS is used because "=" with a NULL is not true for any row; this way the row (3, NULL) is
    // found.
    add(Query(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, rv, bit, SQL_SRVC_NULL, "NULL",
              "SELECT a FROM claims_t WHERE (a, b) IS (3, NULL)", "3\n"));
    add(Runs(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, rv, bit, SQL_SRVC_DEFAULT, "DEFAULT",
             {alterTable, "INSERT INTO claims_c (a, b) VALUES (1, DEFAULT)"}));
    add(Query(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, rv, bit, SQL_SRVC_ROW_SUBQUERY, "a row subquery",
              "SELECT a FROM claims_t WHERE (a, b) = (SELECT a, 'x' FROM claims_u WHERE a = 1)", "1\n"));

    // Foreign keys' rules.
    for (const auto& [rule, name] : {std::pair{SQL_SFKD_CASCADE, "CASCADE"}, {SQL_SFKD_NO_ACTION, "NO ACTION"},
                                     {SQL_SFKD_SET_DEFAULT, "SET DEFAULT"}, {SQL_SFKD_SET_NULL, "SET NULL"}}) {
        // The rule's name is copied into the function as a string, since it is both put into the
        // SQL and compared with to choose the outcome expected.
        add({SQL_SQL92_FOREIGN_KEY_DELETE_RULE, "SQL_SQL92_FOREIGN_KEY_DELETE_RULE", bit,
             static_cast<SQLUINTEGER>(rule), name,
             [rule = std::string(name)](Self& f) { return ForeignKeyRule(f, true, rule); }});
        add({SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, "SQL_SQL92_FOREIGN_KEY_UPDATE_RULE", bit,
             static_cast<SQLUINTEGER>(rule), name,
             [rule = std::string(name)](Self& f) { return ForeignKeyRule(f, false, rule); }});
    }

    // What the SQL of SQLite has none of: any bit claimed needs the statement.
    const struct {
        SQLUSMALLINT info;
        const char* name;
        std::vector<std::string> sql;
    } absent[] = {
        {SQL_SQL92_GRANT, "SQL_SQL92_GRANT", {"GRANT SELECT ON claims_t TO PUBLIC"}},
        {SQL_SQL92_REVOKE, "SQL_SQL92_REVOKE", {"REVOKE SELECT ON claims_t FROM PUBLIC"}},
        {SQL_INFO_SCHEMA_VIEWS, "SQL_INFO_SCHEMA_VIEWS", {"SELECT * FROM INFORMATION_SCHEMA.TABLES"}},
        {SQL_ALTER_DOMAIN, "SQL_ALTER_DOMAIN", {"CREATE DOMAIN claims_dom AS INTEGER",
                                                "ALTER DOMAIN claims_dom SET DEFAULT 0"}},
        {SQL_CREATE_ASSERTION, "SQL_CREATE_ASSERTION", {"CREATE ASSERTION claims_as CHECK (1 = 1)"}},
        {SQL_CREATE_CHARACTER_SET, "SQL_CREATE_CHARACTER_SET", {"CREATE CHARACTER SET claims_cs GET LATIN1"}},
        {SQL_CREATE_COLLATION, "SQL_CREATE_COLLATION", {"CREATE COLLATION claims_co FOR LATIN1 FROM DEFAULT"}},
        {SQL_CREATE_DOMAIN, "SQL_CREATE_DOMAIN", {"CREATE DOMAIN claims_dom AS INTEGER"}},
        {SQL_CREATE_SCHEMA, "SQL_CREATE_SCHEMA", {"CREATE SCHEMA claims_sch"}},
        {SQL_CREATE_TRANSLATION, "SQL_CREATE_TRANSLATION",
         {"CREATE TRANSLATION claims_tr FOR LATIN1 TO LATIN1 FROM IDENTITY"}},
        {SQL_DROP_ASSERTION, "SQL_DROP_ASSERTION", {"CREATE ASSERTION claims_as CHECK (1 = 1)", "DROP ASSERTION claims_as"}},
        {SQL_DROP_CHARACTER_SET, "SQL_DROP_CHARACTER_SET",
         {"CREATE CHARACTER SET claims_cs GET LATIN1", "DROP CHARACTER SET claims_cs"}},
        {SQL_DROP_COLLATION, "SQL_DROP_COLLATION",
         {"CREATE COLLATION claims_co FOR LATIN1 FROM DEFAULT", "DROP COLLATION claims_co"}},
        {SQL_DROP_DOMAIN, "SQL_DROP_DOMAIN", {"CREATE DOMAIN claims_dom AS INTEGER", "DROP DOMAIN claims_dom"}},
        {SQL_DROP_SCHEMA, "SQL_DROP_SCHEMA", {"CREATE SCHEMA claims_sch", "DROP SCHEMA claims_sch"}},
        {SQL_DROP_TRANSLATION, "SQL_DROP_TRANSLATION",
         {"CREATE TRANSLATION claims_tr FOR LATIN1 TO LATIN1 FROM IDENTITY", "DROP TRANSLATION claims_tr"}},
    };
    // All the texts of an entry must run, so a DROP is judged together with the CREATE that gives
    // it something to drop.
    for (const auto& a : absent)
        add(Runs(a.info, a.name, EClaim::kAnyBit, 0, "the statement", a.sql));
    // Schemas and catalogs: names that SQLTables gives, in a query.
    for (const auto& [info, name, column] : {std::tuple{SQL_SCHEMA_USAGE, "SQL_SCHEMA_USAGE", 2},
                                             {SQL_CATALOG_USAGE, "SQL_CATALOG_USAGE", 1}})
        add({static_cast<SQLUSMALLINT>(info), name, EClaim::kAnyBit, 0, "a qualified name", [column = column](Self& f) {
                 Self::Statement tables(f.fTried);
                 if (!SQL_SUCCEEDED(SQLTables(tables, nullptr, 0, nullptr, 0, (SQLCHAR*)"claims_t", SQL_NTS, nullptr, 0)) ||
                     !SQL_SUCCEEDED(SQLFetch(tables)))
                     return "SQLTables: " + tables.Records();
                 char qualifier[128] = {0};
                 SQLLEN length = 0;
                 SQLGetData(tables, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, qualifier, sizeof qualifier, &length);
                 // With no qualifier in the catalog there is nothing to put before a table's name,
                 // and so no use to claim.
                 if (length == SQL_NULL_DATA || qualifier[0] == 0)
                     return std::string("SQLTables names none");
                 return f.Runs(std::string("SELECT a FROM ") + qualifier + ".claims_t");
             }});
    add({SQL_ASYNC_MODE, "SQL_ASYNC_MODE", EClaim::kAnyBit, 0, "a statement run asynchronously", [](Self& f) {
             Self::Statement statement(f.fTried);
             if (SQLSetStmtAttr(statement, SQL_ATTR_ASYNC_ENABLE, (SQLPOINTER)SQL_ASYNC_ENABLE_ON, 0) != SQL_SUCCESS)
                 return "SQL_ATTR_ASYNC_ENABLE: " + statement.Records();
             const SQLRETURN result = ExecDirect(statement, "SELECT a FROM claims_t");
             // A statement that runs asynchronously is polled by making the same call again until
             // it stops answering SQL_STILL_EXECUTING; it cannot be freed in good order before
             // that.
             while (ExecDirect(statement, "SELECT a FROM claims_t") == SQL_STILL_EXECUTING) {
             }
             // Taking the option is not enough: the first call must have come back while the work
             // was still going on.
             return result == SQL_STILL_EXECUTING ? std::string() : std::string("never SQL_STILL_EXECUTING");
         }});
    const char* const brc = "SQL_BATCH_ROW_COUNT";
    // The conditions touch 1 row and 2 rows, so the counts differ and can be told apart, alone (1
    // and 2) or added up (3).
    const std::string twoUpdates = "UPDATE claims_t SET b = b WHERE a = 1; UPDATE claims_t SET b = b WHERE a < 3";
    // A count for each statement, a query after them included.
    add({SQL_BATCH_ROW_COUNT, brc, bit, SQL_BRC_EXPLICIT, "a count a statement", [twoUpdates](Self& f) {
             Self::Statement statement(f.fTried);
             SQLLEN first = 0;
             SQLLEN second = 0;
             SQLSMALLINT columns = -1;
             if (!SQL_SUCCEEDED(ExecDirect(statement, twoUpdates + "; SELECT a FROM claims_t")) ||
                 !SQL_SUCCEEDED(SQLRowCount(statement, &first)) || !SQL_SUCCEEDED(SQLMoreResults(statement)) ||
                 !SQL_SUCCEEDED(SQLRowCount(statement, &second)) || !SQL_SUCCEEDED(SQLNumResultCols(statement, &columns)))
                 return statement.Records();
             // After the first SQLMoreResults the statement must stand on the second update: its
             // count is 2 and it has no columns. The query behind it must not have been reached or
             // run together with it.
             return first == 1 && second == 2 && columns == 0
                        ? std::string()
                        : "counts " + std::to_string(first) + ", " + std::to_string(second) + " then " +
                              std::to_string(columns) + " columns";
         }});
    add({SQL_BATCH_ROW_COUNT, brc, bit, SQL_BRC_ROLLED_UP, "one count for the batch", [twoUpdates](Self& f) {
             Self::Statement statement(f.fTried);
             SQLLEN count = 0;
             if (!SQL_SUCCEEDED(ExecDirect(statement, twoUpdates)) || !SQL_SUCCEEDED(SQLRowCount(statement, &count)))
                 return statement.Records();
             return count == 3 ? std::string() : "count " + std::to_string(count);
         }});
    // Calls the procedure that the SQL_PROCEDURES row creates if it can; that type has the lower
    // number and is thus visited first.
    add(Runs(SQL_BATCH_ROW_COUNT, brc, bit, SQL_BRC_PROCEDURES, "a procedure's counts", {"CALL claims_p"}));
    return claims;
}

// The information types whose claims are tried: each of them above, and
// those that claim nothing today, whose rows are still to be written
// should they claim something.
const std::set<SQLUSMALLINT>& TriedTypes()
{
    // Built once, as it takes a whole table of claims to gather the types from. Types in both
    // parts do no harm, this being a set.
    static const std::set<SQLUSMALLINT> types = [] {
        std::set<SQLUSMALLINT> all;
        for (const Claim& claim : Claims())
            all.insert(claim.info);
        for (SQLUSMALLINT nothing :
             {SQL_SCROLL_CONCURRENCY, SQL_STATIC_SENSITIVITY, SQL_SCHEMA_USAGE, SQL_CATALOG_USAGE, SQL_ALTER_DOMAIN,
              SQL_CREATE_ASSERTION, SQL_CREATE_CHARACTER_SET, SQL_CREATE_COLLATION, SQL_CREATE_DOMAIN,
              SQL_CREATE_SCHEMA, SQL_CREATE_TRANSLATION, SQL_DROP_ASSERTION, SQL_DROP_CHARACTER_SET,
              SQL_DROP_COLLATION, SQL_DROP_DOMAIN, SQL_DROP_SCHEMA, SQL_DROP_TRANSLATION,
              SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_KEYSET_CURSOR_ATTRIBUTES2,
              SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_INDEX_KEYWORDS, SQL_INFO_SCHEMA_VIEWS,
              SQL_SQL92_FOREIGN_KEY_DELETE_RULE, SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, SQL_SQL92_GRANT, SQL_SQL92_REVOKE,
              SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_ASYNC_MODE, SQL_BATCH_ROW_COUNT})
            all.insert(nothing);
        return all;
    }();
    return types;
}

void InfoClaimsThroughDriverManagerTest::TryClaims(const std::set<SQLUSMALLINT>& inTypes,
                                                   const std::function<bool(const Claim&)>& inTried)
{
    // One table for the whole run. Each type goes through it twice, first to learn which answers
    // have a trial and then to make the trials, with the same filter both times.
    const std::vector<Claim> claims = Claims();
    for (SQLUSMALLINT type : inTypes) {
        // A mask: the bits its rows try; a value or a level: the values.
        SQLUINTEGER triedBits = 0;
        bool anyBit = false;
        bool textual = false;
        std::set<SQLUINTEGER> values;
        for (const Claim& claim : claims) {
            if (claim.info != type || (inTried && !inTried(claim)))
                continue;
            // Only rows of single bits add to the mask. An information type whose rows are all
            // filtered out is left with 0 here, so any bit it claims is reported as untried.
            triedBits |= claim.kind == EClaim::kBit ? claim.value : 0;
            anyBit = anyBit || claim.kind == EClaim::kAnyBit;
            textual = textual || claim.kind == EClaim::kYes || claim.kind == EClaim::kNo || claim.kind == EClaim::kText;
            if (claim.kind == EClaim::kValue || claim.kind == EClaim::kAtLeast)
                values.insert(claim.value);
        }
        // A type is asked either as text or as a number, depending on its rows, so kinds of the
        // two sorts must not be mixed within one type. The answer is read before the first trial.
        const std::string text = textual ? Text(type) : std::string();
        const SQLUINTEGER answer = textual ? 0 : Number(type);
        SCOPED_TRACE("information type " + std::to_string(type) + " answers " +
                     (textual ? "\"" + text + "\"" : std::to_string(answer)));
        // Takes the bits that have rows out of the answer: with an answer of 5 and rows for 1 and
        // 2, bit 4 is left and the test fails. Types judged by value, or as a whole mask, are not
        // checked this way.
        if (!textual && values.empty() && !anyBit) {
            EXPECT_EQ(answer & ~triedBits, 0u) << "claims bits no row tries";
        }
        // An answer of 0 without a row for 0 claims nothing and needs no trial. Where 0 is itself
        // a value with a row, it is checked like any other.
        if (!values.empty() && (answer != 0 || values.count(0) != 0)) {
            EXPECT_TRUE(values.count(answer) != 0) << "claims a value no row tries";
        }
        // Each row is tried, claimed or not: what is claimed works, and
        // what is not claimed does not.
        for (const Claim& claim : claims) {
            if (claim.info != type || (inTried && !inTried(claim)))
                continue;
            bool claimed = false;
            switch (claim.kind) {
            case EClaim::kBit: claimed = (answer & claim.value) != 0; break;
            case EClaim::kAnyBit: claimed = answer != 0; break;
            case EClaim::kValue: claimed = answer == claim.value; break;
            case EClaim::kAtLeast: claimed = answer >= claim.value; break;
            case EClaim::kYes: claimed = text == "Y"; break;
            case EClaim::kNo: claimed = text == "N"; break;
            case EClaim::kText: claimed = !text.empty() && text != " "; break;
            }
            // Run in both cases, and the answer decides which outcome is right: "" for a claim,
            // anything else without one. A trial that fails for a reason of its own would thus
            // hide a feature left unclaimed, so the text returned is worth reading.
            const std::string failure = claim.tryIt(*this);
            if (claimed)
                EXPECT_EQ(failure, "") << claim.name << " claims " << claim.what << " (" << claim.value << ")";
            else
                EXPECT_NE(failure, "") << claim.name << " does not claim " << claim.what << " (" << claim.value << "), which works";
        }
    }
}

// Every claim of the answers, on a connection of an ODBC 3 application.
TEST_F(InfoClaimsThroughDriverManagerTest, EveryClaimIsTrueOfTheDriverAndTheServer)
{
    ASSERT_TRUE(sServer->Started()) << sServer->Error();
    ASSERT_FALSE(HasFatalFailure());
    TryClaims(TriedTypes());
}

// Every claim again for an ODBC 2 application, on a connection of its own,
// whose calls set statement options (SQLSetStmtOption, which iODBC hands the
// driver as SQLSetStmtAttr), end transactions with SQLTransact, read
// bookmarks with SQLGetStmtOption(SQL_GET_BOOKMARK) and scroll with
// SQLFetchScroll, as Ruby's ODBC binding does.
TEST_F(InfoClaimsThroughDriverManagerTest, TheClaimsOfAnODBC2ApplicationAreTrueToo)
{
    ASSERT_TRUE(sServer->Started()) << sServer->Error();
    ASSERT_FALSE(HasFatalFailure());
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC connection = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment), SQL_SUCCESS);
    // The version has to be set before a connection is allocated from the environment, and the
    // driver manager goes by it for all connections under it.
    ASSERT_EQ(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_SUCCESS);
    std::wstring text = DataSourceLogin("InfoClaims", *sServer);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Records(SQL_HANDLE_DBC, connection);
    // From here the rows run on this connection with ODBC 2's calls. The second user of Other()
    // stays an application of the fixture's own environment.
    fTried = connection;
    fOdbc2 = true;
    // The information types of ODBC 2, whose SQL_ALTER_TABLE has ADD COLUMN,
    // DROP COLUMN and ADD CONSTRAINT alone.
    std::set<SQLUSMALLINT> types;
    // The types that came with ODBC 3 have higher numbers and would not be asked for by such an
    // application.
    for (SQLUSMALLINT type : TriedTypes())
        if (type <= SQL_OJ_CAPABILITIES || type == kOuterJoinCapabilitiesODBC2)
            types.insert(type);
    // The filter holds for the search for untried bits as well as for the trials. Of the rows for
    // SQL_ALTER_TABLE it keeps those three bits, so an answer that claims any other bit of that
    // mask to an ODBC 2 application fails.
    TryClaims(types, [](const Claim& inClaim) {
        return inClaim.info != SQL_ALTER_TABLE ||
               (inClaim.value & (SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN | SQL_AT_ADD_CONSTRAINT)) != 0;
    });
    // Back to the fixture's connection before this one is freed, so that nothing uses a dead
    // handle.
    fOdbc2 = false;
    fTried = fDbc;
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

} // namespace

namespace {

// A call of each function through iODBC, made as an application would:
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_NO_DATA when the function works.
struct FunctionCall {
    SQLUSMALLINT function;
    const char* name;
    // Gets a new statement for each call, which the test frees afterwards. A call may change that
    // as it likes, but must leave the connection fit for the functions after it.
    std::function<SQLRETURN(SQLHENV, SQLHDBC, SQLHSTMT)> call;
};

std::vector<FunctionCall> FunctionCalls()
{
    // Static because some of the functions only record an address (the bound parameter, the count
    // of SQLParamOptions), which must stay valid after the call has returned until the statement
    // is freed.
    static SQLULEN value = 0;
    static SQLINTEGER a = 0;
    static SQLLEN length = 0;
    static char text[256];
    static SQLULEN rows = 0;
    static SQLUSMALLINT statuses[4];
    auto query = [](SQLHSTMT s) { return SQLExecDirect(s, (SQLCHAR*)"SELECT a, b FROM claims_t ORDER BY a", SQL_NTS); };
    // Stricter than the test itself: both steps must give a plain SQL_SUCCESS, so that SQLSetPos
    // is not blamed for a query that went wrong.
    auto queried = [query](SQLHSTMT s) { return query(s) == SQL_SUCCESS && SQLFetch(s) == SQL_SUCCESS; };
    return {
        {SQL_API_SQLALLOCSTMT, "SQLAllocStmt",
         [](SQLHENV, SQLHDBC c, SQLHSTMT) {
             SQLHSTMT s = SQL_NULL_HANDLE;
             const SQLRETURN r = SQLAllocStmt(c, &s);
             // The statement under trial is a new one, freed here; the one handed in is not used.
             SQLFreeStmt(s, SQL_DROP);
             return r;
         }},
        {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch",
         [query](SQLHENV, SQLHDBC, SQLHSTMT s) {
             // The query comes first because a fetch without a result would be an error of its own
             // and say nothing about the function.
             query(s);
             return SQLExtendedFetch(s, SQL_FETCH_NEXT, 0, &rows, statuses);
         }},
        {SQL_API_SQLSETSTMTOPTION, "SQLSetStmtOption",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) { return SQLSetStmtOption(s, SQL_MAX_ROWS, 5); }},
        {SQL_API_SQLGETSTMTOPTION, "SQLGetStmtOption",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) { return SQLGetStmtOption(s, SQL_MAX_ROWS, &value); }},
        {SQL_API_SQLSETCONNECTOPTION, "SQLSetConnectOption",
         [](SQLHENV, SQLHDBC c, SQLHSTMT) { return SQLSetConnectOption(c, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON); }},
        {SQL_API_SQLGETCONNECTOPTION, "SQLGetConnectOption",
         [](SQLHENV, SQLHDBC c, SQLHSTMT) { return SQLGetConnectOption(c, SQL_AUTOCOMMIT, &value); }},
        {SQL_API_SQLSETSCROLLOPTIONS, "SQLSetScrollOptions",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) { return SQLSetScrollOptions(s, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 1); }},
        {SQL_API_SQLPARAMOPTIONS, "SQLParamOptions",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) { return SQLParamOptions(s, 1, &value); }},
        {SQL_API_SQLSETPARAM, "SQLSetParam",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) {
             return SQLSetParam(s, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, nullptr);
         }},
        {SQL_API_SQLBINDPARAM, "SQLBindParam",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) { return SQLBindParam(s, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, nullptr); }},
        {SQL_API_SQLCOLATTRIBUTES, "SQLColAttributes",
         [query](SQLHENV, SQLHDBC, SQLHSTMT s) {
             // The attributes of a column exist only once there is a result that has it.
             query(s);
             return SQLColAttributes(s, 1, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &length);
         }},
        {SQL_API_SQLERROR, "SQLError",
         [](SQLHENV e, SQLHDBC c, SQLHSTMT s) {
             // Makes an error on purpose, so that there is a record for SQLError to give back. The
             // query's own failure is not looked at.
             SQLExecDirect(s, (SQLCHAR*)"SELECT nothing FROM nowhere", SQL_NTS);
             SQLCHAR state[6];
             SQLINTEGER native = 0;
             SQLSMALLINT size = 0;
             return SQLError(e, c, s, state, &native, (SQLCHAR*)text, sizeof text, &size);
         }},
        {SQL_API_SQLTRANSACT, "SQLTransact",
         [](SQLHENV e, SQLHDBC c, SQLHSTMT) { return SQLTransact(e, c, SQL_COMMIT); }},
        {SQL_API_SQLSETPOS, "SQLSetPos",
         [queried](SQLHENV, SQLHDBC, SQLHSTMT s) {
             // SQLSetPos needs a rowset to move in, hence the fetched row; without one the
             // function cannot be judged and counts as not working.
             return queried(s) ? SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE) : SQL_ERROR;
         }},
        {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll",
         [query](SQLHENV, SQLHDBC, SQLHSTMT s) {
             query(s);
             return SQLFetchScroll(s, SQL_FETCH_NEXT, 0);
         }},
        {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) { return SQLSetCursorName(s, (SQLCHAR*)"claims", SQL_NTS); }},
        {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName",
         [](SQLHENV, SQLHDBC, SQLHSTMT s) {
             SQLSMALLINT size = 0;
             return SQLGetCursorName(s, (SQLCHAR*)text, sizeof text, &size);
         }},
        {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect",
         [](SQLHENV e, SQLHDBC, SQLHSTMT) {
             SQLHDBC browsing = SQL_NULL_HANDLE;
             SQLAllocHandle(SQL_HANDLE_DBC, e, &browsing);
             SQLSMALLINT size = 0;
             const SQLRETURN r = SQLBrowseConnect(browsing, (SQLCHAR*)"DSN=InfoClaims", SQL_NTS, (SQLCHAR*)text,
                                                  sizeof text, &size);
             SQLFreeHandle(SQL_HANDLE_DBC, browsing);
             // SQL_NEED_DATA means that the function answered, but the test accepts only success
             // or SQL_NO_DATA, so it is turned into a success here.
             return r == SQL_NEED_DATA ? SQL_SUCCESS : r;
         }},
        {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions",
         [](SQLHENV, SQLHDBC c, SQLHSTMT) {
             // Asks about a function that any driver has; just the return code is judged, not what
             // it says about SQLFetch.
             SQLUSMALLINT exists = 0;
             return SQLGetFunctions(c, SQL_API_SQLFETCH, &exists);
         }},
    };
}

} // namespace

// SQLGetFunctions says of each function whether it works: the ODBC 2
// functions iODBC carries to the driver, and those that are missing. Through
// an ODBC 3 and an ODBC 2 application alike, one function at a time and all
// at once (ODBC 2's list and ODBC 3's bitmap).
TEST_F(InfoClaimsThroughDriverManagerTest, SQLGetFunctionsSaysWhatWorks)
{
    ASSERT_TRUE(sServer->Started()) << sServer->Error();
    ASSERT_FALSE(HasFatalFailure());
    // Each version gets its own environment and connection, made and freed within the loop,
    // because the version is a property of the environment.
    for (SQLULEN version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SCOPED_TRACE(version == SQL_OV_ODBC3 ? "ODBC 3" : "ODBC 2");
        SQLHENV environment = SQL_NULL_HANDLE;
        SQLHDBC connection = SQL_NULL_HANDLE;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)version, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
        std::wstring text = Login();
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        // The 100 entries are what SQL_API_ALL_FUNCTIONS fills: one for each function number below
        // 100, which serves as the index.
        SQLUSMALLINT odbc2[100] = {0};
        ASSERT_EQ(SQLGetFunctions(connection, SQL_API_ALL_FUNCTIONS, odbc2), SQL_SUCCESS);
        SQLUSMALLINT odbc3[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {0};
        // The bitmap is asked for only as an ODBC 3 application, to which it belongs.
        if (version == SQL_OV_ODBC3) {
            ASSERT_EQ(SQLGetFunctions(connection, SQL_API_ODBC3_ALL_FUNCTIONS, odbc3), SQL_SUCCESS);
        }
        for (const FunctionCall& function : FunctionCalls()) {
            SQLHSTMT statement = SQL_NULL_HANDLE;
            SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
            // The trial comes before the question, so what SQLGetFunctions says is held against
            // what was seen to happen and not the other way round.
            const SQLRETURN result = function.call(environment, connection, statement);
            const bool works = SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            // 2 is neither SQL_TRUE nor SQL_FALSE, so a call that succeeds without writing an
            // answer does not read as a function that exists.
            SQLUSMALLINT exists = 2;
            ASSERT_EQ(SQLGetFunctions(connection, function.function, &exists), SQL_SUCCESS);
            // Equality catches both mistakes: a function that is announced and fails, and one that
            // works and is denied.
            EXPECT_EQ(exists == SQL_TRUE, works) << function.name << " answers " << result;
            // Functions that came with ODBC 3 have numbers in the thousands, such as that of
            // SQLFetchScroll, and have no place in this list.
            if (function.function < 100) {
                EXPECT_EQ(odbc2[function.function] == SQL_TRUE, works) << function.name << " in ODBC 2's list";
            }
            if (version == SQL_OV_ODBC3) {
                EXPECT_EQ(SQL_FUNC_EXISTS(odbc3, function.function) == SQL_TRUE, works)
                    << function.name << " in ODBC 3's bitmap";
            }
        }
        // A function number that names no function.
        SQLUSMALLINT exists = 2;
        EXPECT_EQ(SQLGetFunctions(connection, 4500, &exists), SQL_ERROR);
        SQLDisconnect(connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
}

// ODBC 2's calls of an ODBC 2 application, as Ruby's ODBC binding makes them
// through iODBC: SQLSetScrollOptions sets the cursor and SQLExtendedFetch's
// rowset (SQL_ROWSET_SIZE; SQLFetchScroll's is SQL_ATTR_ROW_ARRAY_SIZE),
// SQLSetStmtOption and SQLGetStmtOption the options, SQLFetchScroll scrolls
// the static cursor (SQLExtendedFetch, not exported, is iODBC's IM001 and
// changes nothing), SQLGetStmtOption(SQL_GET_BOOKMARK) reads the bookmark of
// the current row, SQLSetPos marks the row status array, and SQLParamOptions
// takes one set of parameters.
TEST_F(InfoClaimsThroughDriverManagerTest, ODBC2CallsReachTheDriver)
{
    ASSERT_TRUE(sServer->Started()) << sServer->Error();
    ASSERT_FALSE(HasFatalFailure());
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC connection = SQL_NULL_HANDLE;
    SQLAllocEnv(&environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);
    SQLAllocConnect(environment, &connection);
    std::wstring text = Login();
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(connection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    // FreshTable and Gives work on fTried, so they follow this connection. fOdbc2 stays false,
    // since the ODBC 2 calls are written out below and not chosen by the fixture's helpers.
    fTried = connection;
    ASSERT_EQ(FreshTable("claims_two"), "");
    SQLHSTMT statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocStmt(connection, &statement), SQL_SUCCESS);
    auto records = [&] { return kyvo::test::Records(SQL_HANDLE_STMT, statement); };
    auto query = [&] {
        // Closing keeps the bindings and options and does nothing harmful when no cursor is open,
        // so this serves for the first execution as well as for later ones.
        SQLFreeStmt(statement, SQL_CLOSE);
        return SQLExecDirect(statement, (SQLCHAR*)"SELECT a, b FROM claims_two ORDER BY a", SQL_NTS);
    };
    // A keyset-driven cursor is none SQL_KEYSET_CURSOR_ATTRIBUTES2 offers.
    EXPECT_EQ(SQLSetScrollOptions(statement, SQL_CONCUR_READ_ONLY, SQL_SCROLL_KEYSET_DRIVEN, 2), SQL_ERROR);
    EXPECT_EQ(SQLSetScrollOptions(statement, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 2), SQL_SUCCESS) << records();
    // SQLGetStmtOption writes 32 bits, and 64 for the counts that 64-bit
    // ODBC makes SQLULEN: nothing past an ODBC 2 application's variable.
    SQLULEN value = ~static_cast<SQLULEN>(0);
    EXPECT_EQ(SQLGetStmtOption(statement, SQL_ROWSET_SIZE, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 2u);
    // The rowset set by SQLSetScrollOptions is that of SQLExtendedFetch; SQLFetchScroll has its
    // own size, which has to be set apart to get two rows as well.
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS) << records();
    struct {
        SQLUINTEGER option;
        // Lies right behind the variable the driver writes to. If it wrote 64 bits for one of
        // these options, the pattern here would be overwritten.
        SQLUINTEGER after;
    } narrow = {0, 0xA5A5A5A5};
    for (SQLUSMALLINT option : {SQL_CURSOR_TYPE, SQL_CONCURRENCY, SQL_QUERY_TIMEOUT, SQL_USE_BOOKMARKS}) {
        EXPECT_EQ(SQLGetStmtOption(statement, option, &narrow.option), SQL_SUCCESS) << option;
        EXPECT_EQ(narrow.after, 0xA5A5A5A5u) << option;
    }
    // Reads the type that SQLSetScrollOptions has set, as the loop above checks only how much is
    // written.
    EXPECT_EQ(SQLGetStmtOption(statement, SQL_CURSOR_TYPE, &narrow.option), SQL_SUCCESS);
    EXPECT_EQ(narrow.option, static_cast<SQLUINTEGER>(SQL_CURSOR_STATIC));

    // Without bookmarks the current row has none to give.
    SQLUINTEGER current = 77;
    {
        // A second statement with bookmarks left off; the block ends its life before the main
        // statement goes on.
        Statement plain(connection);
        ASSERT_EQ(SQLExecDirect(plain, (SQLCHAR*)"SELECT a FROM claims_two", SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(plain, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << plain.Records();
        // The refusal has to come with the state HY011 and must not touch the variable, whose 77
        // is checked for that.
        EXPECT_EQ(SQLGetStmtOption(plain, SQL_GET_BOOKMARK, &current), SQL_ERROR);
        EXPECT_EQ(plain.Records().substr(0, 5), "HY011") << plain.Records();
        EXPECT_EQ(current, 77u);
    }

    // Must be set before the query is executed, as the option belongs to the cursor that gets
    // opened.
    EXPECT_EQ(SQLSetStmtOption(statement, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS) << records();
    ASSERT_EQ(query(), SQL_SUCCESS) << records();
    // The 77s here are values that neither a count nor a row status takes in this test, so an
    // entry that still holds one was not written.
    SQLULEN count = 77;
    SQLUSMALLINT statuses[2] = {77, 77};
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &count, 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, statuses, 0);
    SQLUINTEGER bookmarks[2] = {0, 0};
    SQLINTEGER a[2] = {0, 0};
    char b[2][8] = {{0}};
    SQLLEN bLengths[2] = {0, 0};
    SQLBindCol(statement, 0, SQL_C_BOOKMARK, bookmarks, 0, nullptr);
    SQLBindCol(statement, 1, SQL_C_SLONG, a, 0, nullptr);
    // The arrays are bound column by column. For text the length given is that of one element, 8,
    // and it is also the step from the first row's buffer to the second's.
    SQLBindCol(statement, 2, SQL_C_CHAR, b, sizeof b[0], bLengths);

    // SQLExtendedFetch is refused before the driver, and nothing moves.
    SQLULEN extendedCount = 77;
    SQLUSMALLINT extendedStatuses[2] = {77, 77};
    EXPECT_EQ(SQLExtendedFetch(statement, SQL_FETCH_NEXT, 0, &extendedCount, extendedStatuses), SQL_ERROR);
    EXPECT_EQ(records().substr(0, 5), "IM001") << records();
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(extendedCount, 77u);
    EXPECT_EQ(extendedStatuses[0], 77);

    ASSERT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << records();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS);
    // The current row is the rowset's first, then the one SQLSetPos names.
    EXPECT_EQ(SQLGetStmtOption(statement, SQL_GET_BOOKMARK, &current), SQL_SUCCESS) << records();
    EXPECT_EQ(current, bookmarks[0]);
    // Moves within the rowset without fetching. The bookmark read next must be that of the second
    // row, although the bound arrays have not changed.
    ASSERT_EQ(SQLSetPos(statement, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << records();
    EXPECT_EQ(SQLGetStmtOption(statement, SQL_GET_BOOKMARK, &current), SQL_SUCCESS) << records();
    EXPECT_EQ(current, bookmarks[1]);
    EXPECT_NE(bookmarks[0], bookmarks[1]);
    // The bookmark of a = 2, kept for the return to that row after the cursor has run off the end.
    SQLUINTEGER second = current;

    // The last rowset has one row; the other place has none.
    ASSERT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << records();
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(statuses[1], SQL_ROW_NOROW);
    // SQLSetPos marks the row status array of the fetch.
    std::strcpy(b[0], "new");
    // The length left there belongs to the 'z' just fetched; without this the new text would be
    // cut to one character.
    bLengths[0] = SQL_NTS;
    EXPECT_EQ(SQLSetPos(statement, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << records();
    EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
    // Read through another statement: the status alone would not prove that the change reached the
    // table.
    EXPECT_EQ(Gives("SELECT b FROM claims_two WHERE a = 3", "new\n"), "");
    // After the last row the cursor is on none.
    EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    // Set again, because the successful reads above have changed it; staying at 77 shows that the
    // refused call wrote nothing.
    current = 77;
    EXPECT_EQ(SQLGetStmtOption(statement, SQL_GET_BOOKMARK, &current), SQL_ERROR);
    EXPECT_EQ(records().substr(0, 5), "24000") << records();
    EXPECT_EQ(current, 77u);

    // Back to the second row by the bookmark read, and to the start.
    SQLSetStmtAttr(statement, SQL_ATTR_FETCH_BOOKMARK_PTR, &second, 0);
    // With an offset of 0 the rowset begins at the row the bookmark names, so it holds a = 2 and a
    // = 3.
    ASSERT_EQ(SQLFetchScroll(statement, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << records();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[1], 3);
    ASSERT_EQ(SQLFetchScroll(statement, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << records();
    EXPECT_EQ(a[0], 1);

    // A row limit set by SQLSetStmtOption holds.
    EXPECT_EQ(SQLSetStmtOption(statement, SQL_MAX_ROWS, 1), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtOption(statement, SQL_MAX_ROWS, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 1u);
    // The limit takes effect with the new execution, for which query() closes the cursor that is
    // still open.
    ASSERT_EQ(query(), SQL_SUCCESS) << records();
    a[1] = -1;
    ASSERT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << records();
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(statuses[1], SQL_ROW_NOROW);
    // 0 takes the limit away again, so that it does not reach the query with the parameter.
    EXPECT_EQ(SQLSetStmtOption(statement, SQL_MAX_ROWS, 0), SQL_SUCCESS);

    // One set of parameters an execution: SQLParamOptions takes one, and
    // refuses two without changing the statement.
    SQLULEN processed = 0;
    // Refusing must leave the size at one; the execution below, with one value bound, depends on
    // that.
    EXPECT_EQ(SQLParamOptions(statement, 2, &processed), SQL_ERROR);
    EXPECT_EQ(SQLParamOptions(statement, 1, &processed), SQL_SUCCESS) << records();
    SQLFreeStmt(statement, SQL_CLOSE);
    // The arrays bound to the columns are released, so the helper that follows can read the column
    // itself with SQLGetData.
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLINTEGER wanted = 2;
    SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &wanted, 0, nullptr);
    ASSERT_EQ(SQLExecDirect(statement, (SQLCHAR*)"SELECT b FROM claims_two WHERE a = ?", SQL_NTS), SQL_SUCCESS)
        << records();
    // The key 2 has 'y' in the table made at the start; the update through the cursor changed row
    // 3 only.
    EXPECT_EQ(Fetched(statement), "y\n");
    SQLFreeStmt(statement, SQL_DROP);
    // The fixture's helpers go back to their own connection before this one is closed. The handles
    // are then freed in the order statement, connection, environment, each before the one it came
    // from.
    fTried = fDbc;
    SQLDisconnect(connection);
    SQLFreeConnect(connection);
    SQLFreeEnv(environment);
}
