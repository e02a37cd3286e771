// VPackedValue_VValueSingle.h - how single values sit in a dictionary's word store.
//
// A stored value is its kind number in one word, then the kind's raw data in
// native order, padded to whole words.
#pragma once

#include <cstdint>

namespace qurn {

class VValueSingle;

class VPackedValue_VValueSingle {
public:
    // The stored size in bytes, kind word included, of the value at inData
    // (trusted data written by this process); an unregistered kind gives 2.
    static uint32_t GetValueAllocatedBytes(const uint16_t* inData);
    // The raw data size of a value of inKind at inData, reading no more than
    // inAvailable bytes (data in native order unless inSwapped); false when
    // the kind is not registered or the data run past inAvailable.
    static bool MeasureStoredData(uint16_t inKind, const void* inData, uint64_t inAvailable, bool inSwapped,
                                  uint64_t& outSize);
    // Writes the value's kind word and raw data at inData when its size is the
    // stored size there.
    static bool SaveValueCheckSpace(const VValueSingle& inValue, uint16_t* inData);
    // Makes the cached object take the value (see the attribute dictionary).
    static VValueSingle* SetValue(const VValueSingle& inValue, VValueSingle*& ioCached);
};

} // namespace qurn
