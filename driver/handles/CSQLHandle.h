// CSQLHandle.h - base of the four ODBC handle classes (environment,
// connection, statement, descriptor): the tree of parent and child handles,
// the accumulated return state of the current call, the diagnostic records,
// the generic attribute machinery, and the process-wide pool of live handles
// with the toolbox start.
//
// Threads: ODBC applications call from several threads, and connections
// work side by side. Each connection has a gate, a recursive lock that its
// statements and descriptors share; an environment has one of its own. An
// exported function holds the gate of its handle (StHandleFrame) for the
// whole call, so nothing is held while another connection waits on its
// socket. The pool lock (Lock/Unlock, StDriverLock) is short: it guards the
// pool, the toolbox start and the sets of children, and is taken inside a
// gate, never the other way round. Internal callers that do not enter through
// an exported function (the setup) take StHandleFrame or StDriverLock.
// SQLCancel needs no gate to reach a statement's calls: they are counted,
// those still waiting for the gate too, in the statement's CStatementCalls
// (atomic; its lock, which only a cancel waiting for a stop request to go
// takes, is taken alone).
#pragma once

#include "CDiagRec.h"
#include "CharSet.h"
#include "Eodbc3ErrorCode.h"
#include "VString.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace qurn {
class VProcess;
} // namespace qurn

// Return codes, as ODBC numbers them.
enum : int16_t {
    kSQL_SUCCESS = 0,
    kSQL_SUCCESS_WITH_INFO = 1,
    kSQL_NEED_DATA = 99,
    kSQL_NO_DATA = 100,
    kSQL_ERROR = -1,
    kSQL_INVALID_HANDLE = -2
};

// Handle types, as ODBC numbers them.
enum : int16_t { kHandle_None = 0, kHandle_Env = 1, kHandle_Dbc = 2, kHandle_Stmt = 3, kHandle_Desc = 4 };

// Who reads or writes an attribute.
enum EAccessRights : uint32_t {
    eAccess_AppRead = 0x1,
    eAccess_DriverRead = 0x2,
    eAccess_AppWrite = 0x100,
    eAccess_DriverWrite = 0x200,
    eAccess_All = 0x303
};

// Slot kinds (ODBC C type codes).
enum : int32_t {
    kAttrKind_Int32 = 4,  // 32-bit integer
    kAttrKind_Int16 = 5,  // 16-bit integer
    kAttrKind_Int64 = -5, // 64-bit integer, length or pointer
    kAttrKind_Text = -8   // text, owned by the slot (never null once initialised)
};

// One attribute slot.
struct AttributeValue {
    int32_t fKind = kAttrKind_Int32;
    union {
        int32_t fInt32;
        int16_t fInt16;
        int64_t fInt64;
        void* fPointer;
        qurn::VString* fText;
    };
    AttributeValue() : fInt64(0) {}
};

void ATTR_INIT_INT32(AttributeValue& ioSlot, int32_t inValue);
void ATTR_INIT_INT16(AttributeValue& ioSlot, int16_t inValue);
void ATTR_INIT_PTR(AttributeValue& ioSlot, void* inValue);
void ATTR_INIT_LEN(AttributeValue& ioSlot, int64_t inValue);
void ATTR_INIT_STR(AttributeValue& ioSlot);
// Frees the text of a text slot.
void ATTR_FREE(AttributeValue& ioSlot);

// One request of a multi-field get or set.
struct AttributeParser {
    int32_t fAttribute;
    void* fValue;
    int64_t fLength;
};

