// QueryClient.cpp - connecting, running statements and printing their results.
#include "QueryClient.h"

#include "TextTable.h"
#include "WideText.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kyvo::query {

namespace {

// A silent test of the return code, for places that handle diagnostics themselves; Check makes the
// same distinction but also prints the records.
bool Succeeded(SQLRETURN inResult) { return inResult == SQL_SUCCESS || inResult == SQL_SUCCESS_WITH_INFO; }

// The answer becomes the column flag that PrintResultSet hands to TextTable::AddColumn. It does
// not affect how values are read: ReadValue fetches each type as wide text.
bool IsNumericType(SQLSMALLINT inType)
{
    switch (inType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC: return true;
    default: return false;
    }
}

std::string Trim(const std::string& inText)
{
    size_t from = 0;
    size_t to = inText.size();
    // The cast is needed because isspace is undefined for negative char values, which UTF-8 bytes
    // can be. A text of blanks alone ends with from equal to to and gives an empty string.
    while (from < to && std::isspace(static_cast<unsigned char>(inText[from])))
        ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(inText[to - 1])))
        --to;
    return inText.substr(from, to - from);
}

// Text values are read in pieces of this many wide characters.
constexpr size_t kPieceChars = 1024;

} // namespace

// Walks the pairs from left to right instead of searching for "PWD=", so that the same letters
// inside a braced value do not count. In "DSN=db;Driver={a;PWD=b}" the second value is skipped up
// to its closing brace and the answer is false.
bool HasPasswordKey(const std::string& inConnectionString)
{
    // Pairs are separated by ';'; a value in braces may hold ';' ("}}" is a '}').
    size_t at = 0;
    const size_t n = inConnectionString.size();
    while (at < n) {
        const size_t equal = inConnectionString.find('=', at);
        const size_t semicolon = inConnectionString.find(';', at);
        // A segment without '=' is stepped over: in "abc;PWD=x" the semicolon at 3 comes before
        // the '=' at 7, so the scan resumes at 4.
        if (equal == std::string::npos || (semicolon != std::string::npos && semicolon < equal)) {
            if (semicolon == std::string::npos)
                break;
            at = semicolon + 1;
            continue;
        }
        std::string key = Trim(inConnectionString.substr(at, equal - at));
        // Key names are matched without regard to case, so " pwd " counts as PWD after trimming.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        if (key == "PWD")
            return true;
        size_t value = equal + 1;
        while (value < n && inConnectionString[value] == ' ')
            ++value;
        if (value < n && inConnectionString[value] == '{') {
            // Starts behind the opening brace and stops on the closing one; a doubled "}}" is
            // consumed as a pair. If the brace is never closed, value reaches n, the search for
            // ';' finds nothing and the scan ends.
            for (++value; value < n; ++value) {
                if (inConnectionString[value] == '}') {
                    if (value + 1 < n && inConnectionString[value + 1] == '}')
                        ++value;
                    else
                        break;
                }
            }
        }
        const size_t end = inConnectionString.find(';', value);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

// Appends a pair with the value in braces, so that it may hold ';' or '='. A '}' is doubled, the
// same escape HasPasswordKey reads: "DSN=db" with key UID and value "a}b;c" gives
// "DSN=db;UID={a}}b;c}".
std::string WithKey(const std::string& inConnectionString, const std::string& inKey, const std::string& inValue)
{
    std::string text = inConnectionString;
    if (!text.empty() && text.back() != ';')
        text += ';';
    text += inKey + "={";
    for (char c : inValue) {
        if (c == '}')
            text += '}';
        text += c;
    }
    text += "}";
    return text;
}

QueryClient::QueryClient(std::ostream& outResults, std::ostream& outDiagnostics)
    : fResults(outResults), fDiagnostics(outDiagnostics)
{
    // Reported by hand rather than through Check, since without an environment there is no handle
    // to ask for diagnostic records.
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnvironment))) {
        fDiagnostics << "kyvo-query: error: cannot allocate an ODBC environment\n";
        fEnvironment = SQL_NULL_HENV;
        return;
    }
    // ODBC requires the version to be declared before a connection handle can be allocated from
    // the environment.
    if (!Check(SQLSetEnvAttr(fEnvironment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
               SQL_HANDLE_ENV, fEnvironment, "setting ODBC 3"))
        return;
    // Errors of this allocation are recorded on the parent environment, as the connection handle
    // does not exist yet. AllocateStatement follows the same rule and asks the connection.
    if (!Check(SQLAllocHandle(SQL_HANDLE_DBC, fEnvironment, &fConnection), SQL_HANDLE_ENV, fEnvironment,
               "allocating a connection"))
        fConnection = SQL_NULL_HDBC;
}

