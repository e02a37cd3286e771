/*
 * Stores and serves the fields of an ODBC descriptor: a few header fields and a row of records,
 * each an AttributesPage with one slot per field, record 0 included. Reads and writes find their
 * slot through GetAttributePtr, and SetAttribute then stores the value, sending type changes
 * through _SetConciseType so that the fields derived from the type stay in step. An explicit
 * descriptor keeps header fields of its own, while an implicit one reaches those of its statement,
 * so its role there decides what it may touch. Statements that use a descriptor hang in a linked
 * list, which the destructor empties before it deletes the records. A stamp renewed on each
 * change, and on each writable access to a record, shows that the content may differ.
 */
#include "CHDescriptor.h"

#include "CHStatement.h"
#include "DescriptorTypes_p.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// Both type fields of a new record start with this value, and _SetConciseType refuses it for a
// descriptor that serves parameters.
constexpr int32_t kDefaultType = 99; // SQL_C_DEFAULT / no type given

// One row of the table that drives both the AttributesPage constructor and SlotOfField. A slot
// without a row here would get no initial value from the constructor and could not be found by its
// identifier.
struct FieldSlot {
    int32_t fField;
    EDescSlot fSlot;
    int32_t fKind;
    // Cut to the width of the slot's kind; not used for text fields.
    int64_t fInitial;
};

// The record fields: identifier, slot, kind and value after construction.
const FieldSlot kFields[kDesc_SlotCount] = {
    {1010, kDesc_DataPtr, kAttrKind_Int64, 0},
    {1009, kDesc_IndicatorPtr, kAttrKind_Int64, 0},
    {1004, kDesc_OctetLengthPtr, kAttrKind_Int64, 0},
    {11, kDesc_AutoUniqueValue, kAttrKind_Int32, 0},
    {22, kDesc_BaseColumnName, kAttrKind_Text, 0},
    {23, kDesc_BaseTableName, kAttrKind_Text, 0},
    {12, kDesc_CaseSensitive, kAttrKind_Int32, 0},
    {17, kDesc_CatalogName, kAttrKind_Text, 0},
    {2, kDesc_ConciseType, kAttrKind_Int16, kDefaultType},
    {1007, kDesc_DatetimeIntervalCode, kAttrKind_Int16, 0},
    {26, kDesc_DatetimeIntervalPrecision, kAttrKind_Int32, 0},
    {6, kDesc_DisplaySize, kAttrKind_Int64, 0},
    {9, kDesc_FixedPrecScale, kAttrKind_Int16, 0},
    {18, kDesc_Label, kAttrKind_Text, 0},
    {1003, kDesc_Length, kAttrKind_Int64, 0},
    {27, kDesc_LiteralPrefix, kAttrKind_Text, 0},
    {28, kDesc_LiteralSuffix, kAttrKind_Text, 0},
    {29, kDesc_LocalTypeName, kAttrKind_Text, 0},
    {1011, kDesc_Name, kAttrKind_Text, 0},
    {1008, kDesc_Nullable, kAttrKind_Int16, 0},
    {32, kDesc_NumPrecRadix, kAttrKind_Int32, 0},
    {1013, kDesc_OctetLength, kAttrKind_Int64, 0},
    {33, kDesc_ParameterType, kAttrKind_Int16, 0},
    {1005, kDesc_Precision, kAttrKind_Int16, 0},
    {35, kDesc_Rowver, kAttrKind_Int16, 0},
    {1006, kDesc_Scale, kAttrKind_Int16, 0},
    {16, kDesc_SchemaName, kAttrKind_Text, 0},
    {13, kDesc_Searchable, kAttrKind_Int16, 3},
    {15, kDesc_TableName, kAttrKind_Text, 0},
    {1002, kDesc_Type, kAttrKind_Int16, kDefaultType},
    {14, kDesc_TypeName, kAttrKind_Text, 0},
    {1012, kDesc_Unnamed, kAttrKind_Int16, 0},
    {8, kDesc_Unsigned, kAttrKind_Int16, 0},
    {10, kDesc_Updatable, kAttrKind_Int16, 0},
};

// Fields that the application may read and write whatever the descriptor.
bool IsOpenField(EDescSlot inSlot)
{
    // What a field outside this list loses is the application's write access: GetAttributePtr
    // refuses it to a caller that brings no right but that one. kDesc_Nullable, for example, can
    // be read by the application but not set.
    switch (inSlot) {
    case kDesc_ConciseType:
    case kDesc_DatetimeIntervalPrecision:
    case kDesc_NumPrecRadix:
    case kDesc_ParameterType:
    case kDesc_Type:
    case kDesc_Length:
    case kDesc_OctetLengthPtr:
    case kDesc_Precision:
    case kDesc_Scale:
    case kDesc_DatetimeIntervalCode:
    case kDesc_IndicatorPtr:
    case kDesc_DataPtr:
    case kDesc_Name:
    case kDesc_OctetLength:
        return true;
    default:
        return false;
    }
}

// Header fields that live in an explicit descriptor or in a statement. The count and the
// allocation type are not among them, since every descriptor has its own and GetAttributePtr
// answers them earlier.
bool IsHeaderStatementField(int32_t inField)
{
    switch (inField) {
    case CHDescriptor::kField_ArraySize:
    case CHDescriptor::kField_ArrayStatusPtr:
    case CHDescriptor::kField_BindOffsetPtr:
    case CHDescriptor::kField_BindType:
    case CHDescriptor::kField_RowsProcessedPtr:
    case CHDescriptor::kField_DynamicBind:
        return true;
    default:
        return false;
    }
}

// The field identifiers of the header fields, in EDescHeader order.
constexpr int32_t kHeaderFields[kHeader_Count] = {
    CHDescriptor::kField_ArraySize, CHDescriptor::kField_ArrayStatusPtr, CHDescriptor::kField_BindOffsetPtr,
    CHDescriptor::kField_BindType, CHDescriptor::kField_RowsProcessedPtr};

// The header field a field identifier names, or -1 (the driver's field 2000
// is no header field of the descriptor's own).
int32_t HeaderOfField(int32_t inField)
{
    // The index found is also the position in fHeader and the bit number in _HeaderFieldsHeld, so
    // the table's order must stay that of EDescHeader.
    for (int32_t i = 0; i < kHeader_Count; ++i) {
        if (kHeaderFields[i] == inField)
            return i;
    }
    return -1;
}

// The value travels in the pointer argument itself, as in SQLSetDescField, and is cut to the
// slot's width without a range check: 70000 stored in a 16-bit slot becomes 4464.
void StoreBySlotKind(AttributeValue& ioSlot, void* inValue)
{
    intptr_t value = reinterpret_cast<intptr_t>(inValue);
    switch (ioSlot.fKind) {
    case kAttrKind_Int16:
        ioSlot.fInt16 = static_cast<int16_t>(value);
        break;
    case kAttrKind_Int32:
        ioSlot.fInt32 = static_cast<int32_t>(value);
        break;
    default:
        ioSlot.fInt64 = static_cast<int64_t>(value);
        break;
    }
}

