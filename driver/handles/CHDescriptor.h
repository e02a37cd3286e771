// CHDescriptor.h - the descriptor handle: the per-column and per-parameter
// records of a statement, what the application bound (APD, ARD) and what the
// server described (IPD, IRD).
//
// A descriptor is a child of a connection. A statement makes four for itself
// (implicit ones, SQL_DESC_ALLOC_AUTO) and may use descriptors that the
// application allocated (SQL_DESC_ALLOC_USER) as its APD or ARD, several
// statements the same one. The header fields (array size, status and offset
// pointers, bind type, rows processed) of an implicit descriptor are the
// attributes of its statement: reading or writing them through the
// descriptor reaches those. An application's descriptor keeps its own, from
// its allocation on: what is set on it is what every statement that uses it
// reads (SQL_ATTR_ROW_ARRAY_SIZE of a statement whose ARD it is, ...) and
// fetches or executes with.
#pragma once

#include "CSQLHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHDescriptor;
class CHStatement;

// Slot numbers of a descriptor record: the three bound pointers first, then
// the fields in alphabetical order of their ODBC names.
enum EDescSlot : int32_t {
    kDesc_DataPtr = 0,                    // SQL_DESC_DATA_PTR (1010), pointer
    kDesc_IndicatorPtr,                   // SQL_DESC_INDICATOR_PTR (1009), SQLLEN*
    kDesc_OctetLengthPtr,                 // SQL_DESC_OCTET_LENGTH_PTR (1004), SQLLEN*
    kDesc_AutoUniqueValue,                // SQL_DESC_AUTO_UNIQUE_VALUE (11), 32 bits
    kDesc_BaseColumnName,                 // SQL_DESC_BASE_COLUMN_NAME (22), text
    kDesc_BaseTableName,                  // SQL_DESC_BASE_TABLE_NAME (23), text
    kDesc_CaseSensitive,                  // SQL_DESC_CASE_SENSITIVE (12), 32 bits
    kDesc_CatalogName,                    // SQL_DESC_CATALOG_NAME (17), text
    kDesc_ConciseType,                    // SQL_DESC_CONCISE_TYPE (2), 16 bits
    kDesc_DatetimeIntervalCode,           // SQL_DESC_DATETIME_INTERVAL_CODE (1007), 16 bits
    kDesc_DatetimeIntervalPrecision,      // SQL_DESC_DATETIME_INTERVAL_PRECISION (26), 32 bits
    kDesc_DisplaySize,                    // SQL_DESC_DISPLAY_SIZE (6), SQLLEN
    kDesc_FixedPrecScale,                 // SQL_DESC_FIXED_PREC_SCALE (9), 16 bits
    kDesc_Label,                          // SQL_DESC_LABEL (18), text
    kDesc_Length,                         // SQL_DESC_LENGTH (1003), SQLULEN
    kDesc_LiteralPrefix,                  // SQL_DESC_LITERAL_PREFIX (27), text
    kDesc_LiteralSuffix,                  // SQL_DESC_LITERAL_SUFFIX (28), text
    kDesc_LocalTypeName,                  // SQL_DESC_LOCAL_TYPE_NAME (29), text
    kDesc_Name,                           // SQL_DESC_NAME (1011), text
    kDesc_Nullable,                       // SQL_DESC_NULLABLE (1008), 16 bits
    kDesc_NumPrecRadix,                   // SQL_DESC_NUM_PREC_RADIX (32), 32 bits
    kDesc_OctetLength,                    // SQL_DESC_OCTET_LENGTH (1013), SQLLEN
    kDesc_ParameterType,                  // SQL_DESC_PARAMETER_TYPE (33), 16 bits
    kDesc_Precision,                      // SQL_DESC_PRECISION (1005), 16 bits
    kDesc_Rowver,                         // SQL_DESC_ROWVER (35), 16 bits
    kDesc_Scale,                          // SQL_DESC_SCALE (1006), 16 bits
    kDesc_SchemaName,                     // SQL_DESC_SCHEMA_NAME (16), text
    kDesc_Searchable,                     // SQL_DESC_SEARCHABLE (13), 16 bits
    kDesc_TableName,                      // SQL_DESC_TABLE_NAME (15), text
    kDesc_Type,                           // SQL_DESC_TYPE (1002), 16 bits
    kDesc_TypeName,                       // SQL_DESC_TYPE_NAME (14), text
    kDesc_Unnamed,                        // SQL_DESC_UNNAMED (1012), 16 bits
    kDesc_Unsigned,                       // SQL_DESC_UNSIGNED (8), 16 bits
    kDesc_Updatable,                      // SQL_DESC_UPDATABLE (10), 16 bits
    kDesc_SlotCount
};