QueryClient::~QueryClient()
{
    // Children go before parents: the statement, the session, the connection handle, then the
    // environment. ODBC refuses to free a connection handle that is still connected.
    FreeStatement();
    if (fConnected)
        SQLDisconnect(fConnection);
    if (fConnection != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, fConnection);
    if (fEnvironment != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, fEnvironment);
}

bool QueryClient::ConnectWithString(const std::string& inConnectionString, const std::string& inPassword)
{
    if (fConnection == SQL_NULL_HDBC)
        return false;
    WideString text = Utf8ToWide(inPassword.empty() ? inConnectionString : WithKey(inConnectionString, "PWD", inPassword));
    // SQL_DRIVER_NOPROMPT keeps the driver from opening a dialog, so a connection string lacking
    // something required fails instead of waiting for a user.
    const SQLRETURN result = SQLDriverConnectW(fConnection, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()),
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // The text held the password: do not leave it in freed memory.
    std::fill(text.begin(), text.end(), SQLWCHAR(0));
    // The driver manager asks for the completed connection string on its
    // own; the driver's note that it wrote one (01000) says nothing here.
    if (result == SQL_SUCCESS_WITH_INFO) {
        // Records other than 01000 are still printed. Check is bypassed on this path because it
        // has no way to skip a state.
        PrintDiagnostics(SQL_HANDLE_DBC, fConnection, "kyvo-query: warning", "01000");
        fConnected = true;
    } else {
        fConnected = Check(result, SQL_HANDLE_DBC, fConnection, "connecting");
    }
    return fConnected;
}

bool QueryClient::ConnectToDataSource(const std::string& inDataSource, const std::string& inUser,
                                      const std::string& inPassword)
{
    // Through SQLDriverConnectW rather than SQLConnectW: the latter reads
    // freed memory inside iODBC 3.52 (it frees its narrow copy of the data
    // source name before the last use), and it would send an empty UID in
    // place of the data source's own. Data source names cannot hold the
    // characters that would end the name or add a key.
    if (inDataSource.empty() || inDataSource.find_first_of("[]{}(),;?*=!@\\") != std::string::npos) {
        fDiagnostics << "kyvo-query: error: invalid data source name\n";
        return false;
    }
    std::string text = "DSN=" + inDataSource;
    // The user name may hold any character, so it is braced by WithKey, while the data source name
    // stands bare. An empty name adds no UID key at all.
    if (!inUser.empty())
        text = WithKey(text, "UID", inUser);
    return ConnectWithString(text, inPassword);
}

bool QueryClient::AllocateStatement()
{
    // Drops whatever an earlier run left behind. Execute and ListTables may therefore return from
    // a failed Check without freeing: the statement lives until the next allocation or the
    // destructor.
    FreeStatement();
    if (!fConnected)
        return false;
    if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, fConnection, &fStatement), SQL_HANDLE_DBC, fConnection,
               "allocating a statement")) {
        fStatement = SQL_NULL_HSTMT;
        return false;
    }
    return true;
}

