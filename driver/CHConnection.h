// CHConnection.h - the connection handle. This build keeps its place in the
// handle tree (statements and descriptors are made under it); its attributes
// and connecting come with the connection's own work, and until then its
// attribute access answers HYC00.
#pragma once

#include "CSQLHandle.h"

class CHConnection : public CSQLHandle {
public:
    explicit CHConnection(CSQLHandle* inParent);
    ~CHConnection() override = default;

    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    // A statement for type 3, a descriptor for type 4, nothing otherwise.
    CSQLHandle* _CreateChild(int16_t inType) override;

    // Rewrites SQL text for the server in place (quoted identifiers become
    // bracketed, repeated aliases go, see SQLRewriter) and answers the number
    // of "?" parameter markers. Records nothing and cannot fail.
    int32_t NativeSQL(qurn::VString& ioSQL);
};
