// ODBCTraceFrame_p.h - the call trace of the exported functions (see
// CallTraceLogger.h).
//
// Each exported function begins with KYVO_TRACE_ENTRY, which names it for
// the trace. With a trace open, the entry writes the function's name, the
// frame (RunFrame) adds the handle and hands back the return code, and the
// entry's end writes the return. Without one, the entry costs a test of a
// flag and of a count.
//
// The trace is (re)configured from odbc.ini each time an environment is
// allocated.
#pragma once

#include "CallTraceLogger.h"

#include <sql.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kyvo {

class StTraceEntry {
public:
    // Without a trace open, and no traced entry running on any thread, the
    // entry touches nothing of its thread's (no thread-local look-up, which
    // a library loaded at run time pays in a call of its own).
    explicit StTraceEntry(const char* inName) noexcept : fName(inName)
    {
        fTraced = logger::IsOpen();
        // An entry inside a traced one on this thread stands in its place,
        // traced or not, so that the inner call's handle and result are its own.
        if (!fTraced && sTracedLive.load(std::memory_order_relaxed) == 0)
            return;
        fLinked = true;
        fPrevious = sCurrent;
        sCurrent = this;
        if (!fTraced)
            return;
        sTracedLive.fetch_add(1, std::memory_order_relaxed);
        try {
            logger::pleaseWrite((std::string("*** ") + fName).c_str());
        } catch (...) {
        }
    }
    ~StTraceEntry()
    {
        if (fLinked)
            sCurrent = fPrevious;
        if (!fTraced)
            return;
        sTracedLive.fetch_sub(1, std::memory_order_relaxed);
        try {
            logger::pleaseWrite("-");
            logger::pleaseReturn((std::string(fName) + " returns ").c_str(), fHasResult ? fResult : -9999);
        } catch (...) {
        }
    }
    StTraceEntry(const StTraceEntry&) = delete;
    StTraceEntry& operator=(const StTraceEntry&) = delete;

    // The entry of the exported function running on this thread, when traced.
    static StTraceEntry* CurrentTraced()
    {
        if (sTracedLive.load(std::memory_order_relaxed) == 0)
            return nullptr;
        return sCurrent != nullptr && sCurrent->fTraced ? sCurrent : nullptr;
    }

    void AddHandle(SQLHANDLE inHandle)
    {
        logger::addParam("Handle", static_cast<int64_t>(reinterpret_cast<intptr_t>(inHandle)));
    }
    SQLRETURN SetResult(SQLRETURN inResult)
    {
        fResult = inResult;
        fHasResult = true;
        return inResult;
    }

private:
    const char* fName;
    StTraceEntry* fPrevious = nullptr;
    bool fTraced = false;
    bool fLinked = false;
    bool fHasResult = false;
    SQLRETURN fResult = 0;
    static inline thread_local StTraceEntry* sCurrent = nullptr;
    // Traced entries running now, on every thread.
    static inline std::atomic<int32_t> sTracedLive{0};
};

// Opens, keeps or closes the trace after the settings in odbc.ini.
inline void ConfigureTrace() noexcept
{
    try {
        logger::Configure();
    } catch (...) {
    }
}

// The return code of the traced entry, when there is one.
inline SQLRETURN TraceResult(SQLRETURN inResult)
{
    if (StTraceEntry* entry = StTraceEntry::CurrentTraced())
        entry->SetResult(inResult);
    return inResult;
}

// A connection string of the traced entry; PWD values are masked.
inline void TraceConnectionString(const char* inName, const qurn::VString& inText)
{
    if (StTraceEntry::CurrentTraced() != nullptr)
        logger::addConnectionString(inName, inText);
}

} // namespace kyvo

#define KYVO_TRACE_ENTRY const kyvo::StTraceEntry kyvoTraceEntry(__func__)