void QueryClient::FreeStatement()
{
    if (fStatement != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, fStatement);
    // The reset makes a repeated call do nothing, which matters because the destructor and
    // AllocateStatement call this again after a finished run has already freed its statement.
    fStatement = SQL_NULL_HSTMT;
}

bool QueryClient::Execute(const std::string& inSql, const std::vector<std::string>& inParameters)
{
    if (!AllocateStatement())
        return false;
    // The bound buffers must live until the statement has run.
    std::vector<WideString> values;
    // Sized once, up front: ODBC keeps the address of each length and reads it during execution,
    // so the vector must not grow after the first binding.
    std::vector<SQLLEN> lengths(inParameters.size());
    // Without the reserve, a later push_back could reallocate the vector and move texts whose data
    // pointers are already bound.
    values.reserve(inParameters.size());
    for (size_t i = 0; i < inParameters.size(); ++i) {
        values.push_back(Utf8ToWide(inParameters[i]));
        WideString& value = values.back();
        // ODBC expects bytes here but characters in the column size below: "abc" has length 6 with
        // a two-byte SQLWCHAR and column size 3. An empty text still declares size 1, since a
        // precision of 0 can be rejected.
        lengths[i] = static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR));
        const SQLULEN columnSize = std::max<SQLULEN>(1, value.size());
        const SQLRETURN bound =
            SQLBindParameter(fStatement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                             columnSize, 0, value.data(), static_cast<SQLLEN>((value.size() + 1) * sizeof(SQLWCHAR)),
                             &lengths[i]);
        if (!Check(bound, SQL_HANDLE_STMT, fStatement, "binding a parameter"))
            return false;
    }
    WideString sql = Utf8ToWide(inSql);
    const SQLRETURN result = SQLExecDirectW(fStatement, sql.data(), static_cast<SQLINTEGER>(sql.size()));
    if (result == SQL_NO_DATA) {
        // A searched UPDATE or DELETE that touched no row.
        fResults << "0 rows affected\n";
        FreeStatement();
        return true;
    }
    if (!Check(result, SQL_HANDLE_STMT, fStatement, "executing"))
        return false;
    const bool printed = PrintResults();
    FreeStatement();
    return printed;
}

bool QueryClient::ListTables()
{
    if (!AllocateStatement())
        return false;
    // The pattern '%' matches any table name, and the null catalog, schema and type arguments add
    // no restriction. The array carries its own terminator, as SQL_NTS demands.
    SQLWCHAR all[] = {'%', 0};
    const SQLRETURN result = SQLTablesW(fStatement, nullptr, 0, nullptr, 0, all, SQL_NTS, nullptr, 0);
    if (result == SQL_ERROR) {
        // A driver without catalog functions: say so and go on.
        if (PrintDiagnostics(SQL_HANDLE_STMT, fStatement, "kyvo-query: note", nullptr, "HYC00")) {
            fDiagnostics << "kyvo-query: note: the driver has no table listing; skipped\n";
            FreeStatement();
            return true;
        }
        FreeStatement();
        return false;
    }
    if (!Check(result, SQL_HANDLE_STMT, fStatement, "listing the tables"))
        return false;
    const bool printed = PrintResults();
    FreeStatement();
    return printed;
}

// Prints each result of the statement in turn, with a blank line between them. A result with
// columns is a row set; one without is an update count. The caller owns the statement and frees it
// afterwards.
bool QueryClient::PrintResults()
{
    for (bool first = true;; first = false) {
        if (!first)
            fResults << '\n';
        SQLSMALLINT columns = 0;
        if (!Check(SQLNumResultCols(fStatement, &columns), SQL_HANDLE_STMT, fStatement, "describing the result"))
            return false;
        if (columns > 0) {
            if (!PrintResultSet(columns))
                return false;
        } else {
            // A driver reports -1 when it has no count, so a negative number prints "done" instead
            // of a row count.
            SQLLEN count = -1;
            if (!Check(SQLRowCount(fStatement, &count), SQL_HANDLE_STMT, fStatement, "reading the update count"))
                return false;
            if (count >= 0)
                fResults << count << (count == 1 ? " row affected\n" : " rows affected\n");
            else
                fResults << "done\n";
        }
        // Moves to the next result and discards what is left of the current one; SQL_NO_DATA is
        // the normal end of the loop.
        const SQLRETURN more = SQLMoreResults(fStatement);
        if (more == SQL_NO_DATA)
            return true;
        if (!Check(more, SQL_HANDLE_STMT, fStatement, "moving to the next result"))
            return false;
    }
}

