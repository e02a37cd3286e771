// VBlob.h - the typed value of kind 11: raw bytes of any length.
//
// Two storage classes share this interface: VBlobWithPtr (one heap block,
// owned or borrowed from the creator; the class the kind registry makes) and
// VBlobWithHandle (one relocatable handle). A null blob holds no bytes:
// becoming null sets the size to 0. Blobs are not comparable (CompareTo
// answers -1000) and have no conversions: their text is empty.
//
// Forms: flat (raw), a signed 32-bit length in native order then the bytes;
// stream, an unsigned 32-bit length in the stream's order then the bytes.
//
// Errors (returned, not recorded): 100 memory, 200 fewer bytes than asked,
// 204 writing into a borrowed block, 3 an offset that is negative or whose
// end passes 32 bits. Bytes that growth adds (by SetSize, or in front of
// an offset past the end) are zero.
#pragma once

#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

class VBlobWithPtr;

// Descriptor of kind 11; raw data is the flat form.
class VBlob_info : public VValueInfo_default<VBlobWithPtr, VK_BLOB> {
public:
    VBlob_info() = default;
    // Swaps the length word in place and answers the address just past the
    // bytes that follow it (inFromNative tells the order of the length before the swap).
    void* ByteSwapPtr(void* inPtr, bool inFromNative) const override;
    // The flat form's length + 4.
    uint32_t GetSizeOfValueDataPtr(const void* inPtr) const override;
};

class VBlob : public VValueSingle {
public:
    ~VBlob() override = default;

    const VValueInfo* GetValueInfo() const override;
    // FromData(null, 0).
    void Clear() override;
    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    uint32_t GetFullSpaceOnDisk() const override { return GetSize(); }
    bool CanBeEvaluated() const override { return false; }
    void GetValue(VValueSingle& outValue) const override;
    void FromValue(const VValueSingle& inValue) override;
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    virtual uint32_t GetSize() const = 0;
    // Makes the blob hold exactly inSize bytes.
    virtual VError SetSize(uint32_t inSize) = 0;
    // Copies up to inLength bytes from inOffset; *outRead (when given) gets the
    // count copied. 0 when the whole length was copied, else 200.
    virtual VError GetData(void* outData, uint32_t inLength, int32_t inOffset, uint32_t* outRead = nullptr) const = 0;
    // Writes inLength bytes at inOffset, growing the blob as needed.
    virtual VError PutData(const void* inData, uint32_t inLength, int32_t inOffset) = 0;
    // Replaces the content with the given bytes.
    virtual VError FromData(const void* inData, uint32_t inLength);

    static const VBlob_info sInfo;

    // The length a flat form carries (a negative one counts 0).
    static uint32_t FlatLength(const void* inPtr);

protected:
    VBlob() = default;
    VBlob(const VBlob& inOther) = default;

    void DoNullChanged() override;

    // The checks shared by GetData and PutData: 3 for a negative offset or an
    // end beyond 32 bits, else 0 with the end.
    static VError CheckRange(uint32_t inLength, int32_t inOffset, uint64_t& outEnd);
};

} // namespace qurn
