#include "CHStatement.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "DescriptorTypes_p.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

namespace {

using statement_attributes::kAttributes;

constexpr int32_t kAttr_AppRowDesc = 10010;
constexpr int32_t kAttr_AppParamDesc = 10011;
constexpr int32_t kAttr_ImpRowDesc = 10012;
constexpr int32_t kAttr_ImpParamDesc = 10013;

bool IsDescriptorAttribute(int32_t inAttribute)
{
    return inAttribute >= kAttr_AppRowDesc && inAttribute <= kAttr_ImpParamDesc;
}

int32_t KindOfDescriptorAttribute(int32_t inAttribute)
{
    switch (inAttribute) {
    case kAttr_AppRowDesc:
        return CHDescriptor::kKind_ARD | CHDescriptor::kKind_Implicit;
    case kAttr_AppParamDesc:
        return CHDescriptor::kKind_APD | CHDescriptor::kKind_Implicit;
    case kAttr_ImpRowDesc:
        return CHDescriptor::kKind_IRD | CHDescriptor::kKind_Implicit;
    case kAttr_ImpParamDesc:
        return CHDescriptor::kKind_IPD | CHDescriptor::kKind_Implicit;
    default:
        return 0;
    }
}

// The values an enumerated attribute accepts; false for a value outside them.
bool IsValidValue(int32_t inAttribute, int64_t inValue)
{
    switch (inAttribute) {
    case 7: // SQL_ATTR_CONCURRENCY: read only, lock, rowver, values
        return inValue >= 1 && inValue <= 4;
    case 6: // SQL_ATTR_CURSOR_TYPE: forward only, keyset, dynamic, static
        return inValue >= 0 && inValue <= 3;
    case -1: // SQL_ATTR_CURSOR_SCROLLABLE
    case 2:  // SQL_ATTR_NOSCAN
    case 11: // SQL_ATTR_RETRIEVE_DATA
    case 15: // SQL_ATTR_ENABLE_AUTO_IPD
        return inValue == 0 || inValue == 1;
    case -2: // SQL_ATTR_CURSOR_SENSITIVITY
    case 10: // SQL_ATTR_SIMULATE_CURSOR
    case 12: // SQL_ATTR_USE_BOOKMARKS
        return inValue >= 0 && inValue <= 2;
    case 27: // SQL_ATTR_ROW_ARRAY_SIZE: at least one row
    case 9:  // SQL_ROWSET_SIZE
        return inValue >= 1;
    default:
        return true;
    }
}

} // namespace

// --- Construction and freeing

CHStatement::CHStatement(CSQLHandle* inParent)
    : CSQLHandle(inParent, kHandle_Stmt)
{
    for (DescriptorUse& use : fDescriptorUses)
        use.fStatement = this;
    _InitAttributes();
    if (HasConstructorFailed())
        return;
    if (inParent == nullptr || inParent->GetType() != kHandle_Dbc) {
        _SetConstructorFailure("Not an available parent.");
        return;
    }
    _Init();
}

CHStatement::~CHStatement()
{
    StGateLock lock(*this);
    if (!HasConstructorFailed())
        _Flush();
    std::free(fRowStatusArray);
    fRowStatusArray = nullptr;
    std::free(fAsideStatus);
    fAsideStatus = nullptr;
}

void CHStatement::_InitAttributes()
{
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        if (kAttributes[i].fKind == kAttrKind_Int32)
            ATTR_INIT_INT32(fAttributes[i], static_cast<int32_t>(kAttributes[i].fDefault));
        else
            ATTR_INIT_LEN(fAttributes[i], kAttributes[i].fDefault);
    }
}

void CHStatement::_Init()
{
    _InitAttributes();
    fLastFetchStatusArray = nullptr;
    fStatementID = 0;
    fRowStatusArray = nullptr;
    fFirstPageRows = 0;
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fResultIndex = -1;
    fAffectedRows = 0;
    fResultOpen = false;
    // The statement comes with its four descriptors or not at all: at the
    // limit on handles it is refused as a handle too many (HY014 on the
    // connection).
    if (!HasRoomForHandles(4)) {
        _SetHandleLimitFailure();
        return;
    }
    fImplicitAPD = _CreateDescriptor(kAttr_AppParamDesc);
    fImplicitARD = fImplicitAPD != nullptr ? _CreateDescriptor(kAttr_AppRowDesc) : nullptr;
    fImplicitIPD = fImplicitARD != nullptr ? _CreateDescriptor(kAttr_ImpParamDesc) : nullptr;
    fImplicitIRD = fImplicitIPD != nullptr ? _CreateDescriptor(kAttr_ImpRowDesc) : nullptr;
    if (fImplicitIRD == nullptr) {
        // Nothing half-made stays behind under the connection.
        _ReleaseDescriptors();
        _SetConstructorFailure("MemoryAllocationFailure:\nCan't allocate descriptors.");
    }
}

