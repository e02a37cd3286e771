// CHStatement.h - the statement handle: its SQL text, its four implicit
// descriptors, its statement attributes, and the description of its current
// result.
//
// The handle and its attributes live in CHStatement.cpp; preparing and
// parameters in CHStatementPrepare.cpp, execution and results in
// CHStatementExecute.cpp, the row cache and fetching in CHStatementFetch.cpp,
// positioned operations (SQLSetPos, SQLBulkOperations) in
// CHStatementPositioned.cpp.
#pragma once

#include "CBuffer.h"
#include "CHDescriptor.h"
#include "CSQLHandle.h"
#include "CSQLParser.h"
#include "ColumnPlan.h"
#include "RowWindow.h"
#include "VString.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class CHConnection;
class CHDescriptor;
struct AttributesPage;
struct ColumnDescriptor;
struct ParameterSlot;

namespace qurn {
class VBlobWithPtr;
class VValueSingle;
}

// The operations of SQLSetPos and SQLBulkOperations; each value is the
// operation byte that opens a row's entry in a "BULK-MODIFY" payload.
enum EodbcBulkOperations : uint8_t {
    kBulk_None = 0,
    kBulk_Update = '1',
    kBulk_Add = '2',
    kBulk_Delete = '3',
    kBulk_Position = '5'
};

// The bound buffer of one column of an internal query's current row
// (LocalResultSet.cpp). The internal statement binds every column to a
// driver buffer of the column's own SQL type: text arrives as zero-terminated
// 4-byte wide text, SQL_SMALLINT as 16 bits, SQL_INTEGER as 32 bits,
// SQL_BIGINT as 64 bits, booleans as one byte. The buffer stays valid only
// during the row callback.
struct SQLStuffBuffer {
    const wchar_t* Text() const { return reinterpret_cast<const wchar_t*>(this); }
    int16_t Word() const { return Read<int16_t>(); }
    int32_t Long() const { return Read<int32_t>(); }
    int64_t Long8() const { return Read<int64_t>(); }
    uint8_t Byte() const { return Read<uint8_t>(); }

private:
    template <class T> T Read() const
    {
        T value;
        __builtin_memcpy(&value, this, sizeof(T));
        return value;
    }
};

// A row callback of an internal query: ioRow already holds column 0 (the
// row's index in the internal result); the callback appends the local
// result's columns 1 to n (owned values, null for SQL NULL) reading
// inBuffers[0 .. internal columns - 1], and answers true to keep the row,
// false to drop it (the caller then deletes the row's values).
typedef bool (*SQLRowCallback)(std::vector<qurn::VValueSingle*>& ioRow, SQLStuffBuffer* const* inBuffers,
                               void* inContext);

// The statement attributes in slot order (a statement's fAttributes): the
// attribute, its slot's kind and its default. Every ODBC statement attribute
// is an SQLULEN or a pointer on a 64-bit system: kept (and written to the
// application) at 64 bits. Known where the driver reads them, the table makes
// a read of a named attribute (CHStatement::Attribute) a load from its slot.
namespace statement_attributes {

struct AttributeRow {
    int32_t fAttribute;
    int32_t fKind; // kAttrKind_Int64 for SQLULEN values and pointers
    int64_t fDefault;
};

inline constexpr AttributeRow kAttributes[] = {
    {1000, kAttrKind_Int32, 0},  // SQLKyvo_ATTR_DYNAMIC_BIND
    {4, kAttrKind_Int64, 0},     // SQL_ATTR_ASYNC_ENABLE
    {7, kAttrKind_Int64, 1},     // SQL_ATTR_CONCURRENCY
    {-1, kAttrKind_Int64, 0},    // SQL_ATTR_CURSOR_SCROLLABLE
    {-2, kAttrKind_Int64, 0},    // SQL_ATTR_CURSOR_SENSITIVITY
    {6, kAttrKind_Int64, 0},     // SQL_ATTR_CURSOR_TYPE
    {15, kAttrKind_Int64, 0},    // SQL_ATTR_ENABLE_AUTO_IPD
    {8, kAttrKind_Int64, 0},     // SQL_ATTR_KEYSET_SIZE
    {3, kAttrKind_Int64, 0},     // SQL_ATTR_MAX_LENGTH
    {1, kAttrKind_Int64, 0},     // SQL_ATTR_MAX_ROWS
    {10014, kAttrKind_Int64, 1}, // SQL_ATTR_METADATA_ID
    {2, kAttrKind_Int64, 0},     // SQL_ATTR_NOSCAN
    {18, kAttrKind_Int64, 0},    // SQL_ATTR_PARAM_BIND_TYPE
    {22, kAttrKind_Int64, 0},    // SQL_ATTR_PARAMSET_SIZE
    {11, kAttrKind_Int64, 1},    // SQL_ATTR_RETRIEVE_DATA
    {27, kAttrKind_Int64, 1},    // SQL_ATTR_ROW_ARRAY_SIZE
    {9, kAttrKind_Int64, 1},     // SQL_ROWSET_SIZE
    {5, kAttrKind_Int64, 0},     // SQL_ATTR_ROW_BIND_TYPE
    {14, kAttrKind_Int64, 0},    // SQL_ATTR_ROW_NUMBER
    {10, kAttrKind_Int64, 0},    // SQL_ATTR_SIMULATE_CURSOR
    {12, kAttrKind_Int64, 0},    // SQL_ATTR_USE_BOOKMARKS
    {1228, kAttrKind_Int32, 0},
    {1227, kAttrKind_Int32, 0},
    {10013, kAttrKind_Int64, 0}, // SQL_ATTR_IMP_PARAM_DESC
    {10012, kAttrKind_Int64, 0}, // SQL_ATTR_IMP_ROW_DESC
    {10011, kAttrKind_Int64, 0}, // SQL_ATTR_APP_PARAM_DESC
    {10010, kAttrKind_Int64, 0}, // SQL_ATTR_APP_ROW_DESC
    {16, kAttrKind_Int64, 0},    // SQL_ATTR_FETCH_BOOKMARK_PTR
    {17, kAttrKind_Int64, 0},    // SQL_ATTR_PARAM_BIND_OFFSET_PTR
    {19, kAttrKind_Int64, 0},    // SQL_ATTR_PARAM_OPERATION_PTR
    {20, kAttrKind_Int64, 0},    // SQL_ATTR_PARAM_STATUS_PTR
    {21, kAttrKind_Int64, 0},    // SQL_ATTR_PARAMS_PROCESSED_PTR
    {23, kAttrKind_Int64, 0},    // SQL_ATTR_ROW_BIND_OFFSET_PTR
    {24, kAttrKind_Int64, 0},    // SQL_ATTR_ROW_OPERATION_PTR
    {25, kAttrKind_Int64, 0},    // SQL_ATTR_ROW_STATUS_PTR
    {26, kAttrKind_Int64, 0},    // SQL_ATTR_ROWS_FETCHED_PTR
};

// The slot of an attribute of the table, or -1.
constexpr int32_t SlotOf(int32_t inAttribute)
{
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kAttributes)); ++i)
        if (kAttributes[i].fAttribute == inAttribute)
            return i;
    return -1;
}

// The attributes that stand for a header field of the application's
// descriptors: SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_ROW_OPERATION_PTR,
// SQL_ATTR_ROW_BIND_OFFSET_PTR and SQL_ATTR_ROW_BIND_TYPE of the ARD's, their
// parameter counterparts of the APD's.
struct AppHeaderRow {
    int32_t fAttribute;
    bool fRowSide;
    EDescHeader fField;
};