// Takes ownership of inText, which must come from new and must not be the text the slot already
// holds, because that one is deleted first. A null gives an empty string, so the slot has a text
// afterwards in either case.
void SetText(AttributeValue& ioSlot, qurn::VString* inText)
{
    delete ioSlot.fText;
    ioSlot.fText = inText != nullptr ? inText : new qurn::VString;
}

} // namespace

// --- AttributesPage

AttributesPage::AttributesPage()
{
    for (const FieldSlot& field : kFields) {
        AttributeValue& slot = fSlots[field.fSlot];
        switch (field.fKind) {
        case kAttrKind_Text:
            ATTR_INIT_STR(slot);
            break;
        case kAttrKind_Int16:
            ATTR_INIT_INT16(slot, static_cast<int16_t>(field.fInitial));
            break;
        case kAttrKind_Int32:
            ATTR_INIT_INT32(slot, static_cast<int32_t>(field.fInitial));
            break;
        default:
            ATTR_INIT_LEN(slot, field.fInitial);
            break;
        }
    }
}

AttributesPage::~AttributesPage()
{
    for (AttributeValue& slot : fSlots)
        ATTR_FREE(slot);
}

// Both pages are built from kFields, so slot i has the same kind on either side. Texts are
// duplicated and the pages share none; the rest is copied through the 64-bit member whatever the
// kind, which relies on the value members sharing their storage. The page's members outside the
// slots, such as fUTF8Pending, are not copied.
void AttributesPage::CopyFieldsFrom(const AttributesPage& inSource)
{
    for (int32_t i = 0; i < kDesc_SlotCount; ++i) {
        AttributeValue& to = fSlots[i];
        const AttributeValue& from = inSource.fSlots[i];
        if (to.fKind == kAttrKind_Text)
            SetText(to, new qurn::VString(from.fText != nullptr ? *from.fText : qurn::VString()));
        else
            to.fInt64 = from.fInt64;
    }
}

// Gives the slot of an ODBC field identifier, 1003 leading to kDesc_Length for instance, or -1 for
// one the records do not have. GetAttributePtr turns -1 into an HY092 error, while SetAttribute
// ignores the value.
int32_t AttributesPage::SlotOfField(int32_t inField)
{
    for (const FieldSlot& field : kFields) {
        if (field.fField == inField)
            return field.fSlot;
    }
    return -1;
}

// --- CHDescriptor

CHDescriptor::CHDescriptor(CSQLHandle* inParent)
    : CSQLHandle(inParent, kHandle_Desc)
{
    // Set ahead of the checks below: an early return still leaves a constructed object, whose
    // destructor will run.
    ATTR_INIT_INT16(fCount, -1);
    ATTR_INIT_INT16(fAllocType, kAllocAuto);
    ATTR_INIT_INT32(fHeaderView, 0);
    for (AttributeValue& field : fHeader)
        ATTR_INIT_LEN(field, 0);
    // The one header field that does not start at 0: a rowset has at least one row, and
    // _SetOwnHeaderField accepts nothing smaller.
    fHeader[kHeader_ArraySize].fInt64 = 1;
    if (HasConstructorFailed())
        return;
    // The parent is the connection for implicit descriptors too; the statement is linked
    // separately through fStatement, which _Init leaves null.
    if (inParent == nullptr || inParent->GetType() != kHandle_Dbc) {
        _SetConstructorFailure("Not an available parent.");
        return;
    }
    _Init();
}

CHDescriptor::~CHDescriptor()
{
    StGateLock lock(*this);
    // No statement may keep this descriptor once it is gone: those that use
    // it are in its list, and an implicit one's statement knows it.
    while (DescriptorUse* use = fUses) {
        // The list head is read anew on each turn, because ForgetDescriptor may change the list.
        // Each turn has to take the head out, or the loop would not end.
        use->fStatement->ForgetDescriptor(this);
        RemoveUse(*use); // ForgetDescriptor took it out already
    }
    if (fOwner != nullptr)
        fOwner->ForgetDescriptor(this);
    fOwner = nullptr;
    fStatement = nullptr;
    // The records go last, when the statements have already been told to let go of this
    // descriptor.
    _Flush();
}

// Links a statement's use at the head of the list, without allocating. The node belongs to the
// caller and must stay where it is while linked. It can be in one list at a time, so it first
// leaves that of the descriptor it used before; adding it again to the same descriptor changes
// nothing.
void CHDescriptor::AddUse(DescriptorUse& ioUse)
{
    if (ioUse.fDescriptor == this)
        return;
    RemoveUse(ioUse);
    ioUse.fDescriptor = this;
    ioUse.fPrevious = nullptr;
    ioUse.fNext = fUses;
    if (fUses != nullptr)
        fUses->fPrevious = &ioUse;
    fUses = &ioUse;
}

// Unlinks the node from the list of the descriptor recorded in it, which during AddUse is another
// one than the descriptor being added to. A node in no list is left alone, so a second call does
// no harm.
void CHDescriptor::RemoveUse(DescriptorUse& ioUse)
{
    CHDescriptor* desc = ioUse.fDescriptor;
    if (desc == nullptr)
        return;
    // A node without a predecessor is the head, so the descriptor's own pointer has to move on.
    if (ioUse.fPrevious != nullptr)
        ioUse.fPrevious->fNext = ioUse.fNext;
    else
        desc->fUses = ioUse.fNext;
    if (ioUse.fNext != nullptr)
        ioUse.fNext->fPrevious = ioUse.fPrevious;
    // A null fDescriptor marks the node as unlinked; the test at the top relies on it.
    ioUse.fDescriptor = nullptr;
    ioUse.fPrevious = nullptr;
    ioUse.fNext = nullptr;
}

// A count of -1 stands for no records at all, not even record 0. It fits the rule in SetAttribute
// that the count is the number of pages less one.
void CHDescriptor::_InitAttributes()
{
    ATTR_INIT_INT16(fCount, -1);
    ATTR_INIT_INT16(fAllocType, kAllocAuto);
}

// Gives the descriptor no role and no statement, then sets the count to 0, which creates record 0.
// GetRecord(0) finds nothing before that.
void CHDescriptor::_Init()
{
    _InitAttributes();
    fKind = 0;
    fStatement = nullptr;
    SetSQL_DESC_COUNT(0);
}

