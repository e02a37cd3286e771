/*
 * Makes the statements and descriptors that live under a connection, and refuses attribute access
 * with an error record.
 */
#include "CHConnection.h"

#include "CHDescriptor.h"
#include "CHStatement.h"

#include <new>

CHConnection::CHConnection(CSQLHandle* inParent)
    : CSQLHandle(inParent, kHandle_Dbc)
{
}

AttributeValue* CHConnection::GetAttributePtr(int32_t, int16_t, uint32_t)
{
    PushError(kSQLState_HYC00, "Connection attributes are not available yet.");
    return nullptr;
}

void CHConnection::SetAttribute(AttributeValue&, int32_t, void*, int64_t, int16_t) {}

CSQLHandle* CHConnection::_CreateChild(int16_t inType)
{
    switch (inType) {
    case kHandle_Stmt:
        // The nothrow form turns a failed allocation into null, the same answer as for an unknown
        // type.
        return new (std::nothrow) CHStatement(this);
    case kHandle_Desc:
        return new (std::nothrow) CHDescriptor(this);
    default:
        return nullptr;
    }
}
