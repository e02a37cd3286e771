// CHStatementPositioned.cpp - positioned operations: SQLSetPos and
// SQLBulkOperations change rows of the current result through one
// "BULK-MODIFY" request. SQLSetPos SQL_POSITION asks nothing of the server:
// it moves the cursor within the rowset the driver holds, and reads no bound
// buffer, so that a row whose bound values were cut by the fetch (their
// lengths beyond their buffers) is positioned on like any other.
//
// The payload carries one entry per row, in row order:
//   operation byte ('1' update, '2' add, '3' delete);
//   update, delete: the row's bookmark as a VLong;
//   update, add: the number of column values that follow, as a VWord, then
//   per value the column number - 1 as a VWord, then '0' for a null or '1'
//   followed by the value's stream form.
// Values are those of the bound updatable columns, made as parameters are
// (_MakeSentValue). A server that offered
// VALUE-TYPES gets each as a parameter of its C type (and of the SQL type
// the C type stands for) would be sent, and the request's VALUE-TYPES and
// DATE-VALUES lines name their kinds and dates, in the payload's order: it
// stores them as it stores such parameters. Any other server reads each value as the kind of its column,
// and gets it converted to that kind (07006 when the conversion does not
// exist). A column whose indicator says SQL_COLUMN_IGNORE is left out of its
// row's entry.
//
// On a connection whose server offered it, the request's PAYLOAD-SIZE header
// gives the payload's length in bytes.
//
// The whole payload is built in memory before the request is opened: a row
// that cannot be described (no rowset, a bad length, a value that cannot be
// converted) ends the operation with nothing sent.
//
// The statement remembers the rows deleted through it until its result is
// closed, twice: the rows of the result (by the bookmark each holds in the
// result, which names that row alone), and the keys a bookmark names. A row
// of the result stays deleted whatever row takes its key later; a key is
// free again once an add hands it back, and names the added row. Updating or
// deleting a deleted row again is an error of that row, and nothing is sent
// for it: a single-row operation fails with HY109; a multirow one reports
// 01S01 for the row and sends the others (HY109 when none is left); a
// whole-rowset or bulk operation marks the row SQL_ROW_ERROR, however many
// rows it has. SQL_REFRESH is refused (HYC00) before any row is looked at,
// deleted or not. Until the rowset is fetched again, SQLGetData on a row
// deleted since it was fetched is HY109 too; a fetch gives the row back as it
// was read, and it reads then.
#include "CHStatement.h"

#include "BoundLengths_p.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CSQLParser.h"
#include "ODBCParsing.h"
#include "VLong.h"
#include "VPtrStream.h"
#include "VValueInfo.h"
#include "VValueSingle.h"
#include "VWord.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using namespace qurn;

namespace {

using kyvo::bound::IsDataAtExec;
using kyvo::bound::kColumnIgnore;
using kyvo::bound::kNTS;
using kyvo::bound::kNullData;

template <class T>
T* Advance(T* inPointer, int64_t inBytes)
{
    if (inPointer == nullptr)
        return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(inPointer) + inBytes);
}

// Where row n of the bound arrays of one target lies: data by the row bind
// type or, column-wise, by the buffer length; indicators by the row bind type
// or one SQLLEN; both moved by the bind offset.
struct RowPlace {
    void* fData = nullptr;
    int64_t* fIndicator = nullptr;
    int64_t* fOctetLength = nullptr;
};

RowPlace PlaceOf(const TargetDesc& inTarget, uint64_t inRow, uint64_t inRowBindType, int64_t inBindOffset)
{
    int64_t dataStep = inRowBindType != 0 ? static_cast<int64_t>(inRowBindType) : inTarget.fBufferLength;
    int64_t indicatorStep = inRowBindType != 0 ? static_cast<int64_t>(inRowBindType) : int64_t(sizeof(int64_t));
    int64_t row = static_cast<int64_t>(inRow);
    RowPlace place;
    place.fData = Advance(inTarget.fData, inBindOffset + dataStep * row);
    place.fIndicator = Advance(inTarget.fIndicator, inBindOffset + indicatorStep * row);
    place.fOctetLength = Advance(inTarget.fOctetLength, inBindOffset + indicatorStep * row);
    return place;
}