inline constexpr AppHeaderRow kAppHeaders[] = {
    {27, true, kHeader_ArraySize},       // SQL_ATTR_ROW_ARRAY_SIZE
    {24, true, kHeader_ArrayStatusPtr},  // SQL_ATTR_ROW_OPERATION_PTR
    {23, true, kHeader_BindOffsetPtr},   // SQL_ATTR_ROW_BIND_OFFSET_PTR
    {5, true, kHeader_BindType},         // SQL_ATTR_ROW_BIND_TYPE
    {22, false, kHeader_ArraySize},      // SQL_ATTR_PARAMSET_SIZE
    {19, false, kHeader_ArrayStatusPtr}, // SQL_ATTR_PARAM_OPERATION_PTR
    {17, false, kHeader_BindOffsetPtr},  // SQL_ATTR_PARAM_BIND_OFFSET_PTR
    {18, false, kHeader_BindType},       // SQL_ATTR_PARAM_BIND_TYPE
};

enum class EAppHeader : int8_t { kNone, kRowSide, kParameterSide };
constexpr EAppHeader AppHeaderOf(int32_t inAttribute)
{
    for (const AppHeaderRow& row : kAppHeaders)
        if (row.fAttribute == inAttribute)
            return row.fRowSide ? EAppHeader::kRowSide : EAppHeader::kParameterSide;
    return EAppHeader::kNone;
}

} // namespace statement_attributes

class CHStatement : public CSQLHandle {
public:
    // Statement attributes beyond the ODBC ones.
    enum : int32_t {
        kAttr_QueryTimeout = 0,        // belongs to the connection
        kAttr_DynamicBind = 1000,      // SQLKyvo_ATTR_DYNAMIC_BIND: driver only, 0 or 8
        kAttr_RowsetSize = 9,          // SQL_ROWSET_SIZE: SQLExtendedFetch's rowset, a setting of its own
        kAttr_RowArraySize = 27,       // SQL_ATTR_ROW_ARRAY_SIZE
        kAttr_ConnectionDead = 1209,   // SQL_ATTR_CONNECTION_DEAD, asked of the connection
        // The attributes that describe a cursor, kept consistent together.
        kAttr_Concurrency = 7,         // SQL_ATTR_CONCURRENCY
        kAttr_CursorScrollable = -1,   // SQL_ATTR_CURSOR_SCROLLABLE
        kAttr_CursorSensitivity = -2,  // SQL_ATTR_CURSOR_SENSITIVITY
        kAttr_CursorType = 6           // SQL_ATTR_CURSOR_TYPE
    };
    // Their values the driver works with.
    enum : int64_t {
        kConcurReadOnly = 1,     // SQL_CONCUR_READ_ONLY
        kInsensitive = 1,        // SQL_INSENSITIVE
        kSensitive = 2,          // SQL_SENSITIVE
        kCursorForwardOnly = 0,  // SQL_CURSOR_FORWARD_ONLY
        kCursorKeysetDriven = 1, // SQL_CURSOR_KEYSET_DRIVEN
        kCursorDynamic = 2,      // SQL_CURSOR_DYNAMIC
        kCursorStatic = 3        // SQL_CURSOR_STATIC
    };
    // SQLKyvo_ATTR_DYNAMIC_BIND: the bit of growable bound buffers.
    enum : int64_t { kDynamicBind_On = 8 };
    // The text of HYC00 for a parameter set size above 1, refused where it
    // is set (the attribute, the APD's field) and where it is executed.
    static constexpr const char* kNoParameterArrays =
        "Arrays of parameters are not supported: an execution runs one set of parameters, so "
        "SQL_ATTR_PARAMSET_SIZE (the SQL_DESC_ARRAY_SIZE of the parameter descriptor) must be 1.";
    enum : int32_t { kAttributeCount = static_cast<int32_t>(std::size(statement_attributes::kAttributes)) };

    // The parent must be a connection ("Not an available parent."); builds
    // the attributes and the four implicit descriptors.
    explicit CHStatement(CSQLHandle* inParent);
    // Runs _Flush unless the construction failed.
    ~CHStatement() override;

    // --- Class operations

    // The slot of a statement attribute. Those that stand for a header field
    // of the statement's APD or ARD (SQL_ATTR_ROW_ARRAY_SIZE,
    // SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_ROW_BIND_OFFSET_PTR,
    // SQL_ATTR_ROW_OPERATION_PTR and their parameter counterparts) are the
    // field of that descriptor when the application allocated it.
    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    // The same, always the statement's own slot: the header fields of its
    // implicit descriptors.
    AttributeValue* GetOwnAttributePtr(int32_t inAttribute, uint32_t inRights);
    // The value a statement takes for an attribute of the table (ioValue
    // becomes it), whatever the statement's state: false after pushing HY024
    // on ioReport for a value the attribute does not have; 01S02 when the
    // driver takes another (SQL_ATTR_MAX_LENGTH, the cursor attributes). A
    // statement option set on a connection without statements is judged here
    // (CHConnection::SetStatementOption).
    static bool TakeValue(int32_t inAttribute, int64_t& ioValue, CSQLHandle& ioReport);
    // An ODBC 2 statement option set on the statement's connection
    // (CHConnection::SetStatementOption): set as SQLSetStmtAttr sets it, with
    // its checks and records, into the statement's own slot, so that an
    // APD or ARD the application allocated keeps its header fields.
    void SetOptionOfConnection(int32_t inOption, void* inValue);
    // The attributes as they are, for a change to be undone whole
    // (PutBackAttributes; the descriptors they hold are not touched).
    using AttributesKept = std::array<AttributeValue, kAttributeCount>;
    AttributesKept KeepAttributes() const;
    void PutBackAttributes(const AttributesKept& inKept);
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    CSQLHandle* _CreateChild(int16_t) override { return nullptr; }
    // Clears the records of the four current descriptors too.
    void _FlushErrors() override;
    // A statement's part in ending a transaction: none, its result stays
    // open (CHStatementExecute.cpp); the connection sends COMMIT or ROLLBACK.
    void SQLEndTran(int16_t inCompletionType) override;

    // --- Life

    // Attributes to their defaults, result fields empty, the four implicit
    // descriptors made (APD, ARD, IPD, IRD).
    void _Init();
    void _InitAttributes();
    // A new descriptor for one of the four descriptor attributes, associated
    // with this statement and made the attribute's value.
    CHDescriptor* _CreateDescriptor(int32_t inAttribute);
    // The release step of freeing: closes the cursor, drops data at
    // execution, deletes the implicit descriptors and ends every association
    // of an application descriptor with this statement.
    void _Flush();
    // The descriptor part of it: the four attributes hold nothing, the
    // implicit descriptors are deleted.
    void _ReleaseDescriptors();

    // --- Connection

    // The parent connection (null when there is none).
    CHConnection* GetConnection() const;
    // The parent connection when it is alive: asks it for
    // SQL_ATTR_CONNECTION_DEAD; a dead one (or none) pushes HY010 "No database
    // connection." and gives null; otherwise the connection's records are
    // cleared.
    CHConnection* _GetParentIfConnected();
    // The same without the liveness check on the socket (CHConnection::IsOpen):
    // for work that may need no request, such as a fetch from the cache.
    CHConnection* _GetParentIfOpen();
    CHConnection* _GetParent(bool inAskSocket);

    // --- Descriptors

    // The current descriptors (the values of SQL_ATTR_APP_PARAM_DESC,
    // SQL_ATTR_APP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC);
    // null when the value is not a live descriptor.
    CHDescriptor* GetAPD();
    CHDescriptor* GetARD();
    CHDescriptor* GetIPD();
    CHDescriptor* GetIRD();
    CHDescriptor* GetImplicitAPD() const { return fImplicitAPD; }
    CHDescriptor* GetImplicitARD() const { return fImplicitARD; }
    CHDescriptor* GetImplicitIPD() const { return fImplicitIPD; }
    CHDescriptor* GetImplicitIRD() const { return fImplicitIRD; }
    // Makes an attribute that holds inDescriptor hold its implicit descriptor
    // again (the application freed the descriptor); when inDescriptor is one
    // of the implicit ones, the statement no longer has it.
    void ForgetDescriptor(const CHDescriptor* inDescriptor);
    // The statement attribute (10010 to 10013) that holds the descriptor, or 0.
    int32_t GetDescriptorAttribute(const CHDescriptor* inDescriptor);
    // What the application reads of a descriptor attribute (10010 to 10013):
    // its descriptor's handle value (CSQLHandle::GetHandleValue), never its
    // address; null for any other attribute.
    void* GetDescriptorHandleValue(int32_t inAttribute);