void CHStatement::_ReleaseDescriptors()
{
    // An application's descriptor that this statement used forgets it, so
    // that nothing points at a freed statement.
    for (int32_t attribute = kAttr_AppRowDesc; attribute <= kAttr_ImpParamDesc; ++attribute) {
        CHDescriptor* used = fDescriptorUses[attribute - kAttr_AppRowDesc].fDescriptor;
        if (used != nullptr && used->GetStatement() == this)
            used->SetStatement(nullptr);
        _HoldDescriptor(attribute, nullptr);
    }
    // The implicit descriptors go with the statement.
    for (CHDescriptor** implicit : {&fImplicitAPD, &fImplicitARD, &fImplicitIPD, &fImplicitIRD}) {
        CHDescriptor* desc = *implicit;
        *implicit = nullptr;
        if (desc != nullptr) {
            desc->SetOwner(nullptr);
            delete desc;
        }
    }
}

CHDescriptor* CHStatement::_CreateDescriptor(int32_t inAttribute)
{
    CSQLHandle* connection = GetParent();
    int32_t kind = KindOfDescriptorAttribute(inAttribute);
    if (connection == nullptr || kind == 0)
        return nullptr;
    CSQLHandle* child = connection->CreateChild(kHandle_Desc);
    if (child == nullptr || child->GetType() != kHandle_Desc) {
        delete child;
        return nullptr;
    }
    CHDescriptor* desc = static_cast<CHDescriptor*>(child);
    desc->SetKind(kind);
    desc->SetStatement(this);
    desc->SetOwner(this);
    _HoldDescriptor(inAttribute, desc);
    return desc;
}

void CHStatement::_Flush()
{
    CloseCursor();
    _FlushDataAtExecTotalBuffers();
    _ReleaseDescriptors();
}

// --- Connection

CHConnection* CHStatement::GetConnection() const
{
    CSQLHandle* parent = GetParent();
    if (parent == nullptr || parent->GetType() != kHandle_Dbc)
        return nullptr;
    return static_cast<CHConnection*>(parent);
}

CHConnection* CHStatement::_GetParentIfConnected() { return _GetParent(true); }

CHConnection* CHStatement::_GetParentIfOpen() { return _GetParent(false); }

CHConnection* CHStatement::_GetParent(bool inAskSocket)
{
    // The value of SQL_ATTR_CONNECTION_DEAD, asked of the connection itself
    // so that reading it leaves no record on the connection.
    CHConnection* connection = GetConnection();
    if (connection == nullptr) {
        PushError(kSQLState_08003, "No database connection.");
        return nullptr;
    }
    if (inAskSocket ? !connection->IsAlive() : !connection->IsOpen()) {
        connection->PushNotAliveOn(*this);
        return nullptr;
    }
    connection->FlushErrors();
    return connection;
}

bool CHStatement::PostCancel(const void* inHandle)
{
    std::shared_ptr<CStatementCalls> calls;
    CStatementCalls::ECancelled cancelled = CStatementCalls::ECancelled::kIdle;
    uint64_t cancel = 0;
    {
        // Decided under the pool lock, where a call's frame begins
        // (StHandleFrame): a call that begins after the decision is not
        // reached.
        StDriverLock lock;
        const CSQLHandle* statement = FromHandleValueLocked(inHandle);
        if (statement == nullptr || statement->GetType() != kHandle_Stmt || statement->GetCalls() == nullptr)
            return false;
        calls = statement->GetCalls();
        cancelled = calls->Cancel(&cancel);
    }
    // A call waiting for a server that takes the stop request sends it:
    // SQLCancel returns once it has gone, so that what the application does
    // next (ending another connection's transaction that the statement waits
    // for) comes after it. A statement with no call in progress has its
    // close marked, if it has something to close, for its next call to make.
    if (cancelled == CStatementCalls::ECancelled::kReached)
        calls->WaitForStopSent(cancel);
    return true;
}

