// VString_p.h - helpers shared by the VString source files: the flat form's
// length word and text, and the test for units lying in a string's buffer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qurn {

inline constexpr uint32_t kFlatLengthMask = 0x7FFFFFFF;

inline uint32_t ReadFlatLength(const void* inPtr)
{
    uint32_t word;
    std::memcpy(&word, inPtr, sizeof(word));
    return word & kFlatLengthMask;
}

// The text of a flat form, with its units moved to an aligned place when the
// form does not lie on a 2-byte boundary.
// A null form reads as the empty text, and so does a misaligned one whose copy
// cannot be had.
class StFlatText {
public:
    explicit StFlatText(const void* inPtr)
    {
        if (inPtr == nullptr)
            return;
        fLength = static_cast<int32_t>(ReadFlatLength(inPtr));
        const char* units = static_cast<const char*>(inPtr) + 4;
        if ((reinterpret_cast<uintptr_t>(units) & 1) == 0) {
            fUnits = reinterpret_cast<const uint16_t*>(units);
            return;
        }
        fCopy = static_cast<uint16_t*>(std::malloc((static_cast<size_t>(fLength) + 1) * 2));
        if (fCopy == nullptr) {
            fLength = 0;
            return;
        }
        std::memcpy(fCopy, units, static_cast<size_t>(fLength) * 2);
        fUnits = fCopy;
    }
    ~StFlatText() { std::free(fCopy); }
    StFlatText(const StFlatText&) = delete;
    StFlatText& operator=(const StFlatText&) = delete;

    const uint16_t* fUnits = nullptr;
    int32_t fLength = 0;

private:
    uint16_t* fCopy = nullptr;
};

// True when the units lie in the string's current buffer: they must then be
// read before the buffer is replaced.
inline bool PointsInto(const uint16_t* inUnits, const uint16_t* inBuffer, int32_t inCapacity)
{
    return inUnits >= inBuffer && inUnits <= inBuffer + inCapacity;
}

} // namespace qurn
