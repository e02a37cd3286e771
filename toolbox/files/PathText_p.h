// PathText_p.h - a growable run of UTF-16 units for the path and URL code,
// which builds its results unit by unit before handing them to a string.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "VString.h"

namespace qurn {

class PathUnits {
public:
    PathUnits() = default;
    PathUnits(const PathUnits&) = delete;
    PathUnits& operator=(const PathUnits&) = delete;

    void Append(uint16_t inUnit)
    {
        if (fLength == fCapacity)
            Grow(1);
        fData[fLength++] = inUnit;
    }
    void Append(const uint16_t* inUnits, int32_t inCount)
    {
        if (inCount <= 0)
            return;
        if (fCapacity - fLength < inCount)
            Grow(inCount);
        std::memcpy(fData + fLength, inUnits, static_cast<size_t>(inCount) * 2);
        fLength += inCount;
    }
    void AppendASCII(const char* inText)
    {
        while (*inText != 0)
            Append(static_cast<uint16_t>(static_cast<uint8_t>(*inText++)));
    }
    void Append(const VString& inText) { Append(inText.GetCPointer(), inText.GetLength()); }
    // Room for `inCount` more units; the caller writes them through End() and
    // then calls Advance.
    uint16_t* Reserve(int32_t inCount)
    {
        if (fCapacity - fLength < inCount)
            Grow(inCount);
        return fData + fLength;
    }
    void Advance(int32_t inCount) { fLength += inCount; }
    void Truncate(int32_t inLength)
    {
        if (inLength < fLength)
            fLength = inLength < 0 ? 0 : inLength;
    }

    int32_t GetLength() const { return fLength; }
    const uint16_t* GetData() const { return fData; }
    uint16_t Last() const { return fLength > 0 ? fData[fLength - 1] : 0; }

    // Replaces the string's text with the units.
    void Into(VString& outText) const { outText.FromUniChars(fData, fLength); }

private:
    void Grow(int32_t inMore)
    {
        size_t wanted = static_cast<size_t>(fLength) + static_cast<size_t>(inMore);
        size_t capacity = static_cast<size_t>(fCapacity) * 2;
        if (capacity < wanted)
            capacity = wanted;
        fHeap.resize(capacity);
        if (fData == fInline)
            std::memcpy(fHeap.data(), fInline, static_cast<size_t>(fLength) * 2);
        fData = fHeap.data();
        fCapacity = static_cast<int32_t>(capacity);
    }

    static constexpr int32_t kInline = 256;
    uint16_t fInline[kInline];
    std::vector<uint16_t> fHeap;
    uint16_t* fData = fInline;
    int32_t fLength = 0;
    int32_t fCapacity = kInline;
};

// The path style conversions of VURL, from units into units (the text must
// not be empty). For an absolute path, `outPlain` (when given) tells whether
// the colon text holds neither a step nor U+0000: a valid path as it stands.
void PosixToColonUnits(const uint16_t* inText, int32_t inLength, bool inRelative, PathUnits& ioOut,
                       bool* outPlain = nullptr);
void ColonToPosixUnits(const uint16_t* inText, int32_t inLength, bool inRelative, PathUnits& ioOut);

} // namespace qurn
