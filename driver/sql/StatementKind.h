// StatementKind.h - what kind of SQL statement a text is, in the words and
// codes of ODBC's dynamic-function diagnostic fields (SQLGetDiagField's
// SQL_DIAG_DYNAMIC_FUNCTION and SQL_DIAG_DYNAMIC_FUNCTION_CODE): "INSERT"
// (50), "SELECT CURSOR" (85), "UPDATE WHERE" (82), "CREATE TABLE" (77)...
//
// The kind is read from the statement's first words, outside comments,
// string literals and quoted names; "{call ...}" and "{?= call ...}" are
// "CALL". A text of no kind ODBC names is "" with the code 0.
#pragma once

#include "VString.h"

#include <cstdint>

struct StatementKind {
    const char* fName; // never null
    int32_t fCode;
};

StatementKind KindOfStatement(const qurn::VString& inSQL);
