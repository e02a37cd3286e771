// VBlobWithPtr.h - a blob whose bytes lie in one heap block.
//
// The block is owned (allocated with VMemory, tag 'blbP') or borrowed from
// the creator, who keeps it alive while the blob uses it; the blob never
// writes into, resizes or frees a borrowed block. Its first reallocation
// (SetSize, FromData, Clear, reading) copies the bytes it keeps into a block
// of its own; PutData into a borrowed block fails with 204 instead.
//
// Growth: PutData past the capacity leaves spare room of half the new end,
// at most 1 MiB, in whole KiB; SetSize and FromData allocate exactly.
#pragma once

#include "VBlob.h"

namespace qurn {

class VBlobWithPtr : public VBlob {
public:
    // No block, size 0.
    VBlobWithPtr();
    // An owned copy of the bytes (empty when the block cannot be had).
    VBlobWithPtr(const void* inData, uint32_t inSize);
    // With inCopy, as above; without, borrows the caller's block.
    VBlobWithPtr(void* inData, uint32_t inSize, bool inCopy);
    // An owned copy of the other's bytes (none when it is null) and its null flag.
    VBlobWithPtr(const VBlobWithPtr& inOther);
    VBlobWithPtr(const VBlob& inOther);
    ~VBlobWithPtr() override;

    VBlobWithPtr& operator=(const VBlobWithPtr&) = delete;

    // Takes a pointer blob's bytes and null flag; false (nothing changed) for
    // another kind of source, and when the bytes could not be copied.
    bool FromValueSameKind(const VValue* inValue) override;
    // Flat form. A length of 0 or less empties the blob.
    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    uint32_t GetSpace(uint32_t = 0) const override { return fSize + 4; }
    // Stream form. A length that the stream says it cannot deliver is refused
    // before anything is allocated; from a stream that cannot tell, the block
    // grows as the bytes arrive. Reading never changes the null flag.
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;
    VValue* Clone() const override;
    // A blob target takes these bytes; another kind is left alone.
    void GetValue(VValueSingle& outValue) const override;
    // Empties the blob, then takes the bytes of a pointer blob source.
    void FromValue(const VValueSingle& inValue) override;

    uint32_t GetSize() const override { return fSize; }
    VError SetSize(uint32_t inSize) override;
    VError GetData(void* outData, uint32_t inLength, int32_t inOffset, uint32_t* outRead = nullptr) const override;
    VError PutData(const void* inData, uint32_t inLength, int32_t inOffset) override;
    VError FromData(const void* inData, uint32_t inLength) override;

    // The bytes, for reading in place; null when there is no block.
    const void* GetDataPtr() const { return fData; }
    uint32_t GetCapacity() const { return fCapacity; }
    bool IsOwner() const { return (fFlags & kFlagOwner) != 0; }

private:
    static constexpr uint8_t kFlagOwner = 0x10;
    static constexpr int32_t kTag = 'blbP';

    // Makes the block exactly inSize bytes (becoming owner); bytes added are
    // zero. False, with the reasons of the header comment, when memory fails.
    bool Reallocate(uint32_t inSize);
    void SetOwner(bool inOwner);

    uint8_t* fData = nullptr;
    uint32_t fSize = 0;
    uint32_t fCapacity = 0;
};

} // namespace qurn
