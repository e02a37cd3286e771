// Exported attribute functions of environments and connections: the handle's
// attribute frame; ODBC 2's statement options set on a connection go to its
// statements.
#include "ODBCFrame_p.h"

#include "CHConnection.h"

using namespace kyvo;

namespace {

SQLRETURN SetHandleAttr(SQLSMALLINT inType, SQLHANDLE inHandle, SQLINTEGER inAttribute, SQLPOINTER inValue,
                        SQLINTEGER inLength, SQLSMALLINT inRecord)
{
    return RunFrame(inType, inHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        h.SetAttribute(inAttribute, inValue, inLength, inRecord, eAccess_AppWrite);
        return h.GetState();
    });
}

SQLRETURN GetHandleAttr(SQLSMALLINT inType, SQLHANDLE inHandle, SQLINTEGER inAttribute, SQLPOINTER outValue,
                        SQLINTEGER inBufferLength, SQLINTEGER* outLength, SQLSMALLINT inRecord)
{
    return RunFrame(inType, inHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        int64_t length = inBufferLength;
        h.GetAttribute(inAttribute, outValue, length, inRecord, eAccess_AppRead);
        if (h.IsStateClear() && outLength != nullptr)
            *outLength = static_cast<SQLINTEGER>(length);
        return h.GetState();
    });
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                            SQLINTEGER StringLength)
{
    KYVO_TRACE_ENTRY;
    return SetHandleAttr(SQL_HANDLE_ENV, EnvironmentHandle, Attribute, Value, StringLength, 0);
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                            SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    KYVO_TRACE_ENTRY;
    return GetHandleAttr(SQL_HANDLE_ENV, EnvironmentHandle, Attribute, Value, BufferLength, StringLength, 0);
}

KYVO_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                                 SQLINTEGER cbValue)
{
    KYVO_TRACE_ENTRY;
    // ODBC 2's statement options reach the connection's statements.
    if (CHConnection::IsStatementOption(fAttribute))
        return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
            return static_cast<CHConnection&>(h).SetStatementOption(fAttribute, rgbValue);
        });
    return SetHandleAttr(SQL_HANDLE_DBC, hdbc, fAttribute, rgbValue, cbValue, 0);
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                                 SQLINTEGER cbValueMax, SQLINTEGER* pcbValue)
{
    KYVO_TRACE_ENTRY;
    return GetHandleAttr(SQL_HANDLE_DBC, hdbc, fAttribute, rgbValue, cbValueMax, pcbValue, 0);
}