// The calls in progress on one statement, those still waiting for their
// connection's gate among them, as SQLCancel sees them without the gate.
// Every call on the statement counts from its lookup on, but the reading of
// its diagnostics and SQLCancel's own; which of them a cancel ends is their
// frame's business (StHandleFrame). Each takes a ticket as it begins. A
// cancel that finds calls in progress cancels every ticket taken so far, and
// no later one.
//
// A cancel that finds none finds the statement not executing, whatever other
// statements do. When the statement holds a cursor or a data-at-execution
// cycle (SetClosable, which the statement keeps up to date as it opens and
// closes them), the cancel marks it to be closed, and the statement's next
// call closes it before anything else (the first to hold the connection
// when several begin at once), and is not cancelled. A driver manager that
// finds no call in progress takes the cancel for one that closed the cursor
// (iODBC then refuses the fetches itself): a call that began since must
// neither answer HY008 nor find the cursor open. A statement with nothing to
// close is left as it is. A cancel never waits for the connection.
//
// A call's bookkeeping takes no lock: one atomic word holds the number of
// calls in progress (bits 0 to 29), whether the statement has something to
// close (bit 30), the close a cancel marked (bit 31) and the number of
// cancels so far (high half, counted modulo 2^32). A ticket is the cancel
// number when its call began, and the call is cancelled once that number has
// moved on. A cancel either moves it, while the word counts a call in
// progress, or marks the close, while it counts none (one compare-and-swap),
// so the calls it cancels are exactly those that had begun, and a close is
// marked only when none had; a call in progress therefore sees, as it
// begins, every close it may have to make.
class CStatementCalls {
public:
    // What a cancel did.
    enum class ECancelled {
        kReached, // cancelled the calls in progress
        kClose,   // none: the statement's cursor is marked to be closed (already was, maybe)
        kIdle     // none, and nothing to close
    };

    // A call begins: answers the word as it was, which gives its ticket
    // (TicketOf) and whether a close was marked before it (CloseMarkedIn).
    uint64_t Enter() { return fState.fetch_add(1); }
    static uint64_t TicketOf(uint64_t inWord) { return inWord >> kCancelShift; }
    static bool CloseMarkedIn(uint64_t inWord) { return (inWord & kIdleClose) != 0; }
    // A call has ended.
    void Leave() { fState.fetch_sub(1); }
    // Cancels the calls in progress, or marks the close; outCancel is the
    // number of cancels made with this one (for WaitForStopSent).
    ECancelled Cancel(uint64_t* outCancel = nullptr);
    bool IsCancelled(uint64_t inTicket) const
    {
        return (fState.load(std::memory_order_acquire) >> kCancelShift) != inTicket;
    }
    // Whether the statement holds a cursor or a data-at-execution cycle, told
    // by the holder of its connection's gate as that changes.
    void SetClosable(bool inClosable)
    {
        if (((fState.load(std::memory_order_relaxed) & kClosable) != 0) == inClosable)
            return;
        if (inClosable)
            fState.fetch_or(kClosable);
        else
            fState.fetch_and(~kClosable);
    }
    // Takes the close a cancel marked: true once a mark, for the caller that
    // closes the cursor (it holds the connection's gate).
    bool TakeIdleClose();
    // Whether a close is marked and not yet made.
    bool IsCloseMarked() const { return CloseMarkedIn(fState.load(std::memory_order_acquire)); }
    // The calls in progress now (for tests).
    uint32_t CountInProgress() const { return static_cast<uint32_t>(fState.load() & kInProgressMask); }

    // A call of the statement (of the ticket given) waits for a reply that a
    // stop request to the server can end (CHConnection::CloseRequest), from
    // the request's end to the reply's header; the call's thread sends the
    // stop request when a cancel comes, and the wait for it ends then. A
    // cancel that reached such a call waits until that wait has ended
    // (WaitForStopSent, with the number Cancel gave), so that when SQLCancel
    // returns the server has been told; the wait of a call that began after
    // the cancel is not its business.
    void BeginStoppableWait(uint64_t inTicket) const;
    void EndStoppableWait() const;
    void WaitForStopSent(uint64_t inCancel) const;

private:
    static constexpr int kCancelShift = 32;
    static constexpr uint64_t kCancelUnit = uint64_t{1} << kCancelShift;
    static constexpr uint64_t kIdleClose = uint64_t{1} << 31;
    static constexpr uint64_t kClosable = uint64_t{1} << 30;
    static constexpr uint64_t kInProgressMask = kClosable - 1;

    std::atomic<uint64_t> fState{0};
    // A stoppable wait in progress and its call's ticket, under fStopLock
    // (touched by a call's thread only while the server may be told to stop).
    mutable std::mutex fStopLock;
    mutable std::condition_variable fStopSent;
    mutable bool fStoppableWait = false;
    mutable uint64_t fStoppableTicket = 0;
};

