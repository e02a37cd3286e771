// XLinuxStackCrawl.h - the return addresses of the calling thread's stack,
// and their function names.
//
// LoadFrames captures up to 48 return addresses with glibc's backtrace(),
// innermost first (the capture itself is the first). The first capture of the
// process loads the unwinder, which allocates: the toolbox makes one at load
// time, so that later captures (inside the allocator, say) do not.
//
// Names come from the symbol tables of the loaded objects through libdw (one
// session for the process, under a lock, told again of the objects when an
// address falls outside the ones it knows), so functions that a library does
// not export are named too; dladdr, which sees exported names only, is the
// fallback. Nothing parses the system's text lines.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qurn {

class VString;

class XLinuxStackCrawl {
public:
    static constexpr int32_t kMaxFrames = 48;

    XLinuxStackCrawl() = default;

    // Captures the current stack: the addresses after the first inSkip, at
    // most inMax of them (clamped to 48). A stack with no more than inSkip
    // frames gives an empty crawl.
    void LoadFrames(uint32_t inSkip, uint32_t inMax);

    // One line a frame: the address and its function's name (or "???").
    // Nothing for an empty crawl.
    void Dump(FILE* inFile) const;
    // Appends the demangled names of the frames that have one, separated by
    // line feeds (none before the first, none after the last).
    void Dump(VString& ioText) const;

    // Fewer frames order first; equal counts compare the frames from the
    // innermost as unsigned addresses.
    bool operator<(const XLinuxStackCrawl& inOther) const;

    int32_t GetCount() const { return fCount; }
    const void* GetFrame(int32_t inIndex) const
    {
        return inIndex >= 0 && inIndex < fCount ? fFrames[inIndex] : nullptr;
    }
    // Sets the frames from addresses given by the caller (at most 48 kept).
    void SetFrames(const void* const* inFrames, int32_t inCount);

    // The demangled name of the function holding a return address; false
    // (text untouched) when none is known.
    static bool GetFunctionName(const void* inReturnAddress, VString& outName);

private:
    const void* fFrames[kMaxFrames];
    int32_t fCount = 0;
};

using VStackCrawl = XLinuxStackCrawl;

} // namespace qurn