// One descriptor record: 34 slots. Pointer, length and display-size slots are
// 64-bit (the widths of SQLPOINTER, SQLLEN and SQLULEN); text slots own their
// strings.
struct AttributesPage {
    AttributesPage();
    ~AttributesPage();
    AttributesPage(const AttributesPage&) = delete;
    AttributesPage& operator=(const AttributesPage&) = delete;

    // The slot of an ODBC record field identifier, or -1.
    static int32_t SlotOfField(int32_t inField);

    AttributeValue& operator[](EDescSlot inSlot) { return fSlots[inSlot]; }
    const AttributeValue& operator[](EDescSlot inSlot) const { return fSlots[inSlot]; }

    // Copies every field of inSource (text fields get their own copies).
    void CopyFieldsFrom(const AttributesPage& inSource);

    // Typed reads for the driver's own use.
    int16_t GetConciseType() const { return fSlots[kDesc_ConciseType].fInt16; }
    void* GetDataPtr() const { return fSlots[kDesc_DataPtr].fPointer; }
    int64_t* GetIndicatorPtr() const { return static_cast<int64_t*>(fSlots[kDesc_IndicatorPtr].fPointer); }
    int64_t* GetOctetLengthPtr() const { return static_cast<int64_t*>(fSlots[kDesc_OctetLengthPtr].fPointer); }
    int64_t GetOctetLength() const { return fSlots[kDesc_OctetLength].fInt64; }
    int64_t GetLength() const { return fSlots[kDesc_Length].fInt64; }
    int16_t GetPrecision() const { return fSlots[kDesc_Precision].fInt16; }
    // SQL_DESC_DATETIME_INTERVAL_PRECISION, within 16 bits.
    int16_t GetLeadingPrecision() const
    {
        const int32_t digits = fSlots[kDesc_DatetimeIntervalPrecision].fInt32;
        return static_cast<int16_t>(digits < 0 ? 0 : digits > 100 ? 100 : digits);
    }
    int16_t GetScale() const { return fSlots[kDesc_Scale].fInt16; }
    int16_t GetNullable() const { return fSlots[kDesc_Nullable].fInt16; }
    const qurn::VString& GetName() const { return *fSlots[kDesc_Name].fText; }

    AttributeValue fSlots[kDesc_SlotCount];
    // The canonical type whose values the server sends for the column when
    // it is not the concise type's (a real: 8 bytes, described as
    // SQL_DOUBLE); 0 otherwise. Set by the statement when it describes a
    // result; binding the record clears it.
    int32_t fValueType = 0;
    // APD records: the SQL type SQLBindParameter was given (canonical; an
    // interval type's own code, CHStatement::ParameterSQLType), for the
    // parameter's value when it is a date, a time stamp or a day-time
    // interval (CHStatement::_MakeParameterSlots); 0 otherwise. Binding the
    // record clears it.
    int32_t fParameterSQLType = 0;
    // An implementation row descriptor's text record whose sizes count the
    // units of the window's longest text, until the characters of the
    // texts' UTF-8 forms are counted (CHStatement::_CountTextCharacters, when
    // a size is read). Binding the record clears it.
    bool fUTF8Pending = false;
};