    // --- Attribute values for the driver (no access checks, no records)

    // The value of a statement attribute of the table (a header field of the
    // APD or ARD as GetAttributePtr finds it); 0 for any other.
    int64_t GetAttributeValue(int32_t inAttribute) const
    {
        // The ODBC numbers below 64, which a fetch reads several of, through
        // a table; the others by _SlotOf.
        const int32_t slot = static_cast<uint32_t>(inAttribute) < kQuickSlotCount ? sSlotTable[inAttribute]
                                                                                  : _SlotOf(inAttribute);
        if (slot < 0)
            return 0;
        const AttributeValue& value = _AppHeaderValue(slot);
        return value.fKind == kAttrKind_Int32 ? value.fInt32 : value.fInt64;
    }
    void* GetAttributePointer(int32_t inAttribute) const
    {
        return reinterpret_cast<void*>(static_cast<intptr_t>(GetAttributeValue(inAttribute)));
    }
    // Stores a value without checks (the driver's own writes, e.g. the row
    // number).
    void SetAttributeValue(int32_t inAttribute, int64_t inValue);
    // The same for an attribute named where the driver is built: a load from
    // its slot (or from the application descriptor's field).
    template <int32_t kAttribute> int64_t Attribute() const
    {
        const AttributeValue& value = _NamedSlot<kAttribute>();
        return value.fKind == kAttrKind_Int32 ? value.fInt32 : value.fInt64;
    }
    template <int32_t kAttribute> void* AttributePointer() const
    {
        return reinterpret_cast<void*>(static_cast<intptr_t>(Attribute<kAttribute>()));
    }
    template <int32_t kAttribute> void SetAttributeValue(int64_t inValue)
    {
        static_assert(kAttribute < 10010 || kAttribute > 10013, "the descriptor attributes are set by SetAttribute");
        AttributeValue& value = const_cast<AttributeValue&>(_NamedSlot<kAttribute>());
        if (value.fKind == kAttrKind_Int32)
            value.fInt32 = static_cast<int32_t>(inValue);
        else
            value.fInt64 = inValue;
    }
    // The rowset of SQLFetch and SQLFetchScroll (SQL_ATTR_ROW_ARRAY_SIZE,
    // the ARD's array size), and that of SQLExtendedFetch (ODBC 2's
    // SQL_ROWSET_SIZE, which nothing else reads): two settings, as ODBC has
    // them, so that an ODBC 2 application's rowset for SQLExtendedFetch never
    // makes SQLFetch write rows past its one bound variable.
    uint64_t GetRowArraySize() const { return static_cast<uint64_t>(Attribute<27>()); }
    uint64_t GetExtendedFetchRowsetSize() const { return static_cast<uint64_t>(Attribute<kAttr_RowsetSize>()); }
    uint64_t GetRowBindType() const { return static_cast<uint64_t>(Attribute<5>()); }
    uint64_t GetMaxRows() const { return static_cast<uint64_t>(Attribute<1>()); }
    uint64_t GetRowNumber() const { return static_cast<uint64_t>(Attribute<14>()); }
    void SetRowNumber(uint64_t inRow) { SetAttributeValue<14>(static_cast<int64_t>(inRow)); }
    bool IsDynamicBind() const { return (Attribute<kAttr_DynamicBind>() & kDynamicBind_On) != 0; }

    // --- Binding (the descriptor side of SQLBindCol and SQLBindParameter)

    // SQLBindCol: checks, raises the ARD's count and binds its record.
    void BindCol(uint16_t inColumn, int16_t inType, void* inData, int64_t inBufferLength, int64_t* inIndicator);
    // SQLBindParameter: checks (HY009 when neither a value pointer nor an
    // indicator pointer is given; input parameters only: HY105 for output
    // ones, which the protocol cannot bring back), raises the APD's count and
    // binds its record. The IPD is described by the server when preparing.
    void BindParameter(uint16_t inNumber, int16_t inInputOutputType, int16_t inValueType, int16_t inParameterType,
                       uint64_t inColumnSize, int16_t inDecimalDigits, void* inData, int64_t inBufferLength,
                       int64_t* inIndicator);
    // SQLFreeStmt(SQL_UNBIND) and SQLFreeStmt(SQL_RESET_PARAMS): the count of
    // the current ARD or APD becomes 0 (the bookmark record stays).
    void UnbindColumns();
    void ResetParameters();

    // --- Describing (CHStatementDescribe.cpp)

    struct SColumnDescription {
        qurn::VString fName;
        int16_t fType = 0;
        uint64_t fSize = 0;
        int16_t fDecimalDigits = 0;
        int16_t fNullable = 0;
    };
    // Column n of the current result as SQLDescribeColW reports it: text
    // shows as SQL_VARCHAR (SQL_CHAR 255 for Windev clients, SQL_LONGVARCHAR
    // 65535 for OpenQuery ones), dates and times as ShownType shows them; the
    // size is the octet length.
    // False after pushing 07009 for a column outside the result.
    bool DescribeCol(uint16_t inColumn, SColumnDescription& outDescription);
    enum { kColAttribute_Failed = 0, kColAttribute_Text = 1, kColAttribute_Number = 2 };
    // A field of column n (ODBC 2 identifiers are mapped): its text or its
    // number, as the answer tells; the concise type as SQLDescribeCol gives it.
    int ColAttribute(uint16_t inColumn, uint16_t inField, qurn::VString& outText, int64_t& outNumber);
    // Parameter n as SQLDescribeParam reports it: character and binary
    // parameters have size 0 (character ones show as SQL_CHAR). False after
    // pushing 07009 for a number outside the parameters.
    bool DescribeParam(uint16_t inNumber, SColumnDescription& outDescription);

    // --- Hooks of other parts of the statement

    // Releases the current result; answers whether one was open
    // (CHStatementExecute.cpp).
    bool CloseCursor();
    // The cursor was closed by a cancel that found the statement with no
    // call in progress (CloseIdleStatement), and neither the application
    // nor a new result has closed or opened one since: a driver manager
    // that took the cancel for one of a call in progress (iODBC, in the
    // moment its call ends) still counts the cursor open, and the
    // application's SQLCloseCursor closes it for both. Set after the close;
    // taken (cleared) by the application's close.
    void SetCursorClosedByCancel() { fCursorClosedByCancel = true; }
    bool TakeCursorClosedByCancel() { return std::exchange(fCursorClosedByCancel, false); }
    // Deletes every data-at-execution buffer and restores the parameter
    // records (CHStatementPrepare.cpp).
    void _FlushDataAtExecTotalBuffers();
    // Marks a column as read by bound fetch (false) or by SQLGetData (true)
    // for OpenQuery clients (CHStatementFetch.cpp).
    void SetOpenQueryFetchIndicator(uint16_t inColumn, bool inValue);

    // --- Local results (LocalResultSet.cpp): results the driver makes itself

    // Closes the cursor and makes the current result a row set of these
    // columns (none updatable, SQL_INTEGER bookmark column 0) with no rows;
    // nothing when inColumns is null or inCount is not positive. Answers the
    // state.
    int16_t BuildEmptyResultSet(const ColumnDescriptor* inColumns, int16_t inCount);
    // Appends a copy of one row (column 0 first, a null entry is SQL NULL) to
    // the local result; the caller keeps its row and values. Nothing for a
    // null row. Answers the state.
    int16_t AddToRowSet(const std::vector<qurn::VValueSingle*>* inRow);
    // Runs inSQL on the server as an internal query (a second statement on the
    // same connection) and, for each of its rows, calls inCallback with a new
    // local row holding the row index as column 0; the rows it keeps are
    // appended to the local result in order. A query the server refuses is an
    // error on this statement (HY000 with the server's text and native code).
    // True when at least one row was kept.
    bool RequestAndCallbackForeachRow(const qurn::VString& inSQL, SQLRowCallback inCallback, void* inContext);