// --- Descriptors

// Every fetch reads several attributes: the ODBC numbers 0 to 63, the
// driver's own (1000) and the descriptors' (10010 to 10014) go through a
// table made when the driver is built, the rest by search.
namespace {
constexpr int32_t kDescriptorBase = 10010 - 64;
constexpr int32_t kDynamicBindPlace = 69;
} // namespace

constinit const std::array<int8_t, CHStatement::kQuickSlotCount + 6> CHStatement::sSlotTable = [] {
    std::array<int8_t, kQuickSlotCount + 6> table{};
    table.fill(-1);
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        const int32_t attribute = kAttributes[i].fAttribute;
        if (attribute >= 0 && attribute < 64)
            table[static_cast<size_t>(attribute)] = static_cast<int8_t>(i);
        else if (attribute >= 10010 && attribute <= 10014)
            table[static_cast<size_t>(attribute - kDescriptorBase)] = static_cast<int8_t>(i);
        else if (attribute == kAttr_DynamicBind)
            table[kDynamicBindPlace] = static_cast<int8_t>(i);
    }
    return table;
}();

// The attributes that are header fields of the APD or ARD.
constinit const std::array<int8_t, CHStatement::kAttributeCount> CHStatement::sAppHeaderOfSlot = [] {
    std::array<int8_t, kAttributeCount> table{};
    table.fill(-1);
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        for (const auto& header : statement_attributes::kAppHeaders) {
            if (kAttributes[i].fAttribute == header.fAttribute)
                table[static_cast<size_t>(i)] =
                    static_cast<int8_t>(header.fField | (header.fRowSide ? kRowSideHeader : 0));
        }
    }
    return table;
}();

AttributeValue* CHStatement::_AppHeaderSlot(int32_t inSlot) const
{
    AttributeValue* own = const_cast<AttributeValue*>(&fAttributes[inSlot]);
    const int8_t code = sAppHeaderOfSlot[static_cast<size_t>(inSlot)];
    if (code < 0)
        return own;
    const bool rowSide = (code & kRowSideHeader) != 0;
    // The descriptor attribute holds the implicit descriptor or one the
    // application allocated on this connection, which takes itself out of
    // it when it is freed (CHDescriptor's destructor): no stale pointer.
    auto* current = static_cast<CHDescriptor*>(fAttributes[rowSide ? kAppRowDescSlot : kAppParamDescSlot].fPointer);
    if (current == nullptr || current == (rowSide ? fImplicitARD : fImplicitAPD))
        return own;
    AttributeValue* field = current->GetHeaderSlot(static_cast<EDescHeader>(code & (kRowSideHeader - 1)));
    return field != nullptr ? field : own;
}

int32_t CHStatement::_SlotOf(int32_t inAttribute)
{
    if (inAttribute >= 0 && inAttribute < 64)
        return sSlotTable[static_cast<size_t>(inAttribute)];
    if (inAttribute >= 10010 && inAttribute <= 10014)
        return sSlotTable[static_cast<size_t>(inAttribute - kDescriptorBase)];
    if (inAttribute == kAttr_DynamicBind)
        return sSlotTable[kDynamicBindPlace];
    for (int32_t i = 0; i < kAttributeCount; ++i) {
        if (kAttributes[i].fAttribute == inAttribute)
            return i;
    }
    return -1;
}

CHDescriptor* CHStatement::_GetCurrentDescriptor(int32_t inAttribute)
{
    void* value = fAttributes[_SlotOf(inAttribute)].fPointer;
    if (value == nullptr)
        return nullptr;
    // The statement's own descriptors live as long as it does (they cannot
    // be freed on their own); one the application allocated may have been
    // freed since it was set, which the handle pool tells.
    if (value != fImplicitAPD && value != fImplicitARD && value != fImplicitIPD && value != fImplicitIRD &&
        !CSQLHandle::IsLiveObject(static_cast<const CHDescriptor*>(value), kHandle_Desc))
        return nullptr;
    return static_cast<CHDescriptor*>(value);
}

