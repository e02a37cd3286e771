#include "CSQLHandle.h"

#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VProcess.h"
#include "VServerNetManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <mutex>
#include <new>

std::set<CSQLHandle*>* CSQLHandle::sHandlesPool = nullptr;
qurn::VString* CSQLHandle::sSQLKeywords = nullptr;
qurn::VProcess* CSQLHandle::sQurnkitProcess = nullptr;

namespace {

std::recursive_mutex& DriverLock()
{
    // Never destroyed: handles may be used by other threads while the process
    // exits.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// The values that stand for handles outside the driver, under the pool lock.
// A value is never an object's address and is never handed out twice in the
// process's life, so a value kept after its handle went (freed by the
// application, or by SQLDisconnect with its connection's statements, while a
// driver manager still holds it) reaches nothing, however many handles were
// made since: no address that the allocator hands out again can make it
// reach another handle.
//
// A value holds the number of its slot in the table in its low 24 bits and
// the slot's generation above them, with bit 62 set: it is never 0, never a
// canonical address (one read through by mistake faults at once), and
// positive as a signed number (the call trace prints it so). A slot's
// generation moves on when its handle goes; a slot whose generations are
// spent is never taken again. The table holds as many slots as handles were
// live at once, and a lookup is one comparison.
class HandleValues {
public:
    // A new value for the handle; 0 when as many handles are live as the
    // limit allows (2^24 at most). May throw std::bad_alloc.
    uint64_t Add(CSQLHandle* inHandle)
    {
        if (fLive >= fLimit)
            return 0;
        uint32_t index = 0;
        if (!fFree.empty()) {
            index = fFree.back();
            fFree.pop_back();
        } else {
            if (fSlots.size() > kIndexMask)
                return 0;
            index = static_cast<uint32_t>(fSlots.size());
            fSlots.push_back({kMarker | index, nullptr});
        }
        Slot& slot = fSlots[index];
        slot.fHandle = inHandle;
        ++fLive;
        return slot.fValue;
    }
    bool HasRoom(uint32_t inCount) const { return uint64_t{fLive} + inCount <= fLimit; }
    // 0 gives the table's own limit back.
    void SetLimit(uint32_t inLimit) { fLimit = inLimit == 0 || inLimit > kCapacity ? kCapacity : inLimit; }
    // The handle of a value goes: the value reaches nothing from now on.
    void Remove(uint64_t inValue)
    {
        const uint64_t index = inValue & kIndexMask;
        if (index >= fSlots.size() || fSlots[index].fValue != inValue || fSlots[index].fHandle == nullptr)
            return;
        Slot& slot = fSlots[index];
        slot.fHandle = nullptr;
        --fLive;
        const uint64_t next = inValue + (uint64_t{1} << kIndexBits);
        if ((next & kMarker) == 0) {
            slot.fValue = 0; // generations spent: never taken again
            return;
        }
        slot.fValue = next;
        try {
            fFree.push_back(static_cast<uint32_t>(index));
        } catch (const std::bad_alloc&) {
            // The slot stays unused.
        }
    }
    CSQLHandle* Find(uint64_t inValue) const
    {
        const uint64_t index = inValue & kIndexMask;
        if (index >= fSlots.size())
            return nullptr;
        const Slot& slot = fSlots[index];
        return slot.fValue == inValue ? slot.fHandle : nullptr;
    }

private:
    static constexpr int kIndexBits = 24;
    static constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
    static constexpr uint64_t kMarker = uint64_t{1} << 62;
    static constexpr uint32_t kCapacity = uint32_t{1} << kIndexBits;

    struct Slot {
        // The value of the handle in the slot; while it is free, the value
        // its next handle takes.
        uint64_t fValue;
        CSQLHandle* fHandle;
    };
    std::vector<Slot> fSlots;
    std::vector<uint32_t> fFree;
    uint32_t fLive = 0;
    uint32_t fLimit = kCapacity;
};

HandleValues& Values()
{
    // Never destroyed, as the lock: a value handed out stays spent even
    // when every handle has gone and the pool is made anew.
    static HandleValues* values = new HandleValues;
    return *values;
}

uint64_t ValueOf(const void* inValue) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(inValue)); }