// One column value of an entry: its column, and the value (null: SQL NULL)
// with the SQL type whose kind it has.
struct ColumnValue {
    uint16_t fColumn = 0;
    ParameterSlot fSlot;
};

} // namespace

// --- Operation codes

EodbcBulkOperations CHStatement::SetPosOperation(uint16_t inOperation)
{
    switch (inOperation) {
    case SQL_POSITION: return kBulk_Position;
    case SQL_UPDATE: return kBulk_Update;
    case SQL_DELETE: return kBulk_Delete;
    case SQL_ADD: return kBulk_Add;
    default: return kBulk_None; // SQL_REFRESH and anything unknown
    }
}

EodbcBulkOperations CHStatement::BulkOperationsOperation(int16_t inOperation)
{
    switch (inOperation) {
    case SQL_ADD: return kBulk_Add;
    case SQL_UPDATE_BY_BOOKMARK: return kBulk_Update;
    case SQL_DELETE_BY_BOOKMARK: return kBulk_Delete;
    default: return kBulk_None; // SQL_FETCH_BY_BOOKMARK and anything unknown
    }
}

// --- SQLSetPos and SQLBulkOperations

int16_t CHStatement::SetPos(EodbcBulkOperations inOperation, uint64_t inRowNumber)
{
    if (inOperation == kBulk_None)
        return PushError(kSQLState_HYC00);
    // After SQLExtendedFetch the rowset is SQL_ROWSET_SIZE's, as ODBC has it.
    const uint64_t arraySize = fLastFetchHadOwnArray ? GetExtendedFetchRowsetSize() : GetRowArraySize();
    if (inRowNumber > arraySize)
        return PushError(kSQLState_HY107);
    if (inOperation == kBulk_Add) {
        // Adding takes its rows from the buffers alone: every row of the
        // arrays for 0, else that one row.
        if (inRowNumber == 0)
            return _BulkOperation(inOperation, arraySize, 0, false, true);
        return _BulkOperation(inOperation, 1, inRowNumber - 1);
    }
    // The other operations work on rows of the fetched rowset.
    if (!fResultOpen || !fRowSet || fRowsetStart < 1 || fRowsetRows == 0)
        return PushError(kSQLState_24000, "No rowset has been fetched: the cursor is on no row.");
    if (inRowNumber > fRowsetRows)
        return PushError(kSQLState_HY107, "The row number is beyond the rows of the current rowset.");
    // The cursor goes to the row (to the rowset's first row for 0), which
    // also makes SQL_ATTR_ROW_NUMBER that row's number in the result.
    // Positioning needs nothing of the server: the rowset is the driver's.
    // Any other operation moves the cursor only when it does not fail.
    const uint64_t cursorRow = inRowNumber == 0 ? 1 : inRowNumber;
    if (inOperation == kBulk_Position) {
        SetCursorRowInRowset(cursorRow);
        return GetState();
    }
    const int16_t state = inRowNumber == 0 ? _BulkOperation(inOperation, fRowsetRows, 0, false, true)
                                           : _BulkOperation(inOperation, 1, inRowNumber - 1);
    if (state != kSQL_ERROR)
        SetCursorRowInRowset(cursorRow);
    return state;
}

int16_t CHStatement::BulkOperation(EodbcBulkOperations inOperation)
{
    if (inOperation == kBulk_None || inOperation == kBulk_Position)
        return PushError(kSQLState_HYC00, "Operation wasn't one of: SQL_ADD=4,SQL_UPDATE_BY_BOOKMARK=5,"
                                          "SQL_DELETE_BY_BOOKMARK=6 or SQL_FETCH_BY_BOOKMARK=7");
    return _BulkOperation(inOperation, GetRowArraySize(), 0, true);
}

