// InsertCallsClient.cpp - one-row inserts through iODBC, whose cost to the
// server bench/server/measure-instructions counts (WORK=insert): a prepared
// INSERT of three parameters (a 64-bit integer, a double and a text of up to
// 16 characters) executed COUNT times in autocommit mode, each execution a
// request of its own and a commit.
//
//   kyvo-insert-calls-client CONNECTION-STRING COUNT
//
// The table "bench_insert" (i INTEGER, d DOUBLE, t VARCHAR(16)) is the
// server's to make, empty. Exit status 0 when every row is in the table as
// it was sent (its count and the sums of its numbers tell); otherwise the
// diagnostics are printed.
#include "DriverManagerCalls.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

using kyvo::test::Require;

// The sums of what the table holds: rows, the integers, the doubles.
void ReadSums(SQLHSTMT inStatement, SQLBIGINT& outRows, SQLBIGINT& outIntegers, double& outReals)
{
    Require(kyvo::test::ExecDirect(inStatement, "SELECT count(*), sum(i), sum(d) FROM bench_insert"),
            SQL_HANDLE_STMT, inStatement, "SELECT");
    Require(SQLFetch(inStatement), SQL_HANDLE_STMT, inStatement, "SQLFetch");
    SQLLEN indicator = 0;
    Require(SQLGetData(inStatement, 1, SQL_C_SBIGINT, &outRows, 0, &indicator), SQL_HANDLE_STMT, inStatement,
            "SQLGetData");
    Require(SQLGetData(inStatement, 2, SQL_C_SBIGINT, &outIntegers, 0, &indicator), SQL_HANDLE_STMT, inStatement,
            "SQLGetData");
    Require(SQLGetData(inStatement, 3, SQL_C_DOUBLE, &outReals, 0, &indicator), SQL_HANDLE_STMT, inStatement,
            "SQLGetData");
    Require(SQLCloseCursor(inStatement), SQL_HANDLE_STMT, inStatement, "SQLCloseCursor");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CONNECTION-STRING COUNT\n", argv[0]);
        return 2;
    }
    const std::string connect = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    if (count < 1) {
        std::fprintf(stderr, "COUNT must be positive\n");
        return 2;
    }
    int status = 0;
    try {
        kyvo::test::DriverSession session(connect);
        SQLHSTMT stmt = session.stmt;
        SQLBIGINT integer = 0;
        double real = 0;
        char label[24] = {}; // room for any long the format may write; the labels written are 16 digits
        SQLLEN labelLength = SQL_NTS;
        Require(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &integer, 0, nullptr),
                SQL_HANDLE_STMT, stmt, "SQLBindParameter(1)");
        Require(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, 0, nullptr),
                SQL_HANDLE_STMT, stmt, "SQLBindParameter(2)");
        Require(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, label, sizeof label,
                                 &labelLength),
                SQL_HANDLE_STMT, stmt, "SQLBindParameter(3)");
        static SQLWCHAR sInsert[] = {'I', 'N', 'S', 'E', 'R', 'T', ' ', 'I', 'N', 'T', 'O', ' ', 'b', 'e', 'n', 'c',
                                     'h', '_', 'i', 'n', 's', 'e', 'r', 't', ' ', '(', 'i', ',', ' ', 'd', ',', ' ',
                                     't', ')', ' ', 'V', 'A', 'L', 'U', 'E', 'S', ' ', '(', '?', ',', ' ', '?', ',',
                                     ' ', '?', ')', 0};
        Require(SQLPrepareW(stmt, sInsert, SQL_NTS), SQL_HANDLE_STMT, stmt, "SQLPrepareW");
        for (long n = 1; n <= count; ++n) {
            integer = static_cast<SQLBIGINT>(n) * 65536;
            real = static_cast<double>(n) * 0.25;
            std::snprintf(label, sizeof label, "%016ld", n);
            Require(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "SQLExecute");
        }
        Require(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_HANDLE_STMT, stmt, "SQLFreeStmt");

        SQLBIGINT rows = 0;
        SQLBIGINT integers = 0;
        double reals = 0;
        ReadSums(stmt, rows, integers, reals);
        const long long triangle = static_cast<long long>(count) * (count + 1) / 2;
        if (rows != count || integers != triangle * 65536 || reals != static_cast<double>(triangle) * 0.25)
            throw std::runtime_error("the table holds " + std::to_string(rows) + " rows, expected " +
                                     std::to_string(count));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    return status;
}
