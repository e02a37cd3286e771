// The connection's attribute slots, the handles made under it and its
// rewriting of SQL text.
#include "CHConnection.h"

#include "CHDescriptor.h"
#include "CHStatement.h"
#include "SQLRewriter.h"

#include <algorithm>
#include <new>

namespace {

// The largest packet size an application may set.
constexpr uint32_t kMaxSetPacketSize = 1048576;

// The isolation levels of SQL_ATTR_TXN_ISOLATION.
constexpr uint32_t kTxnReadUncommitted = 1; // SQL_TXN_READ_UNCOMMITTED
constexpr uint32_t kTxnReadCommitted = 2;   // SQL_TXN_READ_COMMITTED
constexpr uint32_t kTxnRepeatableRead = 4;  // SQL_TXN_REPEATABLE_READ
constexpr uint32_t kTxnSerializable = 8;    // SQL_TXN_SERIALIZABLE

} // namespace

AttributeValue* CHConnection::GetAttributePtr(int32_t inAttribute, int16_t, uint32_t inRights)
{
    if ((inRights & eAccess_All) == 0) {
        PushError(kSQLState_HY092, "You tried to access a protected/private attribute.");
        return nullptr;
    }
    AttributeValue* slot = _GetSlot(inAttribute);
    if (slot == nullptr) {
        PushError(kSQLState_HY092, "CSQLHandle:_GetAvailableAttribute");
        return nullptr;
    }
    if (inAttribute == kConnAttr_ConnectionDead)
        slot->fInt32 = IsAlive() ? 0 : 1;
    return slot;
}

void CHConnection::SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t, int16_t)
{
    if (ioSlot.fKind == kAttrKind_Text) {
        // The base made a new text for the slot: it replaces the old one.
        ATTR_FREE(ioSlot);
        ioSlot.fText = static_cast<qurn::VString*>(inValue);
        return;
    }
    // Integers travel in the pointer itself; ODBC passes them unsigned.
    const intptr_t value = reinterpret_cast<intptr_t>(inValue);
    const uint32_t unsignedValue = static_cast<uint32_t>(value);
    switch (inAttribute) {
    case kConnAttr_AsyncEnable:
        if (value != 0)
            PushError(kSQLState_HYC00, "SQL_ATTR_ASYNC_ENABLE must be set to SQL_ASYNC_ENABLE_OFF.");
        break;
    case kConnAttr_Autocommit:
        if (value == 1 && ioSlot.fInt32 == 0 && _TransactionMayBeOpen()) {
            // Back to autocommit: the open transaction is committed first,
            // as ODBC says; when that fails the connection stays manual so
            // the application can still end it.
            SQLEndTran(0 /* SQL_COMMIT */);
            if (!IsStateClear() && GetState() == kSQL_ERROR)
                break;
        }
        if (value == 0 || value == 1)
            ioSlot.fInt32 = static_cast<int32_t>(value);
        else
            PushError(kSQLState_01S02,
                      "SQL_ATTR_AUTOCOMMIT not changed as you provided an unavailable value for it.");
        break;
    case kConnAttr_PacketSize:
        if (unsignedValue == 0)
            ioSlot.fInt32 = 1;
        else if (unsignedValue > kMaxSetPacketSize)
            ioSlot.fInt32 = static_cast<int32_t>(kMaxSetPacketSize);
        else
            ioSlot.fInt32 = static_cast<int32_t>(unsignedValue);
        break;
    case kConnAttr_TxnIsolation:
        // The server's transactions are SQLite's, serializable (its readers
        // see the snapshot of their transaction's first read): the one level
        // SQLGetInfo's SQL_TXN_ISOLATION_OPTION names. Another becomes it,
        // with 01S02.
        switch (unsignedValue) {
        case kTxnSerializable:
            ioSlot.fInt32 = static_cast<int32_t>(unsignedValue);
            break;
        case kTxnReadUncommitted:
        case kTxnReadCommitted:
        case kTxnRepeatableRead:
            ioSlot.fInt32 = static_cast<int32_t>(kTxnSerializable);
            PushError(kSQLState_01S02, "Transaction isolation changed to SQL_TXN_SERIALIZABLE: the server's "
                                       "transactions are serializable.");
            break;
        default:
            PushError(kSQLState_HY024, "Invalid attribute value.");
            break;
        }
        break;
    case kConnAttr_ConnectionDead:
        // Worked out at every read: nothing to store.
        break;
    case kConnAttr_MetadataID:
        ioSlot.fInt32 = 1;
        break;
    default:
        if (ioSlot.fKind == kAttrKind_Int64)
            ioSlot.fInt64 = static_cast<int64_t>(value);
        else
            ioSlot.fInt32 = static_cast<int32_t>(value);
        break;
    }
}