// Deletes the pages, so pointers got from GetRecord are dead afterwards. The count returns to -1,
// and setting a count again creates record 0 anew.
void CHDescriptor::_Flush()
{
    _Touch();
    for (AttributesPage* record : fRecords)
        delete record;
    fRecords.clear();
    fCount.fInt16 = -1;
}

// Packs the number into the pointer argument, the form in which SetAttribute expects values, so
// that the records are created or deleted in one place.
void CHDescriptor::SetSQL_DESC_COUNT(int16_t inCount)
{
    SetAttribute(fCount, kField_Count, reinterpret_cast<void*>(static_cast<intptr_t>(inCount)), 0, 0);
}

void CHDescriptor::_Touch()
{
    // The counter is shared by all descriptors, so two touches do not get the same stamp even when
    // they concern different objects. Relaxed order is enough because the number need only be
    // unique; it does not publish other data between threads.
    static std::atomic<uint64_t> sNextStamp{1};
    fStamp = sNextStamp.fetch_add(1, std::memory_order_relaxed);
}

// The page returned can be written to, so the stamp is renewed here, before the caller changes
// anything. A change made later through a pointer kept from an earlier call gets no new stamp;
// fetch the record again before writing. With a count of 3 the records 0 to 3 exist, and other
// numbers give null.
AttributesPage* CHDescriptor::GetRecord(int16_t inRecord)
{
    if (inRecord < 0 || static_cast<size_t>(inRecord) >= fRecords.size())
        return nullptr;
    _Touch();
    return fRecords[static_cast<size_t>(inRecord)];
}

// The read-only form leaves the stamp as it is.
const AttributesPage* CHDescriptor::GetRecord(int16_t inRecord) const
{
    if (inRecord < 0 || static_cast<size_t>(inRecord) >= fRecords.size())
        return nullptr;
    return fRecords[static_cast<size_t>(inRecord)];
}

// The statement may have been freed since it was linked, so its pointer is checked against the
// live handles before use and dropped when it is stale. Code here that needs the statement should
// ask this method rather than read fStatement.
CHStatement* CHDescriptor::GetLiveStatement()
{
    if (fStatement != nullptr && !CSQLHandle::IsLiveObject(fStatement, kHandle_Stmt))
        fStatement = nullptr;
    return fStatement;
}

// Adds to the descriptor's own kind bits the role it plays in its live statement. The statement
// answers with the attribute under which it holds this descriptor, 10010 for the application's row
// descriptor for example. Without a live statement kKind_Current is missing, by which
// _GetStatementHeaderSlot knows there are no statement attributes to reach.
int32_t CHDescriptor::GetDescriptorType()
{
    int32_t mask = fKind;
    CHStatement* statement = GetLiveStatement();
    if (statement != nullptr) {
        mask |= kKind_Current;
        switch (statement->GetDescriptorAttribute(this)) {
        case 10011:
            mask |= kKind_APD;
            break;
        case 10013:
            mask |= kKind_IPD;
            break;
        case 10010:
            mask |= kKind_ARD;
            break;
        case 10012:
            mask |= kKind_IRD;
            break;
        default:
            break;
        }
    }
    return mask;
}

// Passes an error on to the statement, if one lives. This is why SetAttribute clears fStatement
// while it takes over records that came from the statement: they would go back to it a second
// time.
void CHDescriptor::_PushError(Eodbc3ErrorCode inCode, const qurn::VString& inText)
{
    CHStatement* statement = GetLiveStatement();
    if (statement != nullptr)
        statement->PushError(inCode, inText);
}

// --- Field lookup

AttributeValue* CHDescriptor::_GetStatementHeaderSlot(int32_t inField, uint32_t inRights, int32_t* outAttribute)
{
    // Translates a header field into the statement attribute that stands for it, which depends on
    // the descriptor's role, and returns the statement's slot. On failure the errors are recorded
    // here and outAttribute is left untouched.
    int32_t mask = GetDescriptorType();
    if ((mask & kKind_Current) == 0) {
        PushError(kSQLState_HY000, "Can't set/get a statement attribute for a unused descriptor.");
        PushError(kSQLState_HY092, "Unavailable descriptor attribute.");
        return nullptr;
    }
    // The same field has one attribute number for rows and another for parameters:
    // kField_ArraySize is 27, SQL_ATTR_ROW_ARRAY_SIZE, on the row side and 22,
    // SQL_ATTR_PARAMSET_SIZE, on the other.
    bool rowSide = (mask & (kKind_ARD | kKind_IRD)) != 0;
    int32_t attribute = 0;
    // Which kinds of descriptor may reach the field.
    int32_t reachers = 0;
    switch (inField) {
    case kField_ArraySize:
        attribute = rowSide ? 27 : 22;
        reachers = kKind_APD | kKind_ARD;
        break;
    case kField_ArrayStatusPtr:
        // Each descriptor has its own array: the operations the application
        // asks for (ARD, APD), the statuses the driver reports (IRD, IPD).
        attribute = (mask & kKind_IRD) != 0   ? 25  // SQL_ATTR_ROW_STATUS_PTR
                    : (mask & kKind_ARD) != 0 ? 24  // SQL_ATTR_ROW_OPERATION_PTR
                    : (mask & kKind_IPD) != 0 ? 20  // SQL_ATTR_PARAM_STATUS_PTR
                                              : 19; // SQL_ATTR_PARAM_OPERATION_PTR
        reachers = kKind_APD | kKind_IPD | kKind_ARD | kKind_IRD;
        break;
    case kField_BindOffsetPtr:
        attribute = rowSide ? 23 : 17;
        reachers = kKind_APD | kKind_ARD;
        break;
    case kField_BindType:
        attribute = rowSide ? 5 : 18;
        reachers = kKind_APD | kKind_ARD;
        break;
    case kField_RowsProcessedPtr:
        attribute = rowSide ? 26 : 21;
        reachers = kKind_IPD | kKind_IRD;
        break;
    case kField_DynamicBind:
        attribute = CHStatement::kAttr_DynamicBind;
        reachers = kKind_ARD;
        break;
    default:
        break;
    }
    // A descriptor whose role does not have the field asks the statement with no rights at all. A
    // null answer then ends in the same HY092 as an unknown field, whose attribute number stays 0.
    if ((mask & reachers & 0xF) == 0)
        inRights = 0;
    AttributeValue* slot = nullptr;
    CHStatement* statement = GetLiveStatement();
    // The statement's own slot: its attributes that stand for an
    // application's descriptor it uses (SQL_ATTR_ROW_ARRAY_SIZE while its ARD
    // is one) reach that descriptor's fields instead.
    if (statement != nullptr && attribute != 0)
        slot = statement->GetOwnAttributePtr(attribute, inRights);
    if (slot == nullptr) {
        PushError(kSQLState_HY092, "Unavailable descriptor attribute.");
        return nullptr;
    }
    if (outAttribute != nullptr)
        *outAttribute = attribute;
    return slot;
}

