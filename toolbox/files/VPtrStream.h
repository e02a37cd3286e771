// VPtrStream.h - a read-write stream over a growable buffer of its own.
//
// Writing past the end grows the buffer (VMemoryBuffer growth); moving past
// the end, in either phase, extends the data with zero bytes. The data stay
// below 4 GiB: growth beyond gives 100 (not thrown). Reads past the end give
// 200 with the bytes that remain.
#pragma once

#include "VMemoryBuffer.h"
#include "VStream.h"

namespace qurn {

class VPtrStream : public VStream {
public:
    VPtrStream() = default;
    ~VPtrStream() override = default;

    // The bytes, valid until the next write or size change.
    const void* GetDataPtr() const { return fBuffer.GetDataPtr(); }
    uint32_t GetDataSize() const { return fBuffer.GetDataSize(); }

protected:
    VError DoPutData(const void* inBuffer, uint32_t inCount) override;
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override;
    int64_t DoGetSize() override;
    VError DoSetSize(int64_t inSize) override;
    VError DoSetPos(int64_t inPosition) override;

private:
    VMemoryBuffer<1024, 2, 1048576> fBuffer;
};

} // namespace qurn
