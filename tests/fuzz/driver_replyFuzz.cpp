// What the driver reads from its server: reply headers (error replies, result
// descriptions, parameter descriptions) and the row pages of a result, as a
// statement reads them while it prepares, executes, fetches and reads columns.
// The input is the whole byte stream the server sends on one connection; it
// reaches the connection through a loopback connection whose other side sends
// the bytes and then closes for writing, so the driver reads exactly them and
// then finds the server gone. The first byte picks the statement text (with
// parameter markers or not) and the C type the columns are read as.
//
// Request identifiers are "7.0 ", "7.1 "...: the connection number is set to
// 7 before each connection is made.
#include "FuzzLoopback.h"
#include "FuzzSupport.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "ODBCParsing.h"
#include "VString.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

namespace {

CSQLHandle* Environment()
{
    static CSQLHandle* env = [] {
        StDriverLock lock;
        CSQLHandle* handle = nullptr;
        internalSQLAllocHandle(kHandle_Env, nullptr, &handle);
        handle->SetAttribute(SQL_ATTR_ODBC_VERSION, reinterpret_cast<void*>(SQL_OV_ODBC3), 0, 0, eAccess_AppWrite);
        return handle;
    }();
    return env;
}

bool Succeeded(int16_t inResult) { return inResult == kSQL_SUCCESS || inResult == kSQL_SUCCESS_WITH_INFO; }

void ReadColumns(CHStatement& ioStatement, int16_t inCType)
{
    int16_t columns = 0;
    internalSQLNumResultCols(&ioStatement, &columns);
    for (uint16_t c = 1; c <= static_cast<uint16_t>(columns) && c <= 64; ++c) {
        alignas(16) char buffer[64];
        int64_t indicator = 0;
        // Text and bytes are read in pieces until the column is exhausted.
        for (int piece = 0; piece < 8; ++piece) {
            ioStatement.FlushErrors();
            if (!Succeeded(ioStatement.GetData(c, inCType, buffer, sizeof buffer, &indicator)))
                break;
        }
    }
}

void Play(CHStatement& ioStatement, uint8_t inChoice)
{
    static const char* const kTexts[] = {"SELECT a, b FROM t", "SELECT a FROM t WHERE b = ?",
                                         "UPDATE t SET a = 1; SELECT a, b, c FROM t", "{call p(?, ?)}"};
    static const int16_t kCTypes[] = {SQL_C_CHAR,   SQL_C_WCHAR,        SQL_C_SLONG,   SQL_C_DOUBLE,
                                      SQL_C_BINARY, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC, SQL_C_SBIGINT};
    const char* text = kTexts[inChoice & 3];
    const int16_t cType = kCTypes[(inChoice >> 2) & 7];

    // A statement that scrolls back after reading has a static cursor: a
    // forward-only one refuses any move but the next.
    ioStatement.SetAttributeValue(SQL_ATTR_CURSOR_TYPE,
                                  (inChoice & 0x20) != 0 ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY);
    int32_t parameter = 42;
    int64_t parameterLength = 0;
    if (std::strchr(text, '?') != nullptr) {
        for (uint16_t p = 1; p <= 2; ++p)
            ioStatement.BindParameter(p, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &parameter, 0,
                                      &parameterLength);
    }
    ioStatement.FlushErrors();
    if (!Succeeded(internalSQLPrepare(&ioStatement, qurn::VString(text))))
        return;
    ioStatement.FlushErrors();
    if (!Succeeded(internalSQLExecute(ioStatement, nullptr)))
        return;
    for (int result = 0; result < 4; ++result) {
        int64_t count = 0;
        internalSQLRowCount(&ioStatement, &count);
        for (int row = 0; row < 32; ++row) {
            ioStatement.FlushErrors();
            if (!Succeeded(internalFetchScroll(ioStatement, SQL_FETCH_NEXT, 0, ioStatement.GetExtendedStatusArray())))
                break;
            ReadColumns(ioStatement, cType);
        }
        if ((inChoice & 0x20) != 0) {
            ioStatement.FlushErrors();
            internalFetchScroll(ioStatement, SQL_FETCH_ABSOLUTE, 2, ioStatement.GetExtendedStatusArray());
        }
        if (!Succeeded(internalSQLMoreResults(ioStatement)))
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 15)
        return 0;
    CSQLHandle* env = Environment();
    qurn_fuzz::Input input(inData, inSize);
    const uint8_t choice = input.TakeByte();

    qurn_fuzz::Loopback loopback;
    if (!loopback.Ok())
        return 0;
    // The whole reply stream waits in the socket; then the server "goes".
    loopback.SendAndEnd(input.Data(), input.Size());

    {
        StDriverLock lock;
        CHConnection::sCurrentConnectionID = 7;
        CSQLHandle* dbc = nullptr;
        internalSQLAllocHandle(kHandle_Dbc, env, &dbc);
        auto* connection = static_cast<CHConnection*>(dbc);
        connection->_SetSocket(loopback.TakeSocket());
        connection->_UseLoginTimeLimit(false);
        CSQLHandle* statement = nullptr;
        if (internalSQLAllocHandle(kHandle_Stmt, dbc, &statement) == kSQL_SUCCESS)
            Play(*static_cast<CHStatement*>(statement), choice);
        // No LOGOUT: the server is gone.
        connection->_SetSocket(nullptr);
        delete dbc;
    }
    return 0;
}