const char kSQLKeywords[] =
    "ABSOLUTE,ACTION,ADA,ADD,ALL,ALLOCATE,ALTER,AND,ANY,ARE,AS,ASC,ASSERTION,AT,AUTHORIZATION,AVG,BEGIN,BETWEEN,BIT,"
    "BIT_LENGTH,BOTH,BY,CASCADE,CASCADED,CASE,CAST,CATALOG,BOOLEAN,BLOB,CLOB,CHAR,CHAR_LENGTH,CHARACTER,"
    "CHARACTER_LENGTH,CHECK,CLOSE,COALESCE,COLLATE,COLLATION,COLUMN,COMMIT,CONNECT,CONNECTION,CONSTRAINT,"
    "CONSTRAINTS,CONTINUE,CONVERT,CORRESPONDING,COUNT,CREATE,CROSS,CURRENT,CURRENT_DATE,CURRENT_TIME,"
    "CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,DATE,DAY,DEALLOCATE,DEC,DECIMAL,DECLARE,DEFAULT,DEFERRABLE,DEFERRED,"
    "DELETE,DESC,DESCRIBE,DESCRIPTOR,DIAGNOSTICS,DISCONNECT,DISTINCT,DOMAIN,DOUBLE,DROP,ELSE,END,END-EXEC,ESCAPE,"
    "EXCEPT,EXCEPTION,EXEC,EXECUTE,EXISTS,EXTERNAL,EXTRACT,FALSE,FETCH,FIRST,FLOAT,FOR,FOREIGN,FORTRAN,FOUND,FROM,"
    "FULL,GET,GLOBAL,GO,GOTO,GRANT,GROUP,HAVING,HOUR,IDENTITY,IMMEDIATE,IN,INCLUDE,INDEX,INDICATOR,INITIALLY,INPUT,"
    "INSENSITIVE,INSERT,INT,INTEGER,INTERSECT,INTERVAL,INTO,IS,ISOLATION,INT8,INT16,INT32,INT64,KEY,LANGUAGE,LAST,"
    "LEADING,LEFT,LEVEL,LIKE,LOCAL,LOWER,LIMIT,MATCH,MAX,MIN,MINUTE,MODULE,MONTH,NAMES,NATIONAL,NATURAL,NCHAR,NEXT,"
    "NO,NONE,NOT,NULL,NULLIF,NUMERIC,OCTET_LENGTH,OF,ON,ONLY,OPEN,OPTION,OR,ORDER,OUTPUT,OVERLAPS,PAD,PARTIAL,"
    "PASCAL,PLI,POSITION,PRECISION,PREPARE,PRESERVE,PRIMARY,PRIOR,PRIVILEGES,PROCEDURE,PUBLIC,READ,REAL,REFERENCES,"
    "RELATIVE,RESTRICT,REVOKE,RIGHT,ROLLBACK,ROWS,SCHEMA,SCROLL,SECOND,SECTION,SELECT,SESSION,SESSION_USER,SET,SIZE,"
    "SMALLINT,SOME,SPACE,SQL,SQLCA,SQLCODE,SQLERROR,SQLSTATE,SQLWARNING,SUBSTRING,SUM,SYSTEM_USER,TABLE,TEMPORARY,"
    "THEN,TIME,TIMESTAMP,TIMEZONE_HOUR,TIMEZONE_MINUTE,TEXT,TO,TRAILING,TRANSACTION,TRANSLATE,TRANSLATION,TRIM,TRUE,"
    "UNION,UNIQUE,UNKNOWN,UPDATE,UPPER,USAGE,USER,USING,VALUE,VALUES,VARCHAR,VARYING,VIEW,WHEN,WHENEVER,WHERE,WITH,"
    "WORK,WRITE,YEAR,ZONE";

} // namespace

// --- Slots

void ATTR_INIT_INT32(AttributeValue& ioSlot, int32_t inValue)
{
    ioSlot.fKind = kAttrKind_Int32;
    ioSlot.fInt64 = 0;
    ioSlot.fInt32 = inValue;
}

void ATTR_INIT_INT16(AttributeValue& ioSlot, int16_t inValue)
{
    ioSlot.fKind = kAttrKind_Int16;
    ioSlot.fInt64 = 0;
    ioSlot.fInt16 = inValue;
}

void ATTR_INIT_PTR(AttributeValue& ioSlot, void* inValue)
{
    ioSlot.fKind = kAttrKind_Int64;
    ioSlot.fPointer = inValue;
}

void ATTR_INIT_LEN(AttributeValue& ioSlot, int64_t inValue)
{
    ioSlot.fKind = kAttrKind_Int64;
    ioSlot.fInt64 = inValue;
}

void ATTR_INIT_STR(AttributeValue& ioSlot)
{
    ioSlot.fKind = kAttrKind_Text;
    ioSlot.fText = new qurn::VString;
}

