// CHEnvironment.h - the environment handle: root of every handle tree, holder
// of the ODBC behaviour version that every handle below it reports.
#pragma once

#include "CSQLHandle.h"

class CHEnvironment : public CSQLHandle {
public:
    enum : int32_t {
        kAttr_ODBCVersion = 200,
        kAttr_ConnectionPooling = 201,
        kAttr_CPMatch = 202,
        kAttr_OutputNTS = 10001
    };

    CHEnvironment();
    ~CHEnvironment() override = default;

    int32_t GetODBCVersion() override { return fODBCVersion; }
    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    // A new connection under this environment, whatever the type.
    CSQLHandle* _CreateChild(int16_t inType) override;

    // Version 3 and the slots' defaults; run once the base construction succeeded.
    void _Init();
    virtual void _InitAttributes();
    virtual void _FlushAttributes() {}
    void _Flush() { _FlushAttributes(); }

private:
    int32_t fODBCVersion = 3;
    AttributeValue fConnectionPooling;
    AttributeValue fCPMatch;
    AttributeValue fODBCVersionSlot;
    AttributeValue fOutputNTS;
};