// The header fields of a descriptor beside its count and allocation type, as
// an application's descriptor keeps them (each at the width of the statement
// attribute it stands for: 64 bits).
enum EDescHeader : int32_t {
    kHeader_ArraySize = 0,    // SQL_DESC_ARRAY_SIZE, 1 when allocated
    kHeader_ArrayStatusPtr,   // SQL_DESC_ARRAY_STATUS_PTR
    kHeader_BindOffsetPtr,    // SQL_DESC_BIND_OFFSET_PTR
    kHeader_BindType,         // SQL_DESC_BIND_TYPE, SQL_BIND_BY_COLUMN (0) when allocated
    kHeader_RowsProcessedPtr, // SQL_DESC_ROWS_PROCESSED_PTR
    kHeader_Count
};

// What SQLCopyDesc takes from its source: every field but
// SQL_DESC_ALLOC_TYPE. The header fields the source has (an application's
// descriptor has all five; an implicit APD or ARD all but the rows processed,
// an implicit IPD or IRD the status array and the rows processed), and
// copies of its records, the bookmark record first.
struct DescriptorContent {
    bool fHas[kHeader_Count] = {};
    int64_t fHeader[kHeader_Count] = {};
    std::vector<std::unique_ptr<AttributesPage>> fRecords;
};

// One descriptor attribute of a statement (SQL_ATTR_APP_ROW_DESC ...) that
// holds a descriptor other than the statement's own: a link in that
// descriptor's list of the statements that use it. A statement has one per
// attribute. A descriptor freed walks its list, and nothing else, to give
// those statements their implicit descriptors back.
struct DescriptorUse {
    CHStatement* fStatement = nullptr;
    // The descriptor whose list the use is in; null when it is in none.
    CHDescriptor* fDescriptor = nullptr;
    DescriptorUse* fPrevious = nullptr;
    DescriptorUse* fNext = nullptr;
};

class CHDescriptor : public CSQLHandle {
public:
    // Header field identifiers.
    enum : int32_t {
        kField_ArraySize = 20,          // SQL_DESC_ARRAY_SIZE
        kField_ArrayStatusPtr = 21,     // SQL_DESC_ARRAY_STATUS_PTR
        kField_BindOffsetPtr = 24,      // SQL_DESC_BIND_OFFSET_PTR
        kField_BindType = 25,           // SQL_DESC_BIND_TYPE
        kField_RowsProcessedPtr = 34,   // SQL_DESC_ROWS_PROCESSED_PTR
        kField_Count = 1001,            // SQL_DESC_COUNT
        kField_AllocType = 1099,        // SQL_DESC_ALLOC_TYPE
        kField_DynamicBind = 2000       // the driver's growable-buffer binding (ARD)
    };
    enum : int16_t { kAllocAuto = 1, kAllocUser = 2 };

    // Kind bits.
    enum : int32_t {
        kKind_APD = 1,
        kKind_IPD = 2,
        kKind_ARD = 4,
        kKind_IRD = 8,
        kKind_Implicit = 16,
        kKind_Current = 32 // computed: the associated statement is live
    };

    // The parent must be a connection; any other fails the construction with
    // "Not an available parent.".
    explicit CHDescriptor(CSQLHandle* inParent);
    // Destroys the records. A statement that still uses this descriptor as its
    // APD or ARD goes back to its implicit one; the statement that owns an
    // implicit descriptor forgets it.
    ~CHDescriptor() override;

    // --- Class operations

    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    CSQLHandle* _CreateChild(int16_t) override { return nullptr; }
    // Records pushed here are also pushed on the associated statement while it
    // is live.
    void _PushError(Eodbc3ErrorCode inCode, const qurn::VString& inText) override;

    // --- Life

    // Count -1 then 0 (one empty bookmark record), allocation type auto, kind
    // 0, no statement.
    void _Init();
    // Destroys every record; the count becomes -1.
    void _Flush();
    void _InitAttributes();
    void _FlushAttributes() { _Flush(); }

    // --- Records

    int16_t GetSQL_DESC_COUNT() const { return fCount.fInt16; }
    // Grows or shrinks the records: below 1 keeps the bookmark record only.
    void SetSQL_DESC_COUNT(int16_t inCount);
    // Record n (0 the bookmark record), or null outside 0..count. A record
    // reached through a descriptor that is not const may be changed by the
    // caller: the descriptor's stamp moves on.
    AttributesPage* GetRecord(int16_t inRecord);
    const AttributesPage* GetRecord(int16_t inRecord) const;

