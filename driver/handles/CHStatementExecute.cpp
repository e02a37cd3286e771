// CHStatementExecute.cpp - executing a prepared statement, describing its
// results from the reply headers, update counts, closing the cursor and the
// statement's side of ending a transaction.
#include "CHStatement.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VLong8.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdlib>

using namespace qurn;

namespace {

using TokenList = std::unique_ptr<std::vector<VString>>;

TokenList ReadList(const wchar_t* inName, const VString& inReply)
{
    return TokenList(ODBCParsing::CreateStringVector(inName, inReply));
}

bool HasToken(const TokenList& inList) { return inList != nullptr && !inList->empty(); }

// Takes the first token of a list (empty when there is none).
VString TakeFirst(TokenList& ioList)
{
    VString token;
    if (HasToken(ioList)) {
        token = ioList->front();
        ioList->erase(ioList->begin());
    }
    return token;
}

// Takes the first mark of a list (false when there is none).
bool TakeFirstDate(std::vector<bool>& ioList)
{
    if (ioList.empty())
        return false;
    const bool first = ioList.front();
    ioList.erase(ioList.begin());
    return first;
}

bool BeginsWith(const VString& inText, const char* inPrefix)
{
    return StringUtils::BeginsWithASCIINoCase(inText, inPrefix);
}

// A column alias without the quotes or brackets the server may put around it.
VString BareName(const VString& inAlias)
{
    if (inAlias.GetLength() >= 2) {
        uint16_t first = inAlias.GetUniChar(1);
        if (first == '"' || first == '\'' || first == '[' || first == '`') {
            VString bare;
            inAlias.GetSubString(2, inAlias.GetLength() - 2, bare);
            return bare;
        }
    }
    return inAlias;
}

void SetRecordText(CHDescriptor& ioDescriptor, int16_t inRecord, int32_t inField, const VString* inText)
{
    AttributeValue* slot = ioDescriptor.GetAttributePtr(inField, inRecord, eAccess_DriverWrite);
    if (slot == nullptr)
        return;
    ioDescriptor.SetAttribute(*slot, inField, new VString(inText != nullptr ? *inText : VString()),
                              StringUtils::kNTS, inRecord);
}

} // namespace

// --- Execution

int16_t CHStatement::Execute()
{
    // However it ends, an execution ends the run of data at execution that
    // led to it: the next one asks for the data again.
    struct EndOfRun {
        CHStatement& fStatement;
        ~EndOfRun() { fStatement.EndDataAtExecution(); }
    } endOfRun{*this};
    // Every execution tells how many sets of parameters it processed: its
    // one set once its values were made (sent, or one of them refused: a set
    // in error), none before that or without parameters.
    struct ParameterSetsReport {
        CHStatement& fStatement;
        bool fProcessed = false;
        ~ParameterSetsReport() { fStatement._ReportParameterSets(fProcessed); }
    } parameterSets{*this};
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return GetState();
    CloseCursor();
    // The results of this execution keep the row limit set now.
    fResultMaxRows = GetMaxRows();
    if (connection->_BeginTransactionIfManual(fSQLText) == kSQL_ERROR) {
        _PushConnectionErrors(*connection);
        return GetState();
    }

    VString header("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: ");
    VString encoded;
    StringUtils::B64Encode(fSQLText, encoded);
    header.AppendString(encoded);
    header.AppendString(VString("\r\nOUTPUT-MODE: RELEASE"));
    connection->AddOptionalExecuteHeader(header);
    _AskForDateColumns(*connection, header);
    // A server that offered row streaming gets to answer with a row set whose
    // count it does not know yet (it then steps its statement as windows are
    // asked for); forward-only cursors let it drop the rows behind the last
    // window. Internal statements with growable buffers count on the row
    // count. Any other server gets the request of the protocol alone.
    fRowStreamAsked = !IsDynamicBind() && connection->OffersRowStream();
    if (fRowStreamAsked) {
        const bool forward = GetAttributeValue(SQL_ATTR_CURSOR_TYPE) == SQL_CURSOR_FORWARD_ONLY &&
                             GetAttributeValue(SQL_ATTR_CURSOR_SCROLLABLE) == SQL_NONSCROLLABLE;
        fRowsLetGo = forward; // kept when the reply streams the rows (LoadResultSet)
        header.AppendString(VString(forward ? "\r\nROW-STREAM: FORWARD" : "\r\nROW-STREAM: SCROLL"));
        // A later value of another kind than its column's first rows gave it
        // then comes in its own kind, not as the end of the result.
        if (connection->OffersValueKinds())
            header.AppendString(VString("\r\nVALUE-KINDS: Y"));
        // The execution wants its first row; the rest of its first page is
        // read ahead.
        _AddReadAhead(*connection, 1, header);
    }
    if (!IsStateClear() || !connection->IsStateClear()) {
        if (!connection->IsStateClear())
            _PushConnectionErrors(*connection);
        return GetState();
    }

    VString reply;
    const bool applicationTransactionBefore = connection->_ApplicationTransactionMayBeOpen();
    parameterSets.fProcessed = fMarkerCount > 0;
    _BindParameters(header, reply, true);
    // What the text did to the server's transaction (a reply says whether the
    // server answered; an error reply that it refused).
    connection->_FollowStatement(fSQLText, !reply.IsEmpty(), !reply.IsEmpty() && GetState() != kSQL_ERROR);
    if (!reply.IsEmpty() && GetState() == kSQL_ERROR && !applicationTransactionBefore)
        connection->_EndTransactionOfFailedText();

    if (IsStateClear()) {
        fResultIndex = -1;
        _ReadResultHeaders(reply, false);
    }
    if (IsStateClear()) {
        int32_t rowsSent = ODBCParsing::GetLong(L"Row-Count-Sent", reply);
        fStatementID = ODBCParsing::GetLong(L"Statement-ID", reply);
        // The reply's data belongs to its first result: an update count, or
        // the first page of its rows.
        fReplyDataPending = true;
        LoadResultSet();
        if (IsStateClear())
            LoadUpdateCount();
        if (IsStateClear() && fRowSet) {
            fReplyDataPending = false;
            if (fRowCount != 0 && rowsSent > 0)
                _FillCacheFromNetwork(0, static_cast<uint32_t>(rowsSent - 1));
            fFirstPageRows = static_cast<int32_t>(CountCachedRows());
        }
        fReplyDataPending = false;
    }
    if (!IsStateClear())
        CloseCursor();
    return GetState();
}

