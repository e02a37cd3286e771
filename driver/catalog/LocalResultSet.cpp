// LocalResultSet.cpp - results that the driver makes itself (the type list,
// catalog results): described through the same header token lists as a
// server result, with every row in the row cache from the start, and the
// internal queries whose rows a callback turns into rows of such a result.
#include "CHStatement.h"

#include "CDiagRec.h"
#include "CHConnection.h"
#include "CHDescriptor.h"
#include "ColumnDescriptor.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "VLong8.h"
#include "VValueSingle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using qurn::VString;
using qurn::VValueSingle;

namespace {

using Row = std::vector<VValueSingle*>;

constexpr int16_t kFetchNext = 1; // SQL_FETCH_NEXT

std::unique_ptr<std::vector<VString>> NewList()
{
    return std::make_unique<std::vector<VString>>();
}

void DeleteValues(Row& ioRow)
{
    for (VValueSingle* value : ioRow)
        delete value;
    ioRow.clear();
}

// Deletes the internal statement however the query ended; its records,
// dynamic-bind buffers and server statement go with it.
struct InternalStatementDeleter {
    void operator()(CHStatement* inStatement) const
    {
        if (inStatement != nullptr && CSQLHandle::IsLiveObject(inStatement))
            delete inStatement;
    }
};
using InternalStatement = std::unique_ptr<CHStatement, InternalStatementDeleter>;

} // namespace

// --- Local results

int16_t CHStatement::BuildEmptyResultSet(const ColumnDescriptor* inColumns, int16_t inCount)
{
    if (inColumns == nullptr || inCount <= 0)
        return GetState();
    CloseCursor();
    fResultMaxRows = GetMaxRows();
    fColumnAliases = NewList();
    fResultType = NewList();
    fColumnCount = NewList();
    fRowCountList = NewList();
    fColumnTypes = NewList();
    fColumnUpdateability = NewList();
    for (int16_t i = 0; i < inCount; ++i) {
        fColumnAliases->push_back(VString(inColumns[i].fName != nullptr ? inColumns[i].fName : ""));
        fColumnTypes->push_back(VString(inColumns[i].fTypeName != nullptr ? inColumns[i].fTypeName : ""));
        fColumnUpdateability->push_back(VString("N"));
    }
    fResultType->push_back(VString("Row-Set"));
    VString count;
    count.AppendLong(inCount);
    fColumnCount->push_back(count);
    fRowCountList->push_back(VString("0"));
    // No server statement stands behind a local result (CloseCursor left the
    // identifier at 0): every row is in the cache, nothing is asked of the
    // server for them, and fetching past them ends the result.
    LoadResultSet();
    // The lists are read; a later SQLMoreResults finds no further result.
    return GetState();
}

int16_t CHStatement::AddToRowSet(const std::vector<VValueSingle*>* inRow)
{
    if (inRow == nullptr)
        return GetState();
    std::vector<Row> rows(1);
    Row& copy = rows.front();
    copy.reserve(inRow->size());
    for (const VValueSingle* value : *inRow) {
        VValueSingle* clone = nullptr;
        if (value != nullptr) {
            clone = static_cast<VValueSingle*>(value->Clone());
            if (clone == nullptr) {
                DeleteValues(copy);
                return PushError(kSQLState_HY001, "Memory allocation error.\nCan't allocate a row.");
            }
        }
        copy.push_back(clone);
    }
    _AppendLocalRows(rows);
    return GetState();
}

void CHStatement::_AppendLocalRows(std::vector<std::vector<VValueSingle*>>& ioRows)
{
    size_t total = fWindow.RowCount() + ioRows.size();
    // One zeroed status per cached row, as for rows read from the server; the
    // fetch reads one entry per cached row.
    auto* status = static_cast<uint16_t*>(std::calloc(total > 0 ? total : 1, sizeof(uint16_t)));
    if (status == nullptr) {
        for (Row& row : ioRows)
            DeleteValues(row);
        ioRows.clear();
        PushError(kSQLState_HY001, "Memory allocation error:\nCan't allocate status array.");
        return;
    }
    for (Row& row : ioRows)
        fWindow.AppendValues(row);
    ioRows.clear();
    std::free(fRowStatusArray);
    fRowStatusArray = status;
    fFirstCachedRow = 0;
    fRowSet = true;
    fRowCount = static_cast<int32_t>(fWindow.RowCount());
    fAffectedRows = fRowCount;
    fFirstPageRows = fRowCount;
}

// --- Internal queries

namespace {

// Whether an internal statement's error tells of the call, the connection
// or its transaction rather than of the internal statement itself: a cancel
// (HY008), a time-out (HYT00), memory (HY001), the connection (class 08), a
// transaction that must be ended first (class 25) or was rolled back (40).
bool TellsOfTheCall(Eodbc3ErrorCode inCode)
{
    const char* state = CDiagRec::GetSQLState(inCode);
    return std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "25", 2) == 0 || std::strncmp(state, "40", 2) == 0 ||
           inCode == kSQLState_HY008 || inCode == kSQLState_HYT00 || inCode == kSQLState_HY001;
}

} // namespace