void* CHStatement::GetDescriptorHandleValue(int32_t inAttribute)
{
    const CHDescriptor* desc = IsDescriptorAttribute(inAttribute) ? _GetCurrentDescriptor(inAttribute) : nullptr;
    return desc != nullptr ? desc->GetHandleValue() : nullptr;
}

CHDescriptor* CHStatement::GetAPD() { return _GetCurrentDescriptor(kAttr_AppParamDesc); }
CHDescriptor* CHStatement::GetARD() { return _GetCurrentDescriptor(kAttr_AppRowDesc); }
CHDescriptor* CHStatement::GetIPD() { return _GetCurrentDescriptor(kAttr_ImpParamDesc); }
CHDescriptor* CHStatement::GetIRD() { return _GetCurrentDescriptor(kAttr_ImpRowDesc); }

int32_t CHStatement::GetDescriptorAttribute(const CHDescriptor* inDescriptor)
{
    if (inDescriptor == nullptr)
        return 0;
    // The order of the tries decides for a descriptor held twice.
    for (int32_t attribute : {kAttr_AppParamDesc, kAttr_ImpParamDesc, kAttr_AppRowDesc, kAttr_ImpRowDesc}) {
        if (fAttributes[_SlotOf(attribute)].fPointer == inDescriptor)
            return attribute;
    }
    return 0;
}

void CHStatement::ForgetDescriptor(const CHDescriptor* inDescriptor)
{
    if (inDescriptor == nullptr)
        return;
    for (CHDescriptor** implicit : {&fImplicitAPD, &fImplicitARD, &fImplicitIPD, &fImplicitIRD}) {
        if (*implicit == inDescriptor)
            *implicit = nullptr;
    }
    const std::pair<int32_t, CHDescriptor*> implicitOf[] = {{kAttr_AppRowDesc, fImplicitARD},
                                                            {kAttr_AppParamDesc, fImplicitAPD},
                                                            {kAttr_ImpRowDesc, fImplicitIRD},
                                                            {kAttr_ImpParamDesc, fImplicitIPD}};
    for (const auto& [attribute, implicit] : implicitOf) {
        if (fAttributes[_SlotOf(attribute)].fPointer == inDescriptor) {
            _HoldDescriptor(attribute, implicit);
            if (implicit != nullptr)
                implicit->SetStatement(this);
        }
    }
}

void CHStatement::_HoldDescriptor(int32_t inAttribute, CHDescriptor* inDescriptor)
{
    fAttributes[_SlotOf(inAttribute)].fPointer = inDescriptor;
    DescriptorUse& use = fDescriptorUses[inAttribute - kAttr_AppRowDesc];
    if (inDescriptor != nullptr && inDescriptor->GetOwner() != this)
        inDescriptor->AddUse(use);
    else
        CHDescriptor::RemoveUse(use);
}

void CHStatement::_SetDescriptorAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue)
{
    CHDescriptor* implicit = nullptr;
    switch (inAttribute) {
    case kAttr_AppRowDesc:
        implicit = fImplicitARD;
        break;
    case kAttr_AppParamDesc:
        implicit = fImplicitAPD;
        break;
    case kAttr_ImpRowDesc:
        implicit = fImplicitIRD;
        break;
    default:
        implicit = fImplicitIPD;
        break;
    }
    CHDescriptor* wanted = implicit;
    if (inValue != nullptr) {
        // The application's value of a descriptor (CSQLHandle::GetHandleValue).
        CSQLHandle* handle = nullptr;
        {
            StDriverLock lock;
            handle = FromHandleValueLocked(inValue);
        }
        if (handle == nullptr || handle->GetType() != kHandle_Desc) {
            PushError(kSQLState_HY105, "The value is not a descriptor handle.");
            return;
        }
        wanted = static_cast<CHDescriptor*>(handle);
        if (wanted != implicit) {
            // A statement's own descriptors serve that statement only: another
            // statement holding one would keep it after it is freed.
            if (wanted->GetAllocType() == CHDescriptor::kAllocAuto) {
                PushError(kSQLState_HY017, "Invalid use of an automatically allocated descriptor handle.");
                return;
            }
            if (wanted->GetParent() != GetParent()) {
                PushError(kSQLState_HY024, "The descriptor belongs to another connection.");
                return;
            }
        }
    }
    CHDescriptor* previous = static_cast<CHDescriptor*>(ioSlot.fPointer);
    if (previous != nullptr && previous != wanted && CSQLHandle::IsLiveObject(previous, kHandle_Desc) &&
        previous->GetStatement() == this)
        previous->SetStatement(nullptr);
    _HoldDescriptor(inAttribute, wanted);
    if (wanted != nullptr)
        wanted->SetStatement(this);
}