void ATTR_FREE(AttributeValue& ioSlot)
{
    if (ioSlot.fKind == kAttrKind_Text) {
        delete ioSlot.fText;
        ioSlot.fText = nullptr;
    }
}

// --- Construction and teardown

CSQLHandle::CSQLHandle(CSQLHandle* inParent, int16_t inType)
    : fType(inType)
{
    StDriverLock lock;
    _Init();
    fParent = inParent;
    // Too many handles: the record goes to the handle the application
    // allocates under (an environment's is lost with it, as ODBC has it).
    if (!fConstructorFailed && fHandleValue == 0)
        _SetHandleLimitFailure();
    // A connection and an environment have gates of their own; statements
    // and descriptors use their connection's.
    if (inParent == nullptr || inType == kHandle_Env || inType == kHandle_Dbc)
        fGate = std::make_shared<CHandleGate>();
    else
        fGate = inParent->fGate;
    // Set while the pool lock is held: SQLCancel finds it as soon as the
    // statement is in the pool.
    if (inType == kHandle_Stmt)
        fCalls = std::make_shared<CStatementCalls>();
    if (inParent != nullptr) {
        fOpenQuery = inParent->fOpenQuery;
        fMSAccess = inParent->fMSAccess;
        fWindev = inParent->fWindev;
        fCharSet = inParent->fCharSet;
    }
}

void CSQLHandle::SetCharSet(int32_t inCharSet)
{
    fCharSet = inCharSet;
    StDriverLock lock;
    for (CSQLHandle* child : fChildren)
        child->SetCharSet(inCharSet);
}

bool CSQLHandle::_StartToolbox()
{
    qurn::_EnterLibrary();
    qurn::VProcess* process = new qurn::VProcess;
    if (process == nullptr) {
        qurn::_LeaveLibrary();
        _SetConstructorFailure("Can't init the Qurnkit.");
        return false;
    }
    sQurnkitProcess = process;
    if (!process->Init(1)) {
        delete process;
        sQurnkitProcess = nullptr;
        _SetConstructorFailure("Can't init the threading system.");
        return false;
    }
    qurn::VServerNetManager::Init(nullptr, qurn::kIpPolicyV6WithV4);
    sHandlesPool = new (std::nothrow) std::set<CSQLHandle*>;
    if (sHandlesPool == nullptr) {
        _SetConstructorFailure("Can't create the handles pool.");
        return false;
    }
    sSQLKeywords = new qurn::VString(kSQLKeywords);
    if (sSQLKeywords == nullptr || sSQLKeywords->GetLength() != static_cast<int32_t>(sizeof(kSQLKeywords) - 1)) {
        delete sSQLKeywords;
        sSQLKeywords = nullptr;
        _SetConstructorFailure("Can't create the static VString.");
        return false;
    }
    return true;
}

void CSQLHandle::_Init()
{
    fParent = nullptr;
    fState = kSQL_SUCCESS;
    fConstructorFailed = false;
    // The driver lock is held: two first handles on two threads start the
    // toolbox once.
    if (sQurnkitProcess == nullptr || sHandlesPool == nullptr || sSQLKeywords == nullptr) {
        bool started = sQurnkitProcess != nullptr;
        if (!started && !_StartToolbox())
            return;
        if (started && (sHandlesPool == nullptr || sSQLKeywords == nullptr)) {
            if (sHandlesPool == nullptr)
                sHandlesPool = new (std::nothrow) std::set<CSQLHandle*>;
            if (sSQLKeywords == nullptr)
                sSQLKeywords = new qurn::VString(kSQLKeywords);
            if (sHandlesPool == nullptr || sSQLKeywords == nullptr) {
                _SetConstructorFailure("Can't create the handles pool.");
                return;
            }
        }
    }
    if (fState != kSQL_SUCCESS)
        FlushErrors();
    try {
        sHandlesPool->insert(this);
        fHandleValue = Values().Add(this);
    } catch (const std::bad_alloc&) {
        _SetConstructorFailure("Memory allocation error:\nPOOL: Not enough memory to get track of a new handle.");
        return;
    }
}

CSQLHandle::~CSQLHandle()
{
    // The children go first, outside the pool lock: a statement may tell its
    // server that it closes. The caller holds this handle's gate.
    if (sQurnkitProcess != nullptr)
        _DeleteChilds();
    StDriverLock lock;
    SetBusyInDialog(false);
    if (fGate != nullptr)
        fGate->fFreed.fetch_add(1);
    if (sQurnkitProcess != nullptr) {
        if (fParent != nullptr) {
            fParent->fChildren.erase(this);
            fParent = nullptr;
        }
        Values().Remove(fHandleValue);
        if (sHandlesPool != nullptr) {
            sHandlesPool->erase(this);
            if (sHandlesPool->empty()) {
                delete sHandlesPool;
                sHandlesPool = nullptr;
                delete sSQLKeywords;
                sSQLKeywords = nullptr;
                qurn::VServerNetManager::DeInit();
                delete sQurnkitProcess;
                sQurnkitProcess = nullptr;
                qurn::_LeaveLibrary();
            }
        }
    } else if (fParent != nullptr) {
        fParent->fChildren.erase(this);
    }
    _FlushDiagRecs();
}