// The lock of a connection with its statements and descriptors, or of an
// environment.
struct CHandleGate {
    std::recursive_mutex fMutex;
    // How often the holder holds fMutex (touched by the holder only), so a
    // connect dialog can let go of it fully and take it back.
    int32_t fDepth = 0;
    // The statement call that holds the gate, when one does (touched by the
    // holder only): a cancel of it ends its waits on the server (HY008).
    const CStatementCalls* fRunning = nullptr;
    uint64_t fRunningTicket = 0;
    // The holder's call has been cancelled.
    bool RunningCallCancelled() const { return fRunning != nullptr && fRunning->IsCancelled(fRunningTicket); }
    // Handles under this gate destroyed so far (counted under the pool lock
    // as each leaves the pool): a frame that sees the same count before and
    // after taking the gate knows its handle is still live.
    std::atomic<uint64_t> fFreed{0};
};

class CSQLHandle {
public:
    CSQLHandle(CSQLHandle* inParent, int16_t inType);
    // Destroys the children first, then leaves the parent and the pool.
    virtual ~CSQLHandle();

    CSQLHandle(const CSQLHandle&) = delete;
    CSQLHandle& operator=(const CSQLHandle&) = delete;

    // --- Class operations

    // The ODBC version of the environment above this handle.
    virtual int32_t GetODBCVersion();
    // Ends the transactions of every child; HY000 "ChildHandle error." for
    // each child that fails (EndTranOfChild).
    virtual void SQLEndTran(int16_t inCompletionType);
    // The slot of an attribute, or null after pushing a record.
    virtual AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) = 0;
    // Stores a value into the slot that GetAttributePtr found, with the
    // class's checks; integers travel in inValue itself.
    virtual void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                              int16_t inRecord) = 0;
    // Pushes a copy of the newest record of inOther.
    virtual void _PushLastError(CSQLHandle* inOther);
    // A new child of the given type, or null.
    virtual CSQLHandle* _CreateChild(int16_t inType) = 0;
    // Called after each pushed record.
    virtual void _PushError(Eodbc3ErrorCode inCode, const qurn::VString& inText);
    // Called before the records are cleared.
    virtual void _FlushErrors();

    // --- Tree

    CSQLHandle* GetParent() const { return fParent; }
    // The gate this handle is used under (its connection's, or its own for
    // a connection or an environment).
    const std::shared_ptr<CHandleGate>& GetGate() const { return fGate; }
    // The calls in progress on a statement (null for the other handles).
    const std::shared_ptr<CStatementCalls>& GetCalls() const { return fCalls; }
    int16_t GetType() const { return fType; }
    const std::set<CSQLHandle*>& GetChildren() const { return fChildren; }
    bool HasConstructorFailed() const { return fConstructorFailed; }
    // A new child made by the class; null when none could be made (a child
    // that failed in construction is destroyed).
    CSQLHandle* CreateChild(int16_t inType);

    // --- State and records

    int16_t GetState() const { return fState; }
    void SetState(int16_t inState) { fState = inState; }
    // True when the state, read as unsigned 16 bits, is 0 or 1.
    bool IsStateClear() const { return static_cast<uint16_t>(fState) <= 1; }
    // The handle's text character set: UTF-8 (7), the system's default set
    // (-2) when the connection's CharsEncoding names another, 0 before a
    // connection has set it.
    int32_t GetCharSet() const { return fCharSet; }
    // The set of narrow text: what the application's narrow buffers hold,
    // both ways (parameters, rows changed through the cursor, bound columns,
    // SQLGetData, catalog results), and what reply headers are decoded in.
    // The handle's set; UTF-8 while it has none.
    qurn::CharSet NarrowCharSet() const
    {
        return fCharSet == 0 ? qurn::VTC_UTF_8 : static_cast<qurn::CharSet>(fCharSet);
    }
    bool GetOpenQueryFlag() const { return fOpenQuery; }
    bool GetMSAccessFlag() const { return fMSAccess; }
    bool GetWindevFlag() const { return fWindev; }
    // Set by a connection from its keys when it connects; handles made under
    // it afterwards inherit them. The character set reaches the handles
    // already under it too (one set for the connection's narrow text).
    void SetCharSet(int32_t inCharSet);
    void SetClientFlags(bool inOpenQuery, bool inMSAccess, bool inWindev)
    {
        fOpenQuery = inOpenQuery;
        fMSAccess = inMSAccess;
        fWindev = inWindev;
    }

    // What the last function called on the handle returned (the diagnostic
    // functions and the information a driver manager asks for in between
    // aside): SQL_SUCCESS before any.
    int16_t GetLastResult() const { return fLastResult; }
    void SetLastResult(int16_t inResult) { fLastResult = inResult; }

    // Pushes a record and answers the state. Errors set SQL_ERROR; warnings
    // (class "01") raise only SQL_SUCCESS to SQL_SUCCESS_WITH_INFO. A handle
    // that failed in construction hands the record to its parent, and keeps
    // it itself when it has none.
    int16_t PushError(Eodbc3ErrorCode inCode, const qurn::VString& inText = qurn::VString(), int32_t inNative = 0);
    int16_t PushError(Eodbc3ErrorCode inCode, const char* inText, int32_t inNative = 0);
    int16_t PushError(const CDiagRec* inRecord);
    // The row of the rowset (from 1) that the newest record is about.
    void SetNewestRecordRow(int64_t inRow);
    // Marks the handle as failed in construction and pushes HY001 with the text.
    void _SetConstructorFailure(const char* inText);
    // The same for the limit on live handles (SetLiveHandleLimit): HY014.
    void _SetHandleLimitFailure();
    // Whether inCount more handles may be live now.
    static bool HasRoomForHandles(uint32_t inCount);
    // Record n counted from the newest (1 is the last pushed); null outside.
    const CDiagRec* GetDiagRec(int16_t inNumber) const;
    int32_t CountDiagRecs() const { return static_cast<int32_t>(fRecords.size()); }
    // Record n in the order the application reads them: errors before
    // warnings, each the newest first; null outside.
    const CDiagRec* GetRankedDiagRec(int16_t inNumber) const;
    // Drops the inCount oldest records, or the inCount newest; the state is
    // left alone.
    void _DropOldestDiagRecs(int32_t inCount);
    void _DropNewestDiagRecs(int32_t inCount);
    // Clears the records and the state (nothing when the state is SQL_SUCCESS).
    void FlushErrors();
    // Deletes the records and leaves the state alone.
    void _FlushDiagRecs();

    // --- Attributes

    // Reads an attribute (or a descriptor field) into outBuffer; ioLength is
    // the buffer's bytes on the way in (text only: numbers take their own
    // size) and the value's bytes on the way out, for text the whole text's
    // (PutWideAnswer). A null buffer gives the length alone for text, HY009
    // for a number.
    void GetAttribute(int32_t inAttribute, void* outBuffer, int64_t& ioLength, int16_t inRecord, uint32_t inRights,
                      int32_t* outKind = nullptr);
    void SetAttribute(int32_t inAttribute, void* inValue, int64_t inLength, int16_t inRecord, uint32_t inRights);
    void GetAttributes(int32_t inCount, AttributeParser* ioParsers, int16_t inRecord);
    void SetAttributes(int32_t inCount, AttributeParser* ioParsers, int16_t inRecord);

    // Text answers (information, attributes and descriptor fields read back,
    // names, messages, SQLNativeSql) into an application's buffer of
    // inCapacity bytes, the terminator included: as many whole characters as
    // fit before a terminator, and the terminator when there is room for one;
    // bytes past the last whole unit are not touched. Wide text takes 4 bytes
    // a character (an odd room is rounded down); narrow text is in the
    // handle's narrow set. A null buffer or a room of 0 asks for the length
    // only; a buffer too small for the whole text and its terminator gets
    // 01004. A character the narrow set cannot hold is written as '?' with
    // 01000. Answers the bytes of the whole text, the terminator not counted,
    // so that an application can ask, make room and ask again.
    int64_t PutWideAnswer(const qurn::VString& inText, void* outBuffer, int64_t inCapacity);
    int64_t PutNarrowAnswer(const qurn::VString& inText, void* outBuffer, int64_t inCapacity);
    // The same for a name or another text of a column or a descriptor record
    // (SQLDescribeColW, SQLColAttributeW, SQLGetDescRecW, SQLGetDescFieldW):
    // a buffer given with no room gets 01004 too when the text is not empty,
    // as ODBC has it. The other answers keep a room of 0 as a question for
    // the length: iODBC hands a narrow SQLGetInfo, SQLGetConnectAttr or
    // SQLNativeSql with a null buffer on as a wide buffer of no room.
    int64_t PutWideName(const qurn::VString& inText, void* outBuffer, int64_t inCapacity);

    // The code an application is shown for a column, parameter or type of
    // the SQL type inCode (SQLDescribeCol, SQLColAttribute's concise type, the
    // DATA_TYPE of catalog results and SQLGetTypeInfo): the code itself for
    // an ODBC 3 application; for an ODBC 2 one (SQL_ATTR_ODBC_VERSION 2) the
    // ODBC 2 codes of dates, times and time stamps (SQL_DATE, SQL_TIME,
    // SQL_TIMESTAMP); with the MSAccess flag, SQL_TIMESTAMP for dates, times,
    // time stamps and intervals, and SQL_DOUBLE for reals.
    int32_t ShownType(int32_t inCode);

    // --- Pool and process

    // The value that stands for this handle outside the driver (what
    // SQLAllocHandle gives the application and every exported function takes).
    // It is not the handle's address, and no other handle of the process ever
    // has it, before or after this one is freed.
    void* GetHandleValue() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(fHandleValue)); }
    // The type of the live handle a value stands for; 0 for null, for a pool
    // that does not exist and for a value of no live handle (one freed
    // since, or never handed out).
    static int16_t GetHandleType(const void* inValue);
    // The same for a caller that holds the pool lock.
    static int16_t GetHandleTypeLocked(const void* inValue);
    static bool IsLive(const void* inValue) { return GetHandleType(inValue) != kHandle_None; }
    // The live handle a value stands for, or null; the caller holds the pool lock.
    static CSQLHandle* FromHandleValueLocked(const void* inValue);
    // The driver's own pointers are not handle values: these ask by address
    // whether an object is a live handle (of the given type; 0 takes any),
    // for a pointer the driver kept to a handle that may have gone since.
    static bool IsLiveObject(const CSQLHandle* inHandle, int16_t inType = 0);
    static int16_t GetHandleType(const CSQLHandle*) = delete;
    static bool IsLive(const CSQLHandle*) = delete;
    static int32_t CountLiveHandles();
    // How many handles may be live at once: SQLAllocHandle beyond it answers
    // HY014 on its input handle. The table of handle values holds 2^24; a
    // test lowers the limit to reach it (0 gives the table's own back).
    static void SetLiveHandleLimit(uint32_t inLimit);
    static bool IsToolboxStarted() { return sQurnkitProcess != nullptr; }
    // The pool lock: recursive, process-wide, held briefly.
    static bool Lock();
    static void Unlock();
    // Lets go of this handle's gate and of the pool lock however often this
    // thread holds them (while a window waits for the user); answers how
    // often, for RetakeLocks, which takes them back gate first.
    struct LockDepths {
        int32_t fGate = 0;
        int32_t fPool = 0;
    };
    LockDepths ReleaseLocksFully();
    void RetakeLocks(const LockDepths& inDepths);

    // While a connection shows its connect dialog the driver lock is free:
    // other calls on it, and freeing it or its environment, are refused
    // (HY010) until the dialog is closed.
    void SetBusyInDialog(bool inBusy);
    // The handle, or a child of it, shows its connect dialog.
    bool IsBusyInDialog() const { return fBusyInDialog.load() || fBusyChildren.load() > 0; }
    // Destroys every live handle.
    static void DeleteAll();

    static std::set<CSQLHandle*>* sHandlesPool;
    static qurn::VString* sSQLKeywords;
    static qurn::VProcess* sQurnkitProcess;