    // --- Preparing and parameters (CHStatementPrepare.cpp)

    // Rewrites the text for the server, sends PREPARE-STATEMENT (asking for
    // parameter descriptions when the text has markers) and describes the
    // result in the IRD and the parameters in the implicit IPD. A request the
    // server refuses is reported. Answers the state.
    int16_t Prepare(const qurn::VString& inText);
    // Completes a request header with the parameter types, sends it with one
    // presence byte and one value per parameter marker (none without
    // inWithParameters), reads the reply header into outReply, and drops the
    // data gathered at execution. A parameter that cannot be sent stops the
    // request before anything goes out. Answers the state.
    int16_t _BindParameters(qurn::VString& ioHeader, qurn::VString& outReply, bool inWithParameters = true);
    // The number of the next parameter that wants data at execution, 0 when
    // none does. With outValuePtr, a buffer is started for it and its
    // application token stored there; a parameter of a fixed-size C type must
    // have had its SQLPutData before the next one is asked for (HY010).
    int16_t ParamData(void** outValuePtr);
    // Appends a piece to the parameter whose data is being gathered
    // (SQL_NULL_DATA makes it null): HY010 when none is, HY019 for a second
    // piece of a fixed-size C type (whose length is its type's, whatever the
    // application gave), HY020 when a null meets another piece.
    int16_t PutData(const void* inData, int64_t inLength);
    void _ClearConsumedDynamics(std::map<int16_t, int64_t>& ioSaved, int32_t inWhich);
    bool IsPrepared() const { return fPrepared; }
    // Set while an execution waits for data at execution (SQL_NEED_DATA).
    bool IsNeedingData() const { return fNeedData; }
    // Whether the connection must wait for this statement's data at
    // execution: a cycle that a cancel marked to end (CStatementCalls) is
    // over for everything but the statement's next call, which ends it.
    bool IsWaitingForData() const
    {
        const CStatementCalls* calls = GetCalls().get();
        return fNeedData && (calls == nullptr || !calls->IsCloseMarked());
    }
    // A result open, or data at execution awaited, is what SQLCancel closes
    // when it finds no call in progress (CStatementCalls, told as either
    // changes: _TellCallsClosable).
    void SetNeedingData(bool inNeedData)
    {
        fNeedData = inNeedData;
        _TellCallsClosable();
    }
    // A result opens or closes (fResultOpen).
    void _SetResultOpen(bool inOpen)
    {
        fResultOpen = inOpen;
        fCursorClosedByCancel = false;
        _TellCallsClosable();
    }
    // The statement's calls learn whether it has something for a cancel to
    // close; the holder of the gate tells them as that changes.
    void _TellCallsClosable() const
    {
        if (CStatementCalls* calls = GetCalls().get())
            calls->SetClosable(fResultOpen || fNeedData);
    }
    // Ends a run of data at execution, whatever became of it: what was
    // gathered is dropped, and the next execution asks for the data again.
    void EndDataAtExecution();
    // The bytes SQL_ATTR_PARAM_BIND_OFFSET_PTR (the APD's
    // SQL_DESC_BIND_OFFSET_PTR) adds to every bound parameter address: 0
    // without an offset pointer.
    int64_t GetParameterBindOffset() const;
    int32_t GetMarkerCount() const { return fMarkerCount; }

    // --- Execution and results (CHStatementExecute.cpp)

    // Sends EXECUTE-STATEMENT with the parameters and loads the first result.
    // SQL_ATTR_PARAMS_PROCESSED_PTR and SQL_ATTR_PARAM_STATUS_PTR are written
    // at every execution (_ReportParameterSets).
    int16_t Execute();
    // The sets of parameters an execution processed, 1 or 0, and the status
    // of the one set processed, from the execution's state.
    void _ReportParameterSets(bool inProcessed);
    // Describes the next result of the reply from the header token lists:
    // SQL_NO_DATA when there is none or it has no row count.
    int16_t LoadResultSet();
    // The update count of an update result: read from the reply data for the
    // first result, from its Row-Count token for the later ones.
    int16_t LoadUpdateCount();
    // The affected rows (update count, or rows of a row set); HY009 for null.
    int16_t GetUpdateCount(int64_t* outCount);
    int32_t GetResultIndex() const { return fResultIndex; }
    int32_t GetStatementID() const { return fStatementID; }
    int32_t GetRowCount() const { return fRowCount; }
    bool IsUpdatable() const { return fUpdatable; }

    // --- Row cache (CHStatementCache.cpp)

    // Reads rows inFirst to inLast (0-based) of the current result from the
    // connection stream into the emptied cache; true when all were read.
    bool _FillCacheFromNetwork(uint32_t inFirst, uint32_t inLast);
    // Counts the characters of the UTF-8 forms of the longest texts in the
    // window, for the IRD's text records that wait for them
    // (CHDescriptor::DescribeValuesRead).
    void _CountTextCharacters();
    // Deletes every cached row and value.
    void _FlushCache();
    size_t CountCachedRows() const { return fWindow.RowCount(); }
    size_t CountCachedBytes() const { return fWindow.ByteCount(); }
    // What the cached rows took in the reply that brought them (the cache
    // holds no more than that); 0 for rows the driver made.
    size_t CountCachedReplyBytes() const { return fWindow.WireBytes(); }
    // The typed value of column inColumn of cached row inRow (0-based in the
    // cache), made from the row's bytes when first asked for; null for SQL
    // NULL.
    const qurn::VValueSingle* _CachedValue(size_t inRow, int16_t inColumn)
    {
        return inColumn < 0 ? nullptr : fWindow.Value(inRow, static_cast<size_t>(inColumn));
    }
    // After _CachedValue answered null: true when the cell is not SQL NULL
    // but its value could not be made (memory).
    bool _IsValueLost(size_t inRow, int16_t inColumn) const
    {
        return inColumn >= 0 && inRow < fWindow.RowCount() && static_cast<size_t>(inColumn) < fWindow.Width() &&
               fWindow.At(inRow, static_cast<size_t>(inColumn)).fKind != kyvo::wire::ECell::kNull;
    }

    // --- Fetching (CHStatementFetch.cpp)