void CSQLHandle::_DeleteChilds()
{
    while (!fChildren.empty())
        delete *fChildren.begin(); // its destructor leaves this set
}

CSQLHandle* CSQLHandle::CreateChild(int16_t inType)
{
    CSQLHandle* child = _CreateChild(inType);
    if (child == nullptr)
        return nullptr;
    if (child->fConstructorFailed) {
        delete child;
        return nullptr;
    }
    try {
        StDriverLock lock;
        fChildren.insert(child);
    } catch (const std::bad_alloc&) {
        delete child;
        return nullptr;
    }
    return child;
}

// --- Class operations (base)

int32_t CSQLHandle::GetODBCVersion()
{
    return fParent != nullptr ? fParent->GetODBCVersion() : 3;
}

void CSQLHandle::SQLEndTran(int16_t inCompletionType)
{
    // The children's values: a child freed meanwhile by another thread is
    // passed over, and its value reaches no other handle.
    std::vector<std::pair<int16_t, void*>> children;
    {
        StDriverLock lock;
        for (const CSQLHandle* child : fChildren)
            children.emplace_back(child->fType, child->GetHandleValue());
    }
    for (const auto& [type, value] : children) {
        // A connection's child works under its own gate.
        StHandleFrame frame(type == kHandle_Dbc ? kHandle_Dbc : 0, value);
        if (frame.Get() == nullptr)
            continue;
        if (EndTranOfChild(*frame.Get(), inCompletionType))
            PushError(kSQLState_HY000, "ChildHandle error.");
    }
}

bool CSQLHandle::EndTranOfChild(CSQLHandle& ioChild, int16_t inCompletionType)
{
    const int16_t lastCall = ioChild.fState;
    ioChild.fState = kSQL_SUCCESS;
    ioChild.SQLEndTran(inCompletionType);
    if (!ioChild.IsStateClear())
        return true;
    ioChild.fState = lastCall;
    return false;
}

void CSQLHandle::_PushLastError(CSQLHandle* inOther)
{
    if (inOther == nullptr || inOther->fRecords.empty())
        return;
    const CDiagRec* last = inOther->fRecords.back();
    PushError(last->GetCode(), last->GetText(), last->GetNativeError());
}

void CSQLHandle::_PushError(Eodbc3ErrorCode, const qurn::VString&) {}

void CSQLHandle::_FlushErrors() {}

// --- Records

int16_t CSQLHandle::PushError(Eodbc3ErrorCode inCode, const qurn::VString& inText, int32_t inNative)
{
    // A handle that failed in construction is destroyed by its maker: its
    // record goes to the parent. Without a parent it stays here, where the
    // maker can still read it before the handle goes.
    if (fConstructorFailed && fParent != nullptr)
        return fParent->PushError(inCode, inText, inNative);
    if (inCode == kSQLState_00000)
        return fState;
    if (CDiagRec::IsWarning(inCode)) {
        if (fState == kSQL_SUCCESS)
            fState = kSQL_SUCCESS_WITH_INFO;
    } else {
        fState = kSQL_ERROR;
    }
    CDiagRec* record = new (std::nothrow) CDiagRec(inCode, inText, inNative);
    if (record != nullptr) {
        try {
            fRecords.push_back(record);
        } catch (const std::bad_alloc&) {
            delete record;
        }
    }
    _PushError(inCode, inText);
    return fState;
}

int16_t CSQLHandle::PushError(Eodbc3ErrorCode inCode, const char* inText, int32_t inNative)
{
    return PushError(inCode, inText != nullptr ? qurn::VString(inText) : qurn::VString(), inNative);
}

int16_t CSQLHandle::PushError(const CDiagRec* inRecord)
{
    if (inRecord == nullptr)
        return fState;
    const size_t before = fRecords.size();
    const int16_t state = PushError(inRecord->GetCode(), inRecord->GetText(), inRecord->GetNativeError());
    if (fRecords.size() > before)
        fRecords.back()->SetRowNumber(inRecord->GetRowNumber());
    return state;
}

