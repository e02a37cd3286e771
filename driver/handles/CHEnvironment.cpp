/*
 * Keeps the four attributes of an ODBC environment and creates the connections under it. _Init
 * fills the slots with defaults; GetAttributePtr then finds a slot by attribute number, and
 * SetAttribute checks a value before storing it there. Only the ODBC version has a real choice, 2
 * or 3.
 */
#include "CHEnvironment.h"

#include "CHConnection.h"

#include <new>

CHEnvironment::CHEnvironment()
    : CSQLHandle(nullptr, kHandle_Env)
{
}

// The constructor does not call this, so it must run before the slots are read.
void CHEnvironment::_Init()
{
    fODBCVersion = 3;
    _InitAttributes();
}

void CHEnvironment::_InitAttributes()
{
    ATTR_INIT_INT32(fConnectionPooling, 0);
    ATTR_INIT_INT32(fCPMatch, 0);
    ATTR_INIT_INT32(fODBCVersionSlot, 3);
    ATTR_INIT_INT32(fOutputNTS, 1);
}

AttributeValue* CHEnvironment::GetAttributePtr(int32_t inAttribute, int16_t, uint32_t inRights)
{
    // One access bit is enough; reading and writing are not told apart here.
    if ((inRights & eAccess_All) == 0) {
        PushError(kSQLState_HY092, "You tried to access a protected/private attribute.");
        return nullptr;
    }
    switch (inAttribute) {
    case kAttr_ODBCVersion:
        return &fODBCVersionSlot;
    case kAttr_ConnectionPooling:
        return &fConnectionPooling;
    case kAttr_CPMatch:
        return &fCPMatch;
    case kAttr_OutputNTS:
        return &fOutputNTS;
    default:
        PushError(kSQLState_HY092, "CSQLHandle:_GetAvailableAttribute");
        return nullptr;
    }
}

void CHEnvironment::SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t, int16_t)
{
    // Integers travel in the pointer itself.
    const intptr_t value = reinterpret_cast<intptr_t>(inValue);
    switch (inAttribute) {
    case kAttr_ODBCVersion:
        if (value == 3 || value == 2) {
            ioSlot.fInt32 = static_cast<int32_t>(value);
            // GetODBCVersion answers from this field, not the slot, so both change together; a
            // refused value such as 4 leaves both alone.
            fODBCVersion = static_cast<int32_t>(value);
        } else {
            PushError(kSQLState_HY024, "Available are: SQL_OV_ODBC3=3 or SQL_OV_ODBC2=2.");
        }
        break;
    case kAttr_ConnectionPooling:
        // Another value is replaced, not refused: 2 stores 0 and records 01S02.
        if (value != 0)
            PushError(kSQLState_01S02, "No connecting pooling supported: Changed for SQL_CP_OFF.");
        ioSlot.fInt32 = 0;
        break;
    case kAttr_CPMatch:
        if (value != 0)
            PushError(kSQLState_01S02, "No connection pooling supported: Changed for SQL_CP_STRICT_MATCH.");
        ioSlot.fInt32 = 0;
        break;
    case kAttr_OutputNTS:
        if (value != 1)
            PushError(kSQLState_01S02, "SQL_TRUE assumed for SQL_ATTR_OUTPUT_NTS");
        ioSlot.fInt32 = 1;
        break;
    default:
        break;
    }
}

CSQLHandle* CHEnvironment::_CreateChild(int16_t)
{
    // Gives null, not an exception, when memory runs out.
    return new (std::nothrow) CHConnection(this);
}
