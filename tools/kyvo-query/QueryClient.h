// QueryClient.h - one ODBC connection that runs statements and prints what
// they give: result sets as text tables, update counts, diagnostics.
//
// Every call goes through the wide (W) entry points of the driver manager.
// Results and counts go to the output stream; diagnostic records
// ("SQLSTATE [native] message") and warnings go to the error stream.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <ostream>
#include <string>
#include <vector>

namespace kyvo::query {

// True when a connection string holds a PWD key (key names ignore case).
bool HasPasswordKey(const std::string& inConnectionString);
// The connection string with ";KEY={value}" added, a '}' in the value
// doubled, so that nothing in the value can end it or add a key.
std::string WithKey(const std::string& inConnectionString, const std::string& inKey, const std::string& inValue);

class QueryClient {
public:
    QueryClient(std::ostream& outResults, std::ostream& outDiagnostics);
    ~QueryClient();
    QueryClient(const QueryClient&) = delete;
    QueryClient& operator=(const QueryClient&) = delete;

    // SQLDriverConnectW without prompt. A non-empty password is added as the
    // PWD key (quoted so that nothing in it can add a key).
    bool ConnectWithString(const std::string& inConnectionString, const std::string& inPassword);
    // A data source, with a user in place of its UID when one is given.
    bool ConnectToDataSource(const std::string& inDataSource, const std::string& inUser, const std::string& inPassword);

    // Runs one statement with its ? markers bound, in order, to text values,
    // and prints every result it gives (SQLMoreResults). False when a call
    // failed (its diagnostics are printed).
    bool Execute(const std::string& inSql, const std::vector<std::string>& inParameters);

    // Prints the tables and views (SQLTablesW). A driver without catalog
    // functions (HYC00) gets a note, and that is no failure.
    bool ListTables();

private:
    bool AllocateStatement();
    void FreeStatement();
    bool PrintResults();
    bool PrintResultSet(SQLSMALLINT inColumns);
    bool ReadValue(SQLUSMALLINT inColumn, std::string& outValue, bool& outNull);
    bool Check(SQLRETURN inResult, SQLSMALLINT inType, SQLHANDLE inHandle, const char* inWhat);
    // Prints the handle's records ("prefix SQLSTATE (native N): text"), but
    // those of inSkipState. Returns whether there was a record, or with
    // inFindState, whether one had that state.
    bool PrintDiagnostics(SQLSMALLINT inType, SQLHANDLE inHandle, const char* inPrefix,
                          const char* inSkipState = nullptr, const char* inFindState = nullptr);

    std::ostream& fResults;
    std::ostream& fDiagnostics;
    SQLHENV fEnvironment = SQL_NULL_HENV;
    SQLHDBC fConnection = SQL_NULL_HDBC;
    SQLHSTMT fStatement = SQL_NULL_HSTMT;
    bool fConnected = false;
};

} // namespace kyvo::query
