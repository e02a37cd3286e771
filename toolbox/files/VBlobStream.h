// VBlobStream.h - a read-write stream over the bytes of a blob.
//
// Moving past the blob's end, in either phase, extends the blob with zero
// bytes. A blob holds at most 2 GiB at positions a stream can reach: writes,
// sizes and positions beyond give 100, reads beyond give end of data. The
// blob's own results (100, 200, 204) come back as they are.
#pragma once

#include "VStream.h"

namespace qurn {

class VBlob;

class VBlobStream : public VStream {
public:
    // With a blob, works on it without owning it; without, makes and owns an
    // empty pointer blob.
    explicit VBlobStream(VBlob* inBlob = nullptr);
    ~VBlobStream() override;

    VBlobStream(const VBlobStream&) = delete;
    VBlobStream& operator=(const VBlobStream&) = delete;

    VBlob* GetBlob() const { return fBlob; }

protected:
    VError DoPutData(const void* inBuffer, uint32_t inCount) override;
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override;
    int64_t DoGetSize() override;
    VError DoSetSize(int64_t inSize) override;
    VError DoSetPos(int64_t inPosition) override;

private:
    VBlob* fBlob = nullptr;
    bool fOwnsBlob = false;
};

} // namespace qurn