protected:
    // Runs a child's part of SQLEndTran; true when that part failed. What
    // the child's own last call left (an error of a statement that failed)
    // is not the part's: the part starts from a clear state, and a child
    // whose part goes well keeps that call's state; its records stay.
    static bool EndTranOfChild(CSQLHandle& ioChild, int16_t inCompletionType);

    void _DeleteChilds();

private:
    void _Init();
    bool _StartToolbox();

    CSQLHandle* fParent = nullptr;
    bool fConstructorFailed = false;
    int16_t fState = kSQL_SUCCESS;
    int16_t fLastResult = kSQL_SUCCESS;
    int32_t fCharSet = 0;
    bool fOpenQuery = false;
    bool fMSAccess = false;
    bool fWindev = false;
    int16_t fType;
    uint64_t fHandleValue = 0;
    std::atomic<bool> fBusyInDialog{false};
    // The children that show their connect dialog (SetBusyInDialog).
    std::atomic<int32_t> fBusyChildren{0};
    std::shared_ptr<CHandleGate> fGate;
    std::shared_ptr<CStatementCalls> fCalls;
    std::set<CSQLHandle*> fChildren;
    std::vector<CDiagRec*> fRecords;
};

// Holds the pool lock for a scope.
class StDriverLock {
public:
    StDriverLock() { CSQLHandle::Lock(); }
    ~StDriverLock() { CSQLHandle::Unlock(); }
    StDriverLock(const StDriverLock&) = delete;
    StDriverLock& operator=(const StDriverLock&) = delete;
};