// --- Attributes

AttributeValue* CHStatement::GetOwnAttributePtr(int32_t inAttribute, uint32_t inRights)
{
    if ((inRights & eAccess_All) == 0) {
        PushError(kSQLState_HY092, "You tried to access a protected/private attribute.");
        return nullptr;
    }
    int32_t slot = _SlotOf(inAttribute);
    if (slot < 0) {
        PushError(kSQLState_HY092, "CSQLHandle:_GetAvailableAttribute");
        return nullptr;
    }
    if (inAttribute == kAttr_DynamicBind && (inRights & (eAccess_DriverRead | eAccess_DriverWrite)) == 0) {
        PushError(kSQLState_HY092, "You tried to access a private attribute.");
        return nullptr;
    }
    if ((inAttribute == kAttr_ImpRowDesc || inAttribute == kAttr_ImpParamDesc) &&
        (inRights & (eAccess_AppRead | eAccess_DriverRead | eAccess_DriverWrite)) == 0) {
        PushError(kSQLState_HY092, "You tried to access SQL_ATTR_IMP_XXX_DESC private attribute.");
        return nullptr;
    }
    // The row number is the cursor's: the application reads it only.
    if (inAttribute == 14 && (inRights & eAccess_All) == eAccess_AppWrite) {
        PushError(kSQLState_HY092, "SQL_ATTR_ROW_NUMBER is read-only.");
        return nullptr;
    }
    return &fAttributes[slot];
}

AttributeValue* CHStatement::GetAttributePtr(int32_t inAttribute, int16_t, uint32_t inRights)
{
    AttributeValue* own = GetOwnAttributePtr(inAttribute, inRights);
    return own != nullptr ? _AppHeaderSlot(static_cast<int32_t>(own - fAttributes)) : nullptr;
}

void CHStatement::SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t, int16_t)
{
    int64_t value = static_cast<int64_t>(reinterpret_cast<intptr_t>(inValue));
    switch (inAttribute) {
    case 4: // SQL_ATTR_ASYNC_ENABLE
        if (value != 0)
            PushError(kSQLState_HYC00, "SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.");
        return;
    case 22: // SQL_ATTR_PARAMSET_SIZE: one set of parameters an execution
        // 1 is stored: where the application gave the statement its own APD,
        // the slot is that APD's array size, which an execution refuses
        // beyond 1. A larger size is an error that changes nothing: taken
        // with a warning, an execution would run the first set alone and
        // leave the others out while the application counts them done.
        if (value == 0) {
            PushError(kSQLState_01S02, "SQL_ATTR_PARAMSET_SIZE must be set to 1.");
            return;
        }
        if (value != 1) {
            PushError(kSQLState_HYC00, kNoParameterArrays);
            return;
        }
        break;
    case kAttr_Concurrency:
    case kAttr_CursorScrollable:
    case kAttr_CursorSensitivity:
    case kAttr_CursorType:
        // What the cursor is stays as it opened; a statement only prepared
        // has none open, and its next execution takes the new value.
        if (IsCursorOpen()) {
            PushError(kSQLState_24000, "The cursor is open: its type, scrollability, sensitivity and concurrency are "
                                       "set before the statement runs.");
            return;
        }
        if (TakeValue(inAttribute, value, *this))
            _SetCursorAttribute(inAttribute, value);
        return;
    case kAttr_DynamicBind:
        if (value != 0 && value != kDynamicBind_On) {
            PushError(kSQLState_HY003, "Illegal value for SQLKyvo_ATTR_DYNAMIC_BIND.");
            return;
        }
        break;
    case 10014: // SQL_ATTR_METADATA_ID
        ioSlot.fInt64 = 1;
        return;
    case kAttr_AppRowDesc:
    case kAttr_AppParamDesc:
    case kAttr_ImpRowDesc:
    case kAttr_ImpParamDesc:
        _SetDescriptorAttribute(ioSlot, inAttribute, inValue);
        return;
    default:
        if (!TakeValue(inAttribute, value, *this))
            return;
        break;
    }
    if (ioSlot.fKind == kAttrKind_Int32)
        ioSlot.fInt32 = static_cast<int32_t>(value);
    else
        ioSlot.fInt64 = value;
}