void CSQLHandle::SetNewestRecordRow(int64_t inRow)
{
    if (!fRecords.empty())
        fRecords.back()->SetRowNumber(inRow);
}

void CSQLHandle::_SetConstructorFailure(const char* inText)
{
    fConstructorFailed = true;
    if (fParent == nullptr)
        std::fprintf(stderr, "kyvoodbc: %s\n", inText);
    PushError(kSQLState_HY001, inText);
}

void CSQLHandle::_SetHandleLimitFailure()
{
    fConstructorFailed = true;
    PushError(kSQLState_HY014, "Too many handles are allocated at once.");
}

const CDiagRec* CSQLHandle::GetDiagRec(int16_t inNumber) const
{
    if (inNumber < 1 || inNumber > static_cast<int32_t>(fRecords.size()))
        return nullptr;
    return fRecords[fRecords.size() - static_cast<size_t>(inNumber)];
}

const CDiagRec* CSQLHandle::GetRankedDiagRec(int16_t inNumber) const
{
    if (inNumber < 1 || inNumber > static_cast<int32_t>(fRecords.size()))
        return nullptr;
    int32_t left = inNumber;
    for (bool warnings : {false, true}) {
        for (auto it = fRecords.rbegin(); it != fRecords.rend(); ++it) {
            if (CDiagRec::IsWarning((*it)->GetCode()) == warnings && --left == 0)
                return *it;
        }
    }
    return nullptr;
}

void CSQLHandle::_DropOldestDiagRecs(int32_t inCount)
{
    const size_t count = std::min(fRecords.size(), static_cast<size_t>(std::max(inCount, 0)));
    for (size_t i = 0; i < count; ++i)
        delete fRecords[i];
    fRecords.erase(fRecords.begin(), fRecords.begin() + static_cast<std::ptrdiff_t>(count));
}

void CSQLHandle::_DropNewestDiagRecs(int32_t inCount)
{
    const size_t count = std::min(fRecords.size(), static_cast<size_t>(std::max(inCount, 0)));
    for (size_t i = fRecords.size() - count; i < fRecords.size(); ++i)
        delete fRecords[i];
    fRecords.resize(fRecords.size() - count);
}

void CSQLHandle::FlushErrors()
{
    if (fState == kSQL_SUCCESS && fRecords.empty())
        return;
    _FlushErrors();
    _FlushDiagRecs();
    fState = kSQL_SUCCESS;
}

void CSQLHandle::_FlushDiagRecs()
{
    for (CDiagRec* record : fRecords)
        delete record;
    fRecords.clear();
}

// --- Attributes

void CSQLHandle::GetAttribute(int32_t inAttribute, void* outBuffer, int64_t& ioLength, int16_t inRecord,
                              uint32_t inRights, int32_t* outKind)
{
    const int32_t before = CountDiagRecs();
    AttributeValue* slot = GetAttributePtr(inAttribute, inRecord, inRights);
    if (slot == nullptr) {
        // The lookup says why it found nothing (an unknown attribute is
        // HY092). A descriptor's readers get its general record after the
        // field's own.
        if (GetType() == kHandle_Desc || CountDiagRecs() == before)
            PushError(kSQLState_HY001, "Can't get the attribute/option value.");
        return;
    }
    if (outKind != nullptr)
        *outKind = slot->fKind;
    if (outBuffer == nullptr && slot->fKind != kAttrKind_Text) {
        PushError(kSQLState_HY009, "NULL attribute recipe");
        return;
    }
    switch (slot->fKind) {
    case kAttrKind_Int32:
        *static_cast<int32_t*>(outBuffer) = slot->fInt32;
        ioLength = 4;
        break;
    case kAttrKind_Int16:
        *static_cast<int16_t*>(outBuffer) = slot->fInt16;
        ioLength = 2;
        break;
    case kAttrKind_Int64:
        *static_cast<int64_t*>(outBuffer) = slot->fInt64;
        ioLength = 8;
        break;
    case kAttrKind_Text: {
        // A text read back: its whole length, what fits of it, 01004 when cut.
        if (ioLength < 0 && outBuffer != nullptr) {
            PushError(kSQLState_HY090, "The buffer length is negative.");
            return;
        }
        qurn::VString empty;
        const qurn::VString& text = slot->fText != nullptr ? *slot->fText : empty;
        // A descriptor's texts are the names and labels of its records.
        ioLength = GetType() == kHandle_Desc ? PutWideName(text, outBuffer, ioLength)
                                             : PutWideAnswer(text, outBuffer, ioLength);
        break;
    }
    default:
        PushError(kSQLState_HY000, "Unknown attribute kind.");
        break;
    }
}

