// VMemoryBuffer.h - a growable byte buffer of the process allocator.
//
// Template parameters: the granularity of capacities, the divisor of the
// spare room and the largest spare room; used as VMemoryBuffer<1024, 2, 1048576>:
// growth to n bytes gives a capacity of n + min(n / 2, 1 MiB), rounded up to
// whole KiB. The data size (bytes in use) and the capacity are 32-bit: a
// buffer never grows to 4 GiB or beyond. Blocks are tagged 'memb'.
#pragma once

#include <cstdint>
#include <cstring>

#include "VCppMemMgr.h"
#include "VObject.h"

namespace qurn {

template <uint32_t Granularity = 1024, uint32_t Divisor = 2, uint32_t MaxIncrement = 1048576>
class VMemoryBuffer : public VObject {
public:
    VMemoryBuffer() = default;
    VMemoryBuffer(const VMemoryBuffer&) = delete;
    VMemoryBuffer& operator=(const VMemoryBuffer&) = delete;
    ~VMemoryBuffer() override { Clear(); }

    uint8_t* GetDataPtr() const { return fData; }
    uint32_t GetDataSize() const { return fDataSize; }
    uint32_t GetCapacity() const { return fCapacity; }
    // The caller keeps the data size within the capacity.
    void SetDataSize(uint32_t inSize) { fDataSize = inSize <= fCapacity ? inSize : fCapacity; }

    // Frees the block; the buffer is empty.
    void Clear()
    {
        if (fData != nullptr && fAllocator != nullptr)
            fAllocator->Free(fData);
        fData = nullptr;
        fDataSize = 0;
        fCapacity = 0;
    }

    // Makes the capacity at least inSize bytes, with spare room for later
    // growth; the data size does not change. False, the buffer as it was,
    // when memory cannot be had.
    bool _EnlargeAmortized(uint64_t inSize)
    {
        if (inSize <= fCapacity)
            return true;
        if (inSize > UINT32_MAX)
            return false;
        uint64_t extra = inSize / Divisor;
        if (extra > MaxIncrement)
            extra = MaxIncrement;
        uint64_t target = (inSize + extra + Granularity - 1) / Granularity * Granularity;
        if (target > UINT32_MAX)
            target = inSize;
        if (Resize(static_cast<uint32_t>(target)))
            return true;
        return Resize(static_cast<uint32_t>(inSize));
    }

    // Resizes the block to exactly inSize bytes: the same capacity succeeds at
    // once; 0 frees the block; an empty buffer gets a new block and a data
    // size of inSize (zero bytes); otherwise a data size above inSize is cut.
    bool _Reallocate(uint32_t inSize)
    {
        if (inSize == fCapacity)
            return true;
        if (inSize == 0) {
            Clear();
            return true;
        }
        if (fData == nullptr) {
            if (!Resize(inSize))
                return false;
            std::memset(fData, 0, inSize);
            fDataSize = inSize;
            return true;
        }
        if (!Resize(inSize))
            return false;
        if (fDataSize > inSize)
            fDataSize = inSize;
        return true;
    }

private:
    static constexpr int32_t kTag = 'memb';

    bool Resize(uint32_t inCapacity)
    {
        if (fAllocator == nullptr)
            fAllocator = VCppMemMgr::GetProcessMemMgr();
        if (fAllocator == nullptr)
            return false;
        void* block = fData == nullptr ? fAllocator->Malloc(inCapacity, false, kTag, -1)
                                       : fAllocator->Realloc(fData, inCapacity);
        if (block == nullptr)
            return false;
        fData = static_cast<uint8_t*>(block);
        fCapacity = inCapacity;
        return true;
    }

    VCppMemMgr* fAllocator = nullptr;
    uint8_t* fData = nullptr;
    uint32_t fDataSize = 0;
    uint32_t fCapacity = 0;
};

} // namespace qurn