bool CHStatement::_RowsetBookmark(uint64_t inRowInRowset, int32_t& outBookmark)
{
    if (fRowsetStart < 1 || inRowInRowset >= fRowsetRows) {
        PushError(kSQLState_24000, "A row of the operation is not in the current rowset, so it has no bookmark.");
        return false;
    }
    if (_IsUnfetchedRow(inRowInRowset + 1)) {
        PushError(kSQLState_HY109, _UnfetchedRowText(inRowInRowset + 1));
        return false;
    }
    uint64_t place = static_cast<uint64_t>(fRowsetStart - 1) + inRowInRowset;
    if (place < fFirstCachedRow || place >= fFirstCachedRow + fWindow.RowCount()) {
        // The cache moved on (SQLGetData, a bookmark search): read the row again.
        if (!_FillCacheFromServer(static_cast<uint32_t>(place), 1) || place < fFirstCachedRow ||
            place >= fFirstCachedRow + fWindow.RowCount()) {
            if (IsStateClear())
                PushError(kSQLState_HY000, "The row's bookmark can't be read again.");
            return false;
        }
    }
    const VValueSingle* bookmark = _CachedValue(static_cast<size_t>(place - fFirstCachedRow), 0);
    if (bookmark == nullptr || bookmark->IsNull()) {
        PushError(kSQLState_HY000, "The row has no bookmark.");
        return false;
    }
    outBookmark = bookmark->GetLong();
    return true;
}

bool CHStatement::CurrentRowBookmark(int32_t& outBookmark)
{
    if (IsNeedingData()) {
        PushError(kSQLState_HY010, "The statement is waiting for data at execution.");
        return false;
    }
    if (Attribute<12>() == 0) { // SQL_ATTR_USE_BOOKMARKS: SQL_UB_OFF
        PushError(kSQLState_HY011, "Bookmarks are off: SQL_USE_BOOKMARKS is SQL_UB_OFF.");
        return false;
    }
    if (!fResultOpen || !fRowSet || fCursorRow == 0 || fRowsetStart < 1) {
        PushError(kSQLState_24000, "The cursor is not positioned on a row.");
        return false;
    }
    return _CursorRowBookmark(outBookmark);
}

bool CHStatement::_CursorRowBookmark(int32_t& outBookmark)
{
    // The bookmark may have to be read again: the piece SQLGetData stands
    // at is kept.
    const int16_t keepColumn = fGetDataColumn;
    const uint64_t keepOffset = fGetDataOffset;
    const bool known = _RowsetBookmark(fCursorRow - 1, outBookmark);
    fGetDataColumn = keepColumn;
    fGetDataOffset = keepOffset;
    return known;
}

bool CHStatement::_OnRowDeletedSinceFetch()
{
    if (fDeletedSinceFetch.empty() || fCursorRow == 0)
        return false;
    int32_t bookmark = 0;
    const bool known = _CursorRowBookmark(bookmark);
    return !known || fDeletedSinceFetch.count(bookmark) != 0;
}