void CSQLHandle::SetAttribute(int32_t inAttribute, void* inValue, int64_t inLength, int16_t inRecord,
                              uint32_t inRights)
{
    AttributeValue* slot = GetAttributePtr(inAttribute, inRecord, inRights);
    if (slot == nullptr)
        return;
    if (slot->fKind == kAttrKind_Text) {
        qurn::VString* text = new qurn::VString;
        if (text == nullptr) {
            PushError(kSQLState_HY001, "Can't create buffer.");
            return;
        }
        if (inValue != nullptr) {
            const wchar_t* wide = static_cast<const wchar_t*>(inValue);
            int64_t count = 0;
            if (inLength == StringUtils::kNTS)
                count = static_cast<int64_t>(std::wcslen(wide));
            else if (inLength > 0 && inLength % 4 == 0)
                count = inLength / 4;
            else
                PushError(kSQLState_HY090, "Must be an even >0 buffer length.");
            StringUtils::VStringFromODBCWString(wide, count, *text);
        }
        if (!IsStateClear()) {
            delete text;
            return;
        }
        SetAttribute(*slot, inAttribute, text, inLength, inRecord);
        return;
    }
    if (!IsStateClear())
        return;
    SetAttribute(*slot, inAttribute, inValue, inLength, inRecord);
}

void CSQLHandle::GetAttributes(int32_t inCount, AttributeParser* ioParsers, int16_t inRecord)
{
    if (ioParsers == nullptr || inCount < 1)
        return;
    for (int32_t i = 0; i < inCount; ++i) {
        if (ioParsers[i].fValue == nullptr)
            continue;
        GetAttribute(ioParsers[i].fAttribute, ioParsers[i].fValue, ioParsers[i].fLength, inRecord, eAccess_AppRead);
    }
}

void CSQLHandle::SetAttributes(int32_t inCount, AttributeParser* ioParsers, int16_t inRecord)
{
    if (ioParsers == nullptr || inCount < 1)
        return;
    for (int32_t i = 0; i < inCount; ++i) {
        if (ioParsers[i].fValue == nullptr)
            continue;
        SetAttribute(ioParsers[i].fAttribute, ioParsers[i].fValue, ioParsers[i].fLength, inRecord, eAccess_AppWrite);
    }
}

int64_t CSQLHandle::PutWideAnswer(const qurn::VString& inText, void* outBuffer, int64_t inCapacity)
{
    bool truncated = false;
    const int64_t whole = StringUtils::PutWide(inText, outBuffer, inCapacity, &truncated);
    if (truncated)
        PushError(kSQLState_01004);
    return whole;
}

int64_t CSQLHandle::PutWideName(const qurn::VString& inText, void* outBuffer, int64_t inCapacity)
{
    if (outBuffer != nullptr && inCapacity == 0 && !inText.IsEmpty()) {
        PushError(kSQLState_01004);
        return StringUtils::PutWide(inText, nullptr, 0, nullptr);
    }
    return PutWideAnswer(inText, outBuffer, inCapacity);
}

int64_t CSQLHandle::PutNarrowAnswer(const qurn::VString& inText, void* outBuffer, int64_t inCapacity)
{
    bool truncated = false;
    bool lost = false;
    const int64_t whole = StringUtils::PutNarrow(NarrowCharSet(), inText, outBuffer, inCapacity, &truncated, &lost);
    if (whole < 0)
        throw std::bad_alloc();
    // ODBC gives no state for an answer the application's set cannot hold:
    // the set's substitute stands for the character, and a general warning
    // says so (a value of a result is refused instead, 22018).
    if (lost)
        PushError(kSQLState_01000, "A character the connection's character set (CharsEncoding) cannot hold is "
                                   "written as '?': read the answer with the wide function.");
    if (truncated)
        PushError(kSQLState_01004);
    return whole;
}

int32_t CSQLHandle::ShownType(int32_t inCode)
{
    const int32_t version = GetODBCVersion();
    const Eodbc3Type canonical =
        inCode >= INT16_MIN && inCode <= INT16_MAX ? ODBCParsing::ODBC3Datatype(static_cast<int16_t>(inCode), version)
                                                   : eType_None;
    if (fMSAccess) {
        switch (canonical) {
        case eType_DATE:
        case eType_TIME:
        case eType_TIMESTAMP:
        case eType_INTERVAL: return 11; // SQL_TIMESTAMP
        case eType_REAL:
        case eType_DOUBLE: return eType_DOUBLE;
        default: return inCode;
        }
    }
    if (version == kODBCVersion2) {
        switch (canonical) {
        case eType_DATE:
        case eType_TIME:
        case eType_TIMESTAMP:
        case eType_INTERVAL: return ODBCParsing::DatatypeForOutput(version, canonical);
        default: return inCode;
        }
    }
    return inCode;
}