// What a call is to SQLCancel (CStatementCalls): a call on a statement
// counts as in progress, and one of the functions ODBC lets run
// asynchronously is ended by a cancel too.
enum class EFrameCall {
    kOther,       // not counted: another handle's, a statement's diagnostics, SQLCancel's own
    kOnStatement, // counted; a cancel that reaches it leaves it to end as it would have
    kCancellable  // counted; a cancel ends it (HY008)
};

// Holds the gate of a live handle for a scope. The handle is looked up in
// the pool (of the given type; 0 takes any), its gate taken outside the pool
// lock, and the lookup made again once the gate is held: a handle freed
// meanwhile is not live. Get() is null when the handle is not live.
//
// A frame of a call on a statement (kOnStatement, kCancellable) is in
// progress for SQLCancel from its lookup on, the wait for the gate included,
// until it ends or finds its handle gone. A cancellable one's waits on the
// server end at a cancel while it holds the gate, and Cancelled() tells that
// the cancel came before the gate did: the call then runs nothing.
// TakeIdleClose() tells the holder of a counted frame that a cancel which
// found the statement idle left its cursor to be closed, which the frame's
// call does before its own work.
class StHandleFrame {
public:
    StHandleFrame(int16_t inType, const void* inHandle, EFrameCall inCall = EFrameCall::kOther);
    // A frame takes a handle value (CSQLHandle::GetHandleValue), never an object.
    StHandleFrame(int16_t, const CSQLHandle*, EFrameCall = EFrameCall::kOther) = delete;
    ~StHandleFrame();
    StHandleFrame(const StHandleFrame&) = delete;
    StHandleFrame& operator=(const StHandleFrame&) = delete;

