// ODBCFrame_p.h - the road every exported function takes: hold the gate of
// the handle's connection (CSQLHandle.h), look the handle up in the pool and check its type (SQL_INVALID_HANDLE
// without touching it otherwise), clear its records, run the body, and answer
// what the body answers, a failure always with a record. No C++ exception leaves an exported function: an
// allocation failure becomes HY001 on the handle, anything else HY000.
#pragma once

#include "CSQLHandle.h"
#include "ODBCTraceFrame_p.h"
#include "StringUtils.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

static_assert(sizeof(SQLWCHAR) == 4, "the driver's wide text is 4 bytes a character");
static_assert(sizeof(SQLLEN) == 8, "SQLLEN is 64 bits on this platform");

#define KYVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace kyvo {

enum class EClear { kYes, kNo };

// Whether SQLCancel from another thread reaches the call (see StHandleFrame).
enum class ECancel { kNo, kYes };

// A handle's records and state, set aside and put back as they were.
class RecordsAside {
public:
    // Takes the handle's records, oldest first, and clears them.
    [[gnu::noinline]] explicit RecordsAside(CSQLHandle& ioHandle) : fState(ioHandle.GetState())
    {
        for (int32_t n = ioHandle.CountDiagRecs(); n >= 1; --n)
            fRecords.emplace_back(*ioHandle.GetDiagRec(static_cast<int16_t>(n)));
        ioHandle.FlushErrors();
    }
    // The handle's records and state are those taken again.
    void PutBack(CSQLHandle& ioHandle) const { PutBackWithout(ioHandle, std::nullopt); }
    // The same but for the records of the code given, if any: the state is
    // then that of the records put back.
    [[gnu::noinline]] void PutBackWithout(CSQLHandle& ioHandle, std::optional<Eodbc3ErrorCode> inLeftOut) const
    {
        ioHandle.FlushErrors();
        bool leftOut = false;
        for (const CDiagRec& record : fRecords) {
            if (record.GetCode() == inLeftOut)
                leftOut = true;
            else
                ioHandle.PushError(&record);
        }
        if (!leftOut)
            ioHandle.SetState(fState);
    }

private:
    int16_t fState = kSQL_SUCCESS;
    std::vector<CDiagRec> fRecords; // oldest first
};

// A call on a statement or a descriptor works through its connection, whose
// records its requests use on the way (the statement takes over what they
// record): the connection's own records, those of the last call on the
// connection handle (SQLEndTran's 25S03 ...), are set aside for the call and
// put back after it, as they were. Each handle's records tell of that
// handle's calls alone, whatever other threads call on the connection's
// statements meanwhile.
class StConnectionRecordsKept {
public:
    explicit StConnectionRecordsKept(CSQLHandle& inHandle)
    {
        // The common case costs a few loads: a statement under a connection
        // whose records are clear. Statements and descriptors are made only
        // under a connection.
        const int16_t type = inHandle.GetType();
        if (type != kHandle_Stmt && type != kHandle_Desc)
            return;
        CSQLHandle* parent = inHandle.GetParent();
        fConnection = parent != nullptr && parent->GetType() == kHandle_Dbc ? parent : nullptr;
        if (fConnection != nullptr && HasRecords(*fConnection))
            fKept = std::make_unique<RecordsAside>(*fConnection);
    }
    ~StConnectionRecordsKept()
    {
        if (fConnection == nullptr)
            return;
        if (fKept != nullptr)
            fKept->PutBack(*fConnection);
        else if (HasRecords(*fConnection))
            fConnection->FlushErrors();
    }
    StConnectionRecordsKept(const StConnectionRecordsKept&) = delete;
    StConnectionRecordsKept& operator=(const StConnectionRecordsKept&) = delete;

private:
    static bool HasRecords(const CSQLHandle& inHandle)
    {
        return inHandle.GetState() != kSQL_SUCCESS || inHandle.CountDiagRecs() != 0;
    }

    CSQLHandle* fConnection = nullptr;
    std::unique_ptr<RecordsAside> fKept; // none when the connection's records were clear
};

