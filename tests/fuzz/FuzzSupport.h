// FuzzSupport.h - what the fuzz targets share: a stop that the fuzzer and the
// replay run both report as a crash when a reader breaks its own promise, and
// a reader of the input in pieces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qurn_fuzz {

// A broken promise (not a crash of its own): stops the run with a message.
[[noreturn]] inline void Fail(const char* inWhat)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", inWhat);
    std::abort();
}

inline void Check(bool inCondition, const char* inWhat)
{
    if (!inCondition)
        Fail(inWhat);
}

// The input taken from the front: a selector byte, then the rest.
class Input {
public:
    Input(const uint8_t* inData, size_t inSize) : fData(inData), fSize(inSize) {}

    uint8_t TakeByte()
    {
        if (fSize == 0)
            return 0;
        --fSize;
        return *fData++;
    }
    const uint8_t* Data() const { return fData; }
    size_t Size() const { return fSize; }
    std::string Rest() const { return std::string(reinterpret_cast<const char*>(fData), fSize); }

private:
    const uint8_t* fData;
    size_t fSize;
};

} // namespace qurn_fuzz