    CSQLHandle* Get() const { return fHandle; }
    bool Cancelled() const { return fCancelled; }
    bool TakeIdleClose() const { return fCloseMarked && fCalls->TakeIdleClose(); }

private:
    std::shared_ptr<CHandleGate> fGate;
    CSQLHandle* fHandle = nullptr;
    // The statement's calls, touched only while the statement is live: as
    // the call begins, under the pool lock, and under the gate once the
    // handle is found live (it may free its own handle).
    CStatementCalls* fCalls = nullptr;
    const void* fValue = nullptr;
    uint64_t fTicket = 0;
    // The gate's count of handles freed when the handle was found.
    uint64_t fFreed = 0;
    bool fCancellable = false;
    bool fCancelled = false;
    // A cancel marked a close before the call began.
    bool fCloseMarked = false;
    // The gate's running call before this one, put back at the end.
    const CStatementCalls* fOuterRunning = nullptr;
    uint64_t fOuterTicket = 0;
};

// Holds the gate of a handle known to be live for a scope (destructors and
// internal work on a handle the caller already has).
class StGateLock {
public:
    explicit StGateLock(const CSQLHandle& inHandle) : fGate(inHandle.GetGate())
    {
        if (fGate != nullptr) {
            fGate->fMutex.lock();
            ++fGate->fDepth;
        }
    }
    ~StGateLock()
    {
        if (fGate != nullptr) {
            --fGate->fDepth;
            fGate->fMutex.unlock();
        }
    }
    StGateLock(const StGateLock&) = delete;
    StGateLock& operator=(const StGateLock&) = delete;

private:
    std::shared_ptr<CHandleGate> fGate;
};