int16_t CHStatement::_BulkOperation(EodbcBulkOperations inOperation, uint64_t inRowCount, uint64_t inFirstRow,
                                    bool inBookmarksFromBuffer, bool inUseRowOperations)
{
    CHConnection* connection = _GetParentIfConnected();
    if (connection == nullptr)
        return GetState();
    // Every entry names the open result by its statement and result index.
    if (!fResultOpen || !fRowSet)
        return PushError(kSQLState_24000, "No result set is open on this statement.");
    CHDescriptor* ird = GetImplicitIRD();
    if (ird == nullptr || ird->GetSQL_DESC_COUNT() <= 0)
        return GetState();
    CHDescriptor* ard = GetARD();
    if (ard == nullptr)
        return PushError(kSQLState_HY000, "Unrecoverable error: Lack of row descriptor.");
    if (inRowCount == 0)
        return GetState();

    std::vector<TargetDesc> targets;
    if (!_MakeTargets(*ird, ard, targets))
        return GetState();
    const int16_t columnCount = ird->GetSQL_DESC_COUNT();

    // The bound updatable columns, in column order.
    std::vector<int16_t> columns;
    for (int16_t c = 1; c <= columnCount; ++c) {
        AttributesPage* record = ird->GetRecord(c);
        if (record != nullptr && (*record)[kDesc_Updatable].fInt16 == 1 && targets[c].fData != nullptr)
            columns.push_back(c);
    }

    const uint64_t rowBindType = GetRowBindType();
    auto* bindOffsetPtr = static_cast<int64_t*>(GetAttributePointer(SQL_ATTR_ROW_BIND_OFFSET_PTR));
    const int64_t bindOffset = bindOffsetPtr != nullptr ? *bindOffsetPtr : 0;
    const auto* rowOperations = inUseRowOperations
                                    ? static_cast<const uint16_t*>(GetAttributePointer(SQL_ATTR_ROW_OPERATION_PTR))
                                    : nullptr;
    const TargetDesc& bookmarkTarget = targets[0];
    const int32_t bookmarkCType =
        bookmarkTarget.fData != nullptr ? CSQLParser::CanonicalCType(bookmarkTarget.fAppCType) : 0;
    const bool bookmarkReadable =
        bookmarkCType == SQL_C_LONG || bookmarkCType == SQL_BIGINT || bookmarkCType == SQL_C_BINARY;
    // Values go as parameters of their C types to a server that takes them.
    const bool typedValues = connection->OffersValueTypes();

    // The bookmark of row r (0-based in the bound arrays); outOfResult tells
    // that it names a row of the result (read from the rowset), not a key
    // from the bound column.
    auto bookmarkOf = [&](uint64_t inRow, int32_t& outBookmark, bool& outOfResult) -> bool {
        outOfResult = !inBookmarksFromBuffer || !bookmarkReadable;
        if (outOfResult)
            return _RowsetBookmark(inRow, outBookmark);
        RowPlace place = PlaceOf(bookmarkTarget, inRow, rowBindType, bindOffset);
        if (place.fIndicator != nullptr && *place.fIndicator == kNullData) {
            PushError(kSQLState_HY111, "A row of the operation has a null bookmark.");
            return false;
        }
        if (bookmarkCType == SQL_C_LONG) {
            std::memcpy(&outBookmark, place.fData, sizeof(int32_t));
            return true;
        }
        if (bookmarkCType == SQL_BIGINT) {
            int64_t wide = 0;
            std::memcpy(&wide, place.fData, sizeof(int64_t));
            if (wide < INT32_MIN || wide > INT32_MAX) {
                PushError(kSQLState_HY111, "A bookmark of the operation is out of range.");
                return false;
            }
            outBookmark = static_cast<int32_t>(wide);
            return true;
        }
        // A variable-length bookmark: the bytes of a 32-bit number, least
        // significant first, as the driver writes bookmarks.
        int64_t length = bookmarkTarget.fBufferLength;
        const int64_t* given = place.fOctetLength != nullptr ? place.fOctetLength : place.fIndicator;
        if (given != nullptr && *given >= 0 && *given < length)
            length = *given;
        if (length <= 0) {
            PushError(kSQLState_HY111, "A row of the operation has an empty bookmark.");
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(place.fData);
        uint32_t value = 0;
        for (int64_t k = std::min<int64_t>(length, 4) - 1; k >= 0; --k)
            value = value << 8 | bytes[k];
        outBookmark = static_cast<int32_t>(value);
        return true;
    };

    // The values of row r, in column order; false after pushing an error.
    auto valuesOf = [&](uint64_t inRow, std::vector<ColumnValue>& outValues) -> bool {
        outValues.clear();
        for (int16_t c : columns) {
            const TargetDesc& target = targets[c];
            RowPlace place = PlaceOf(target, inRow, rowBindType, bindOffset);
            const int64_t* indicator = place.fIndicator;
            const int64_t* lengthPtr = place.fOctetLength != nullptr ? place.fOctetLength : place.fIndicator;
            if ((indicator != nullptr && *indicator == kColumnIgnore) ||
                (lengthPtr != nullptr && *lengthPtr == kColumnIgnore))
                continue;
            ColumnValue entry;
            entry.fColumn = static_cast<uint16_t>(c);
            if (indicator != nullptr && *indicator == kNullData) {
                outValues.push_back(std::move(entry));
                continue;
            }
            if ((indicator != nullptr && IsDataAtExec(*indicator)) ||
                (lengthPtr != nullptr && IsDataAtExec(*lengthPtr))) {
                PushError(kSQLState_HYC00, "Data at execution is not available for positioned operations.");
                return false;
            }
            int32_t appType = target.fAppCType;
            if (appType == SQL_C_DEFAULT || target.fCType == eType_DEFAULT)
                appType = DefaultCType(target.fSQLType);
            const int32_t canonical = CSQLParser::CanonicalCType(appType);
            const int64_t capacity = target.fBufferLength;
            const bool hasLength = lengthPtr != nullptr;
            const int64_t given = hasLength ? *lengthPtr : kNTS;
            int64_t length = 0;
            if (canonical == SQL_C_CHAR || canonical == SQL_C_WCHAR) {
                const int64_t unit = canonical == SQL_C_CHAR ? 1 : 4;
                if (given == kNTS) {
                    // Up to the terminator, never past the buffer.
                    const auto* bytes = static_cast<const uint8_t*>(place.fData);
                    int64_t units = capacity / unit;
                    int64_t n = 0;
                    while (n < units) {
                        bool zero = unit == 1 ? bytes[n] == 0
                                              : std::memcmp(bytes + n * 4, "\0\0\0\0", 4) == 0;
                        if (zero)
                            break;
                        ++n;
                    }
                    length = n * unit;
                } else if (given >= 0 && given <= capacity) {
                    length = given - given % unit;
                } else {
                    PushError(kSQLState_HY090, "A column's length is negative or beyond its buffer.");
                    return false;
                }
            } else if (canonical == SQL_C_BINARY) {
                if (!hasLength) {
                    length = capacity;
                } else if (given >= 0 && given <= capacity) {
                    length = given;
                } else {
                    PushError(kSQLState_HY090, "A column's length is negative or beyond its buffer.");
                    return false;
                }
            } else {
                length = CSQLParser::FixedSizeOf(appType, 0);
                if (canonical == 0 || length <= 0) {
                    PushError(kSQLState_HY003, "A bound column has a C type that can't be sent.");
                    return false;
                }
            }

            // A server that takes the kind of each value gets the value as a
            // parameter of that C type (and of the SQL type it stands for)
            // would be sent, and stores it as that parameter is stored; any
            // other reads each value as the kind of its column.
            ParameterSlot& slot = entry.fSlot;
            slot.fCType = ODBCParsing::ODBC3Datatype(static_cast<int16_t>(appType), GetODBCVersion());
            slot.fSQLType = typedValues ? CSQLParser::SentSQLType(appType, slot.fCType) : target.fValueType;
            const char* refusal =
                typedValues ? " can't be sent as its C type's value." : " can't be sent as the type of its column.";
            if (!_MakeSentValue(appType, place.fData, length, target.fPrecision, slot, "Column ", c, refusal,
                                typedValues))
                return false;
            if (!typedValues) {
                std::unique_ptr<VValueSingle> expected(
                    ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(target.fValueType)));
                const bool sameKind = slot.fValue != nullptr && expected != nullptr &&
                                      slot.fValue->GetValueInfo() != nullptr && expected->GetValueInfo() != nullptr &&
                                      slot.fValue->GetValueInfo()->GetKind() == expected->GetValueInfo()->GetKind();
                if (!sameKind) {
                    PushError(kSQLState_07006, _NumberedText("Column ", c, refusal));
                    return false;
                }
            }
            outValues.push_back(std::move(entry));
        }
        return true;
    };

    // Build the payload. Nothing is sent unless every row is described; a row
    // already deleted through this cursor is left out and reported below.
    VPtrStream payload;
    if (payload.OpenWriting() != VE_OK)
        return PushError(kSQLState_HY001, "Can't open a buffer for the rows.");
    const bool byBookmark = inOperation == kBulk_Update || inOperation == kBulk_Delete;
    std::vector<uint64_t> sentRows;
    // The bookmarks of the rows this delete sends.
    std::set<int32_t> deleting;
    // The rows refused alone, with why: deleted before, or one of the rows
    // in error from the row at which the result failed.
    std::vector<std::pair<uint64_t, VString>> refusedRows;
    std::vector<ColumnValue> values;
    // The values sent, in order, for the kinds a server that takes them is told.
    std::vector<ParameterSlot> sentValues;
    bool written = true;
    for (uint64_t i = 0; i < inRowCount && written; ++i) {
        const uint64_t row = inFirstRow + i;
        if (rowOperations != nullptr && rowOperations[row] == SQL_ROW_IGNORE)
            continue;
        if (byBookmark && !inBookmarksFromBuffer && _IsUnfetchedRow(row + 1)) {
            refusedRows.emplace_back(row, _UnfetchedRowText(row + 1));
            continue;
        }
        int32_t bookmark = 0;
        bool ofResult = false;
        if (byBookmark && !bookmarkOf(row, bookmark, ofResult)) {
            payload.CloseWriting(false);
            return GetState();
        }
        // Deleted before (the row of the result, or the row the key names),
        // or earlier in this same delete.
        const std::set<int32_t>& deleted = ofResult ? fDeletedResultRows : fDeletedBookmarks;
        if (byBookmark && (deleted.count(bookmark) != 0 || deleting.count(bookmark) != 0)) {
            VString text("Row ");
            text.AppendLong8(static_cast<int64_t>(row + 1));
            text.AppendString(VString(" (bookmark "));
            text.AppendLong(bookmark);
            text.AppendString(VString(") was deleted through this cursor: nothing was sent for it."));
            refusedRows.emplace_back(row, text);
            continue;
        }
        if (inOperation != kBulk_Delete && !valuesOf(row, values)) {
            payload.CloseWriting(false);
            return GetState();
        }
        written = payload.Put(static_cast<uint8_t>(inOperation)) == VE_OK;
        if (written && (inOperation == kBulk_Update || inOperation == kBulk_Delete))
            written = VLong(bookmark).WriteToStream(&payload) == VE_OK;
        if (written && (inOperation == kBulk_Update || inOperation == kBulk_Add))
            written = VWord(static_cast<int16_t>(values.size())).WriteToStream(&payload) == VE_OK;
        if (inOperation != kBulk_Delete) {
            for (ColumnValue& value : values) {
                if (!written)
                    break;
                const VValueSingle* sent = value.fSlot.fValue.get();
                written = VWord(static_cast<int16_t>(value.fColumn - 1)).WriteToStream(&payload) == VE_OK &&
                          payload.Put(static_cast<uint8_t>(sent != nullptr ? '1' : '0')) == VE_OK &&
                          (sent == nullptr || sent->WriteToStream(&payload) == VE_OK);
                if (sent != nullptr && typedValues)
                    sentValues.push_back(std::move(value.fSlot));
            }
        }
        sentRows.push_back(row);
        if (inOperation == kBulk_Delete)
            deleting.insert(bookmark);
    }
    payload.CloseWriting(false);
    if (!written || payload.GetDataSize() > static_cast<uint32_t>(INT32_MAX))
        return PushError(kSQLState_HY001, "Can't build the rows of the request.");

    uint16_t* statuses = GetPositionedStatusArray();
    if (!refusedRows.empty()) {
        // A deleted row, or one never fetched, can be neither updated nor
        // deleted: an error of that row alone, so that the others of a
        // multirow operation go on.
        // SQLSetPos on one row of the rowset leaves its status; a whole
        // rowset or bulk operation marks it, whatever its number of rows.
        const bool marksStatus = statuses != nullptr && (inBookmarksFromBuffer || inUseRowOperations);
        if (inRowCount == 1) {
            fAffectedRows = 0;
            if (marksStatus)
                statuses[refusedRows.front().first] = SQL_ROW_ERROR;
            return PushError(kSQLState_HY109, refusedRows.front().second);
        }
        for (const auto& [row, text] : refusedRows) {
            PushError(kSQLState_01S01, text);
            SetNewestRecordRow(static_cast<int64_t>(row + 1));
            if (statuses != nullptr)
                statuses[row] = SQL_ROW_ERROR;
        }
        if (sentRows.empty()) {
            fAffectedRows = 0;
            return PushError(kSQLState_HY109, "No row of the operation could be sent: each was deleted through "
                                              "this cursor or was not fetched.");
        }
    }
    if (sentRows.empty())
        return GetState();

    // In manual-commit mode a change through the cursor belongs to a
    // transaction like any statement, also after the one that made the
    // result has ended (a commit keeps cursors open).
    if (connection->_BeginTransactionIfManual() == kSQL_ERROR) {
        _PushConnectionErrors(*connection);
        if (statuses != nullptr) {
            for (uint64_t row : sentRows)
                statuses[row] = SQL_ROW_ERROR;
        }
        return GetState();
    }

    // Send: header, then the payload.
    VString header("BULK-MODIFY\r\nSTATEMENT-ID: ");
    header.AppendLong(fStatementID);
    header.AppendString(VString("\r\nCOMMAND-INDEX: "));
    header.AppendLong(fResultIndex);
    header.AppendString(VString("\r\nROW-COUNT : "));
    header.AppendLong8(static_cast<int64_t>(sentRows.size()));
    // The payload's size tells a server that offered to take it where the
    // payload ends; any other reads on to the end of its entries.
    if (connection->OffersPayloadSize()) {
        header.AppendString(VString("\r\nPAYLOAD-SIZE: "));
        header.AppendLong8(static_cast<int64_t>(payload.GetDataSize()));
    }
    // The kind of each value, in the payload's order, and which are dates.
    if (typedValues)
        _AddValueKinds(sentValues, "VALUE-TYPES", "DATE-VALUES", header);
    fRequestBuffer.SetTimeLimit(connection->GetQueryTimeout());
    bool sent = connection->OpenRequest(fRequestBuffer, header) == kSQL_SUCCESS ||
                connection->GetState() == kSQL_SUCCESS_WITH_INFO;
    if (sent && payload.GetDataSize() > 0 && connection->PutData(payload.GetDataPtr(), payload.GetDataSize()) != VE_OK) {
        sent = false;
        if (connection->IsStateClear())
            connection->PushError(kSQLState_08S01, "Can't send packet.");
        // The server holds half a request: nothing more can be said on this
        // connection without being misread.
        connection->_MarkBroken();
    }
    if (sent) {
        VString reply;
        connection->CloseRequest(fRequestBuffer, &reply);
        connection->_FollowStatement(VString(), !reply.IsEmpty(), connection->GetState() != kSQL_ERROR);
    }

    if (!connection->IsStateClear()) {
        _PushConnectionErrors(*connection);
        if (statuses != nullptr) {
            for (uint64_t row : sentRows)
                statuses[row] = SQL_ROW_ERROR;
        }
        return GetState();
    }

    if (inOperation == kBulk_Add) {
        // The server answers an add with the new rows' bookmarks, in order.
        for (uint64_t row : sentRows) {
            VLong bookmark;
            if (bookmark.ReadFromStream(connection) != VE_OK) {
                if (!connection->IsStateClear())
                    _PushConnectionErrors(*connection);
                return PushError(kSQLState_08S01, "Can't read the bookmarks of the added rows.");
            }
            // A new row may take the key of one deleted before: the key names
            // it from now on, while the deleted row of the result stays
            // deleted.
            fDeletedBookmarks.erase(bookmark.GetLong());
            if (bookmarkTarget.fData == nullptr)
                continue;
            RowPlace place = PlaceOf(bookmarkTarget, row, rowBindType, bindOffset);
            int32_t value = bookmark.GetLong();
            int64_t length = 0;
            if (bookmarkCType == SQL_BIGINT) {
                int64_t wide = value;
                std::memcpy(place.fData, &wide, sizeof wide);
                length = sizeof wide;
            } else if (bookmarkCType == SQL_C_BINARY) {
                if (bookmarkTarget.fBufferLength < 4) {
                    PushError(kSQLState_01004, "A bookmark did not fit its buffer.");
                    continue;
                }
                auto* bytes = static_cast<uint8_t*>(place.fData);
                uint32_t bits = static_cast<uint32_t>(value);
                for (int k = 0; k < 4; ++k)
                    bytes[k] = static_cast<uint8_t>(bits >> (8 * k));
                length = 4;
            } else if (bookmarkCType == SQL_C_LONG) {
                std::memcpy(place.fData, &value, sizeof value);
                length = sizeof value;
            } else {
                continue;
            }
            if (place.fIndicator != nullptr)
                *place.fIndicator = length;
            if (place.fOctetLength != nullptr)
                *place.fOctetLength = length;
        }
    }

    if (inOperation == kBulk_Delete) {
        // A key deleted names no row now: the result's row of that key, if
        // any, is gone, though the key may have been taken by an added row.
        fDeletedBookmarks.insert(deleting.begin(), deleting.end());
        fDeletedResultRows.insert(deleting.begin(), deleting.end());
        fDeletedSinceFetch.insert(deleting.begin(), deleting.end());
    }
    fAffectedRows = static_cast<int32_t>(sentRows.size());
    if (statuses != nullptr) {
        uint16_t status = inOperation == kBulk_Update ? SQL_ROW_UPDATED
                          : inOperation == kBulk_Delete ? SQL_ROW_DELETED
                                                        : SQL_ROW_ADDED;
        for (uint64_t row : sentRows)
            statuses[row] = status;
    }
    return GetState();
}

