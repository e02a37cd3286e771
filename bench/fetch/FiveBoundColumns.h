// FiveBoundColumns.h - the five columns of the fetch benchmarks' table
// (INTEGER, BIGINT, DOUBLE, a text of a given length, a time stamp) bound
// column-wise on a statement, a rowset's rows at a time, with the rows
// fetched counted through SQL_ATTR_ROWS_FETCHED_PTR.
//
// Header only; the program links iODBC itself. Throws std::runtime_error
// (DriverManagerCalls.h's Require) when a call fails.
#pragma once

#include "DriverManagerCalls.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <vector>

namespace kyvo::bench {

struct FiveBoundColumns {
    SQLULEN fFetched = 0;
    std::vector<SQLINTEGER> fInt;
    std::vector<SQLBIGINT> fBig;
    std::vector<double> fReal;
    std::vector<char> fText; // inTextChars + 1 bytes a row
    std::vector<SQL_TIMESTAMP_STRUCT> fStamp;
    std::vector<SQLLEN> fIndicators;

    // Binds the columns of inStatement; the object must outlive the binding
    // (and not move).
    FiveBoundColumns(SQLHSTMT inStatement, SQLULEN inRowset, int inTextChars)
        : fInt(inRowset), fBig(inRowset), fReal(inRowset), fText(inRowset * (inTextChars + 1)), fStamp(inRowset),
          fIndicators(5 * inRowset)
    {
        using kyvo::test::Require;
        SQLHSTMT s = inStatement;
        Require(SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(inRowset), 0),
                SQL_HANDLE_STMT, s, "SQL_ATTR_ROW_ARRAY_SIZE");
        Require(SQLSetStmtAttrW(s, SQL_ATTR_ROWS_FETCHED_PTR, &fFetched, 0), SQL_HANDLE_STMT, s,
                "SQL_ATTR_ROWS_FETCHED_PTR");
        SQLLEN* ind = fIndicators.data();
        Require(SQLBindCol(s, 1, SQL_C_SLONG, fInt.data(), sizeof(SQLINTEGER), ind), SQL_HANDLE_STMT, s, "bind 1");
        Require(SQLBindCol(s, 2, SQL_C_SBIGINT, fBig.data(), sizeof(SQLBIGINT), ind + inRowset), SQL_HANDLE_STMT, s,
                "bind 2");
        Require(SQLBindCol(s, 3, SQL_C_DOUBLE, fReal.data(), sizeof(double), ind + 2 * inRowset), SQL_HANDLE_STMT, s,
                "bind 3");
        Require(SQLBindCol(s, 4, SQL_C_CHAR, fText.data(), inTextChars + 1, ind + 3 * inRowset), SQL_HANDLE_STMT, s,
                "bind 4");
        Require(SQLBindCol(s, 5, SQL_C_TYPE_TIMESTAMP, fStamp.data(), sizeof(SQL_TIMESTAMP_STRUCT), ind + 4 * inRowset),
                SQL_HANDLE_STMT, s, "bind 5");
    }
    FiveBoundColumns(const FiveBoundColumns&) = delete;
    FiveBoundColumns& operator=(const FiveBoundColumns&) = delete;
};

} // namespace kyvo::bench
