// VBlobWithHandle.h - a blob whose bytes lie in one relocatable handle of the
// process's handle manager (VMemory::sMemoryMgr).
//
// The handle is always owned; its bytes are reached only while it is locked.
// Without a handle manager every allocation fails with 100.
#pragma once

#include "VBlob.h"

namespace qurn {

class OpaqueHandle;

class VBlobWithHandle : public VBlob {
public:
    // No handle.
    VBlobWithHandle();
    // A new handle holding the bytes (none when it cannot be made).
    VBlobWithHandle(const char* inData, int32_t inSize);
    // A duplicate of the other's handle, and its null flag.
    VBlobWithHandle(const VBlobWithHandle& inOther);
    ~VBlobWithHandle() override;

    VBlobWithHandle& operator=(const VBlobWithHandle&) = delete;

    // Takes a handle blob's bytes and null flag; false for another kind of
    // source, and when the handle could not be duplicated.
    bool FromValueSameKind(const VValue* inValue) override;
    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    uint32_t GetSpace(uint32_t inLimit = 0) const override;
    // Stream form, with the same guard on the length as VBlobWithPtr.
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;
    VValue* Clone() const override;
    void GetValue(VValueSingle& outValue) const override;
    void FromValue(const VValueSingle& inValue) override;

    uint32_t GetSize() const override;
    VError SetSize(uint32_t inSize) override;
    VError GetData(void* outData, uint32_t inLength, int32_t inOffset, uint32_t* outRead = nullptr) const override;
    VError PutData(const void* inData, uint32_t inLength, int32_t inOffset) override;

    OpaqueHandle* GetHandle() const { return fHandle; }

private:
    void DisposeHandle();

    OpaqueHandle* fHandle = nullptr;
};

} // namespace qurn