void CHStatement::_ReadResultHeaders(const VString& inReply, bool inWithParameters)
{
    fRowCountList = ReadList(L"Row-Count", inReply);
    fColumnTypes = ReadList(L"Column-Types", inReply);
    fColumnCount = ReadList(L"Column-Count", inReply);
    fColumnAliases = ReadList(L"Column-Aliases", inReply);
    fColumnUpdateability = ReadList(L"Column-Updateability", inReply);
    fResultType = ReadList(L"Result-Type", inReply);
    if (inWithParameters)
        fParameterTypes = ReadList(L"Parameter-Types", inReply);
    // The places of the date columns among the column types, from 1.
    fColumnDates.assign(fColumnTypes != nullptr ? fColumnTypes->size() : 0, false);
    if (const TokenList dates = ReadList(L"Date-Columns", inReply)) {
        for (const VString& place : *dates) {
            const int64_t at = place.GetLong8();
            if (at >= 1 && static_cast<uint64_t>(at) <= fColumnDates.size())
                fColumnDates[static_cast<size_t>(at - 1)] = true;
        }
    }
}

void CHStatement::_AskForDateColumns(CHConnection& inConnection, VString& ioHeader)
{
    if (inConnection.OffersDateColumns())
        ioHeader.AppendString(VString("\r\nDATE-COLUMNS: Y"));
}

// --- Results

void CHStatement::_ReportParameterSets(bool inProcessed)
{
    if (auto* processed = static_cast<uint64_t*>(AttributePointer<SQL_ATTR_PARAMS_PROCESSED_PTR>()))
        *processed = inProcessed ? 1 : 0;
    auto* statuses = static_cast<uint16_t*>(AttributePointer<SQL_ATTR_PARAM_STATUS_PTR>());
    if (statuses == nullptr || !inProcessed)
        return;
    if (GetState() == kSQL_ERROR)
        statuses[0] = SQL_PARAM_ERROR;
    else if (GetState() == kSQL_SUCCESS_WITH_INFO)
        statuses[0] = SQL_PARAM_SUCCESS_WITH_INFO;
    else
        statuses[0] = SQL_PARAM_SUCCESS;
}