    // Asks the server for a window of rows from inFirst (0-based) holding at
    // least inWanted rows and the first page's size, and reads it into the
    // cache; true on success.
    // inReadingOn: a fetch that reads on from the window (a forward-only
    // cursor's next window then grows; the window holds whole rowsets).
    bool _FillCacheFromServer(uint32_t inFirst, uint32_t inWanted, bool inReadingOn = false);
    // Tells a server that offered it which rows a request of a streamed
    // result needs (inWanted, from its first) and, under a query time-out,
    // how long it may read ahead past them: half the time-out, so that what
    // the driver reads beyond what the application asked for is never what
    // the time-out lands on ("ROWS-WANTED", "READ-AHEAD-MS").
    static void _AddReadAhead(const CHConnection& inConnection, int64_t inWanted, qurn::VString& ioHeader);
    // One fetch call (orientation SQL_FETCH_NEXT ... SQL_FETCH_BOOKMARK):
    // moves the cursor as ODBC's scrolling rules say and converts the new
    // rowset into the bound columns (none with SQL_ATTR_RETRIEVE_DATA
    // SQL_RD_OFF). SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA or
    // SQL_ERROR. A fetch that fails changes nothing: the cursor, the rowset
    // the next fetch starts from, SQLGetData's reading of the current row,
    // the bound buffers, the row status array and the rows fetched stay as
    // they were. Errors of single rows are no failure of the fetch: the
    // rowset is fetched, its rows in error marked SQL_ROW_ERROR (SQL_ERROR
    // when every row is). The rowset's row statuses go into ioRowStatus,
    // which positioned operations then mark (inOwnStatusArray: the array of
    // SQLExtendedFetch, not SQL_ATTR_ROW_STATUS_PTR's).
    int16_t FetchScroll(int16_t inOrientation, int64_t inOffset, uint16_t* ioRowStatus,
                        bool inOwnStatusArray = false);
    // The fetch targets of one call, one per IRD record from 0, into
    // outTargets (its room is kept from call to call); false when the IRD's
    // count is negative.
    bool _MakeTargets(const CHDescriptor& inIRD, const CHDescriptor* inARD, std::vector<struct TargetDesc>& outTargets);
    // What a fetch reads once of the statement for its rowset.
    struct FetchScope {
        CHDescriptor* fIRD;
        CHDescriptor* fARD;
        bool fDynamic;  // growable driver buffers
        int64_t fLimit; // rows of the result that may be fetched (SQL_ATTR_MAX_ROWS)
        bool fTargetsKept; // the targets are those of the last fetch, made from the same descriptors
    };
    // Where a rowset's rows stop before its last one: at a row with which the
    // server ends a streamed result, refusing it with that row's own error
    // (ODBCParsing::IsErrorOfRow). fRows counts the rows before it, fError
    // is its record (its row number that row's in the rowset). The result
    // failed there: it has no end, so that row and every place of the rowset
    // after it are rows in error, never rows past the end.
    struct RowsetCut {
        uint64_t fRows = 0;
        std::unique_ptr<CDiagRec> fError;
    };
    // Makes the cache hold rows inFirst to inFirst + inCount - 1 (0-based) of
    // the current result, or those of them before its end, in one window;
    // false when the server's answer leaves some of them out (its records
    // say why). When the result ends with the error of a row after the
    // first, the rows before it are held and outCut tells where and why (no
    // record pushed). A result whose server lets go of the rows in front of
    // each window keeps the window it replaces aside (_SetWindowAside),
    // which the fetch takes back when it fails.
    bool _LoadRows(uint64_t inFirst, uint64_t inCount, RowsetCut& outCut);
    // The window set aside while the next is read, and back: with inRestore
    // it is the cache again (the window read meanwhile is dropped), else it
    // is dropped. Nothing when no window is aside.
    void _SetWindowAside();
    void _EndWindowAside(bool inRestore);
    // SQLGetData's reading of the current row saved before the first call
    // of a fetch that may change it (once a fetch), and with inRestore put
    // back, with the window kept aside, when the fetch fails; else dropped.
    // Nothing when nothing is saved.
    void _SaveReading();
    void _EndFetchUndo(bool inRestore);
    // The statuses of the rows inFirst (0-based) onwards, at most inCount,
    // for a fetch that positions the cursor without retrieving data
    // (SQL_RD_OFF): the rows the cache holds are fetched, their buffers left
    // alone. Answers the number of rows.
    uint64_t _PositionOnRowSet(uint16_t* ioRowStatus, uint64_t inFirst, uint64_t inCount);
    // Converts the rows inFirst (0-based) onwards, at most inCount of them,
    // into the targets; answers the number of rows delivered.
    uint64_t _FetchRowSetFromCache(struct TargetDesc* ioTargets, uint16_t* ioRowStatus, uint64_t inFirst,
                                   uint64_t inCount, const FetchScope& inScope);
    // SQLGetData on the cursor's current row; piecewise for text and binary.
    // A call that fails leaves the column as it found it: unread when none of
    // it was delivered, so that it may be read again as another C type.
    int16_t GetData(uint16_t inColumn, int32_t inCType, void* outData, int64_t inBufferLength,
                    int64_t* outIndicator);
    // The value of SQL_ATTR_ROW_STATUS_PTR.
    uint16_t* GetExtendedStatusArray() const { return static_cast<uint16_t*>(AttributePointer<25>()); }
    // The cursor: the 1-based first row of the current rowset (0 before the
    // first row, beyond the last row after it), the rows it holds, and the
    // current row within it (1-based, SQLSetPos's position; 0 when none).
    // The rows it holds count those it could not fetch, if any
    // (GetRowsetErrorRow): a rowset in which the result failed is whole.
    int64_t GetRowsetStart() const { return fRowsetStart; }
    uint64_t GetRowsetRows() const { return fRowsetRows; }
    uint64_t GetCursorRowInRowset() const { return fCursorRow; }
    // The row of the rowset (1-based) at which the result failed, with its
    // error (RowsetCut); 0 when none. The fetch could fetch neither it nor
    // the rows of the rowset after it. The cursor may stand on any of them;
    // SQLGetData there, and SQLSetPos's operations on them but positioning,
    // are refused (HY109).
    uint64_t GetRowsetErrorRow() const { return fRowsetErrorRow; }
    // Whether row n of the rowset (from 1) is one the fetch could not fetch.
    bool _IsUnfetchedRow(uint64_t inRowInRowset) const
    {
        return fRowsetErrorRow != 0 && inRowInRowset >= fRowsetErrorRow;
    }
    // The text of HY109 for such a row (n from 1).
    qurn::VString _UnfetchedRowText(uint64_t inRowInRowset) const;
    // Makes row n of the rowset the current one, its values read afresh by
    // SQLGetData (the same row as well); false when there is no such row.
    bool SetCursorRowInRowset(uint64_t inRow);
    // Back before the first row (a result is described or closed).
    void _ResetCursor();
    // The 0-based place of the row whose column 0 holds the bookmark.
    bool _FindBookmark(int32_t inBookmark, int64_t& outPlace);
    uint16_t* GetLastFetchStatusArray() const { return fLastFetchStatusArray; }
    void SetLastFetchStatusArray(uint16_t* inArray, bool inOwnArray = false)
    {
        fLastFetchStatusArray = inArray;
        fLastFetchHadOwnArray = inOwnArray;
    }
    // The array positioned operations mark: after SQLExtendedFetch its own,
    // else SQL_ATTR_ROW_STATUS_PTR's.
    uint16_t* GetPositionedStatusArray() const
    {
        return fLastFetchHadOwnArray && fLastFetchStatusArray != nullptr ? fLastFetchStatusArray
                                                                         : GetExtendedStatusArray();
    }

    // The C type that SQL_C_DEFAULT stands for, for a canonical SQL type:
    // ODBC's default C type of the type (SQL_C_CHAR for decimals, the signed
    // integers, SQL_C_DOUBLE for SQL_FLOAT...).
    static int32_t DefaultCType(int32_t inSQLType);
    // The same for a parameter's SQL type as the application gives it
    // (SQLBindParameter's ParameterType, in the application's ODBC version);
    // the SQL type itself when it is none.
    static int32_t DefaultParameterCType(int32_t inSQLType, int32_t inVersion);
    // The SQL type a parameter was bound as, as its APD record keeps it
    // (AttributesPage::fParameterSQLType): the canonical type, but an
    // interval's own code in ODBC 3's numbering (SQL_INTERVAL_DAY...), which
    // says the fields a text parameter gives.
    static int32_t ParameterSQLType(int32_t inSQLType, int32_t inVersion);
    // SQLCancel, which needs no gate and never waits for the connection. A
    // statement with calls in progress (CStatementCalls: running, or waiting
    // for their connection) has them cancelled: a call of the functions ODBC
    // lets run asynchronously ends with HY008, at once when it has not begun
    // to run, else at its next wait on the server; any other ends as it
    // would have. When the call's request is at a server that takes the stop
    // request, the answer waits until the call's thread has sent it. A
    // statement without one is not executing: a cursor or a
    // data-at-execution cycle it holds is marked to be closed, which the
    // statement's next call does before its own work; one with nothing to
    // close is left alone. True for a statement, false for any other handle
    // value (CSQLHandle::GetHandleValue).
    static bool PostCancel(const void* inHandle);
    static bool PostCancel(const CSQLHandle*) = delete;

