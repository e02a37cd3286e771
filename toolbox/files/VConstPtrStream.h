// VConstPtrStream.h - a read-only stream over a constant block that the
// caller owns and keeps alive while the stream reads it.
//
// A writing phase never opens (204). Positions up to the size are accepted;
// a larger one gives 200. Reads past the end give 200 with the bytes that remain.
#pragma once

#include "VStream.h"

namespace qurn {

class VConstPtrStream : public VStream {
public:
    VConstPtrStream(const void* inData, uint32_t inSize) : fData(static_cast<const uint8_t*>(inData)), fSize(inSize) {}
    ~VConstPtrStream() override = default;

protected:
    VError DoOpenWriting() override;
    VError DoPutData(const void* inBuffer, uint32_t inCount) override;
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override;
    int64_t DoGetSize() override;
    VError DoSetSize(int64_t inSize) override;
    VError DoSetPos(int64_t inPosition) override;

private:
    const uint8_t* fData;
    uint32_t fSize;
};

} // namespace qurn