int16_t CHStatement::LoadResultSet()
{
    fUpdatable = false;
    fRowCount = 0;
    fAffectedRows = 0;
    fRowSet = false;
    fUpdateResult = false;
    _FlushCache();
    _ResetCursor();
    _ForgetDeletedRows();

    CHDescriptor* ard = nullptr;
    if (IsDynamicBind()) {
        ard = GetARD();
        if (ard != nullptr) {
            _FreeDynamicBuffers();
            ard->SetSQL_DESC_COUNT(0);
        }
    }
    CHDescriptor* ird = GetIRD();
    int16_t result = kSQL_SUCCESS;
    if (ird == nullptr) {
        SetRowNumber(0);
        return PushError(kSQLState_HYC00, "Unrecoverable error: Lack of implementation row descriptor.");
    }
    // Columns of an earlier result never show through a new description.
    // (SQL_ATTR_ROWS_FETCHED_PTR is the fetches' alone to write.)
    ird->SetSQL_DESC_COUNT(0);

    // No further result: nothing is open (a cursor that SQLCloseCursor could
    // close exists only with a description).
    if (fColumnCount == nullptr || fColumnTypes == nullptr || fColumnAliases == nullptr || fResultType == nullptr ||
        fColumnUpdateability == nullptr || !HasToken(fColumnCount)) {
        SetRowNumber(0);
        return kSQL_NO_DATA;
    }
    int32_t columns = TakeFirst(fColumnCount).GetLong();
    if (columns < 0)
        columns = 0;
    // Columns are numbered in 16 bits: a description of more is no reply a
    // server gives, and none a result could hold.
    if (columns > INT16_MAX) {
        SetRowNumber(0);
        return PushError(kSQLState_08S01, "The server's reply describes more columns than a result can hold.");
    }
    _SetResultOpen(true);
    ird->Bind(0, eType_INTEGER, nullptr, 4, nullptr);
    ird->DescribeResultColumn(0, eType_INTEGER, 4);

    // The bookmark column travels on the wire when this result has an
    // updatable column. Only this result's tokens decide it: a later result
    // of the same batch must not change how this one's rows are read.
    size_t own = std::min<size_t>(static_cast<size_t>(columns), fColumnUpdateability->size());
    for (size_t i = 0; i < own; ++i) {
        if ((*fColumnUpdateability)[i].EqualToStringRaw(VString("Y")))
            fUpdatable = true;
    }

    fRowCountKnown = true;
    if (HasToken(fRowCountList)) {
        fRowCount = TakeFirst(fRowCountList).GetLong();
        if (fRowCount == kUnknownRowCount && fRowStreamAsked) {
            // Streamed: the count comes with the window that reaches the end.
            fRowCountKnown = false;
            fRowCount = INT32_MAX;
        }
    } else {
        result = kSQL_NO_DATA;
    }
    fRowsLetGo = fRowsLetGo && !fRowCountKnown;

    if (columns == 1 && HasToken(fResultType) && BeginsWith(fResultType->front(), "Update-Count")) {
        fUpdateResult = true;
        fUpdatable = false;
        ird->SetSQL_DESC_COUNT(0);
        TakeFirst(fColumnTypes);
        TakeFirstDate(fColumnDates);
        TakeFirst(fColumnAliases);
        TakeFirst(fColumnUpdateability);
    } else {
        // SQLRowCount answers -1 while the count is not known.
        fAffectedRows = fRowCountKnown ? fRowCount : -1;
        fRowSet = true;
        if (columns > 0)
            ird->SetSQL_DESC_COUNT(static_cast<int16_t>(columns));
        if (ard != nullptr && columns > 0)
            ard->SetSQL_DESC_COUNT(static_cast<int16_t>(columns));
        for (int16_t i = 1; i <= columns; ++i) {
            VString typeName = TakeFirst(fColumnTypes);
            const bool dates = TakeFirstDate(fColumnDates);
            // A time value carries a date and a time of day: it is a time
            // stamp, unless the server said that the column holds dates.
            Eodbc3Type type = eType_None;
            if (StringUtils::EqualASCIINoCase(typeName, "VK_TIME"))
                type = dates ? eType_DATE : eType_TIMESTAMP;
            int32_t size = 0;
            ODBCParsing::GetType(typeName, type, size, GetOpenQueryFlag());
            if (HasToken(fColumnAliases)) {
                VString name = BareName(TakeFirst(fColumnAliases));
                SetRecordText(*ird, i, 1011, &name);
                SetRecordText(*ird, i, 18, &name);
                SetRecordText(*ird, i, 22, &name);
            } else {
                SetRecordText(*ird, i, 1011, nullptr);
                SetRecordText(*ird, i, 18, nullptr);
                SetRecordText(*ird, i, 22, nullptr);
            }
            bool updatable = TakeFirst(fColumnUpdateability).EqualToStringRaw(VString("Y"));
            // The server's real is a double: the column is described as one,
            // and its values are still read as reals.
            const Eodbc3Type valueType = type;
            type = ODBCParsing::DescribedType(type);
            if (type != valueType)
                ODBCParsing::GetType(VString(), type, size, GetOpenQueryFlag());
            // Text, wide on the wire, is described as SQL_VARCHAR, as
            // SQLDescribeCol and the catalog describe it.
            const int32_t described = type == eType_WCHAR ? SQL_VARCHAR : type;
            ird->Bind(static_cast<uint16_t>(i), described, nullptr, size, nullptr);
            ird->DescribeResultColumn(static_cast<uint16_t>(i), type, size);
            if (AttributesPage* record = ird->GetRecord(i)) {
                (*record)[kDesc_Updatable].fInt16 = updatable ? 1 : 0;
                if (valueType != described)
                    record->fValueType = valueType;
            }
            if (valueType == eType_REAL) {
                // Among the doubles, the server's own name of its reals.
                const VString name("REAL");
                SetRecordText(*ird, i, SQL_DESC_TYPE_NAME, &name);
            }
            if (ard != nullptr) {
                // Dynamic binding: every column gets a driver buffer that the
                // fetch grows to fit its values.
                constexpr int64_t kDynamicBufferSize = 1024;
                void* buffer = std::calloc(1, kDynamicBufferSize);
                if (buffer == nullptr) {
                    result = PushError(kSQLState_HY001, "Can't allocate a column buffer.");
                    break;
                }
                ard->Bind(static_cast<uint16_t>(i), type, buffer, kDynamicBufferSize, nullptr);
            }
        }
    }
    TakeFirst(fResultType);
    ++fResultIndex;
    SetRowNumber(0);
    return result;
}