// --- Pool

int16_t CSQLHandle::GetHandleType(const void* inValue)
{
    StDriverLock lock;
    return GetHandleTypeLocked(inValue);
}

int16_t CSQLHandle::GetHandleTypeLocked(const void* inValue)
{
    const CSQLHandle* handle = FromHandleValueLocked(inValue);
    return handle != nullptr ? handle->fType : static_cast<int16_t>(kHandle_None);
}

CSQLHandle* CSQLHandle::FromHandleValueLocked(const void* inValue)
{
    if (inValue == nullptr || sHandlesPool == nullptr)
        return nullptr;
    return Values().Find(ValueOf(inValue));
}

bool CSQLHandle::IsLiveObject(const CSQLHandle* inHandle, int16_t inType)
{
    StDriverLock lock;
    if (inHandle == nullptr || sHandlesPool == nullptr ||
        sHandlesPool->find(const_cast<CSQLHandle*>(inHandle)) == sHandlesPool->end())
        return false;
    return inType == 0 || inHandle->fType == inType;
}

void CSQLHandle::SetLiveHandleLimit(uint32_t inLimit)
{
    StDriverLock lock;
    Values().SetLimit(inLimit);
}

bool CSQLHandle::HasRoomForHandles(uint32_t inCount)
{
    StDriverLock lock;
    return Values().HasRoom(inCount);
}

int32_t CSQLHandle::CountLiveHandles()
{
    StDriverLock lock;
    return sHandlesPool == nullptr ? 0 : static_cast<int32_t>(sHandlesPool->size());
}

namespace {
// How often this thread holds the driver lock.
thread_local int32_t tLockDepth = 0;
} // namespace

bool CSQLHandle::Lock()
{
    DriverLock().lock();
    ++tLockDepth;
    return true;
}

void CSQLHandle::Unlock()
{
    --tLockDepth;
    DriverLock().unlock();
}

CSQLHandle::LockDepths CSQLHandle::ReleaseLocksFully()
{
    // The pool lock is only ever taken inside a gate: let go of it first.
    LockDepths depths;
    depths.fPool = tLockDepth;
    for (int32_t i = 0; i < depths.fPool; ++i)
        Unlock();
    if (fGate != nullptr) {
        depths.fGate = fGate->fDepth;
        fGate->fDepth = 0;
        for (int32_t i = 0; i < depths.fGate; ++i)
            fGate->fMutex.unlock();
    }
    return depths;
}

void CSQLHandle::RetakeLocks(const LockDepths& inDepths)
{
    if (fGate != nullptr) {
        for (int32_t i = 0; i < inDepths.fGate; ++i)
            fGate->fMutex.lock();
        fGate->fDepth = inDepths.fGate;
    }
    for (int32_t i = 0; i < inDepths.fPool; ++i)
        Lock();
}

void CSQLHandle::SetBusyInDialog(bool inBusy)
{
    // The parent counts its busy children, so that a call on it asks one
    // number however many children it has.
    if (fBusyInDialog.exchange(inBusy) != inBusy && fParent != nullptr)
        fParent->fBusyChildren.fetch_add(inBusy ? 1 : -1);
}

namespace {
// The pool lock around a frame's lookup, which calls nothing that lets go of
// the locks (ReleaseLocksFully): it is left out of this thread's count.
using StPoolLookup = std::lock_guard<std::recursive_mutex>;

// Whether the handle inValue named when the gate's count of frees stood at
// inFreed is still inHandle. Only a thread holding the gate frees a handle
// under it: when none was freed meanwhile, it is.
bool StillLive(const CHandleGate& inGate, uint64_t inFreed, const void* inValue, const CSQLHandle* inHandle)
{
    if (inGate.fFreed.load() == inFreed)
        return true;
    StPoolLookup lock(DriverLock());
    return CSQLHandle::FromHandleValueLocked(inValue) == inHandle;
}
} // namespace