AttributeValue* CHDescriptor::GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights)
{
    // A caller must bring at least one of the rights in eAccess_All, whatever the field.
    if ((inRights & eAccess_All) == 0) {
        PushError(kSQLState_HY092, "You tried to access a protected/private attribute.");
        return nullptr;
    }
    // True when the application's write right is the sole one given. Calls that bring a driver
    // right as well pass the restrictions tied to this flag.
    bool appWriteOnly = (inRights & eAccess_All) == eAccess_AppWrite;
    // The application changes nothing in an implementation row descriptor
    // but where the fetch reports to it: its row status array and its count
    // of rows fetched.
    if (appWriteOnly && (GetDescriptorType() & kKind_IRD) != 0 && inAttribute != kField_ArrayStatusPtr &&
        inAttribute != kField_RowsProcessedPtr) {
        PushError(kSQLState_HY016, "Cannot modify an implementation row descriptor.");
        return nullptr;
    }
    // Handed out for writing too: SetAttribute recognises this slot and adds or removes records
    // instead of just storing a number.
    if (inAttribute == kField_Count)
        return &fCount;
    if (inAttribute == kField_AllocType) {
        if (appWriteOnly) {
            PushError(kSQLState_HY091, "SQL_DESC_ALLOC_TYPE is read-only.");
            return nullptr;
        }
        return &fAllocType;
    }
    if (IsHeaderStatementField(inAttribute)) {
        // An explicit descriptor answers from fHeader. kField_DynamicBind is not among its own
        // fields, so HeaderOfField gives -1 and even an explicit descriptor asks the statement for
        // it.
        const int32_t own = IsExplicit() ? HeaderOfField(inAttribute) : -1;
        AttributeValue* slot = own >= 0 ? &fHeader[own] : _GetStatementHeaderSlot(inAttribute, inRights, nullptr);
        if (slot == nullptr)
            return nullptr;
        // SQL_DESC_BIND_TYPE is an SQLINTEGER and the driver field a 32-bit
        // flag, while the statement keeps them at attribute width.
        if (inAttribute == kField_BindType || inAttribute == kField_DynamicBind) {
            // fHeaderView is a copy that the next such call overwrites, so its value has to be
            // read at once. Writing to it would change neither the descriptor nor the statement;
            // SetAttribute goes by the field identifier for these fields and not by the slot.
            ATTR_INIT_INT32(fHeaderView, static_cast<int32_t>(slot->fKind == kAttrKind_Int32 ? slot->fInt32
                                                                                              : slot->fInt64));
            return &fHeaderView;
        }
        return slot;
    }
    int32_t slotIndex = AttributesPage::SlotOfField(inAttribute);
    if (slotIndex < 0) {
        PushError(kSQLState_HY092, "Unavailable descriptor attribute.");
        return nullptr;
    }
    EDescSlot slot = static_cast<EDescSlot>(slotIndex);
    // For a field that is not open, the application's write right alone is not enough; any of the
    // other three rights will do.
    if (!IsOpenField(slot) && (inRights & (eAccess_AppRead | eAccess_DriverRead | eAccess_DriverWrite)) == 0) {
        PushError(kSQLState_HY092, "You tried to access a protected/private attribute.");
        PushError(kSQLState_HY092, "Unavailable descriptor attribute.");
        return nullptr;
    }
    // Writing a field of a record past the count makes the records up to it,
    // as ODBC has it; reading one is an error.
    bool writing = (inRights & (eAccess_AppWrite | eAccess_DriverWrite)) != 0;
    // With a count of 2, a write to record 5 creates records 3, 4 and 5. This happens before the
    // value is looked at, so the new records stay even if SetAttribute then refuses it. Record 0
    // and negative numbers do not change the count.
    if (writing && inRecord > GetSQL_DESC_COUNT() && inRecord > 0)
        SetSQL_DESC_COUNT(inRecord);
    // Taken after the count may have grown, or a record just created would not be found. It also
    // renews the stamp, for a mere read as well.
    AttributesPage* record = GetRecord(inRecord);
    if (inRecord < 0 || inRecord > GetSQL_DESC_COUNT() || record == nullptr) {
        PushError(kSQLState_07009);
        PushError(kSQLState_HY092, "Unavailable descriptor attribute.");
        return nullptr;
    }
    // These are the fields that a pending count of UTF-8 characters can still change. The octet
    // length is not among them, since DescribeTextCharacters leaves it alone.
    if (slot == kDesc_Length || slot == kDesc_Precision || slot == kDesc_DisplaySize)
        _CountPendingTextCharacters(*record);
    return &(*record)[slot];
}

// --- Field store

