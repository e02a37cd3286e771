// VObject.h - root of the toolbox's polymorphic classes.
//
// Objects of the toolbox take their memory straight from the system allocator
// (malloc and free). `operator new` answers null when the heap is exhausted,
// never throws: callers test the pointer and report VE_MEMORY_FULL.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "CharSet.h"

namespace qurn {

class VCppMemMgr;
class VString;

class VObject {
public:
    VObject() = default;
    virtual ~VObject() = default;

    // Writes debugging text into a buffer of `ioSize` bytes; on return `ioSize`
    // holds the bytes written and the result names their character set.
    // The root writes nothing and answers UTF-8.
    virtual CharSet DebugDump(char* outBuffer, int32_t& ioSize) const;

    // The virtual DebugDump into a 1024-byte buffer, decoded into `outDump`.
    void DebugDump(VString& outDump) const;

    // Empties `outName`.
    void DebugGetClassName(VString& outName) const;

    static void* operator new(size_t inSize) noexcept;
    static void operator delete(void* inBlock) noexcept;
    // Placement form, for objects built in storage the caller owns.
    static void* operator new(size_t, void* inWhere) noexcept { return inWhere; }
    static void operator delete(void*, void*) noexcept {}

    // The process allocator (VCppMemMgr.h): installed by _EnterLibrary, or
    // made on first use by VCppMemMgr::GetProcessMemMgr.
    static std::atomic<VCppMemMgr*> sCppMemMgr;
    // A second allocator that a task may use in place of the first; the
    // toolbox installs none, and _LeaveLibrary clears it.
    static std::atomic<VCppMemMgr*> sAlternateCppMemMgr;
};

} // namespace qurn