void CHStatement::SetOptionOfConnection(int32_t inOption, void* inValue)
{
    AttributeValue* slot = GetOwnAttributePtr(inOption, eAccess_AppWrite);
    if (slot != nullptr)
        SetAttribute(*slot, inOption, inValue, 0, 0);
}

CHStatement::AttributesKept CHStatement::KeepAttributes() const
{
    AttributesKept kept;
    std::copy(std::begin(fAttributes), std::end(fAttributes), kept.begin());
    return kept;
}

void CHStatement::PutBackAttributes(const AttributesKept& inKept)
{
    for (int32_t i = 0; i < kAttributeCount; ++i)
        if (!IsDescriptorAttribute(kAttributes[i].fAttribute))
            fAttributes[i] = inKept[static_cast<size_t>(i)];
}

bool CHStatement::TakeValue(int32_t inAttribute, int64_t& ioValue, CSQLHandle& ioReport)
{
    if (!IsValidValue(inAttribute, ioValue)) {
        ioReport.PushError(kSQLState_HY024, "Invalid attribute value.");
        return false;
    }
    // What the driver provides: forward-only and static cursors, which show
    // no change made after they opened (insensitive), and no concurrency
    // control: no lock is taken and no row version or value is compared
    // when a row is changed through the cursor, so read-only is the one
    // concurrency that promises nothing it does not do. (SQLSetPos changes
    // rows whatever the concurrency reads.) A value beyond that becomes the
    // one provided, with 01S02.
    switch (inAttribute) {
    case 3: // SQL_ATTR_MAX_LENGTH
        // The server sends every value whole and cannot cut one short, and a
        // cut made by the driver would save nothing: the attribute stays 0,
        // and a bound buffer's length cuts a value (with 01004).
        if (ioValue != 0)
            ioReport.PushError(kSQLState_01S02, "SQL_ATTR_MAX_LENGTH changed to 0: values are returned whole; the "
                                                "length of a buffer cuts them.");
        ioValue = 0;
        break;
    case kAttr_Concurrency:
        if (ioValue != kConcurReadOnly)
            ioReport.PushError(kSQLState_01S02, "Concurrency changed to SQL_CONCUR_READ_ONLY: no row is locked, and "
                                                "no row version or value is checked when a row is changed through "
                                                "the cursor.");
        ioValue = kConcurReadOnly;
        break;
    case kAttr_CursorSensitivity:
        if (ioValue == kSensitive) {
            ioValue = kInsensitive;
            ioReport.PushError(kSQLState_01S02, "Cursor sensitivity changed to SQL_INSENSITIVE: a cursor shows no "
                                                "change made after it opened.");
        }
        break;
    case kAttr_CursorType:
        // A keyset-driven or dynamic cursor would show other users' changes,
        // which a static cursor does not.
        if (ioValue == kCursorKeysetDriven || ioValue == kCursorDynamic) {
            ioValue = kCursorStatic;
            ioReport.PushError(kSQLState_01S02, "Cursor type changed to SQL_CURSOR_STATIC.");
        }
        break;
    default:
        break;
    }
    return true;
}

void CHStatement::_SetCursorAttribute(int32_t inAttribute, int64_t inValue)
{
    // Whichever of the four is set, the others follow so that they stay
    // consistent, as ODBC has it: a forward-only cursor is not scrollable, a
    // scrollable one is static, an insensitive one is static and read-only.
    switch (inAttribute) {
    case kAttr_Concurrency:
        SetAttributeValue<kAttr_Concurrency>(inValue);
        SetAttributeValue<kAttr_CursorSensitivity>(kInsensitive);
        break;
    case kAttr_CursorSensitivity:
        SetAttributeValue<kAttr_CursorSensitivity>(inValue);
        if (inValue == kInsensitive) {
            SetAttributeValue<kAttr_Concurrency>(kConcurReadOnly);
            SetAttributeValue<kAttr_CursorType>(kCursorStatic);
            SetAttributeValue<kAttr_CursorScrollable>(1);
        }
        break;
    case kAttr_CursorScrollable:
        SetAttributeValue<kAttr_CursorScrollable>(inValue);
        SetAttributeValue<kAttr_CursorType>(inValue != 0 ? kCursorStatic : kCursorForwardOnly);
        break;
    default: // kAttr_CursorType
        SetAttributeValue<kAttr_CursorType>(inValue);
        SetAttributeValue<kAttr_CursorScrollable>(inValue == kCursorStatic ? 1 : 0);
        if (inValue == kCursorStatic)
            SetAttributeValue<kAttr_CursorSensitivity>(kInsensitive);
        break;
    }
}