void CHDescriptor::SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                                int16_t inRecord)
{
    (void)inLength;
    // Done on entry, so a value that is refused further down renews the stamp too.
    _Touch();
    // The count is the number of pages less one, as record 0 is not counted: 3 makes four pages,
    // and 0 or a negative number leaves one.
    if (&ioSlot == &fCount || inAttribute == kField_Count) {
        int16_t wanted = static_cast<int16_t>(reinterpret_cast<intptr_t>(inValue));
        size_t records = wanted < 1 ? 1 : static_cast<size_t>(wanted) + 1;
        // Shrinking deletes pages from the end together with their bindings, and pointers to those
        // pages become invalid.
        while (fRecords.size() > records) {
            delete fRecords.back();
            fRecords.pop_back();
        }
        while (fRecords.size() < records)
            fRecords.push_back(new AttributesPage);
        // Taken from the pages and not from the request, so a request for -5 is stored as 0.
        fCount.fInt16 = static_cast<int16_t>(fRecords.size() - 1);
        return;
    }
    if (&ioSlot == &fAllocType) {
        fAllocType.fInt16 = static_cast<int16_t>(reinterpret_cast<intptr_t>(inValue));
        return;
    }
    if (IsHeaderStatementField(inAttribute) && IsExplicit() && HeaderOfField(inAttribute) >= 0) {
        _SetOwnHeaderField(inAttribute, inValue);
        return;
    }
    if (IsHeaderStatementField(inAttribute)) {
        // The header field of an implicit descriptor is the attribute of its
        // statement: store it there, with the statement's checks, and report
        // what the statement reported here as well.
        int32_t attribute = 0;
        // Asked with the driver's write right, as the rights of the original caller are not passed
        // to this method. The attribute number comes back too, because the statement stores by its
        // own numbering.
        AttributeValue* slot = _GetStatementHeaderSlot(inAttribute, eAccess_DriverWrite, &attribute);
        CHStatement* statement = GetLiveStatement();
        if (slot == nullptr || statement == nullptr)
            return;
        int32_t before = statement->CountDiagRecs();
        statement->SetAttribute(*slot, attribute, inValue, inLength, 0);
        int32_t added = statement->CountDiagRecs() - before;
        // Reads the statement's records from number added down to 1, which takes the newest to
        // stand first. With two new ones, record 2 is pushed here before record 1, so they arrive
        // in the order in which they were raised.
        for (int32_t n = added; n >= 1; --n) {
            const CDiagRec* record = statement->GetDiagRec(static_cast<int16_t>(n));
            if (record == nullptr)
                continue;
            // Kept on this handle only: the statement has it already.
            CHStatement* keep = fStatement;
            fStatement = nullptr;
            PushError(record);
            fStatement = keep;
        }
        return;
    }
    int32_t slotIndex = AttributesPage::SlotOfField(inAttribute);
    if (slotIndex < 0)
        return;
    EDescSlot slot = static_cast<EDescSlot>(slotIndex);
    switch (slot) {
    case kDesc_ConciseType:
        // Types are 16-bit values in ODBC. Cutting to that width before widening again restores
        // the sign: 65528 and -8 both arrive as -8.
        _SetConciseType(inRecord, static_cast<int32_t>(static_cast<int16_t>(reinterpret_cast<intptr_t>(inValue))));
        return;
    case kDesc_Type: {
        // SQL_DESC_TYPE: a type other than SQL_DATETIME and SQL_INTERVAL is
        // also the concise type; those two wait for their subcode.
        int16_t type = static_cast<int16_t>(reinterpret_cast<intptr_t>(inValue));
        // Just the verbose type changes for now; the concise type keeps its old value until
        // SQL_DESC_DATETIME_INTERVAL_CODE is set. The type therefore has to be set before the
        // code.
        if (type == kyvo::desc::kSQL_DATETIME || type == kyvo::desc::kSQL_INTERVAL) {
            ioSlot.fInt16 = type;
            return;
        }
        _SetConciseType(inRecord, type);
        return;
    }
    case kDesc_DatetimeIntervalCode: {
        int16_t code = static_cast<int16_t>(reinterpret_cast<intptr_t>(inValue));
        ioSlot.fInt16 = code;
        AttributesPage* record = GetRecord(inRecord);
        if (record == nullptr)
            return;
        // The two parts make the concise type: SQL_DATETIME with code 3 gives 93, a timestamp, and
        // SQL_INTERVAL with code 10 gives 110, day to second. A code outside the range, or on a
        // record of another type, is stored but leaves the concise type as it was.
        int16_t type = (*record)[kDesc_Type].fInt16;
        if (type == kyvo::desc::kSQL_DATETIME && code >= 1 && code <= 3)
            _SetConciseType(inRecord, 90 + code);
        else if (type == kyvo::desc::kSQL_INTERVAL && code >= 1 && code <= 13)
            _SetConciseType(inRecord, 100 + code);
        return;
    }
    case kDesc_DataPtr: {
        // Binding a buffer checks the record: a verbose date or interval type
        // whose subcode never made a concise type cannot be converted.
        AttributesPage* record = GetRecord(inRecord);
        // A null pointer unbinds and is taken whatever the types say. Otherwise a record set to
        // SQL_DATETIME whose concise type is still the initial 99 fails with HY021, and the
        // earlier pointer stays.
        if (inValue != nullptr && record != nullptr) {
            int16_t type = (*record)[kDesc_Type].fInt16;
            int32_t concise = kyvo::desc::CanonicalType((*record)[kDesc_ConciseType].fInt16, GetODBCVersion());
            bool datetime = concise == eType_DATE || concise == eType_TIME || concise == eType_TIMESTAMP;
            if ((type == kyvo::desc::kSQL_DATETIME && !datetime) ||
                (type == kyvo::desc::kSQL_INTERVAL && concise != eType_INTERVAL)) {
                PushError(kSQLState_HY021, "Inconsistent descriptor information.");
                return;
            }
        }
        break;
    }
    default:
        break;
    }
    if (ioSlot.fKind == kAttrKind_Text) {
        // The slot takes over the string object, so the caller must pass one made with new and not
        // use it afterwards.
        SetText(ioSlot, static_cast<qurn::VString*>(inValue));
        return;
    }
    StoreBySlotKind(ioSlot, inValue);
}

// Sets the concise type and what follows from it: verbose type, subcode, radix, display size and
// the precisions. The checks come first, so a refused type leaves the record unchanged. Lengths,
// scale and binding pointers are not touched.
bool CHDescriptor::_SetConciseType(int16_t inRecord, int32_t inType)
{
    // The canonical code selects the branches below, while the code the caller gave is what the
    // record keeps.
    int32_t mapped = kyvo::desc::CanonicalType(inType, GetODBCVersion());
    // A descriptor that no statement uses for parameters passes, as its role may not be known yet.
    if (mapped == kDefaultType && (GetDescriptorType() & (kKind_APD | kKind_IPD)) != 0) {
        PushError(kSQLState_HY003, "SQL_C_DEFAULT supported only for row descriptors.");
        return false;
    }
    if (mapped == 0) {
        PushError(kSQLState_HY003, "The parameter Type wasn't a valid data type.");
        return false;
    }
    AttributesPage* record = GetRecord(inRecord);
    if (record == nullptr)
        return false;
    AttributesPage& r = *record;
    // The record keeps the application's code: an unsigned C type stays
    // unsigned for the conversion, and reads back as it was set.
    r[kDesc_ConciseType].fInt16 = static_cast<int16_t>(inType);
    int16_t subcode = 0;
    r[kDesc_Type].fInt16 = _VerboseType(inType, mapped, &subcode);
    r[kDesc_DatetimeIntervalCode].fInt16 = subcode;
    // Read as it stands now, and used for the types sized by their buffer. Bind must therefore
    // store the octet length before it calls this method, or the display size and precision would
    // follow the old buffer.
    int64_t octet = r[kDesc_OctetLength].fInt64;
    int32_t radix = 0;
    int64_t display = 0;
    int64_t precision = 0;
    switch (mapped) {
    case -11: radix = 2; display = 32; precision = 32; break;
    // Wide text, binary and narrow text have no size of their own: an octet length of 256 gives a
    // display size and a precision of 256.
    case -8:
    case -2:
    case 1: radix = 0; display = octet; precision = octet; break;
    case -7: radix = 2; display = 5; precision = 1; break;
    case -6: radix = 2; display = 3; precision = 3; break;
    case -5: radix = 2; display = 19; precision = 19; break;
    case 2: radix = 10; display = 15; precision = 16; break;
    case 4: radix = 2; display = 10; precision = 10; break;
    case 5: radix = 2; display = 5; precision = 5; break;
    case 7: radix = 10; display = 15; precision = 24; break;
    case 8: radix = 10; display = 15; precision = 53; break;
    // Dates, times and timestamps set the display size alone, so their precision goes back to 0
    // even if it was set before.
    case 91: display = 10; break;
    case 92: display = 8; break;
    case 93: display = 20; break;
    case 99: radix = 4; break;
    case 110: display = 9; break;
    default: break;
    }
    // An interval's precisions are ODBC's defaults: a leading field of 2
    // digits, and a fraction of 6 digits for the kinds with seconds.
    int32_t leading = 0;
    if (mapped == 110) {
        leading = 2;
        // Decided by the caller's code, because every interval has become 110 in mapped.
        // SQL_INTERVAL_DAY thus gets a precision of 0 and SQL_INTERVAL_DAY_TO_SECOND one of 6.
        const bool seconds = inType == SQL_INTERVAL_SECOND || inType == SQL_INTERVAL_DAY_TO_SECOND ||
                             inType == SQL_INTERVAL_HOUR_TO_SECOND || inType == SQL_INTERVAL_MINUTE_TO_SECOND;
        precision = seconds ? 6 : 0;
    }
    r[kDesc_NumPrecRadix].fInt32 = radix;
    r[kDesc_DisplaySize].fInt64 = display;
    // SQL_DESC_PRECISION is 16 bits: a longer text reports the largest.
    r[kDesc_Precision].fInt16 = static_cast<int16_t>(precision > 32767 ? 32767 : (precision < 0 ? 0 : precision));
    r[kDesc_DatetimeIntervalPrecision].fInt32 = leading;
    return true;
}

