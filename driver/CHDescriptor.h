// CHDescriptor.h - the descriptor handle. This build keeps its place in the
// handle tree and its allocation type (SQL_DESC_ALLOC_TYPE, 1099: 1 made by
// the driver, 2 made by the application); its records and other fields come
// with the descriptors' own work and answer HYC00 until then.
#pragma once

#include "CSQLHandle.h"

class CHDescriptor : public CSQLHandle {
public:
    enum : int32_t { kField_AllocType = 1099 };
    enum : int16_t { kAllocAuto = 1, kAllocUser = 2 };

    // The parent must be a connection; any other fails the construction.
    explicit CHDescriptor(CSQLHandle* inParent);
    ~CHDescriptor() override = default;

    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    CSQLHandle* _CreateChild(int16_t) override { return nullptr; }

    int16_t GetAllocType() const { return fAllocType.fInt16; }

private:
    AttributeValue fAllocType;
};