    // Moves on whenever the records may have changed (their count, any of
    // their fields). Stamps are unique among all descriptors of the process,
    // so a descriptor and its stamp name one state of the records: a fetch
    // keeps its targets while they stay the same.
    uint64_t GetStamp() const { return fStamp; }

    // Binds record n (the caller has raised the count to reach it): data
    // pointer, lengths, type with its rules, nullable, unsigned, verbose type
    // and subcode, server type name, indicator and octet-length pointers.
    // inType is an ODBC SQL or C type code; the record keeps it as its concise
    // type (so SQL_C_ULONG stays unsigned), while the rules use its canonical
    // form.
    void Bind(uint16_t inRecord, int32_t inType, void* inData, int64_t inBufferLength, int64_t* inIndicator);

    // SQLCopyDesc in two steps, so that the source is read under its own
    // connection's gate and the target written under the target's, never both
    // at once. ReadContent takes every field of this descriptor but the
    // allocation type. CopyFrom gives them to this one: the count and the
    // records, then each header field the source has and this descriptor
    // keeps, with the checks of setting it. A statement's APD takes no array
    // size but 1: a copy that would give it another is refused whole (HYC00).
    // HY016 when this is an implementation row descriptor.
    void ReadContent(DescriptorContent& outContent);
    void CopyFrom(const DescriptorContent& inContent);
    // Both steps, for a source under the same gate.
    void CopyFrom(CHDescriptor& inSource);

    // Describes record n of an implementation row descriptor, bound to the
    // canonical type inType, as ODBC defines a result column of that type
    // (ODBCParsing::ColumnSizes): SQL_DESC_LENGTH is the column size,
    // SQL_DESC_PRECISION the digits of a number (a time's fraction digits
    // for a time or time stamp), SQL_DESC_DISPLAY_SIZE the characters of the
    // longest text of a value, SQL_DESC_OCTET_LENGTH the bytes of its C form.
    // A text or binary column has inLength (its server type's default size)
    // for all three until values are read (DescribeValuesRead).
    void DescribeResultColumn(uint16_t inRecord, int32_t inType, int64_t inLength);

    // The longest values of one column of a window of rows, which the row
    // cache measures; -1 where none was measured.
    struct SLongest {
        // A text: its UTF-16 units; binary: its bytes.
        int64_t fUnits = -1;
        // A decimal or a time: the characters of its text (measured only
        // where it may be longer than the type's display size).
        int64_t fText = -1;
    };
    // Describes record n of an implementation row descriptor, of the
    // canonical type inType, from the longest values of the window of rows
    // just read (a window without values of the column leaves it): a
    // binary column's sizes are the bytes of its longest value, its display
    // size twice that; a text column's octet length is the bytes of its
    // longest value as 4-byte wide text, its column size, precision and
    // display size the characters of its SQL_C_CHAR text
    // (DescribeTextCharacters): a unit a byte in the one-byte set; with
    // inCountUTF8, the bytes of the UTF-8 forms, counted when a size is read.
    // A decimal's or time's display size grows to a text longer than its
    // type's.
    void DescribeValuesRead(uint16_t inRecord, int32_t inType, const SLongest& inLongest, bool inOpenQuery,
                            bool inCountUTF8);
    // Sets a text record's column size, precision and display size to
    // inCharacters (with inOpenQuery the display size is its octet length
    // and a terminator's 4 bytes); -1 leaves them. Its UTF-8 forms are
    // counted.
    void DescribeTextCharacters(uint16_t inRecord, int64_t inCharacters, bool inOpenQuery);

    // Decimal digits of record n: the precision of a time, timestamp or
    // interval, the scale of a numeric, 0 otherwise.
    int16_t GetDecimalDigits(uint16_t inRecord);

    // Writes n through the associated statement's SQL_ATTR_ROWS_FETCHED_PTR
    // when one is set (an SQLULEN, 8 bytes).
    void UpdateSQL_ATTR_ROWS_FETCHED_PTR(uint64_t inRows);

    // --- Association with a statement