void CHStatement::_PushInternalErrors(CHStatement& inInternal)
{
    // The server's refusal, as the internal statement recorded it: each
    // error becomes an HY000 here with the same text and native code, oldest
    // first. An error that tells of the call, the connection or its
    // transaction keeps its SQLSTATE: the application acts on it as on any
    // statement's.
    bool pushed = false;
    for (int32_t n = inInternal.CountDiagRecs(); n >= 1; --n) {
        const CDiagRec* record = inInternal.GetDiagRec(static_cast<int16_t>(n));
        if (record == nullptr || CDiagRec::IsWarning(record->GetCode()))
            continue;
        VString text = record->GetText();
        if (text.IsEmpty())
            record->GetFullText(text);
        PushError(TellsOfTheCall(record->GetCode()) ? record->GetCode() : kSQLState_HY000, text,
                  record->GetNativeError());
        pushed = true;
    }
    if (!pushed)
        PushError(kSQLState_HY000, "Internal error");
}

bool CHStatement::RequestAndCallbackForeachRow(const VString& inSQL, SQLRowCallback inCallback,
                                               void* inContext)
{
    if (inSQL.IsEmpty() || inCallback == nullptr)
        return false;
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return false;

    CSQLHandle* handle = nullptr;
    if (internalSQLAllocHandle(kHandle_Stmt, connection, &handle) != kSQL_SUCCESS || handle == nullptr) {
        if (!connection->IsStateClear())
            _PushConnectionErrors(*connection);
        PushError(kSQLState_HY001, "Memory allocation error.\nCan't allocate internal statement.");
        return false;
    }
    InternalStatement internal(static_cast<CHStatement*>(handle));
    // Every column of the internal result is bound to a driver buffer that
    // the fetch grows to fit its value: catalog texts are never cut.
    internal->SetAttributeValue(kAttr_DynamicBind, kDynamicBind_On);

    // Preparing describes the result and binds the buffers; executing frees
    // them and binds the new result's (CloseCursor, then LoadResultSet), so
    // one set of buffers is live at a time, owned by the internal ARD.
    if (internalSQLPrepare(internal.get(), inSQL) == kSQL_ERROR || !internal->IsStateClear() ||
        internal->Execute() == kSQL_ERROR || !internal->IsStateClear()) {
        _PushInternalErrors(*internal);
        return false;
    }

    int64_t rows = 0;
    internalSQLRowCount(internal.get(), &rows);
    CHDescriptor* ard = internal->GetARD();
    CHDescriptor* ird = internal->GetIRD();
    int16_t columns = ird != nullptr ? ird->GetSQL_DESC_COUNT() : 0;
    if (rows <= 0 || columns < 0 || ard == nullptr)
        return false;

    // Indicators of the internal columns: a NULL value then reads as zeros
    // or an empty text instead of failing the fetch for want of an indicator.
    std::vector<int64_t> indicators(static_cast<size_t>(columns) + 1, 0);
    for (int16_t c = 1; c <= columns; ++c) {
        if (AttributesPage* record = ard->GetRecord(c)) {
            (*record)[kDesc_IndicatorPtr].fPointer = &indicators[static_cast<size_t>(c)];
            (*record)[kDesc_OctetLengthPtr].fPointer = &indicators[static_cast<size_t>(c)];
        }
    }

    std::vector<SQLStuffBuffer*> buffers(static_cast<size_t>(columns) + 1, nullptr);
    std::vector<Row> kept;
    for (int64_t k = 0; k < rows && IsStateClear(); ++k) {
        // A NULL value writes only an empty text: numbers of the previous row
        // must not show through.
        for (int16_t c = 1; c <= columns; ++c) {
            AttributesPage* record = ard->GetRecord(c);
            // The octet length is the value's size for fixed types and the
            // buffer's for texts (at least 1024 bytes).
            if (record != nullptr && record->GetDataPtr() != nullptr && record->GetOctetLength() > 0)
                std::memset(record->GetDataPtr(), 0,
                            static_cast<size_t>(std::min<int64_t>(record->GetOctetLength(), 64)));
        }
        int16_t fetched = internal->FetchScroll(kFetchNext, 1, nullptr);
        if (fetched != kSQL_SUCCESS && fetched != kSQL_SUCCESS_WITH_INFO) {
            if (!internal->IsStateClear())
                _PushInternalErrors(*internal);
            break;
        }
        Row row;
        row.push_back(new qurn::VLong8(k));
        // The buffers may have grown during the fetch: read their addresses now.
        for (int16_t c = 1; c <= columns; ++c) {
            AttributesPage* record = ard->GetRecord(c);
            void* data = record != nullptr ? record->GetDataPtr() : nullptr;
            if (data == nullptr) {
                PushError(kSQLState_HY001, "Memory allocation error.\nCan't allocate internal buffer");
                break;
            }
            buffers[static_cast<size_t>(c - 1)] = static_cast<SQLStuffBuffer*>(data);
        }
        if (IsStateClear() && inCallback(row, buffers.data(), inContext))
            kept.push_back(std::move(row));
        else
            DeleteValues(row);
    }
    // The internal ARD still points at the indicators: detach them before
    // the vector goes (the buffers themselves belong to the internal ARD and
    // are freed once, with the internal statement).
    for (int16_t c = 1; c <= columns; ++c) {
        if (AttributesPage* record = ard->GetRecord(c)) {
            (*record)[kDesc_IndicatorPtr].fPointer = nullptr;
            (*record)[kDesc_OctetLengthPtr].fPointer = nullptr;
        }
    }
    bool any = !kept.empty();
    if (any)
        _AppendLocalRows(kept);
    return any;
}