    // --- Positioned operations (CHStatementPositioned.cpp)

    // The operation of a SQLSetPos operation code (SQL_POSITION, SQL_UPDATE,
    // SQL_DELETE, SQL_ADD) or of a SQLBulkOperations one (SQL_ADD,
    // SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK); kBulk_None for any other.
    static EodbcBulkOperations SetPosOperation(uint16_t inOperation);
    static EodbcBulkOperations BulkOperationsOperation(int16_t inOperation);
    // SQLSetPos: row n of the current rowset (1-based), or every row of it for
    // 0. Update, delete and position need a fetched rowset and place the
    // cursor on row n (the first row for 0), an update or a delete only when
    // it does not fail; each row is named by its own bookmark from the row
    // cache. Positioning asks nothing of the server. HYC00 for kBulk_None,
    // HY107 for a row beyond the rowset, 24000 without a rowset. A row deleted
    // through this cursor cannot be updated or deleted again, even when a row
    // added later took its key: HY109 when it is the only row, else 01S01 for
    // it, and the other rows go on; its status is SQL_ROW_ERROR but for an
    // operation on row n. Answers the state.
    int16_t SetPos(EodbcBulkOperations inOperation, uint64_t inRowNumber);
    // SQLBulkOperations: the SQL_ATTR_ROW_ARRAY_SIZE rows of the bound
    // buffers. Update and delete name their rows by the bookmarks in the bound
    // bookmark column (SQL_C_BOOKMARK or SQL_C_VARBOOKMARK), or by the
    // current rowset's own bookmarks when none is bound. After an add, the
    // new rows' bookmarks are written into the bound bookmark column.
    int16_t BulkOperation(EodbcBulkOperations inOperation);
    // ODBC 2's SQL_GET_BOOKMARK: the bookmark of the current row (the first
    // row of the rowset fetched, or the row SQLSetPos positioned on), a
    // deleted row's too. HY010 while the statement waits for data at
    // execution, HY011 while bookmarks are off (SQL_ATTR_USE_BOOKMARKS), 24000
    // when the cursor is on no row. The piece SQLGetData stands at is kept.
    bool CurrentRowBookmark(int32_t& outBookmark);
    // Builds one "BULK-MODIFY" request of an update, an add or a delete for
    // inRowCount rows of the bound buffers from the 0-based row inFirstRow,
    // and sends it. Every check is made and the whole payload built before
    // anything is sent, so a failure sends nothing. With inBookmarksFromBuffer
    // a bound bookmark column names the rows; otherwise the row cache does.
    // With inUseRowOperations (SQLSetPos on a whole rowset) rows marked
    // SQL_ROW_IGNORE in SQL_ATTR_ROW_OPERATION_PTR are left out. Rows deleted through this cursor (a row of the rowset, or
    // a key from the bound column that no add has handed back since) are
    // left out too, each reported (see SetPos). Answers the state.
    int16_t _BulkOperation(EodbcBulkOperations inOperation, uint64_t inRowCount, uint64_t inFirstRow,
                           bool inBookmarksFromBuffer = false, bool inUseRowOperations = false);
    // Forgets the rows deleted through the cursor (a result is described or closed).
    void _ForgetDeletedRows()
    {
        fDeletedBookmarks.clear();
        fDeletedResultRows.clear();
        fDeletedSinceFetch.clear();
    }
    // Whether the cursor stands on a row deleted through it since its rowset
    // was fetched, which SQLGetData does not read (HY109); a fetch of a
    // rowset reads its rows anew. True as well, with the record pushed, when
    // the row's bookmark cannot be read again.
    bool _OnRowDeletedSinceFetch();

    // --- Result fields, read by the other parts of the statement

    const qurn::VString& GetSQLText() const { return fSQLText; }
    // Whether a cursor is open: a result of rows that an execution or a
    // catalog function made, until it is closed. A statement only prepared
    // has its result's description but no cursor.
    bool IsCursorOpen() const { return fResultOpen && fRowSet && !fDescriptionOnly; }
    int32_t GetAffectedRows() const { return fAffectedRows; }
    // The rows of the open row set: -1 while the server streams it and has
    // not said how many it holds, 0 without a row set.
    int64_t GetCursorRowCount() const { return !fResultOpen || !fRowSet ? 0 : fRowCountKnown ? fRowCount : -1; }

protected:
    // SQL text: the rewritten text of the last Prepare.
    qurn::VString fSQLText;
    // Row cache (CHStatementFetch.cpp adds the rows).
    uint32_t fFirstCachedRow = 0;
    uint16_t* fRowStatusArray = nullptr; // status per cached row, malloc
    // The implicit descriptors (children of the connection).
    CHDescriptor* fImplicitAPD = nullptr;
    CHDescriptor* fImplicitIPD = nullptr;
    CHDescriptor* fImplicitARD = nullptr;
    CHDescriptor* fImplicitIRD = nullptr;
    // The descriptor attributes' links in the lists of the application's
    // descriptors they hold (SQL_ATTR_APP_ROW_DESC first, in the order of
    // the attributes' numbers).
    DescriptorUse fDescriptorUses[4];
    // The row status array passed to the last fetch.
    uint16_t* fLastFetchStatusArray = nullptr;
    bool fLastFetchHadOwnArray = false; // the last fetch was SQLExtendedFetch
    // SQLGetData: the column read piecewise (-1 none) and the bytes of its
    // form (fGetDataPieces) delivered; read on in another C type, the place
    // moves to the same character of the new form.
    int16_t fGetDataColumn = -1;
    uint64_t fGetDataOffset = 0;
    // The column's value converted once for the C type it is read as, while
    // it is read piece by piece (text, wide text, bytes).
    CSQLParser::Pieces fGetDataPieces;
    // The column's value has been delivered whole: the next piece is SQL_NO_DATA.
    bool fGetDataExhausted = false;
    // The cursor (see GetRowsetStart) and the rowset size of the last fetch.
    int64_t fRowsetStart = 0;
    uint64_t fRowsetRows = 0;
    uint64_t fRowsetErrorRow = 0;
    uint64_t fCursorRow = 0;
    // The error at which the current result failed (a fetch's RowsetCut),
    // its row number unknown; null while it has not. Such a result never
    // ends: a fetch past its last row answers that error, not SQL_NO_DATA.
    std::unique_ptr<CDiagRec> fResultFailure;
    uint64_t fLastRowsetSize = 1;
    // Set when the last cache fill met the server's stop status.
    bool fFetchStopped = false;
    // Set when the last window asked of the server did not come (a cancel, a
    // query time-out): the next is the rows wanted alone (_FillCacheFromServer).
    bool fWindowCut = false;
    // The window of rows (with its row statuses and first row) kept aside
    // while a fetch reads the next one from a server that lets go of the
    // rows in front of it; its room is kept for the next time.
    kyvo::wire::RowWindow fAsideWindow;
    uint16_t* fAsideStatus = nullptr;
    uint32_t fAsideFirst = 0;
    bool fWindowAside = false;
    // SQLGetData's reading saved while a fetch may still fail
    // (_SaveReading); the form of a value read in pieces is saved only when
    // there is one, fSavedPieces holding nothing otherwise.
    bool fReadingSaved = false;
    bool fSavedExhausted = false;
    int16_t fSavedColumn = -1;
    uint64_t fSavedOffset = 0;
    CSQLParser::Pieces fSavedPieces;
    // Data at execution: the gathered buffers by parameter number, and the
    // indicator values saved before they were replaced.
    std::map<int16_t, qurn::VBlobWithPtr*> fDataAtExecBuffers;
    std::map<int16_t, int64_t> fSavedIndicators;
    // The current result.
    int32_t fStatementID = 0;
    bool fResultOpen = false;
    bool fCursorClosedByCancel = false; // SetCursorClosedByCancel
    // The current result is the description a prepare read: no cursor.
    bool fDescriptionOnly = false;
    // SQL_ATTR_MAX_ROWS as it was when the current result was made (by an
    // execution or a catalog function): the rows of it that may be fetched,
    // 0 for all. A value set while the result is open waits for the next.
    uint64_t fResultMaxRows = 0;
    int32_t fFirstPageRows = 0;
    int32_t fResultIndex = -1;
    // Tokens of the reply headers "Column-Count", "Row-Count", "Column-Types",
    // "Column-Aliases", "Result-Type", "Column-Updateability",
    // "Parameter-Types"; each optional.
    std::unique_ptr<std::vector<qurn::VString>> fColumnCount;
    std::unique_ptr<std::vector<qurn::VString>> fRowCountList;
    std::unique_ptr<std::vector<qurn::VString>> fColumnTypes;
    std::unique_ptr<std::vector<qurn::VString>> fColumnAliases;
    std::unique_ptr<std::vector<qurn::VString>> fResultType;
    std::unique_ptr<std::vector<qurn::VString>> fColumnUpdateability;
    std::unique_ptr<std::vector<qurn::VString>> fParameterTypes;
    // Beside fColumnTypes, token for token: whether the column holds dates
    // alone (the reply's "Date-Columns", from a server that offered them).
    std::vector<bool> fColumnDates;
    bool fUpdatable = false;
    int32_t fRowCount = 0;
    int32_t fAffectedRows = 0;
    bool fRowSet = false;
    // False while the server streams the current row set and has not yet
    // said how many rows it holds (fRowCount then stands at its top).
    bool fRowCountKnown = true;
    // The "Row-Count" token of a streamed row set.
    static constexpr int32_t kUnknownRowCount = -1;
    // The execution of the current result asked for a streamed row set (its
    // server offered it): only then is a row count of -1 one not known yet.
    bool fRowStreamAsked = false;
    // The server lets go of the rows in front of each window it sends (a row
    // set streamed to a forward-only cursor): a rowset is taken whole in one
    // window, and a row the cursor has passed cannot be read again.
    bool fRowsLetGo = false;
    // Learns the row count of a streamed row set: the server steps to its end.
    bool _ResolveRowCount();

