/*
 * Sizes, checks, writes and caches single values held as a kind word followed by raw data. Both
 * sizing routines try a table of fixed sizes first; one then trusts the words it reads, while the
 * other bounds each read by the bytes available. Saving relies on the trusting one to confirm that
 * a value fits the place it overwrites.
 */
#include "VPackedValue_VValueSingle.h"

#include <cstring>

#include "VDecimalNumber.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

namespace {

// 0xFFFFFFFF means the size depends on the data or the kind is not listed; callers must test for
// it before adding the kind word's 2 bytes, or the sum wraps to 1.
uint32_t FixedDataSize(uint16_t inKind)
{
    switch (inKind) {
    case VK_BOOLEAN:
    case VK_BYTE:
        return 1;
    case VK_WORD:
        return 2;
    case VK_LONG:
        return 4;
    case VK_LONG8:
    case VK_REAL:
    case VK_DURATION:
        return 8;
    default:
        return 0xFFFFFFFF;
    }
}

uint32_t Read32(const void* inPtr, bool inSwapped)
{
    // Copied bytewise because the data may sit at an address not aligned for 32 bits.
    uint32_t v;
    std::memcpy(&v, inPtr, 4);
    return inSwapped ? __builtin_bswap32(v) : v;
}

} // namespace

uint32_t VPackedValue_VValueSingle::GetValueAllocatedBytes(const uint16_t* inData)
{
    const uint16_t kind = inData[0];
    const uint32_t fixed = FixedDataSize(kind);
    if (fixed != 0xFFFFFFFF)
        return fixed + 2;
    const VValueInfo* info = VValue::ValueInfoFromValueKind(kind);
    if (info == nullptr)
        return 2;
    return info->GetSizeOfValueDataPtr(inData + 1) + 2;
}

bool VPackedValue_VValueSingle::MeasureStoredData(uint16_t inKind, const void* inData, uint64_t inAvailable,
                                                  bool inSwapped, uint64_t& outSize)
{
    const VValueInfo* info = VValue::ValueInfoFromValueKind(inKind);
    if (info == nullptr)
        return false;
    const uint32_t fixed = FixedDataSize(inKind);
    if (fixed != 0xFFFFFFFF) {
        outSize = fixed;
    } else if (inKind == VK_STRING) {
        if (inAvailable < 4)
            return false;
        // Computed in 64 bits so a huge count cannot wrap: a count of 3 gives 4 + 3 * 2 = 10
        // bytes.
        outSize = 4 + uint64_t{Read32(inData, inSwapped) & 0x7FFFFFFF} * 2;
    } else if (inKind == VK_BLOB) {
        if (inAvailable < 4)
            return false;
        const int32_t length = static_cast<int32_t>(Read32(inData, inSwapped));
        // A negative length counts as empty, leaving just the 4 length bytes.
        outSize = 4 + static_cast<uint64_t>(length > 0 ? length : 0);
    } else if (inKind == VK_FLOAT) {
        if (inAvailable < kDecimalFormHeaderSize)
            return false;
        int32_t exponent;
        int8_t sign;
        uint32_t count;
        VDecimalNumber::ReadFormHeader(static_cast<const uint8_t*>(inData), inSwapped, exponent, sign, count);
        outSize = kDecimalFormHeaderSize + uint64_t{count};
    } else {
        // The remaining kinds have a size of their own that does not depend
        // on the data; ask it on zeroed data so that nothing untrusted is read.
        alignas(8) uint8_t scratch[64] = {};
        outSize = info->GetSizeOfValueDataPtr(scratch);
    }
    return outSize <= inAvailable;
}

bool VPackedValue_VValueSingle::SaveValueCheckSpace(const VValueSingle& inValue, uint16_t* inData)
{
    // Must run before the kind word is overwritten, since the stored size is derived from the old
    // kind. Kinds may differ if sizes agree: a VK_REAL fits over a VK_LONG8, both 10 bytes.
    if (inValue.GetSpace(0) + 2 != GetValueAllocatedBytes(inData))
        return false;
    inData[0] = inValue.GetValueInfo()->GetKind();
    inValue.WriteToPtr(inData + 1, false);
    return true;
}

VValueSingle* VPackedValue_VValueSingle::SetValue(const VValueSingle& inValue, VValueSingle*& ioCached)
{
    // Storing the cached object into itself is a no-op.
    if (ioCached == &inValue)
        return ioCached;
    if (ioCached != nullptr && ioCached->GetValueInfo()->GetKind() == inValue.GetValueInfo()->GetKind()) {
        ioCached->FromValueSameKind(&inValue);
        return ioCached;
    }
    delete ioCached;
    // Cleared first, so a failed clone leaves null rather than a deleted pointer.
    ioCached = nullptr;
    VValue* clone = inValue.Clone();
    if (clone != nullptr) {
        ioCached = clone->IsVValueSingle();
        if (ioCached == nullptr)
            delete clone;
    }
    return ioCached;
}

} // namespace qurn
