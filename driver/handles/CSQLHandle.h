// CSQLHandle.h - base of the four ODBC handle classes (environment,
// connection, statement, descriptor): the tree of parent and child handles,
// the accumulated return state of the current call, the diagnostic records,
// the generic attribute machinery, and the process-wide pool of live handles
// with the toolbox start.
//
// Threads: ODBC applications call from several threads. Every exported
// function runs between Lock() and Unlock(), which hold one process-wide
// recursive lock; the pool, the toolbox start and every handle are touched
// only while it is held. Internal callers that do not enter through an
// exported function (the setup) take it with StDriverLock.
#pragma once

#include "CDiagRec.h"
#include "Eodbc3ErrorCode.h"
#include "VString.h"

#include <cstdint>
#include <set>
#include <vector>

namespace qurn {
class VProcess;
class VValueSingle;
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
    // each child that fails.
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
    int32_t GetCharSet() const { return fCharSet; }
    bool GetOpenQueryFlag() const { return fOpenQuery; }
    bool GetMSAccessFlag() const { return fMSAccess; }
    bool GetWindevFlag() const { return fWindev; }
    // Set by a connection from its keys when it connects; handles made under
    // it afterwards inherit them.
    void SetCharSet(int32_t inCharSet) { fCharSet = inCharSet; }
    void SetClientFlags(bool inOpenQuery, bool inMSAccess, bool inWindev)
    {
        fOpenQuery = inOpenQuery;
        fMSAccess = inMSAccess;
        fWindev = inWindev;
    }

    // Pushes a record and answers the state. Errors set SQL_ERROR; warnings
    // (class "01") raise only SQL_SUCCESS to SQL_SUCCESS_WITH_INFO. A handle
    // that failed in construction hands the record to its parent, and keeps
    // it itself when it has none.
    int16_t PushError(Eodbc3ErrorCode inCode, const qurn::VString& inText = qurn::VString(), int32_t inNative = 0);
    int16_t PushError(Eodbc3ErrorCode inCode, const char* inText, int32_t inNative = 0);
    int16_t PushError(const CDiagRec* inRecord);
    // Marks the handle as failed in construction and pushes HY001 with the text.
    void _SetConstructorFailure(const char* inText);
    // Record n counted from the newest (1 is the last pushed); null outside.
    const CDiagRec* GetDiagRec(int16_t inNumber) const;
    int32_t CountDiagRecs() const { return static_cast<int32_t>(fRecords.size()); }
    // Record n in the order the application reads them: errors before
    // warnings, each the newest first; null outside.
    const CDiagRec* GetRankedDiagRec(int16_t inNumber) const;
    // Drops the inCount oldest records; the state is left alone.
    void _DropOldestDiagRecs(int32_t inCount);
    // Clears the records and the state (nothing when the state is SQL_SUCCESS).
    void FlushErrors();
    // Deletes the records and leaves the state alone.
    void _FlushDiagRecs();

    // --- Attributes

    void GetAttribute(int32_t inAttribute, void* outBuffer, int64_t& ioLength, int16_t inRecord, uint32_t inRights,
                      int32_t* outKind = nullptr);
    void SetAttribute(int32_t inAttribute, void* inValue, int64_t inLength, int16_t inRecord, uint32_t inRights);
    void GetAttributes(int32_t inCount, AttributeParser* ioParsers, int16_t inRecord);
    void SetAttributes(int32_t inCount, AttributeParser* ioParsers, int16_t inRecord);

    // A value's text into a wide application buffer of inBytes bytes (4 bytes
    // a character, always terminated); 01004 when cut. Answers the bytes of
    // the text written, without the terminator.
    int64_t GetWString(const qurn::VValueSingle& inValue, void* outBuffer, int64_t inBytes);

    // The type shown for a column, by the client compatibility flags.
    int32_t GetHackedType(int32_t inType) const;

    // --- Pool and process

    // The type of a live handle; 0 for null, for a pool that does not exist
    // and for an address that is not a live handle. Reads nothing through a
    // pointer that is not in the pool.
    static int16_t GetHandleType(const void* inHandle);
    static bool IsLive(const void* inHandle) { return GetHandleType(inHandle) != kHandle_None; }
    static int32_t CountLiveHandles();
    static bool IsToolboxStarted() { return sQurnkitProcess != nullptr; }
    // The driver lock: recursive, process-wide.
    static bool Lock();
    static void Unlock();
    // Lets go of the driver lock however often this thread holds it (while a
    // window waits for the user); answers how often, for RetakeLock.
    static int32_t ReleaseLockFully();
    static void RetakeLock(int32_t inDepth);

    // While a connection shows its connect dialog the driver lock is free:
    // other calls on it, and freeing it or its environment, are refused
    // (HY010) until the dialog is closed.
    void SetBusyInDialog(bool inBusy) { fBusyInDialog = inBusy; }
    bool IsBusyInDialog() const;
    // Destroys every live handle.
    static void DeleteAll();

    static std::set<CSQLHandle*>* sHandlesPool;
    static qurn::VString* sSQLKeywords;
    static qurn::VProcess* sQurnkitProcess;

protected:
    void _DeleteChilds();

private:
    void _Init();
    bool _StartToolbox();

    CSQLHandle* fParent = nullptr;
    bool fConstructorFailed = false;
    int16_t fState = kSQL_SUCCESS;
    int32_t fCharSet = 0;
    bool fOpenQuery = false;
    bool fMSAccess = false;
    bool fWindev = false;
    int16_t fType;
    bool fBusyInDialog = false;
    std::set<CSQLHandle*> fChildren;
    std::vector<CDiagRec*> fRecords;
};

// Holds the driver lock for a scope.
class StDriverLock {
public:
    StDriverLock() { CSQLHandle::Lock(); }
    ~StDriverLock() { CSQLHandle::Unlock(); }
    StDriverLock(const StDriverLock&) = delete;
    StDriverLock& operator=(const StDriverLock&) = delete;
};