CSQLHandle* CHConnection::_CreateChild(int16_t inType)
{
    switch (inType) {
    case kHandle_Stmt: {
        CHStatement* statement = new (std::nothrow) CHStatement(this);
        if (statement != nullptr && !statement->HasConstructorFailed())
            _GiveStatementOptions(*statement);
        return statement;
    }
    case kHandle_Desc:
        return new (std::nothrow) CHDescriptor(this);
    default:
        return nullptr;
    }
}

// --- ODBC 2 statement options set on the connection

bool CHConnection::IsStatementOption(int32_t inAttribute)
{
    // SQL_MAX_ROWS (1) to SQL_USE_BOOKMARKS (12); SQL_ASYNC_ENABLE (4) and
    // SQL_QUERY_TIMEOUT (0) have slots of the connection's own.
    return inAttribute >= 1 && inAttribute <= 12 && inAttribute != kConnAttr_AsyncEnable;
}

int16_t CHConnection::SetStatementOption(int32_t inOption, void* inValue)
{
    std::vector<CHStatement*> statements;
    if (!_StatementsNoneWaitingForData(statements))
        return GetState();
    // Without a statement, the value alone is judged, as a statement with no
    // cursor judges it: nothing is allocated.
    int64_t taken = static_cast<int64_t>(reinterpret_cast<intptr_t>(inValue));
    if (statements.empty() && !CHStatement::TakeValue(inOption, taken, *this))
        return GetState();
    const int32_t ownKept = CountDiagRecs();
    std::vector<CHStatement::AttributesKept> kept;
    kept.reserve(statements.size());
    bool refused = false;
    for (CHStatement* statement : statements) {
        kept.push_back(statement->KeepAttributes());
        const int16_t state = statement->GetState();
        const int32_t records = statement->CountDiagRecs();
        statement->SetState(kSQL_SUCCESS);
        statement->SetOptionOfConnection(inOption, inValue);
        refused = statement->GetState() == kSQL_ERROR;
        _TakeNewRecords(*statement, records, ownKept);
        statement->SetState(state);
        if (refused)
            break;
    }
    if (refused) {
        for (size_t i = 0; i < kept.size(); ++i)
            statements[i]->PutBackAttributes(kept[i]);
        return GetState();
    }
    auto same = [inOption](const std::pair<int32_t, void*>& inSet) { return inSet.first == inOption; };
    fStatementOptions.erase(std::remove_if(fStatementOptions.begin(), fStatementOptions.end(), same),
                            fStatementOptions.end());
    fStatementOptions.emplace_back(inOption, inValue);
    return GetState();
}

void CHConnection::_GiveStatementOptions(CHStatement& ioStatement)
{
    if (fStatementOptions.empty())
        return;
    for (const auto& [option, value] : fStatementOptions)
        ioStatement.SetOptionOfConnection(option, value);
    ioStatement.FlushErrors();
}

void CHConnection::_TakeNewRecords(CSQLHandle& ioFrom, int32_t inKept, int32_t inOwnKept)
{
    const int32_t added = ioFrom.CountDiagRecs() - inKept;
    for (int32_t n = added; n >= 1; --n) {
        const CDiagRec* record = ioFrom.GetDiagRec(static_cast<int16_t>(n));
        bool told = false;
        for (int32_t m = CountDiagRecs() - inOwnKept; m >= 1 && !told; --m) {
            const CDiagRec* own = GetDiagRec(static_cast<int16_t>(m));
            told = own->GetCode() == record->GetCode() && own->GetText().EqualToStringRaw(record->GetText());
        }
        if (!told)
            PushError(record);
    }
    ioFrom._DropNewestDiagRecs(added);
}

int32_t CHConnection::NativeSQL(qurn::VString& ioSQL)
{
    return SQLRewriter::Rewrite(ioSQL, CSQLHandle::sSQLKeywords);
}