int16_t CHStatement::LoadUpdateCount()
{
    if (fRowSet)
        return kSQL_SUCCESS;
    fAffectedRows = 0;
    if (!fUpdateResult)
        return kSQL_SUCCESS;
    if (!fReplyDataPending) {
        // A later result of a batch: its count came with the reply headers,
        // and no reply data is waiting for it.
        fAffectedRows = fRowCount;
        return kSQL_SUCCESS;
    }
    fReplyDataPending = false;
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return GetState();
    VLong8 count;
    if (count.ReadFromStream(connection) != VE_OK) {
        if (!connection->IsStateClear())
            _PushConnectionErrors(*connection);
        // Given up by a cancel (HY008), the connection stays.
        if (connection->_CallCancelled())
            return GetState();
        return PushError(kSQLState_08S01, "Can't get update count from server.");
    }
    fAffectedRows = static_cast<int32_t>(count.GetLong8());
    return kSQL_SUCCESS;
}

int16_t CHStatement::GetUpdateCount(int64_t* outCount)
{
    if (outCount == nullptr)
        return PushError(kSQLState_HY009);
    *outCount = fAffectedRows;
    return GetState();
}

// --- Closing

bool CHStatement::CloseCursor()
{
    bool wasOpen = fResultOpen;
    _FlushCache();
    _ResetCursor();
    _ForgetDeletedRows();
    if (fStatementID != 0) {
        if (CHConnection* connection = _GetParentIfConnected()) {
            VString header("CLOSE-STATEMENT\r\nSTATEMENT-ID: ");
            header.AppendLong(fStatementID);
            fRequestBuffer.SetTimeLimit(connection->GetQueryTimeout());
            connection->Request(fRequestBuffer, header, nullptr, nullptr, 0);
            if (!connection->IsStateClear())
                _PushConnectionErrors(*connection);
        }
        fStatementID = 0;
    }
    fLastFetchStatusArray = nullptr;
    fRowCount = 0;
    fRowCountKnown = true;
    fRowStreamAsked = false;
    fRowsLetGo = false;
    fAffectedRows = 0;
    fRowSet = false;
    fUpdateResult = false;
    _SetResultOpen(false);
    fDescriptionOnly = false;
    fUpdatable = false;
    fFirstPageRows = 0;
    fWindowCut = false;
    fResultIndex = -1;
    fReplyDataPending = false;
    fColumnCount.reset();
    fRowCountList.reset();
    fColumnTypes.reset();
    fColumnDates.clear();
    fColumnAliases.reset();
    fResultType.reset();
    fColumnUpdateability.reset();
    fParameterTypes.reset();
    if (IsDynamicBind())
        _FreeDynamicBuffers();
    SetRowNumber(0);
    return wasOpen;
}

void CHStatement::_FreeDynamicBuffers()
{
    CHDescriptor* ard = GetARD();
    if (ard == nullptr)
        return;
    for (int16_t i = 1; i <= ard->GetSQL_DESC_COUNT(); ++i) {
        AttributesPage* record = ard->GetRecord(i);
        if (record == nullptr)
            continue;
        std::free((*record)[kDesc_DataPtr].fPointer);
        (*record)[kDesc_DataPtr].fPointer = nullptr;
    }
}

// --- End of a transaction

void CHStatement::SQLEndTran(int16_t)
{
    // The connection sends COMMIT or ROLLBACK once for all its statements
    // (CHConnection::SQLEndTran), and does not call this. A statement keeps its result open through
    // either, at the row it stands on (SQL_CB_PRESERVE): the server keeps
    // its results, and the driver manager, which reads the answer, keeps its
    // own view of the cursor the same.
}
