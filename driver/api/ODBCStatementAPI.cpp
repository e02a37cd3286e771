// Exported statement functions whose work is not part of this build yet
// (positioned operations): each checks its handle
// and answers HYC00.
#include "ODBCFrame_p.h"

using namespace kyvo;

#define KYVO_STMT_STUB(name, ...)                                                                                      \
    KYVO_EXPORT SQLRETURN SQL_API name(SQLHSTMT hstmt, __VA_ARGS__) { return NotImplemented(SQL_HANDLE_STMT, hstmt); }

KYVO_STMT_STUB(SQLSetPos, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)
KYVO_STMT_STUB(SQLBulkOperations, SQLSMALLINT)