// Describes the columns first, then collects the rows in memory and prints the table once at the
// end.
bool QueryClient::PrintResultSet(SQLSMALLINT inColumns)
{
    TextTable table;
    for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(inColumns); ++column) {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLRETURN described = SQLDescribeColW(fStatement, column, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                              &nameLength, &type, &size, &digits, &nullable);
        // The reported length leaves out the terminator. A 255-character name fits the 256-unit
        // buffer; one of 256 is read again into 257 units.
        if (Succeeded(described) && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
            // A longer name than the buffer: ask again with room for it.
            name.resize(static_cast<size_t>(nameLength) + 1);
            described = SQLDescribeColW(fStatement, column, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                        &nameLength, &type, &size, &digits, &nullable);
        }
        if (!Check(described, SQL_HANDLE_STMT, fStatement, "describing a column"))
            return false;
        // Bounded on both sides, so that neither a negative length nor one beyond the buffer
        // reaches WideToUtf8.
        const size_t length = std::min<size_t>(std::max<SQLSMALLINT>(nameLength, 0), name.size() - 1);
        table.AddColumn(WideToUtf8(name.data(), length), IsNumericType(type));
    }
    bool ok = true;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(fStatement);
        if (fetched == SQL_NO_DATA)
            break;
        if (!Check(fetched, SQL_HANDLE_STMT, fStatement, "fetching")) {
            ok = false;
            break;
        }
        std::vector<std::optional<std::string>> row;
        // Columns are read in ascending order, which many drivers require of SQLGetData. The first
        // failed value ends the loop, and its incomplete row is not added to the table.
        for (SQLUSMALLINT column = 1; ok && column <= static_cast<SQLUSMALLINT>(inColumns); ++column) {
            std::string value;
            bool isNull = false;
            ok = ReadValue(column, value, isNull);
            row.push_back(isNull ? std::nullopt : std::optional<std::string>(std::move(value)));
        }
        if (!ok)
            break;
        table.AddRow(std::move(row));
    }
    // What was read is shown even when a later row failed.
    table.Print(fResults);
    return ok;
}

// Reads one value as wide text, piece by piece: repeated SQLGetData calls on the same column
// continue where the last one stopped. With a two-byte SQLWCHAR, a value of 2000 characters first
// reports 4000 bytes, which exceeds the 2048 of the buffer, and yields 1023 characters; the second
// call reports 1954 bytes and yields the remaining 977.
bool QueryClient::ReadValue(SQLUSMALLINT inColumn, std::string& outValue, bool& outNull)
{
    outValue.clear();
    outNull = false;
    SQLWCHAR piece[kPieceChars];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(fStatement, inColumn, SQL_C_WCHAR, piece, sizeof piece, &indicator);
        // Nothing is left after the previous piece; the text gathered so far is the complete
        // value.
        if (result == SQL_NO_DATA)
            return true;
        if (!Succeeded(result)) {
            PrintDiagnostics(SQL_HANDLE_STMT, fStatement, "kyvo-query: error");
            return false;
        }
        // Tested before any size arithmetic, because SQL_NULL_DATA is a negative marker and not a
        // length.
        if (indicator == SQL_NULL_DATA) {
            outNull = true;
            return true;
        }
        // The piece was cut when the whole value does not fit with its terminator.
        const bool cut = result == SQL_SUCCESS_WITH_INFO &&
                         (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof piece));
        // For a cut piece the indicator tells what remained before the call, or SQL_NO_TOTAL, so
        // the count comes from the buffer: one unit less than its size, for the terminator.
        const size_t chars = cut ? kPieceChars - 1 : std::min(static_cast<size_t>(std::max<SQLLEN>(indicator, 0)) / sizeof(SQLWCHAR), kPieceChars - 1);
        outValue += WideToUtf8(piece, chars);
        // State 01004 (data truncated) accompanies each cut piece and is expected here; other
        // warnings are shown.
        if (result == SQL_SUCCESS_WITH_INFO)
            PrintDiagnostics(SQL_HANDLE_STMT, fStatement, "kyvo-query: warning", "01004");
        if (!cut)
            return true;
    }
}