void CHStatement::SetAttributeValue(int32_t inAttribute, int64_t inValue)
{
    const int32_t slot = static_cast<uint32_t>(inAttribute) < kQuickSlotCount ? sSlotTable[inAttribute]
                                                                              : _SlotOf(inAttribute);
    if (slot < 0 || IsDescriptorAttribute(inAttribute))
        return;
    // Where a read finds the value (fields of the statement's own object).
    AttributeValue& value = const_cast<AttributeValue&>(_AppHeaderValue(slot));
    if (value.fKind == kAttrKind_Int32)
        value.fInt32 = static_cast<int32_t>(inValue);
    else
        value.fInt64 = inValue;
}

void CHStatement::_FlushErrors()
{
    for (int32_t attribute : {kAttr_AppRowDesc, kAttr_AppParamDesc, kAttr_ImpRowDesc, kAttr_ImpParamDesc}) {
        CHDescriptor* desc = _GetCurrentDescriptor(attribute);
        if (desc != nullptr)
            desc->FlushErrors();
    }
}

// --- Binding

void CHStatement::BindCol(uint16_t inColumn, int16_t inType, void* inData, int64_t inBufferLength,
                          int64_t* inIndicator)
{
    if (inColumn == 0 && inType != -18 && inType != -2)
        PushError(kSQLState_07006, "The ColumnNumber argument was 0\n and the TargetType argument was not "
                                   "SQL_C_BOOKMARK or SQL_C_VARBOOKMARK.");
    if (IsStateClear() && kyvo::desc::CanonicalType(inType, GetODBCVersion()) == 0)
        PushError(kSQLState_HY003, "The argument Type was neither a valid data type nor SQL_C_DEFAULT.");
    if (IsStateClear() && inColumn > 32767)
        PushError(kSQLState_07009);
    if (!IsStateClear())
        return;
    CHDescriptor* ard = GetARD();
    if (ard == nullptr) {
        PushError(kSQLState_HY000, "Unrecoverable error: Lack of row descriptor.");
        return;
    }
    if (ard->GetSQL_DESC_COUNT() < static_cast<int16_t>(inColumn))
        ard->SetSQL_DESC_COUNT(static_cast<int16_t>(inColumn));
    if (IsStateClear())
        ard->Bind(inColumn, inType, inData, inBufferLength, inIndicator);
}