    // Preparing and execution.
    CBuffer fRequestBuffer;
    int32_t fMarkerCount = 0;
    bool fPrepared = false;
    bool fNeedData = false;
    bool fUpdateResult = false;     // the current result is an update count
    bool fReplyDataPending = false; // the reply data of the first result is unread
    std::set<int16_t> fDataAtExecNulls;
    // The SQLPutData calls made for the parameter whose data is being gathered.
    int32_t fPiecesPut = 0;
    // The row cache: one window of rows, one cell per column from column 0
    // (rows from fFirstCachedRow on).
    kyvo::wire::RowWindow fWindow;
    // The plan of the last fetch, kept for its room (CHStatementFetch.cpp).
    std::vector<struct ColumnWork> fFetchWork;
    // The bound columns of that plan (those with a buffer, an indicator or
    // a length), in order.
    std::vector<int16_t> fFetchUsed;
    // The statuses of the rows a fetch converts, kept for their room.
    std::vector<struct FetchReport> fFetchReports;
    // What that plan was made from.
    std::vector<struct TargetDesc> fFetchPlanTargets;
    // The targets of the fetch being made, and what they were made from: the
    // row descriptors in the states their stamps name, and the ODBC version.
    std::vector<struct TargetDesc> fFetchTargets;
    struct FetchTargetsSource {
        const CHDescriptor* fIRD = nullptr;
        uint64_t fIRDStamp = 0;
        const CHDescriptor* fARD = nullptr;
        uint64_t fARDStamp = 0;
        int32_t fVersion = 0;
        bool operator==(const FetchTargetsSource&) const = default;
    };
    FetchTargetsSource fFetchTargetsSource;
    uint64_t fFetchPlanBindType = 0;
    int32_t fFetchPlanCharSet = 0;

private:
    // Appends rows (taking their values) to the local result's cache and
    // sizes the row status array to it (LocalResultSet.cpp).
    void _AppendLocalRows(std::vector<std::vector<qurn::VValueSingle*>>& ioRows);
    // Pushes the errors of an internal query's statement as HY000 records.
    void _PushInternalErrors(CHStatement& inInternal);
    bool _MakeParameterSlots(CHDescriptor& inAPD, std::vector<ParameterSlot>& outSlots);
    // Makes ioSlot's value from inLength bytes at inData of a C value of the
    // C type inCType (as the application gave it; an interval's fraction
    // counts units of inIntervalPrecision digits, the SQL_DESC_PRECISION of
    // its APD or ARD record): the C type's own value,
    // converted to the kind of ioSlot.fSQLType, which then names the kind of
    // the value made. Parameters and values written through the cursor are
    // made here alike. Where the request names each value's kind
    // (inKindNamed), a GUID goes as its usual text, '01234567-89ab-...' in
    // lower case, the text other programs store. False after pushing the
    // conversion's SQLSTATE (07006 when it has none) with the text
    // _NumberedText(inRefusalLead, inNumber, inRefusalTail), made only then.
    bool _MakeSentValue(int32_t inCType, const void* inData, int64_t inLength, int16_t inIntervalPrecision,
                        ParameterSlot& ioSlot, const char* inRefusalLead, int32_t inNumber, const char* inRefusalTail,
                        bool inKindNamed = true);
    // inLead, the number inNumber, then inTail: "Column 3 can't be ...".
    static qurn::VString _NumberedText(const char* inLead, int32_t inNumber, const char* inTail);
    // Appends the header line inKindsLine ("PARAMETER-TYPES") with the kind
    // name of each slot that holds a value, and the line inDatesLine
    // ("DATE-PARAMETERS"; none when null) with the numbers (from 1, among
    // inSlots) of those whose SQL type is a date; a line that would be empty
    // is left out.
    static void _AddValueKinds(const std::vector<ParameterSlot>& inSlots, const char* inKindsLine,
                               const char* inDatesLine, qurn::VString& ioHeader);
    void _DescribeParameters();
    // Reads the description lists of a reply (and its "Date-Columns").
    void _ReadResultHeaders(const qurn::VString& inReply, bool inWithParameters);
    // Adds "DATE-COLUMNS: Y" to a request that describes results, for a
    // server that offered it.
    static void _AskForDateColumns(CHConnection& inConnection, qurn::VString& ioHeader);
    // Copies the connection's records, oldest first.
    void _PushConnectionErrors(CHConnection& inConnection);
    // The bookmark of row n (0-based) of the current rowset, from the row
    // cache (refilled when the row has left it). False after pushing an error.
    bool _RowsetBookmark(uint64_t inRowInRowset, int32_t& outBookmark);
    // The same for the row the cursor stands on (fCursorRow, not 0), the
    // piece SQLGetData stands at kept.
    bool _CursorRowBookmark(int32_t& outBookmark);
    // The keys deleted through this cursor (SQLSetPos SQL_DELETE,
    // SQLBulkOperations SQL_DELETE_BY_BOOKMARK) that no row added through it
    // has taken since: a bookmark from the application names no row.
    std::set<int32_t> fDeletedBookmarks;
    // The rows of the current result deleted through this cursor, by the
    // bookmark each holds in the result: they stay deleted whatever row
    // takes their key later (rows named through the rowset).
    std::set<int32_t> fDeletedResultRows;
    // Those of them deleted since the current rowset was fetched: rows the
    // cursor may stand on but SQLGetData does not read.
    std::set<int32_t> fDeletedSinceFetch;
    // Frees the driver's buffers of dynamic binding.
    void _FreeDynamicBuffers();
    // The slot index of an attribute of the table, or -1.
    static int32_t _SlotOf(int32_t inAttribute);
    // The slots of the attributes a fetch reads (-1: not one of the table):
    // the ODBC numbers 0 to 63 at their own place, then the descriptors'
    // (10010 to 10014) and the driver's own (1000).
    static constexpr uint32_t kQuickSlotCount = 64;
    static const std::array<int8_t, kQuickSlotCount + 6> sSlotTable;
    // Per slot: -1, or the header field of the APD or ARD the attribute
    // stands for (an EDescHeader, plus kRowSideHeader on the ARD's side).
    static constexpr int8_t kRowSideHeader = 0x10;
    static const std::array<int8_t, kAttributeCount> sAppHeaderOfSlot;
    // The slot an attribute of sAppHeaderOfSlot reads and writes: the field of
    // the current APD or ARD when the application allocated it, else the
    // statement's own.
    AttributeValue* _AppHeaderSlot(int32_t inSlot) const;
    // The same for a read: a fetch reads several such attributes, mostly of a
    // statement whose APD and ARD are its own, which this tells in place.
    const AttributeValue& _AppHeaderValue(int32_t inSlot) const
    {
        const int8_t code = sAppHeaderOfSlot[static_cast<size_t>(inSlot)];
        if (code >= 0 && _AppDescriptorIsOther((code & kRowSideHeader) != 0))
            return *_AppHeaderSlot(inSlot);
        return fAttributes[inSlot];
    }
    // The slot of an attribute named where the driver is built, as
    // _AppHeaderValue finds it.
    template <int32_t kAttribute> const AttributeValue& _NamedSlot() const
    {
        constexpr int32_t slot = statement_attributes::SlotOf(kAttribute);
        static_assert(slot >= 0, "not a statement attribute of the table");
        constexpr auto header = statement_attributes::AppHeaderOf(kAttribute);
        if constexpr (header != statement_attributes::EAppHeader::kNone) {
            if (_AppDescriptorIsOther(header == statement_attributes::EAppHeader::kRowSide))
                return *_AppHeaderSlot(slot);
        }
        return fAttributes[slot];
    }
    // Whether the current ARD (or APD) is one the application allocated.
    bool _AppDescriptorIsOther(bool inRowSide) const
    {
        const void* current = fAttributes[inRowSide ? kAppRowDescSlot : kAppParamDescSlot].fPointer;
        return current != nullptr && current != static_cast<const void*>(inRowSide ? fImplicitARD : fImplicitAPD);
    }
    // The slots of SQL_ATTR_APP_ROW_DESC and SQL_ATTR_APP_PARAM_DESC.
    static constexpr int32_t kAppRowDescSlot = statement_attributes::SlotOf(10010);
    static constexpr int32_t kAppParamDescSlot = statement_attributes::SlotOf(10011);
    // The current descriptor held by a descriptor attribute, when live.
    CHDescriptor* _GetCurrentDescriptor(int32_t inAttribute);
    // Makes a descriptor attribute (10010 to 10013) hold inDescriptor (null:
    // none), in the list of the statements that use it when it is not one of
    // this statement's own.
    void _HoldDescriptor(int32_t inAttribute, CHDescriptor* inDescriptor);
    // Sets a descriptor attribute (null: the implicit one).
    void _SetDescriptorAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue);
    // Sets SQL_ATTR_CONCURRENCY, SQL_ATTR_CURSOR_SCROLLABLE,
    // SQL_ATTR_CURSOR_SENSITIVITY or SQL_ATTR_CURSOR_TYPE to a value
    // TakeValue took, and the other three to match.
    void _SetCursorAttribute(int32_t inAttribute, int64_t inValue);

    AttributeValue fAttributes[kAttributeCount];
};