// Turns a return code into success or failure and prints the handle's records in both cases. It
// must directly follow the ODBC call, because the next call on the same handle replaces those
// records.
bool QueryClient::Check(SQLRETURN inResult, SQLSMALLINT inType, SQLHANDLE inHandle, const char* inWhat)
{
    if (inResult == SQL_SUCCESS)
        return true;
    if (inResult == SQL_SUCCESS_WITH_INFO) {
        PrintDiagnostics(inType, inHandle, "kyvo-query: warning");
        return true;
    }
    // Some failures leave no record, an invalid handle for one; then the return code and inWhat
    // are all there is to report.
    if (!PrintDiagnostics(inType, inHandle, "kyvo-query: error"))
        fDiagnostics << "kyvo-query: error: " << inWhat << " failed (return code " << inResult
                     << ") without a diagnostic record\n";
    return false;
}

// Prints the records of a handle. The result has two meanings: with inFindState, whether that
// state occurred; without it, whether there was any record at all.
bool QueryClient::PrintDiagnostics(SQLSMALLINT inType, SQLHANDLE inHandle, const char* inPrefix, const char* inSkipState,
                                   const char* inFindState)
{
    bool any = false;
    bool found = false;
    // Records are numbered from 1, and the loop ends at the first number for which the call does
    // not succeed.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {0};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> message(1024);
        SQLSMALLINT length = 0;
        SQLRETURN result = SQLGetDiagRecW(inType, inHandle, record, state, &native, message.data(),
                                          static_cast<SQLSMALLINT>(message.size()), &length);
        // Reading a record does not remove it, so a message too long for the buffer can be fetched
        // again under the same number.
        if (Succeeded(result) && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<size_t>(length) + 1);
            result = SQLGetDiagRecW(inType, inHandle, record, state, &native, message.data(),
                                    static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!Succeeded(result))
            break;
        // Set before the skip test, so a record that is not printed still counts, and so does a
        // match with inFindState.
        any = true;
        const std::string sqlState = WideToUtf8(state, 5);
        if (inFindState != nullptr && sqlState == inFindState)
            found = true;
        if (inSkipState != nullptr && sqlState == inSkipState)
            continue;
        const size_t chars = std::min<size_t>(std::max<SQLSMALLINT>(length, 0), message.size() - 1);
        // Lines of a message after its first are indented; other control
        // characters are shown escaped (the text may come from the server).
        std::string text = WideToUtf8(message.data(), chars);
        std::string shown;
        // The text is split at line feeds before escaping, so Escape sees one line at a time and
        // the breaks survive: "a", line feed, "b" is shown as "a" and, on the next line, "b" after
        // four spaces.
        for (size_t from = 0;;) {
            const size_t end = text.find('\n', from);
            shown += TextTable::Escape(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
            if (end == std::string::npos)
                break;
            shown += "\n    ";
            from = end + 1;
        }
        // Class 01 holds warnings, whatever the call's outcome.
        fDiagnostics << (sqlState.compare(0, 2, "01") == 0 ? "kyvo-query: warning" : inPrefix) << ' ' << sqlState << " (native " << native << "): " << shown << '\n';
    }
    return inFindState != nullptr ? found : any;
}

} // namespace kyvo::query