// --- Binding

void CHDescriptor::Bind(uint16_t inRecord, int32_t inType, void* inData, int64_t inBufferLength, int64_t* inIndicator)
{
    // Fills a record from one bind call. Unlike a write through GetAttributePtr it does not create
    // the record, so the caller must have raised the count before. Numbers above 32767 turn
    // negative in the cast and end in the same 07009 error.
    AttributesPage* record = GetRecord(static_cast<int16_t>(inRecord));
    if (record == nullptr) {
        PushError(kSQLState_07009);
        return;
    }
    AttributesPage& r = *record;
    int32_t mapped = kyvo::desc::CanonicalType(inType, GetODBCVersion());
    r.fValueType = 0;
    r.fParameterSQLType = 0;
    // A count still due from values read earlier must not overwrite the lengths set below.
    r.fUTF8Pending = false;
    r[kDesc_DataPtr].fPointer = inData;
    int64_t length = inBufferLength;
    // A type with a fixed size ignores the buffer length the caller gave; that one counts for the
    // others, such as text and binary.
    int64_t fixed = kyvo::desc::FixedSize(mapped, GetOpenQueryFlag());
    if (fixed > 0)
        length = fixed;
    // Both lengths are stored before _SetConciseType runs, since it derives the display size and
    // precision of text and binary from the octet length.
    r[kDesc_Length].fInt64 = length;
    r[kDesc_OctetLength].fInt64 = length;
    _SetConciseType(static_cast<int16_t>(inRecord), inType);
    // Record 0 is the bookmark column, which holds no nulls.
    r[kDesc_Nullable].fInt16 = inRecord == 0 ? 0 : 1;
    // The signedness of a number comes from the C type the caller named, which the canonical code
    // no longer shows. Types that are not numbers count as unsigned, as ODBC reports them.
    switch (mapped) {
    case -11:
    case -6:
    case -5:
    case 2:
    case 4:
    case 5:
    case 7:
    case 8:
        r[kDesc_Unsigned].fInt16 = kyvo::desc::IsUnsignedCType(inType) ? 1 : 0;
        break;
    default:
        r[kDesc_Unsigned].fInt16 = 1;
        break;
    }
    int16_t subcode = 0;
    r[kDesc_Type].fInt16 = _VerboseType(inType, mapped, &subcode);
    r[kDesc_DatetimeIntervalCode].fInt16 = subcode;
    SetText(r[kDesc_TypeName], new qurn::VString(kyvo::desc::RequestTypeName(mapped)));
    // The bind call has one pointer for both purposes, so the length and the null indicator are
    // written to the same place. An application that wants them apart sets the two fields
    // separately.
    r[kDesc_IndicatorPtr].fPointer = inIndicator;
    r[kDesc_OctetLengthPtr].fPointer = inIndicator;
}

void CHDescriptor::_SetOwnHeaderField(int32_t inField, void* inValue)
{
    // The field must be one of the five in kHeaderFields, which SetAttribute has checked; the
    // index is used below without a further test.
    const int32_t field = HeaderOfField(inField);
    const auto value = static_cast<int64_t>(reinterpret_cast<intptr_t>(inValue));
    if (field == kHeader_ArraySize) {
        // The checks of SQL_ATTR_ROW_ARRAY_SIZE and SQL_ATTR_PARAMSET_SIZE:
        // a rowset has a row at least, and the server takes one set of
        // parameters an execution. A descriptor no statement uses takes any
        // size; a statement that executes with more than one set refuses.
        if (value < 1) {
            PushError(kSQLState_HY024, "Invalid attribute value.");
            return;
        }
        // A refused value leaves the old size in place. The test applies while the descriptor
        // serves a statement as its APD; in any other role a size of 10 is stored.
        if (value != 1 && (GetDescriptorType() & kKind_APD) != 0) {
            PushError(kSQLState_HYC00, CHStatement::kNoParameterArrays);
            return;
        }
    }
    // Pointers are kept as 64-bit numbers here, like the sizes.
    fHeader[field].fInt64 = value;
}

// Gives a mask with bit i set for each EDescHeader value i that the descriptor has. An explicit
// one has all five, which makes 31. For an implicit one the sets must agree with the roles in
// _GetStatementHeaderSlot, or reading its content would raise errors for fields it lacks.
uint32_t CHDescriptor::_HeaderFieldsHeld()
{
    if (IsExplicit())
        return (1u << kHeader_Count) - 1;
    const int32_t mask = GetDescriptorType();
    uint32_t held = 0;
    if ((mask & (kKind_APD | kKind_ARD)) != 0)
        held |= 1u << kHeader_ArraySize | 1u << kHeader_ArrayStatusPtr | 1u << kHeader_BindOffsetPtr |
                1u << kHeader_BindType;
    if ((mask & (kKind_IPD | kKind_IRD)) != 0)
        held |= 1u << kHeader_ArrayStatusPtr | 1u << kHeader_RowsProcessedPtr;
    return held;
}

// The inverse of HeaderOfField, for an index below kHeader_Count.
int32_t CHDescriptor::HeaderFieldIdentifier(EDescHeader inField)
{
    return kHeaderFields[inField];
}

