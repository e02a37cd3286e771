// CHStatement.h - the statement handle: its SQL text, its four implicit
// descriptors, its statement attributes, and the description of its current
// result.
//
// The handle and its attributes live in CHStatement.cpp; preparing and
// parameters in CHStatementPrepare.cpp, execution and results in
// CHStatementExecute.cpp, the row cache and fetching in CHStatementFetch.cpp.
#pragma once

#include "CSQLHandle.h"
#include "VString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CHConnection;
class CHDescriptor;

namespace qurn {
class VBlobWithPtr;
}

class CHStatement : public CSQLHandle {
public:
    // Statement attributes beyond the ODBC ones.
    enum : int32_t {
        kAttr_QueryTimeout = 0,        // belongs to the connection
        kAttr_DynamicBind = 1000,      // SQLKyvo_ATTR_DYNAMIC_BIND: driver only, 0 or 8
        kAttr_RowsetSize = 9,          // SQL_ROWSET_SIZE, read and written as SQL_ATTR_ROW_ARRAY_SIZE
        kAttr_ConnectionDead = 1209    // SQL_ATTR_CONNECTION_DEAD, asked of the connection
    };
    // SQLKyvo_ATTR_DYNAMIC_BIND: the bit of growable bound buffers.
    enum : int64_t { kDynamicBind_On = 8 };
    enum : int32_t { kAttributeCount = 35 };

    // The parent must be a connection ("Not an available parent."); builds
    // the attributes and the four implicit descriptors.
    explicit CHStatement(CSQLHandle* inParent);
    // Runs _Flush unless the construction failed.
    ~CHStatement() override;

    // --- Class operations

    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    CSQLHandle* _CreateChild(int16_t) override { return nullptr; }
    // Clears the records of the four current descriptors too.
    void _FlushErrors() override;
    // Sends COMMIT or ROLLBACK (CHStatementExecute.cpp).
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

    // --- Connection

    // The parent connection (null when there is none).
    CHConnection* GetConnection() const;
    // The parent connection when it is alive: asks it for
    // SQL_ATTR_CONNECTION_DEAD; a dead one (or none) pushes HY010 "No database
    // connection." and gives null; otherwise the connection's records are
    // cleared.
    CHConnection* _GetParentIfConnected();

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
    // again (the application freed the descriptor).
    void ForgetDescriptor(const CHDescriptor* inDescriptor);
    // The statement attribute (10010 to 10013) that holds the descriptor, or 0.
    int32_t GetDescriptorAttribute(const CHDescriptor* inDescriptor);

    // --- Attribute values for the driver (no access checks, no records)

    // The value of a statement attribute of the table; 0 for any other.
    int64_t GetAttributeValue(int32_t inAttribute) const;
    void* GetAttributePointer(int32_t inAttribute) const
    {
        return reinterpret_cast<void*>(static_cast<intptr_t>(GetAttributeValue(inAttribute)));
    }
    // Stores a value without checks (the driver's own writes, e.g. the row
    // number).
    void SetAttributeValue(int32_t inAttribute, int64_t inValue);
    uint64_t GetRowArraySize() const { return static_cast<uint64_t>(GetAttributeValue(27)); }
    uint64_t GetRowBindType() const { return static_cast<uint64_t>(GetAttributeValue(5)); }
    uint64_t GetMaxRows() const { return static_cast<uint64_t>(GetAttributeValue(1)); }
    uint64_t GetRowNumber() const { return static_cast<uint64_t>(GetAttributeValue(14)); }
    void SetRowNumber(uint64_t inRow) { SetAttributeValue(14, static_cast<int64_t>(inRow)); }
    bool IsDynamicBind() const { return (GetAttributeValue(kAttr_DynamicBind) & kDynamicBind_On) != 0; }

    // --- Binding (the descriptor side of SQLBindCol and SQLBindParameter)

    // SQLBindCol: checks, raises the ARD's count and binds its record.
    void BindCol(uint16_t inColumn, int16_t inType, void* inData, int64_t inBufferLength, int64_t* inIndicator);
    // SQLBindParameter: checks (input parameters only: HY105 for output ones,
    // which the protocol cannot bring back), raises the APD's count and binds
    // its record. The IPD is described by the server when preparing.
    void BindParameter(uint16_t inNumber, int16_t inInputOutputType, int16_t inValueType, int16_t inParameterType,
                       uint64_t inColumnSize, int16_t inDecimalDigits, void* inData, int64_t inBufferLength,
                       int64_t* inIndicator);
    // SQLFreeStmt(SQL_UNBIND) and SQLFreeStmt(SQL_RESET_PARAMS): the count of
    // the current ARD or APD becomes 0 (the bookmark record stays).
    void UnbindColumns();
    void ResetParameters();

    // --- Hooks of other parts of the statement

    // Releases the current result; answers whether one was open
    // (CHStatementExecute.cpp).
    bool CloseCursor();
    // Deletes every data-at-execution buffer and restores the parameter
    // records (CHStatementPrepare.cpp).
    void _FlushDataAtExecTotalBuffers();
    // Marks a column as read by bound fetch (false) or by SQLGetData (true)
    // for OpenQuery clients (CHStatementFetch.cpp).
    void SetOpenQueryFetchIndicator(uint16_t inColumn, bool inValue);

    // --- Result fields, read by the other parts of the statement

    const qurn::VString& GetSQLText() const { return fSQLText; }
    int32_t GetAffectedRows() const { return fAffectedRows; }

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
    // The row status array passed to the last fetch.
    uint16_t* fLastFetchStatusArray = nullptr;
    // SQLGetData: the column read piecewise (-1 none) and the bytes delivered.
    int16_t fGetDataColumn = -1;
    uint32_t fGetDataOffset = 0;
    // Data at execution: the gathered buffers by parameter number, and the
    // indicator values saved before they were replaced.
    std::map<int16_t, qurn::VBlobWithPtr*> fDataAtExecBuffers;
    std::map<int16_t, int64_t> fSavedIndicators;
    // The current result.
    int32_t fStatementID = 0;
    bool fResultOpen = false;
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
    bool fUpdatable = false;
    int32_t fRowCount = 0;
    int32_t fAffectedRows = 0;
    bool fRowSet = false;

private:
    // The slot index of an attribute of the table, or -1.
    static int32_t _SlotOf(int32_t inAttribute);
    // The current descriptor held by a descriptor attribute, when live.
    CHDescriptor* _GetCurrentDescriptor(int32_t inAttribute);
    // Sets a descriptor attribute (null: the implicit one).
    void _SetDescriptorAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue);

    AttributeValue fAttributes[kAttributeCount];
};

// The internal half of SQLBindCol.
void internalSQLBindCol(CHStatement* inStatement, uint16_t inColumn, int16_t inType, void* inData,
                        int64_t inBufferLength, int64_t* inIndicator);
// The IRD's count into *outCount (nothing when either pointer is null).
void internalSQLNumResultCols(CHStatement* inStatement, int16_t* outCount);
