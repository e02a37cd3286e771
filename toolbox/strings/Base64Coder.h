// Base64Coder.h - Base64 text (RFC 4648 alphabet, "=" padding) from bytes and back.
//
// The coder works on caller-supplied buffers (ask for the size first, then
// convert) or on a memory buffer it fills itself. Empty data encodes to empty
// text and empty text decodes to no bytes, both with success. The tables are
// fixed at compile time, so every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VMemoryBuffer.h"

namespace qurn {

class Base64Coder {
public:
    enum Conformance : int32_t {
        eConformance_SkipWhiteSpace = 0, // blank, TAB, CR and LF in the text are ignored
        eConformance_Strict = 1,         // the text is decoded as it stands
    };

    // The groups of four characters per line that the toolbox and the driver use.
    static constexpr int32_t kDefaultGroupsPerLine = 10000;

    // Kept for callers that prepare the coder at start; the tables need no building.
    static void Init() {}

    // Characters that Encode writes for inSize bytes: four per group of three
    // bytes, and CR LF after every inGroupsPerLine groups but the last.
    // 0 when inGroupsPerLine is below 1.
    static size_t GetEncodedSize(size_t inSize, int32_t inGroupsPerLine);

    // Writes the text of the bytes into outText, which has room for
    // GetEncodedSize characters; the text is not zero-terminated. Returns false,
    // writing nothing, when inGroupsPerLine is below 1 or when inSize is not 0
    // and inData or outText is null.
    static bool Encode(const void* inData, size_t inSize, char* outText, int32_t inGroupsPerLine,
                       size_t* outTextSize);

    // The most bytes that inSize characters of text can decode to.
    static size_t GetMaxDecodedSize(size_t inSize) { return inSize / 4 * 3; }

    // Decodes the text into outData, which has room for GetMaxDecodedSize(inSize)
    // bytes, and sets outDataSize to the bytes decoded. False for text that is
    // not Base64: a length (after white space is dropped, with
    // eConformance_SkipWhiteSpace) that is not a multiple of four, a byte
    // outside the alphabet, "=" anywhere but at the end of the last group, or
    // padding bits that are not zero. outDataSize is then 0.
    static bool Decode(const void* inText, size_t inSize, uint8_t* outData, size_t* outDataSize,
                       Conformance inConformance);

    // The same two conversions into a memory buffer, which is emptied first
    // and then holds exactly the text or the bytes produced (its data size).
    // Both return false, the buffer empty, for the failures above and when the
    // buffer cannot hold the result (memory, or 4 GiB and more).
    static bool Encode(const void* inData, size_t inSize, VMemoryBuffer<1024, 2, 1048576>& outText,
                       int32_t inGroupsPerLine);
    static bool Decode(const void* inText, size_t inSize, VMemoryBuffer<1024, 2, 1048576>& outData,
                       Conformance inConformance);
};

} // namespace qurn
