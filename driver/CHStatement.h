// CHStatement.h - the statement handle. This build keeps its place in the
// handle tree; its attributes, preparing, execution and fetching come with
// the statement's own work, and until then its attribute access answers HYC00.
#pragma once

#include "CSQLHandle.h"

class CHStatement : public CSQLHandle {
public:
    explicit CHStatement(CSQLHandle* inParent);
    ~CHStatement() override = default;

    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    CSQLHandle* _CreateChild(int16_t) override { return nullptr; }
    // No transaction request can be sent yet: HYC00.
    void SQLEndTran(int16_t inCompletionType) override;
};