// The close that a SQLCancel marked when it found its statement with no
// call in progress and something to close (CStatementCalls), made by the
// statement's next call before its own work: a data-at-execution cycle ends
// and the cursor closes. The statement's records stay those of its last call
// (a canceller on another thread that comes just after the call it meant to
// cancel takes nothing from the application about to read them), unless
// closing fails; but for a cancel's own (HY008) of that call, which says the
// cursor stands where it stood, as the cursor does no longer. Answers
// SQL_SUCCESS, or SQL_ERROR with the failure's records. ODBCExecuteAPI.cpp.
SQLRETURN CloseIdleStatement(CSQLHandle& ioStatement);

// The answer of a call on a statement that a cancel reached while it waited
// for its connection: HY008, and nothing runs; but a data-at-execution cycle
// the statement waits in ends, the execution cancelled as ODBC has it (only
// the cycle's own calls come then). ODBCExecuteAPI.cpp.
SQLRETURN AnswerCancelledBeforeItRan(CSQLHandle& ioStatement);

// The records of a statement read while such a close is marked and not yet
// made: they are those the close leaves (without the HY008 of a cancelled
// call). A driver manager that took the cancel for one that closed the
// cursor (iODBC) refuses the fetches after it itself, reaching the driver
// only for the records it shows behind its own. ODBCExecuteAPI.cpp.
void SettleRecordsOfMarkedClose(CSQLHandle& ioHandle);