// One value a request sends (a parameter, or a value written through the
// cursor), made before anything is sent so that a value the server cannot be
// given stops the request before its header goes out.
struct ParameterSlot {
    int32_t fCType = 0;   // canonical C type
    int32_t fSQLType = 0; // canonical SQL type the server is told: its value's kind
    std::unique_ptr<qurn::VValueSingle> fValue; // null: an SQL NULL
};

// One fetch target: where a column's values go, row after row.
struct TargetDesc {
    void* fData;            // the next row's buffer
    int64_t fBufferLength;  // the ARD's SQL_DESC_OCTET_LENGTH
    int64_t* fIndicator;    // SQL_DESC_INDICATOR_PTR, next row's
    int64_t* fOctetLength;  // SQL_DESC_OCTET_LENGTH_PTR when it differs from the indicator
    int32_t fCType;         // canonical C type
    int32_t fAppCType;      // the C type as the application gave it
    int16_t fScale;         // SQL_DESC_SCALE
    int16_t fPrecision;     // SQL_DESC_PRECISION (an interval's fraction digits)
    int16_t fLeading;       // SQL_DESC_DATETIME_INTERVAL_PRECISION (an interval's leading digits)
    int32_t fSQLType;       // the IRD's canonical type
    int32_t fValueType;     // the canonical type of the values the server sends (fSQLType but for reals)
};

// The C type a target receives (SQL_C_DEFAULT resolved from the column's SQL
// type) and its canonical code. The same for every row of a fetch.
struct TargetCType {
    int32_t fApp = 0;
    int32_t fCanonical = 0;
};

// What a fetch works out once per bound column: its C type, its ARD record
// (growable buffers only), the steps from one row's buffers to the next, and
// the direct path of its values into the buffer.
struct ColumnWork {
    TargetCType fType;
    AttributesPage* fARDRecord = nullptr;
    bool fUsed = false;
    int64_t fDataStep = 0;
    int64_t fIndicatorStep = 0;
    kyvo::plan::ColumnPlan fPlan;
    // Where a window's rows go by the plan (fRuns), set per window; or, for
    // up to three rows, the write of one value by the plan (null: the long way).
    bool fRuns = false;
    kyvo::plan::ColumnRun fRun;
    kyvo::plan::CellWrite fCellWrite = nullptr;
    int32_t fCellType = -1; // the server type fCellWrite was chosen for
    // Its values may go by the plan (a data buffer of the application and
    // a direct path), fixed with the plan.
    bool fByPlan = false;
};

// A status of one value a fetch wrote: its row in the rowset and its column.
struct FetchReport {
    uint64_t fRow;
    int16_t fColumn;
    Eodbc3ErrorCode fStatus;
};

// The internal halves of SQLFetch / SQLFetchScroll (the statement's row
// status array) and SQLExtendedFetch (its own array; outRowCount receives the
// rows delivered).
// Orientations other than ODBC's are refused with HY106, and so is every one
// but SQL_FETCH_NEXT on a forward-only cursor, before anything moves.
// SQLExtendedFetch's count is written when the fetch positions the cursor
// (a fetch that fails leaves it as it was).
int16_t internalFetchScroll(CHStatement& ioStatement, int16_t inOrientation, int64_t inOffset, uint16_t* ioRowStatus,
                            bool inOwnStatusArray = false);
int16_t internalSQLExtendedFetch(CHStatement& ioStatement, int16_t inOrientation, int64_t inOffset,
                                 uint64_t* outRowCount, uint16_t* ioRowStatus);

// The internal halves of SQLSetPos (the lock type is not used) and
// SQLBulkOperations.
int16_t internalSQLSetPos(CHStatement& ioStatement, uint64_t inRowNumber, uint16_t inOperation, uint16_t inLockType);
int16_t internalSQLBulkOperations(CHStatement& ioStatement, int16_t inOperation);

// The internal half of SQLBindCol.
void internalSQLBindCol(CHStatement* inStatement, uint16_t inColumn, int16_t inType, void* inData,
                        int64_t inBufferLength, int64_t* inIndicator);
// The IRD's count into *outCount (nothing when either pointer is null).
void internalSQLNumResultCols(CHStatement* inStatement, int16_t* outCount);
