// ODBCTraceFrame_p.h - the call trace of the exported functions (see
// CallTraceLogger.h).
//
// Each exported function begins with KYVO_TRACE_ENTRY, which names it for
// the trace. With a trace open, the entry writes the function's name, the
// frame (RunFrame) adds the handle and hands back the return code, and the
// entry's end writes the return. Without one, the entry costs a test of a
// flag and two stores.
//
// The trace is (re)configured from odbc.ini each time an environment is
// allocated.
#pragma once

#include "CallTraceLogger.h"

#include <sql.h>

#include <string>

namespace kyvo {

class StTraceEntry {
public:
    explicit StTraceEntry(const char* inName) noexcept : fName(inName), fPrevious(sCurrent)
    {
        sCurrent = this;
        if (logger::IsOpen()) {
            fTraced = true;
            try {
                logger::pleaseWrite((std::string("*** ") + fName).c_str());
            } catch (...) {
            }
        }
    }
    ~StTraceEntry()
    {
        sCurrent = fPrevious;
        if (!fTraced)
            return;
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
    StTraceEntry* fPrevious;
    bool fTraced = false;
    bool fHasResult = false;
    SQLRETURN fResult = 0;
    static inline thread_local StTraceEntry* sCurrent = nullptr;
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