template <class Body>
SQLRETURN RunFrameBody(SQLSMALLINT inType, SQLHANDLE inHandle, EClear inClear, ECancel inCancel, Body&& inBody)
{
    try {
        // The gate of the handle's connection (or environment) for the call.
        // A call that clears the records is an application's call on the
        // handle (the diagnostics' and SQLCancel's own do not): on a
        // statement it is in progress for SQLCancel.
        StHandleFrame frame(inType, inType == 0 ? nullptr : inHandle,
                            inCancel == ECancel::kYes  ? EFrameCall::kCancellable
                            : inClear == EClear::kYes ? EFrameCall::kOnStatement
                                                      : EFrameCall::kOther);
        CSQLHandle* handle = frame.Get();
        if (handle == nullptr)
            return SQL_INVALID_HANDLE;
        const StConnectionRecordsKept connectionRecords(*handle);
        // A cancel that found the statement idle marked its cursor to be
        // closed before this call, which began after it, runs.
        if (frame.TakeIdleClose())
            (void)CloseIdleStatement(*handle);
        // A call that clears the records is the one they tell of: its result
        // is kept for SQL_DIAG_RETURNCODE, unless the call freed its handle
        // (the gate counts the handles freed under it).
        CHandleGate* gate = handle->GetGate().get();
        const uint64_t freed = gate != nullptr ? gate->fFreed.load() : 0;
        SQLRETURN result = SQL_ERROR;
        try {
            // Reading the records stays possible while the connect dialog is open.
            if (inClear == EClear::kYes && handle->IsBusyInDialog())
                return handle->PushError(kSQLState_HY010, "The connect dialog of this connection is open.");
            if (inClear == EClear::kYes || frame.Cancelled())
                handle->FlushErrors();
            // Cancelled while it waited for its connection: nothing runs.
            result = frame.Cancelled() ? AnswerCancelledBeforeItRan(*handle) : inBody(*handle);
        } catch (const std::bad_alloc&) {
            if (CSQLHandle::IsLive(inHandle))
                handle->PushError(kSQLState_HY001);
            result = SQL_ERROR;
        } catch (...) {
            if (CSQLHandle::IsLive(inHandle))
                handle->PushError(kSQLState_HY000, "Internal error.");
            result = SQL_ERROR;
        }
        if (inClear == EClear::kYes || inCancel == ECancel::kYes) {
            const bool live =
                gate != nullptr && gate->fFreed.load() == freed ? true : CSQLHandle::IsLive(inHandle);
            // A call that fails says why: one whose work left no record of
            // it gets a general one, so that SQL_ERROR always has a record.
            if (live && result == SQL_ERROR && handle->CountDiagRecs() == 0)
                handle->PushError(kSQLState_HY000, "The call failed without a reason of its own.");
            if (live && inClear == EClear::kYes)
                handle->SetLastResult(static_cast<int16_t>(result));
        }
        return result;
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

// Narrow text from the application, read up to its length, never past a zero
// byte (SQL_NTS reads to the zero byte), converted once into a VString. On a
// connected handle narrow text is in the connection's one set
// (CSQLHandle::NarrowCharSet), both ways: what the driver gives in narrow
// form reads back as the same text. In UTF-8, bytes that are not UTF-8 push
// HY000 and answer false: guessing another character set could change what
// a statement does. Every byte is a character in the other set.
inline bool FromNarrow(CSQLHandle& ioHandle, qurn::CharSet inSet, const SQLCHAR* inText, SQLLEN inLength,
                       qurn::VString& outText)
{
    outText.Clear();
    if (inText == nullptr || !(inLength > 0 || inLength == SQL_NTS))
        return true;
    size_t n = 0;
    while ((inLength == SQL_NTS || n < static_cast<size_t>(inLength)) && inText[n] != 0)
        ++n;
    if (inSet == qurn::VTC_UTF_8 && !StringUtils::IsUTF8(inText, n)) {
        ioHandle.PushError(kSQLState_HY000, "The text is not UTF-8.");
        return false;
    }
    if (n > 0)
        outText.FromBlock(inText, static_cast<uint32_t>(std::min<size_t>(n, 0x3fffffff)), inSet);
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
    return FromNarrow(ioHandle, ioHandle.NarrowCharSet(), inText, inLength, outText);
}

// Connection strings and the connect arguments come before the connection
// has a set, and go back as connection strings: they are UTF-8 both ways
// whatever CharsEncoding says.
inline bool ConnectTextOf(CSQLHandle&, const SQLWCHAR* inText, SQLLEN inLength, qurn::VString& outText)
{
    outText = FromWide(inText, inLength);
    return true;
}
inline bool ConnectTextOf(CSQLHandle& ioHandle, const SQLCHAR* inText, SQLLEN inLength, qurn::VString& outText)
{
    return FromNarrow(ioHandle, qurn::VTC_UTF_8, inText, inLength, outText);
}

// A text answer into a wide buffer of inCapacity characters, or a narrow one
// of inCapacity bytes in the handle's set (CSQLHandle::PutWideAnswer,
// PutNarrowAnswer): what fits, 01004 when cut. Answers the whole text's
// characters (wide) or bytes (narrow).
inline int64_t PutAnswer(CSQLHandle& ioHandle, const qurn::VString& inText, SQLWCHAR* outBuffer, int64_t inCapacity)
{
    const int64_t bytes = inCapacity > INT64_MAX / 4 ? INT64_MAX : inCapacity * 4;
    return ioHandle.PutWideAnswer(inText, outBuffer, bytes) / 4;
}
inline int64_t PutAnswer(CSQLHandle& ioHandle, const qurn::VString& inText, SQLCHAR* outBuffer, int64_t inCapacity)
{
    return ioHandle.PutNarrowAnswer(inText, outBuffer, inCapacity);
}

// Writes a connection string into an application's buffer of inCapacity
// units (wide characters or UTF-8 bytes, the terminator included), always
// terminated, cut at whole characters. Answers the units of the whole text;
// outTruncated tells whether it was cut.
inline int64_t WriteText(const qurn::VString& inText, SQLWCHAR* outBuffer, int64_t inCapacity, bool* outTruncated)
{
    return StringUtils::PutWide(inText, outBuffer, inCapacity * 4, outTruncated) / 4;
}
inline int64_t WriteText(const qurn::VString& inText, SQLCHAR* outBuffer, int64_t inCapacity, bool* outTruncated)
{
    return StringUtils::PutNarrow(qurn::VTC_UTF_8, inText, outBuffer, inCapacity, outTruncated);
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