    CHStatement* GetStatement() const { return fStatement; }
    // The associated statement when it is still live (the association is
    // cleared otherwise).
    CHStatement* GetLiveStatement();
    void SetStatement(CHStatement* inStatement) { fStatement = inStatement; }
    int32_t GetKind() const { return fKind; }
    void SetKind(int32_t inKind) { fKind = inKind; }
    // The statement whose implicit descriptor this is (null for one the
    // application allocated, and while its statement deletes it).
    CHStatement* GetOwner() const { return fOwner; }
    void SetOwner(CHStatement* inOwner) { fOwner = inOwner; }
    // Puts a statement's use in this descriptor's list (out of the list it
    // was in), or takes it out of any list. The caller holds the gate the
    // statement and the descriptor share.
    void AddUse(DescriptorUse& ioUse);
    static void RemoveUse(DescriptorUse& ioUse);
    // The kind plus, while the associated statement is live, kKind_Current and
    // the bit of the statement attribute that holds this descriptor.
    int32_t GetDescriptorType();

    int16_t GetAllocType() const { return fAllocType.fInt16; }
    // Allocated by the application (SQL_DESC_ALLOC_USER): it keeps its header
    // fields itself.
    bool IsExplicit() const { return fAllocType.fInt16 == kAllocUser; }
    // The slot of a header field that an application's descriptor keeps;
    // null for an implicit descriptor (its statement keeps them).
    AttributeValue* GetHeaderSlot(EDescHeader inField)
    {
        return IsExplicit() ? &fHeader[inField] : nullptr;
    }
    // The field identifier of a header field.
    static int32_t HeaderFieldIdentifier(EDescHeader inField);

    // --- Type helpers

    // SQL_DESC_TYPE of a canonical type: SQL_DATETIME (9) with subcode 1, 2,
    // 3 for date, time and timestamp, SQL_INTERVAL (10) with subcode 10
    // (SQL_CODE_DAY_TO_SECOND) for the interval; the type itself with 0
    // otherwise.
    static int16_t GetVerboseDatetimeDatatypes(const int32_t& inType, int16_t* outSubcode);
    // The column size reported for a canonical type (ODBCParsing::ColumnSizes);
    // for text 256 characters, 2147483647 with inOpenQuery; 0 for binary.
    static int32_t GetColumnDigitsWidth(int32_t inType, bool inOpenQuery);

private:
    // Statement header fields (20, 21, 24, 25, 34, 2000): the slot of the
    // associated statement's attribute, or null after pushing the records.
    AttributeValue* _GetStatementHeaderSlot(int32_t inField, uint32_t inRights, int32_t* outAttribute);
    // SQL_DESC_TYPE of a type code and its canonical form; the subcode too.
    static int16_t _VerboseType(int32_t inType, int32_t inCanonical, int16_t* outSubcode);
    // Has the associated statement count the UTF-8 forms of the texts that
    // a record describes when they are not counted yet.
    void _CountPendingTextCharacters(const AttributesPage& inRecord);
    // Applies the concise-type rules to record n; false when the type is refused.
    bool _SetConciseType(int16_t inRecord, int32_t inType);
    // The header fields this descriptor has, a bit (1 << EDescHeader) each.
    uint32_t _HeaderFieldsHeld();
    // Stores a header field of an application's descriptor, with the checks
    // of the statement attribute it stands for.
    void _SetOwnHeaderField(int32_t inField, void* inValue);

    // A new stamp: the records may have changed.
    void _Touch();

    AttributeValue fCount;
    AttributeValue fAllocType;
    uint64_t fStamp = 0;
    CHStatement* fStatement = nullptr;
    CHStatement* fOwner = nullptr;
    // The statements' attributes that hold this descriptor, newest first.
    DescriptorUse* fUses = nullptr;
    int32_t fKind = 0;
    std::vector<AttributesPage*> fRecords;
    // The header fields of an application's descriptor (see IsExplicit).
    AttributeValue fHeader[kHeader_Count];
    // A 32-bit view of a statement attribute read as a 32-bit header field
    // (SQL_DESC_BIND_TYPE is an SQLINTEGER, its attribute an SQLULEN).
    AttributeValue fHeaderView;
};
