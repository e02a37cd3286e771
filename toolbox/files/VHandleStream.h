// VHandleStream.h - a stream over a relocatable memory handle of the
// process's handle manager (VMemory::sMemoryMgr).
//
// The handle is locked from the opening of a phase to its closing; the data
// pointer is valid only inside that span. Writing grows the handle to the
// written end plus 1024 bytes of slack; CloseWriting(true) cuts the slack,
// CloseWriting(false) keeps it (a later reading phase then sees the whole
// handle). Bytes the stream adds without writing them (slack, or a position
// set past the end) are zero.
//
// Errors (thrown into the task's error context and returned): 205 without a
// handle, 204 when another phase or stream holds the handle locked, 100 when
// the handle cannot grow, 200 for reads past the end.
#pragma once

#include "VStream.h"

namespace qurn {

class VHandleStream : public VStream {
public:
    // With a pointer, works on the handle it holds (storing a new empty handle
    // there when it holds null) without owning it; without, makes and owns a
    // new empty handle.
    explicit VHandleStream(OpaqueHandle** ioHandle = nullptr);
    // A new owned handle holding a copy of the other stream's bytes (its
    // written size inside a phase, its whole handle outside).
    VHandleStream(const VHandleStream& inOther);
    ~VHandleStream() override;

    VHandleStream& operator=(const VHandleStream&) = delete;

    // The locked bytes while a phase is open; otherwise 205 is thrown and the
    // result is null.
    void* GetDataPtr() const;
    OpaqueHandle* GetHandle() const { return fHandle; }

protected:
    VError DoOpenReading() override;
    VError DoOpenWriting() override;
    VError DoCloseReading() override;
    VError DoCloseWriting(bool inSetSize) override;
    VError DoPutData(const void* inBuffer, uint32_t inCount) override;
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override;
    int64_t DoGetSize() override;
    VError DoSetSize(int64_t inSize) override;
    VError DoSetPos(int64_t inPosition) override;

private:
    // Unlocks, resizes (added bytes zero) and locks again; on failure the
    // handle stays locked at its size and 100 is thrown.
    VError ResizeLocked(int64_t inSize);
    void Unlock();

    OpaqueHandle* fHandle = nullptr;
    uint8_t* fData = nullptr; // null for an empty handle, even while locked
    bool fLocked = false;
    int64_t fSize = 0;
    int64_t fAllocatedSize = 0;
    bool fOwnsHandle = false;
};

} // namespace qurn
