// ODBCFrame_p.h - the road every exported function takes: hold the gate of
// the handle's connection (CSQLHandle.h), look the handle up in the pool and check its type (SQL_INVALID_HANDLE
// without touching it otherwise), clear its records, run the body, and answer
// what the body answers. No C++ exception leaves an exported function: an
// allocation failure becomes HY001 on the handle, anything else HY000.
#pragma once

#include "CSQLHandle.h"
#include "ODBCTraceFrame_p.h"
#include "StringUtils.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

static_assert(sizeof(SQLWCHAR) == 4, "the driver's wide text is 4 bytes a character");
static_assert(sizeof(SQLLEN) == 8, "SQLLEN is 64 bits on this platform");

#define KYVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace kyvo {

enum class EClear { kYes, kNo };

// Whether SQLCancel from another thread reaches the call (see StHandleFrame).
enum class ECancel { kNo, kYes };

template <class Body>
SQLRETURN RunFrameBody(SQLSMALLINT inType, SQLHANDLE inHandle, EClear inClear, ECancel inCancel, Body&& inBody)
{
    try {
        // The gate of the handle's connection (or environment) for the call.
        StHandleFrame frame(inType, inType == 0 ? nullptr : inHandle, inCancel == ECancel::kYes);
        CSQLHandle* handle = frame.Get();
        if (handle == nullptr)
            return SQL_INVALID_HANDLE;
        try {
            // Reading the records stays possible while the connect dialog is open.
            if (inClear == EClear::kYes && handle->IsBusyInDialog())
                return handle->PushError(kSQLState_HY010, "The connect dialog of this connection is open.");
            if (inClear == EClear::kYes || frame.Cancelled())
                handle->FlushErrors();
            // Cancelled while it waited for its connection: nothing runs.
            if (frame.Cancelled())
                return handle->PushError(kSQLState_HY008);
            return inBody(*handle);
        } catch (const std::bad_alloc&) {
            if (CSQLHandle::IsLive(handle))
                handle->PushError(kSQLState_HY001);
            return SQL_ERROR;
        } catch (...) {
            if (CSQLHandle::IsLive(handle))
                handle->PushError(kSQLState_HY000, "Internal error.");
            return SQL_ERROR;
        }
    } catch (...) {
        return SQL_ERROR;
    }
}

// The frame, with the handle and the return code in the call trace.
template <class Body>
SQLRETURN RunFrame(SQLSMALLINT inType, SQLHANDLE inHandle, EClear inClear, Body&& inBody,
                   ECancel inCancel = ECancel::kNo)
{
    StTraceEntry* trace = StTraceEntry::CurrentTraced();
    if (trace == nullptr)
        return RunFrameBody(inType, inHandle, inClear, inCancel, std::forward<Body>(inBody));
    trace->AddHandle(inHandle);
    return trace->SetResult(RunFrameBody(inType, inHandle, inClear, inCancel, std::forward<Body>(inBody)));
}

// The frame of a statement function that SQLCancel from another thread
// reaches, those ODBC lets run asynchronously: a cancel while the call waits
// for its connection or for the server ends it with HY008.
template <class Body>
SQLRETURN RunCancellableFrame(SQLHSTMT inStatement, EClear inClear, Body&& inBody)
{
    return RunFrame(SQL_HANDLE_STMT, inStatement, inClear, std::forward<Body>(inBody), ECancel::kYes);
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

// Narrow text from the application is UTF-8 (the Linux convention): read up
// to its length, never past a zero byte (SQL_NTS reads to the zero byte), and
// converted once into a VString. Bytes that are not UTF-8 push HY000 and
// answer false: guessing another character set could change what a
// statement does.
inline bool FromNarrow(CSQLHandle& ioHandle, const SQLCHAR* inText, SQLLEN inLength, qurn::VString& outText)
{
    outText.Clear();
    if (inText == nullptr || !(inLength > 0 || inLength == SQL_NTS))
        return true;
    size_t n = 0;
    while ((inLength == SQL_NTS || n < static_cast<size_t>(inLength)) && inText[n] != 0)
        ++n;
    if (!StringUtils::IsUTF8(inText, n)) {
        ioHandle.PushError(kSQLState_HY000, "The text is not UTF-8.");
        return false;
    }
    if (n > 0)
        outText.FromBlock(inText, static_cast<uint32_t>(std::min<size_t>(n, 0x3fffffff)), qurn::VTC_UTF_8);
    return true;
}

// The text of a wide or narrow argument; false after pushing a record.
inline bool TextOf(CSQLHandle&, const SQLWCHAR* inText, SQLLEN inLength, qurn::VString& outText)
{
    outText = FromWide(inText, inLength);
    return true;
}
inline bool TextOf(CSQLHandle& ioHandle, const SQLCHAR* inText, SQLLEN inLength, qurn::VString& outText)
{
    return FromNarrow(ioHandle, inText, inLength, outText);
}

// Writes text into an application's buffer of inCapacity units (wide
// characters or UTF-8 bytes, the terminator included), always terminated,
// cut at whole characters. Answers the units of the whole text; outTruncated
// tells whether it was cut and outWritten (when given) how many units were
// written, the terminator not counted.
inline int64_t WriteText(const qurn::VString& inText, SQLWCHAR* outBuffer, int64_t inCapacity, bool* outTruncated,
                         int64_t* outWritten = nullptr)
{
    int64_t written = 0;
    if (outBuffer != nullptr && inCapacity >= 1)
        written = StringUtils::WriteWide(inText, reinterpret_cast<wchar_t*>(outBuffer), inCapacity, outTruncated);
    if (outWritten != nullptr)
        *outWritten = written;
    return StringUtils::CountWideChars(inText);
}
inline int64_t WriteText(const qurn::VString& inText, SQLCHAR* outBuffer, int64_t inCapacity, bool* outTruncated,
                         int64_t* outWritten = nullptr)
{
    if (outWritten != nullptr)
        *outWritten = 0;
    const std::string bytes = StringUtils::ToUTF8(inText);
    if (outBuffer != nullptr && inCapacity >= 1) {
        size_t take = std::min<size_t>(bytes.size(), static_cast<size_t>(inCapacity - 1));
        // Never half a character: continuation bytes go with their lead.
        while (take < bytes.size() && take > 0 && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80)
            --take;
        std::memcpy(outBuffer, bytes.data(), take);
        outBuffer[take] = 0;
        if (outWritten != nullptr)
            *outWritten = static_cast<int64_t>(take);
        if (outTruncated != nullptr)
            *outTruncated = take < bytes.size();
    }
    return static_cast<int64_t>(bytes.size());
}

// Statement text with an explicit length must not hold a zero character
// before that length: the text would be cut there, and a cut statement
// (DELETE FROM t<NUL> WHERE ...) does something else. Pushes 42000 and
// answers false for such a text.
template <class Unit>
bool WholeStatementText(CSQLHandle& ioHandle, const Unit* inText, SQLLEN inLength)
{
    if (inText == nullptr || inLength < 0)
        return true;
    for (SQLLEN i = 0; i < inLength; ++i) {
        if (inText[i] == 0) {
            qurn::VString text("The statement text holds a zero character at position ");
            text.AppendLong8(static_cast<int64_t>(i + 1));
            text.AppendString(qurn::VString(", before its given length: it is not run."));
            ioHandle.PushError(kSQLState_42000, text);
            return false;
        }
    }
    return true;
}

} // namespace kyvo