// Takes a snapshot that shares nothing with the descriptor, so it stays valid when the descriptor
// changes or goes away. Pointer fields are copied as addresses; the buffers behind them remain the
// application's.
void CHDescriptor::ReadContent(DescriptorContent& outContent)
{
    const uint32_t held = _HeaderFieldsHeld();
    for (int32_t i = 0; i < kHeader_Count; ++i) {
        const auto field = static_cast<EDescHeader>(i);
        outContent.fHas[i] = false;
        outContent.fHeader[i] = 0;
        // Skipped without asking, since GetAttributePtr would record an error for a field that
        // this role does not have.
        if ((held & (1u << i)) == 0)
            continue;
        // Driver rights: every field a descriptor has is readable by them.
        const AttributeValue* slot = GetAttributePtr(HeaderFieldIdentifier(field), 0, eAccess_DriverRead);
        if (slot == nullptr)
            continue;
        outContent.fHas[i] = true;
        // The bind type arrives through fHeaderView as a 32-bit value, and is read here before the
        // next turn can overwrite that view.
        outContent.fHeader[i] = slot->fKind == kAttrKind_Int32 ? slot->fInt32 : slot->fInt64;
    }
    outContent.fRecords.clear();
    outContent.fRecords.reserve(fRecords.size());
    for (const AttributesPage* record : fRecords) {
        // Has to come before the copy: CopyFieldsFrom does not carry the pending mark, so a length
        // not yet counted would stay an estimate in the copy for good.
        _CountPendingTextCharacters(*record);
        outContent.fRecords.push_back(std::make_unique<AttributesPage>());
        outContent.fRecords.back()->CopyFieldsFrom(*record);
    }
}

// Makes the records equal to those of the snapshot and sets the header fields that both sides
// have. The role checks come before the first change. Role, statement and allocation type stay
// this descriptor's own.
void CHDescriptor::CopyFrom(const DescriptorContent& inContent)
{
    if ((GetDescriptorType() & kKind_IRD) != 0) {
        PushError(kSQLState_HY016, "Cannot modify an implementation row descriptor.");
        return;
    }
    // A statement's APD takes one set of parameters: a copy that would give
    // it more (an ARD's rowset of several rows) is refused before anything
    // changes, rather than leave all the sets but one out of its executions.
    if ((GetDescriptorType() & kKind_APD) != 0 && (_HeaderFieldsHeld() & (1u << kHeader_ArraySize)) != 0 &&
        inContent.fHas[kHeader_ArraySize] && inContent.fHeader[kHeader_ArraySize] != 1) {
        PushError(kSQLState_HYC00, CHStatement::kNoParameterArrays);
        return;
    }
    // Record 0 is in the list but not in the count: four pages give a count of 3. An empty
    // snapshot gives 0, and record 0 then keeps the fields it had.
    const size_t count = inContent.fRecords.empty() ? 0 : inContent.fRecords.size() - 1;
    SetSQL_DESC_COUNT(static_cast<int16_t>(count));
    for (size_t n = 0; n < fRecords.size() && n < inContent.fRecords.size(); ++n)
        fRecords[n]->CopyFieldsFrom(*inContent.fRecords[n]);
    // The pages were written directly, without GetRecord, so the new content needs a stamp of its
    // own.
    _Touch();
    // The header fields, with the checks of setting each: those of an
    // implicit descriptor are its statement's attributes.
    const uint32_t held = _HeaderFieldsHeld();
    // A field is set when the source had it and this descriptor has it as well. Between an
    // implicit ARD and an implicit IPD, for example, that leaves the array status pointer alone.
    for (int32_t i = 0; i < kHeader_Count; ++i) {
        if (!inContent.fHas[i] || (held & (1u << i)) == 0)
            continue;
        CSQLHandle::SetAttribute(HeaderFieldIdentifier(static_cast<EDescHeader>(i)),
                                 reinterpret_cast<void*>(static_cast<intptr_t>(inContent.fHeader[i])), 0, 0,
                                 eAccess_DriverWrite);
    }
}

// Reads the source completely before anything changes here, so setting header fields on a
// statement cannot disturb what is still to be copied. Copying a descriptor onto itself does
// nothing.
void CHDescriptor::CopyFrom(CHDescriptor& inSource)
{
    if (&inSource == this)
        return;
    DescriptorContent content;
    inSource.ReadContent(content);
    CopyFrom(content);
}

namespace {

// SQL_DESC_PRECISION is 16 bits: a longer text or binary reports the largest.
int16_t PrecisionOf(int64_t inSize)
{
    // 40000 is reported as 32767, and a negative size as 0.
    return static_cast<int16_t>(std::clamp<int64_t>(inSize, 0, INT16_MAX));
}

bool IsTextOrBinary(int32_t inType)
{
    return inType == eType_CHAR || inType == eType_WCHAR || inType == eType_BINARY;
}

} // namespace

// Describes a column from its type and declared length, before any values are known;
// DescribeValuesRead can refine this later. A record that does not exist is passed over without an
// error.
void CHDescriptor::DescribeResultColumn(uint16_t inRecord, int32_t inType, int64_t inLength)
{
    AttributesPage* record = GetRecord(static_cast<int16_t>(inRecord));
    if (record == nullptr)
        return;
    AttributesPage& r = *record;
    if (IsTextOrBinary(inType)) {
        // A negative length is described as 0.
        const int64_t length = std::max<int64_t>(inLength, 0);
        r[kDesc_Length].fInt64 = length;
        r[kDesc_OctetLength].fInt64 = length;
        r[kDesc_Precision].fInt16 = PrecisionOf(length);
        // A byte is shown as two hexadecimal digits, so 10 bytes need 20 characters. The product
        // is formed in 64 bits and then limited, so 1500000000 bytes give 2147483647.
        r[kDesc_DisplaySize].fInt64 = inType == eType_BINARY ? std::min<int64_t>(length * 2, INT32_MAX) : length;
        return;
    }
    const ODBCColumnSizes sizes = ODBCParsing::ColumnSizes(inType);
    if (sizes.fColumnSize == 0)
        return; // no type of the driver's: the record stays as bound
    r[kDesc_Length].fInt64 = sizes.fColumnSize;
    r[kDesc_OctetLength].fInt64 = sizes.fOctetLength;
    r[kDesc_DisplaySize].fInt64 = sizes.fDisplaySize;
    r[kDesc_NumPrecRadix].fInt32 = sizes.fRadix;
    // A date's or time's precision is its fraction's digits (what
    // SQLDescribeCol answers as decimal digits), a number's its column size.
    const bool time = inType == eType_DATE || inType == eType_TIME || inType == eType_TIMESTAMP ||
                      inType == eType_INTERVAL;
    r[kDesc_Precision].fInt16 = PrecisionOf(time ? sizes.fDecimalDigits : sizes.fColumnSize);
}

