// XLinuxMemoryMgr.h - platform relocatable blocks ("true handles") over the
// system allocator.
//
// A true handle is the address of a master pointer: *handle is the address of
// the block's bytes (null while the block is empty) and changes when the
// block is resized; the handle itself never moves. Only handles made by
// NewHandle may be given to the other operations. Thread-safe: handles share
// no state, and each thread has its own last error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class XLinuxMemoryMgr {
public:
    XLinuxMemoryMgr() = delete;

    // The result of the calling thread's last operation: 0, or kMemFullErr.
    static constexpr int32_t kMemFullErr = -108;
    static int32_t MemError();

    // A new block of size bytes (content undefined); null when it cannot be had.
    static char** NewHandle(size_t size);
    // Frees the block and its master pointer; null is ignored.
    static void DisposeHandle(char** handle);
    // The size of the block; 0 for null.
    static size_t GetHandleSize(char** handle);
    // Resizes the block, keeping the bytes up to the smaller size; the block
    // may move. On failure (MemError kMemFullErr) it keeps its size and content.
    static void SetHandleSize(char** handle, size_t size);
    // The free memory answered to the toolbox.
    static size_t GetFreeMemory();
};

} // namespace qurn