void CHStatement::BindParameter(uint16_t inNumber, int16_t inInputOutputType, int16_t inValueType,
                                int16_t inParameterType, uint64_t, int16_t, void* inData, int64_t inBufferLength,
                                int64_t* inIndicator)
{
    // A parameter with an indicator needs no value buffer (a null, or data at
    // execution): only when both are missing is there nothing to read.
    if (inData == nullptr && inIndicator == nullptr && inInputOutputType != 4 /* SQL_PARAM_OUTPUT */) {
        PushError(kSQLState_HY009, "The application provided neither a ParameterValuePtr nor a StrLen_or_IndPtr.");
        return;
    }
    // The server has no output parameters: an output value would never come back.
    if (inInputOutputType != 1 /* SQL_PARAM_INPUT */) {
        PushError(kSQLState_HY105, "Only input parameters (SQL_PARAM_INPUT) are supported.");
        return;
    }
    int32_t version = GetODBCVersion();
    int32_t type = inValueType;
    int32_t mapped = kyvo::desc::CanonicalType(inValueType, version);
    if (mapped == 0 || mapped == 99) {
        type = DefaultParameterCType(inParameterType, version);
        mapped = kyvo::desc::CanonicalType(type, version);
    }
    if (mapped == 99)
        PushError(kSQLState_HY003, "SQL_C_DEFAULT supported for SQLBindCol, not for SQLBindParam.");
    else if (mapped == 0)
        PushError(kSQLState_HY003, "The parameter Type wasn't a valid data type.");
    if (IsStateClear() && inNumber == 0)
        PushError(kSQLState_07009, "Null ColumnNumber argument supported for SQLBindCol, not for SQLBindParameter.");
    if (IsStateClear() && inNumber > 32767)
        PushError(kSQLState_07009);
    if (!IsStateClear())
        return;
    CHDescriptor* apd = GetAPD();
    if (apd == nullptr) {
        PushError(kSQLState_HY000, "Unrecoverable error: Lack of parameter descriptor.");
        return;
    }
    if (apd->GetSQL_DESC_COUNT() < static_cast<int16_t>(inNumber))
        apd->SetSQL_DESC_COUNT(static_cast<int16_t>(inNumber));
    if (IsStateClear()) {
        apd->Bind(inNumber, type, inData, inBufferLength, inIndicator);
        AttributesPage* record = apd->GetRecord(static_cast<int16_t>(inNumber));
        if (record != nullptr) {
            (*record)[kDesc_ParameterType].fInt16 = inInputOutputType;
            record->fParameterSQLType = ParameterSQLType(inParameterType, version);
        }
    }
}

int32_t CHStatement::ParameterSQLType(int32_t inSQLType, int32_t inVersion)
{
    // ODBC 2's interval codes, SQL_INTERVAL_YEAR (-80) to
    // SQL_INTERVAL_MINUTE_TO_SECOND (-92), in their order.
    static const int32_t kODBC3Intervals[13] = {101, 102, 107, 103, 104, 105, 106, 108, 109, 110, 111, 112, 113};
    if (inVersion == kODBCVersion2 && inSQLType <= -80 && inSQLType >= -92)
        return kODBC3Intervals[-80 - inSQLType];
    if (inSQLType >= 101 && inSQLType <= 113) // SQL_INTERVAL_YEAR to SQL_INTERVAL_MINUTE_TO_SECOND
        return inSQLType;
    return kyvo::desc::CanonicalType(inSQLType, inVersion);
}

int32_t CHStatement::DefaultParameterCType(int32_t inSQLType, int32_t inVersion)
{
    const int32_t canonical = kyvo::desc::CanonicalType(inSQLType, inVersion);
    switch (canonical) {
    case eType_None:
    case eType_DEFAULT:
        return inSQLType; // no SQL type: refused as such
    case eType_DATE:
    case eType_TIME:
    case eType_TIMESTAMP:
    case eType_INTERVAL:
        // The C type of a date, a time or an interval has the SQL type's own
        // code (SQL_C_TYPE_DATE for SQL_TYPE_DATE, SQL_C_DATE for ODBC 2's
        // SQL_DATE, SQL_C_INTERVAL_YEAR for SQL_INTERVAL_YEAR...).
        return inSQLType;
    default:
        return DefaultCType(canonical);
    }
}

void CHStatement::UnbindColumns()
{
    CHDescriptor* ard = GetARD();
    if (ard != nullptr)
        ard->SetSQL_DESC_COUNT(0);
}

void CHStatement::ResetParameters()
{
    CHDescriptor* apd = GetAPD();
    if (apd != nullptr)
        apd->SetSQL_DESC_COUNT(0);
}

// --- Internal halves

void internalSQLBindCol(CHStatement* inStatement, uint16_t inColumn, int16_t inType, void* inData,
                        int64_t inBufferLength, int64_t* inIndicator)
{
    if (inStatement == nullptr)
        return;
    inStatement->BindCol(inColumn, inType, inData, inBufferLength, inIndicator);
    if (inStatement->IsStateClear())
        inStatement->SetOpenQueryFetchIndicator(inColumn, false);
}

void internalSQLNumResultCols(CHStatement* inStatement, int16_t* outCount)
{
    if (inStatement == nullptr || outCount == nullptr)
        return;
    CHDescriptor* ird = inStatement->GetIRD();
    *outCount = ird != nullptr ? ird->GetSQL_DESC_COUNT() : 0;
}