// --- Internal halves of the exported functions

int16_t internalSQLSetPos(CHStatement& ioStatement, uint64_t inRowNumber, uint16_t inOperation, uint16_t inLockType)
{
    if (!ioStatement.IsStateClear())
        return ioStatement.GetState();
    if (ioStatement.IsNeedingData())
        return ioStatement.PushError(kSQLState_HY010, "The statement is waiting for data at execution.");
    // No row is ever locked (SQL_LOCK_TYPES names SQL_LCK_NO_CHANGE alone):
    // a lock asked for is refused rather than reported as held.
    constexpr uint16_t kLockNoChange = 0, kLockExclusive = 1, kLockUnlock = 2;
    if (inLockType == kLockExclusive || inLockType == kLockUnlock)
        return ioStatement.PushError(kSQLState_HYC00, "Rows are not locked: the lock type must be SQL_LOCK_NO_CHANGE.");
    if (inLockType != kLockNoChange)
        return ioStatement.PushError(kSQLState_HY092, "The lock type is not one of SQL_LOCK_NO_CHANGE, "
                                                      "SQL_LOCK_EXCLUSIVE and SQL_LOCK_UNLOCK.");
    return ioStatement.SetPos(CHStatement::SetPosOperation(inOperation), inRowNumber);
}

int16_t internalSQLBulkOperations(CHStatement& ioStatement, int16_t inOperation)
{
    if (!ioStatement.IsStateClear())
        return ioStatement.GetState();
    if (ioStatement.IsNeedingData())
        return ioStatement.PushError(kSQLState_HY010, "The statement is waiting for data at execution.");
    return ioStatement.BulkOperation(CHStatement::BulkOperationsOperation(inOperation));
}