// Narrows the description to the longest value read. Text and binary take their lengths from it;
// for other types just the display size can change.
void CHDescriptor::DescribeValuesRead(uint16_t inRecord, int32_t inType, const SLongest& inLongest, bool inOpenQuery,
                                      bool inCountUTF8)
{
    AttributesPage* record = GetRecord(static_cast<int16_t>(inRecord));
    if (record == nullptr)
        return;
    AttributesPage& r = *record;
    if (!IsTextOrBinary(inType)) {
        // The display size never falls below that of the type: with 10 for the type, a longest
        // text of 8 leaves 10 and one of 14 gives 14.
        const int32_t display = ODBCParsing::ColumnSizes(inType).fDisplaySize;
        if (display > 0)
            r[kDesc_DisplaySize].fInt64 = std::max<int64_t>(display, inLongest.fText);
        return;
    }
    if (inLongest.fUnits < 0)
        return; // no value in the window: the description stays
    if (inType == eType_BINARY) {
        r[kDesc_Length].fInt64 = inLongest.fUnits;
        r[kDesc_OctetLength].fInt64 = inLongest.fUnits;
        r[kDesc_DisplaySize].fInt64 = inLongest.fUnits * 2;
        r[kDesc_Precision].fInt16 = PrecisionOf(inLongest.fUnits);
        return;
    }
    // The one-byte set takes a byte a unit at most; UTF-8 a byte a unit or
    // more, counted when the description is read.
    r[kDesc_OctetLength].fInt64 = inLongest.fUnits * 4;
    r.fUTF8Pending = false;
    // Needs the octet length set just before. Ten units give an octet length of 40 and a length of
    // 10; the display size is 44 for an open query and 10 otherwise.
    DescribeTextCharacters(inRecord, inLongest.fUnits, inOpenQuery);
    // Set after the call, because DescribeTextCharacters clears the mark. Until the count is made,
    // the number of units stands in for the number of characters.
    r.fUTF8Pending = inCountUTF8;
}

// Enters a number of characters as length, precision and display size. The octet length is read
// for an open query but not changed, so it has to be right beforehand.
void CHDescriptor::DescribeTextCharacters(uint16_t inRecord, int64_t inCharacters, bool inOpenQuery)
{
    AttributesPage* record = GetRecord(static_cast<int16_t>(inRecord));
    if (record == nullptr)
        return;
    AttributesPage& r = *record;
    // Cleared before the number is looked at: a negative one keeps the present lengths, but also
    // ends the wait for a count.
    r.fUTF8Pending = false;
    if (inCharacters < 0)
        return;
    r[kDesc_Length].fInt64 = inCharacters;
    r[kDesc_Precision].fInt16 = PrecisionOf(inCharacters);
    r[kDesc_DisplaySize].fInt64 = inOpenQuery ? r[kDesc_OctetLength].fInt64 + 4 : inCharacters;
}

// Puts the counting off until a length is really asked for, so that values whose description
// nobody reads are not counted. The statement does the work, and without a live one the present
// lengths stand.
void CHDescriptor::_CountPendingTextCharacters(const AttributesPage& inRecord)
{
    if (!inRecord.fUTF8Pending)
        return;
    if (CHStatement* statement = GetLiveStatement())
        statement->_CountTextCharacters();
}

// For times, timestamps and intervals the digits of the fraction are kept as the precision; for
// type 2, SQL_NUMERIC, the scale holds them. Other types, dates included, and a missing record
// give 0.
int16_t CHDescriptor::GetDecimalDigits(uint16_t inRecord)
{
    AttributesPage* record = GetRecord(static_cast<int16_t>(inRecord));
    if (record == nullptr)
        return 0;
    switch (kyvo::desc::CanonicalType(record->GetConciseType(), GetODBCVersion())) {
    case 92:
    case 93:
    case 110:
        return record->GetPrecision();
    case 2:
        return record->GetScale();
    default:
        return 0;
    }
}

// Reports the rows fetched through the pointer the application set as statement attribute 26,
// SQL_ATTR_ROWS_FETCHED_PTR; a null pointer means it did not ask. The write is 64 bits wide, so
// the variable behind the pointer must be too.
void CHDescriptor::UpdateSQL_ATTR_ROWS_FETCHED_PTR(uint64_t inRows)
{
    CHStatement* statement = GetLiveStatement();
    if (statement == nullptr)
        return;
    void* target = statement->GetAttributePointer(26);
    if (target != nullptr)
        *static_cast<uint64_t*>(target) = inRows;
}

// --- Type helpers

int16_t CHDescriptor::_VerboseType(int32_t inType, int32_t inCanonical, int16_t* outSubcode)
{
    // Dates, timestamps and intervals have a verbose type and a subcode;
    // every other type is its own verbose type, as the application gave it.
    int16_t verbose = GetVerboseDatetimeDatatypes(inCanonical, outSubcode);
    // The canonical code is 110 for every interval and would give subcode 10. The caller's code
    // still tells them apart: 104, SQL_INTERVAL_HOUR, gives 4.
    if (verbose == kyvo::desc::kSQL_INTERVAL && inType >= 101 && inType <= 113 && outSubcode != nullptr)
        *outSubcode = static_cast<int16_t>(inType - 100); // the interval's own code
    return verbose == kyvo::desc::kSQL_DATETIME || verbose == kyvo::desc::kSQL_INTERVAL ? verbose
                                                                                          : static_cast<int16_t>(inType);
}

// Splits a canonical date, time, timestamp or interval code into verbose type and subcode, 93 into
// 9 and 3 for instance. Any other code comes back unchanged in 16 bits with subcode 0. The subcode
// for 110 is a default that _VerboseType replaces when it knows the exact interval.
int16_t CHDescriptor::GetVerboseDatetimeDatatypes(const int32_t& inType, int16_t* outSubcode)
{
    int16_t type = static_cast<int16_t>(inType);
    int16_t subcode = 0;
    switch (inType) {
    case 91:
        type = 9;
        subcode = 1;
        break;
    case 92:
        type = 9;
        subcode = 2;
        break;
    case 93:
        type = 9;
        subcode = 3;
        break;
    case 110:
        type = 10; // SQL_INTERVAL
        subcode = 10; // SQL_CODE_DAY_TO_SECOND
        break;
    default:
        break;
    }
    if (outSubcode != nullptr)
        *outSubcode = subcode;
    return type;
}

// Text has no width of its own, so a fixed one stands in: the largest 32-bit number for an open
// query and 256 otherwise. Other types answer with their column size.
int32_t CHDescriptor::GetColumnDigitsWidth(int32_t inType, bool inOpenQuery)
{
    if (inType == eType_CHAR || inType == eType_WCHAR)
        return inOpenQuery ? 2147483647 : 256;
    return ODBCParsing::ColumnSizes(inType).fColumnSize;
}
