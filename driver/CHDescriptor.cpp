/*
 * Keeps a descriptor's allocation type, which starts as made by the driver, and refuses other
 * fields.
 */
#include "CHDescriptor.h"

CHDescriptor::CHDescriptor(CSQLHandle* inParent)
    : CSQLHandle(inParent, kHandle_Desc)
{
    ATTR_INIT_INT16(fAllocType, kAllocAuto);
    // An earlier failure of the base constructor is kept, and the null test must come before the
    // parent's type is asked.
    if (!HasConstructorFailed() && (inParent == nullptr || inParent->GetType() != kHandle_Dbc))
        _SetConstructorFailure("A descriptor needs a connection as its parent.");
}

AttributeValue* CHDescriptor::GetAttributePtr(int32_t inAttribute, int16_t, uint32_t inRights)
{
    if (inAttribute == kField_AllocType) {
        // The application reads it; only the driver writes it.
        if ((inRights & (eAccess_AppRead | eAccess_DriverRead | eAccess_DriverWrite)) == 0) {
            PushError(kSQLState_HY091, "SQL_DESC_ALLOC_TYPE is read-only.");
            return nullptr;
        }
        return &fAllocType;
    }
    PushError(kSQLState_HYC00, "Descriptor fields are not available yet.");
    return nullptr;
}

void CHDescriptor::SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t, int16_t)
{
    // The number travels in the pointer value itself, which is never dereferenced: a pointer value
    // of 2 stores 2.
    if (inAttribute == kField_AllocType)
        ioSlot.fInt16 = static_cast<int16_t>(reinterpret_cast<intptr_t>(inValue));
}