StHandleFrame::StHandleFrame(int16_t inType, const void* inHandle, EFrameCall inCall)
{
    std::shared_ptr<CHandleGate> gate;
    uint64_t freed = 0;
    CSQLHandle* handle = nullptr;
    {
        StPoolLookup lock(DriverLock());
        handle = CSQLHandle::FromHandleValueLocked(inHandle);
        if (handle == nullptr || (inType != 0 && handle->GetType() != inType))
            return;
        gate = handle->GetGate();
        if (gate == nullptr)
            return;
        freed = gate->fFreed.load();
        // From here on the call is in progress for SQLCancel, its wait for
        // the gate included; a cancel decides under this lock too
        // (CHStatement::PostCancel), and marks a close only while no call is
        // in progress: one marked before this call shows in the word.
        if (inCall != EFrameCall::kOther) {
            if (CStatementCalls* calls = handle->GetCalls().get()) {
                const uint64_t word = calls->Enter();
                fCalls = calls;
                fTicket = CStatementCalls::TicketOf(word);
                fCloseMarked = CStatementCalls::CloseMarkedIn(word);
                fCancellable = inCall == EFrameCall::kCancellable;
            }
        }
    }
    gate->fMutex.lock();
    ++gate->fDepth;
    if (!StillLive(*gate, freed, inHandle, handle)) {
        // Its calls went with it.
        --gate->fDepth;
        gate->fMutex.unlock();
        fCalls = nullptr;
        return;
    }
    fHandle = handle;
    fValue = inHandle;
    fGate = std::move(gate);
    fFreed = freed;
    if (fCancellable) {
        fCancelled = fCalls->IsCancelled(fTicket);
        fOuterRunning = fGate->fRunning;
        fOuterTicket = fGate->fRunningTicket;
        fGate->fRunning = fCalls;
        fGate->fRunningTicket = fTicket;
    }
}

StHandleFrame::~StHandleFrame()
{
    if (fGate == nullptr)
        return;
    if (fCancellable) {
        fGate->fRunning = fOuterRunning;
        fGate->fRunningTicket = fOuterTicket;
    }
    // The call ends while the gate is held, its statement still live unless
    // the call freed it (by its value, which no other handle ever takes).
    if (fCalls != nullptr && StillLive(*fGate, fFreed, fValue, fHandle))
        fCalls->Leave();
    --fGate->fDepth;
    fGate->fMutex.unlock();
}

// --- Calls in progress on a statement

CStatementCalls::ECancelled CStatementCalls::Cancel(uint64_t* outCancel)
{
    uint64_t state = fState.load();
    for (;;) {
        ECancelled result = ECancelled::kReached;
        uint64_t next = state + kCancelUnit;
        if ((state & kInProgressMask) == 0) {
            if ((state & kClosable) == 0)
                return ECancelled::kIdle;
            result = ECancelled::kClose;
            next = state | kIdleClose;
        }
        if (next == state || fState.compare_exchange_weak(state, next)) {
            if (outCancel != nullptr)
                *outCancel = TicketOf(next);
            return result;
        }
    }
}

bool CStatementCalls::TakeIdleClose()
{
    uint64_t state = fState.load(std::memory_order_acquire);
    while ((state & kIdleClose) != 0)
        if (fState.compare_exchange_weak(state, state & ~kIdleClose))
            return true;
    return false;
}

void CStatementCalls::BeginStoppableWait(uint64_t inTicket) const
{
    std::lock_guard<std::mutex> hold(fStopLock);
    fStoppableWait = true;
    fStoppableTicket = inTicket;
}

void CStatementCalls::EndStoppableWait() const
{
    {
        std::lock_guard<std::mutex> hold(fStopLock);
        if (!fStoppableWait)
            return;
        fStoppableWait = false;
    }
    fStopSent.notify_all();
}

void CStatementCalls::WaitForStopSent(uint64_t inCancel) const
{
    // The wait of a call that the cancel reached: its ticket is before the
    // cancel's number (modulo 2^32). A call that began after the cancel (the
    // next fetch of a loop) has nothing of the cancel's to send. The waiting
    // call looks for a cancel between its socket waits, a fraction of a
    // second apart, and ends its stoppable wait in any case when its reply
    // comes or its connection fails; a statement whose calls have all ended
    // has nothing more to send.
    const auto reached = [&] {
        const uint32_t ahead = static_cast<uint32_t>(inCancel - fStoppableTicket);
        return ahead != 0 && ahead < (uint32_t{1} << 31);
    };
    std::unique_lock<std::mutex> hold(fStopLock);
    while (fStoppableWait && reached() && (fState.load() & kInProgressMask) != 0)
        fStopSent.wait_for(hold, std::chrono::milliseconds(50));
}

void CSQLHandle::DeleteAll()
{
    StDriverLock lock;
    while (sHandlesPool != nullptr && !sHandlesPool->empty())
        delete *sHandlesPool->begin();
}
