#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

// The driver exports exactly the ODBC functions and ConfigDSN: the wide forms
// of the text functions, narrow forms of those that take text in, and those
// that iODBC looks for to carry ODBC 2's calls.
TEST(ExportedSymbolsTest, ExactlyTheODBCFunctions)
{
    const std::set<std::string> expected = {
        "ConfigDSN", "SQLAllocHandle", "SQLBindCol", "SQLBindParameter", "SQLBulkOperations", "SQLCancel",
        "SQLCloseCursor", "SQLColAttributeW", "SQLColumnPrivileges", "SQLColumnPrivilegesW", "SQLColumns", "SQLColumnsW", "SQLConnect", "SQLConnectW", "SQLCopyDesc",
        "SQLDescribeColW", "SQLDescribeParam", "SQLDisconnect", "SQLDriverConnect", "SQLDriverConnectW", "SQLEndTran",
        "SQLExecDirect", "SQLExecDirectW", "SQLExecute", "SQLFetch", "SQLFetchScroll", "SQLForeignKeys", "SQLForeignKeysW", "SQLFreeHandle",
        "SQLFreeStmt", "SQLGetConnectAttrW", "SQLGetData", "SQLGetDescFieldW", "SQLGetDescRecW",
        "SQLGetDiagFieldW", "SQLGetDiagRecW", "SQLGetEnvAttr", "SQLGetInfoW", "SQLGetStmtAttrW",
        "SQLGetTypeInfoW", "SQLMoreResults", "SQLNativeSql", "SQLNativeSqlW", "SQLNumParams", "SQLNumResultCols",
        "SQLParamData", "SQLPrepare", "SQLPrepareW", "SQLPrimaryKeys", "SQLPrimaryKeysW", "SQLProcedureColumns", "SQLProcedureColumnsW", "SQLProcedures", "SQLProceduresW",
        "SQLPutData", "SQLRowCount", "SQLSetConnectAttrW", "SQLSetDescFieldW", "SQLSetDescRec",
        "SQLSetEnvAttr", "SQLSetPos", "SQLSetStmtAttrW", "SQLSpecialColumns", "SQLSpecialColumnsW", "SQLStatistics", "SQLStatisticsW",
        "SQLTablePrivileges", "SQLTablePrivilegesW", "SQLTables", "SQLTablesW",
        // What iODBC calls for ODBC 2's functions: SQLSetScrollOptions
        // itself, the narrow attribute functions for SQLSetStmtOption,
        // SQLGetStmtOption and SQLParamOptions, the narrow SQLGetInfo for its
        // own questions; and SQLGetFunctions, which iODBC would otherwise
        // answer from the names exported. Not SQLExtendedFetch: iODBC 3.52
        // would serve an ODBC 2 application's SQLFetchScroll through it, and
        // refuse every such call.
        "SQLGetFunctions", "SQLGetInfo", "SQLGetStmtAttr", "SQLSetScrollOptions", "SQLSetStmtAttr"};

    std::string command = std::string(KYVO_NM_PATH) + " -D --defined-only --format=posix '" KYVO_DRIVER_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream in(line);
        std::string name, type;
        in >> name >> type;
        // Version-node markers of the version script are absolute symbols.
        if (type == "A" || name.empty())
            continue;
        exported.insert(name.substr(0, name.find('@')));
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, expected);
}

// A driver does not depend on the driver manager that loads it.
TEST(ExportedSymbolsTest, NoDriverManagerAmongTheDependencies)
{
    std::string command = "ldd '" KYVO_DRIVER_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        all += line;
    pclose(pipe);
    EXPECT_EQ(all.find("libiodbc"), std::string::npos) << all;
}
