// ODBCFrame_p.h - the road every exported function takes: hold the driver
// lock, look the handle up in the pool and check its type (SQL_INVALID_HANDLE
// without touching it otherwise), clear its records, run the body, and answer
// what the body answers. No C++ exception leaves an exported function: an
// allocation failure becomes HY001 on the handle, anything else HY000.
#pragma once

#include "CSQLHandle.h"
#include "StringUtils.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <new>

static_assert(sizeof(SQLWCHAR) == 4, "the driver's wide text is 4 bytes a character");
static_assert(sizeof(SQLLEN) == 8, "SQLLEN is 64 bits on this platform");

#define KYVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace kyvo {

enum class EClear { kYes, kNo };

template <class Body>
SQLRETURN RunFrame(SQLSMALLINT inType, SQLHANDLE inHandle, EClear inClear, Body&& inBody)
{
    CSQLHandle* handle = nullptr;
    try {
        StDriverLock lock;
        if (inType == 0 || CSQLHandle::GetHandleType(inHandle) != inType)
            return SQL_INVALID_HANDLE;
        handle = static_cast<CSQLHandle*>(inHandle);
        if (inClear == EClear::kYes)
            handle->FlushErrors();
        return inBody(*handle);
    } catch (const std::bad_alloc&) {
        StDriverLock lock;
        if (handle != nullptr && CSQLHandle::IsLive(handle))
            handle->PushError(kSQLState_HY001);
        return SQL_ERROR;
    } catch (...) {
        StDriverLock lock;
        if (handle != nullptr && CSQLHandle::IsLive(handle))
            handle->PushError(kSQLState_HY000, "Internal error.");
        return SQL_ERROR;
    }
}

// The frame of a function whose work is not part of this build: HYC00.
inline SQLRETURN NotImplemented(SQLSMALLINT inType, SQLHANDLE inHandle)
{
    return RunFrame(inType, inHandle, EClear::kYes, [](CSQLHandle& h) -> SQLRETURN {
        return h.PushError(kSQLState_HYC00, "This function is not available in this version of the driver.");
    });
}

// Wide text from the application, once, into a VString.
inline qurn::VString FromWide(const SQLWCHAR* inText, SQLLEN inLength)
{
    qurn::VString text;
    StringUtils::VStringFromODBCWString(reinterpret_cast<const wchar_t*>(inText), inLength, text);
    return text;
}

} // namespace kyvo
