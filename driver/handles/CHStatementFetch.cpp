// CHStatementFetch.cpp - fetching: the cursor over the current result, the
// "FETCH-RESULT" windows that refill the row cache, the conversion of a rowset
// into the application's bound columns, and SQLGetData.
//
// The cursor follows ODBC's scrolling rules: it stands on the first row of the
// current rowset (1-based), before the first row (0) or after the last one.
// The cache holds one window of rows; a row outside it is asked of the server
// with a new window, so memory does not grow with the size of the result.
#include "CHStatement.h"

#include "BoundLengths_p.h"
#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CSQLParser.h"
#include "ColumnPlan.h"
#include "ODBCParsing.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace qurn;

namespace {

using kyvo::bound::kNullData;

// Bytes of the terminator of a text C type (0 for any other type).
int64_t TerminatorSize(int32_t inCanonical)
{
    return inCanonical == SQL_C_CHAR ? 1 : inCanonical == SQL_C_WCHAR ? 4 : 0;
}

// An empty text where a text target receives a null.
void WriteEmptyText(int32_t inCanonical, void* ioData, int64_t inBufferLength)
{
    if (ioData == nullptr)
        return;
    if (inCanonical == SQL_C_WCHAR && inBufferLength >= 4)
        std::memset(ioData, 0, 4);
    else if (inCanonical == SQL_C_CHAR && inBufferLength >= 1)
        *static_cast<char*>(ioData) = 0;
}

// Whether a fetch's plan made from one target serves another: every field
// the plan is made from is the same. The fields are compared, never the
// bytes between them, which hold no value.
bool SameTarget(const TargetDesc& inOne, const TargetDesc& inOther)
{
    static_assert(sizeof(TargetDesc) == 56, "SameTarget compares every field of TargetDesc");
    return inOne.fData == inOther.fData && inOne.fBufferLength == inOther.fBufferLength &&
           inOne.fIndicator == inOther.fIndicator && inOne.fOctetLength == inOther.fOctetLength &&
           inOne.fCType == inOther.fCType && inOne.fAppCType == inOther.fAppCType && inOne.fScale == inOther.fScale &&
           inOne.fPrecision == inOther.fPrecision && inOne.fLeading == inOther.fLeading &&
           inOne.fSQLType == inOther.fSQLType &&
           inOne.fValueType == inOther.fValueType;
}

template <class T>
T* Advance(T* inPointer, int64_t inBytes)
{
    if (inPointer == nullptr)
        return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(inPointer) + inBytes);
}

} // namespace

int32_t CHStatement::DefaultCType(int32_t inSQLType)
{
    switch (inSQLType) {
    case eType_CHAR:
    case eType_NUMERIC: return SQL_C_CHAR;
    case eType_WCHAR: return SQL_C_WCHAR;
    case eType_BINARY: return SQL_C_BINARY;
    case eType_BIT: return SQL_C_BIT;
    case eType_TINYINT: return SQL_C_STINYINT;
    case eType_SMALLINT: return SQL_C_SSHORT;
    case eType_INTEGER: return SQL_C_SLONG;
    case eType_BIGINT: return SQL_C_SBIGINT;
    case eType_REAL: return SQL_C_FLOAT;
    case eType_DOUBLE: return SQL_C_DOUBLE;
    case eType_DATE: return SQL_C_TYPE_DATE;
    case eType_TIME: return SQL_C_TYPE_TIME;
    case eType_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case eType_GUID: return SQL_C_GUID;
    case eType_INTERVAL: return SQL_C_INTERVAL_DAY_TO_SECOND;
    default: return SQL_C_CHAR;
    }
}

// --- The cursor

void CHStatement::_ResetCursor()
{
    fRowsetStart = 0;
    fRowsetRows = 0;
    fRowsetErrorRow = 0;
    fCursorRow = 0;
    fLastRowsetSize = 1;
    fResultFailure.reset();
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fGetDataExhausted = false;
}

VString CHStatement::_UnfetchedRowText(uint64_t inRowInRowset) const
{
    VString text("Row ");
    text.AppendLong8(static_cast<int64_t>(inRowInRowset));
    if (inRowInRowset == fRowsetErrorRow) {
        text.AppendString(VString(" of the rowset could not be fetched: the result failed at it, with the error "
                                  "its fetch reported."));
    } else {
        text.AppendString(VString(" of the rowset could not be fetched: the result failed at row "));
        text.AppendLong8(static_cast<int64_t>(fRowsetErrorRow));
        text.AppendString(VString(" of the rowset, with the error its fetch reported."));
    }
    return text;
}

bool CHStatement::SetCursorRowInRowset(uint64_t inRow)
{
    if (inRow < 1 || inRow > fRowsetRows)
        return false;
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fGetDataExhausted = false;
    fCursorRow = inRow;
    SetRowNumber(static_cast<uint64_t>(fRowsetStart) + inRow - 1);
    return true;
}

void CHStatement::SetOpenQueryFetchIndicator(uint16_t, bool)
{
    // Nothing to keep: bound fetch and SQLGetData read the same cache.
}

// --- Windows of rows

namespace {
// The bytes of rows past which a window holds no more than the rowset.
constexpr int64_t kWindowBytes = 512 * 1024;
} // namespace

bool CHStatement::_FillCacheFromServer(uint32_t inFirst, uint32_t inWanted, bool inReadingOn)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        CHConnection* connection = _GetParentIfConnected();
        if (connection == nullptr)
            return false;
        if (fRowCount <= 0 || static_cast<int64_t>(inFirst) >= fRowCount)
            return false;
        // A window holds the rows wanted and a rowset more, so that reading
        // on takes half the requests; but no more than the rowset once that
        // passes kWindowBytes by the size of the rows in the window now: a
        // window that outgrows the processor's cache costs more a row than
        // the requests it saves. The size of the rows is what they took in
        // the reply (the same whatever the socket's reads were), so that
        // rows of one size make windows of the same rows every time, within
        // kWindowBytes.
        const auto rowset = static_cast<int64_t>(GetRowArraySize());
        int64_t rows = rowset + inWanted;
        // The last window read: the one set aside while this one is read.
        const kyvo::wire::RowWindow& lastWindow = fWindowAside ? fAsideWindow : fWindow;
        const int64_t lastFirst = fWindowAside ? fAsideFirst : fFirstCachedRow;
        const auto held = static_cast<int64_t>(lastWindow.RowCount());
        if (held > 0) {
            const auto wire = static_cast<int64_t>(lastWindow.WireBytes());
            const auto bytes = wire > 0 ? wire : static_cast<int64_t>(lastWindow.ByteCount());
            const auto rowBytes = std::max<int64_t>(1, (bytes + held - 1) / held);
            rows = std::min<int64_t>(rows, std::max<int64_t>({rowset, inWanted, kWindowBytes / rowBytes}));
            // A forward-only cursor read in order takes each window twice
            // the last, up to kWindowBytes: every request is a wake of the
            // client and of the server, and reading row by row a window of
            // the first page's size would make one a page. Scrolling and
            // positioned work keep windows of the rows they want.
            const bool inOrder = inReadingOn && static_cast<int64_t>(inFirst) >= lastFirst &&
                                 static_cast<int64_t>(inFirst) <= lastFirst + held &&
                                 Attribute<SQL_ATTR_CURSOR_TYPE>() == SQL_CURSOR_FORWARD_ONLY;
            if (inOrder)
                rows = std::max<int64_t>(rows, std::min<int64_t>(2 * held, kWindowBytes / rowBytes));
        }
        rows = std::max<int64_t>(rows, fFirstPageRows);
        // After a window that did not come (a cancel, a query time-out) the
        // next asks for the rows wanted alone: the larger window would take
        // the server as long again, and a time-out would stop it again.
        if (fWindowCut)
            rows = std::max<int64_t>(rowset, inWanted);
        // A fetch asks for its rowset from its first row, in windows of
        // whole rowsets when it reads on: the next rowset then begins a
        // window too, and is not asked for twice.
        if (inReadingOn && rowset > 1 && rows % rowset != 0)
            rows += rowset - rows % rowset;
        // While the count of a streamed row set is not known, fRowCount stands
        // at the top of the row numbers and the server sends the window as
        // far as the result goes.
        int64_t last = std::min<int64_t>(static_cast<int64_t>(inFirst) - 1 + std::max<int64_t>(rows, 1),
                                         static_cast<int64_t>(fRowCount) - 1);
        VString header("FETCH-RESULT\r\nSTATEMENT-ID: ");
        header.AppendLong(fStatementID);
        header.AppendString(VString("\r\nCOMMAND-INDEX: "));
        header.AppendLong(fResultIndex);
        header.AppendString(VString("\r\nFIRST-ROW-INDEX: "));
        header.AppendLong8(static_cast<int64_t>(inFirst));
        header.AppendString(VString("\r\nLAST-ROW-INDEX: "));
        header.AppendLong8(last);
        header.AppendString(VString("\r\nOUTPUT-MODE: RELEASE"));
        // The server steps a streamed result's rows as they are asked for:
        // the rowset's are wanted, the rest read ahead.
        if (!fRowCountKnown)
            _AddReadAhead(*connection, inWanted, header);
        fRequestBuffer.SetTimeLimit(connection->GetQueryTimeout());
        VString reply;
        connection->Request(fRequestBuffer, header, fRowCountKnown ? nullptr : &reply, nullptr, 0);
        fWindowCut = !connection->IsStateClear();
        if (fWindowCut) {
            // No row of the reply was read: the window keeps its rows.
            _PushConnectionErrors(*connection);
            return false;
        }
        if (!fRowCountKnown) {
            // The reply says how many rows it carries and, once the server
            // has stepped to the end of the result, how many there are.
            const int64_t sent = ODBCParsing::GetLong(L"Row-Count-Sent", reply);
            const std::unique_ptr<std::vector<VString>> count(ODBCParsing::CreateStringVector(L"Row-Count", reply));
            if (count != nullptr && !count->empty()) {
                fRowCount = ODBCParsing::GetLong(L"Row-Count", reply);
                fRowCountKnown = true;
                fAffectedRows = fRowCount;
            }
            last = std::min<int64_t>(last, static_cast<int64_t>(inFirst) + sent - 1);
            if (sent <= 0)
                return false;
        }
        fFetchStopped = false;
        if (_FillCacheFromNetwork(inFirst, static_cast<uint32_t>(last)))
            return true;
        // Damaged data is asked for once more; the server's stop status is
        // deliberate, and asking again would hide it.
        if (attempt > 0 || fFetchStopped || connection->_CallCancelled())
            return false;
        FlushErrors();
    }
    return false;
}

void CHStatement::_AddReadAhead(const CHConnection& inConnection, int64_t inWanted, VString& ioHeader)
{
    if (!inConnection.OffersRowsWanted())
        return;
    ioHeader.AppendString(VString("\r\nROWS-WANTED: "));
    ioHeader.AppendLong8(std::max<int64_t>(1, inWanted));
    const int32_t timeOut = inConnection.GetQueryTimeout();
    if (timeOut > 0) {
        ioHeader.AppendString(VString("\r\nREAD-AHEAD-MS: "));
        ioHeader.AppendLong8(static_cast<int64_t>(timeOut) * 500);
    }
}

bool CHStatement::_ResolveRowCount()
{
    if (fRowCountKnown)
        return true;
    // A window past any row number: the server steps to the end of the
    // result and answers with the count and no rows.
    _FillCacheFromServer(static_cast<uint32_t>(INT32_MAX - 1), 1);
    return fRowCountKnown;
}

// --- Bookmarks

bool CHStatement::_FindBookmark(int32_t inBookmark, int64_t& outPlace)
{
    // An updatable result carries the server's bookmarks in column 0: look
    // in the cache first, then through the result window by window.
    auto search = [&]() -> bool {
        for (size_t i = 0; i < fWindow.RowCount(); ++i) {
            const VValueSingle* value = _CachedValue(i, 0);
            if (value != nullptr && !value->IsNull() && value->GetLong() == inBookmark) {
                outPlace = static_cast<int64_t>(fFirstCachedRow + i);
                return true;
            }
        }
        return false;
    };
    if (search())
        return true;
    uint32_t skipFirst = fFirstCachedRow;
    size_t skipCount = fWindow.RowCount();
    for (uint32_t first = 0; static_cast<int64_t>(first) < fRowCount;) {
        if (skipCount > 0 && first == skipFirst) {
            first += static_cast<uint32_t>(skipCount);
            continue;
        }
        if (!_FillCacheFromServer(first, 1) || fWindow.RowCount() == 0)
            return false;
        if (search())
            return true;
        first = fFirstCachedRow + static_cast<uint32_t>(fWindow.RowCount());
    }
    return false;
}

// --- Targets

bool CHStatement::_MakeTargets(const CHDescriptor& inIRD, const CHDescriptor* inARD, std::vector<TargetDesc>& outTargets)
{
    int16_t count = inIRD.GetSQL_DESC_COUNT();
    if (count < 0)
        return false;
    outTargets.assign(static_cast<size_t>(count) + 1, TargetDesc{});
    TargetDesc* const targets = outTargets.data();
    int32_t version = GetODBCVersion();
    int16_t bound = inARD != nullptr ? inARD->GetSQL_DESC_COUNT() : -1;
    for (int16_t c = 0; c <= count; ++c) {
        TargetDesc& target = targets[c];
        if (const AttributesPage* record = inIRD.GetRecord(c)) {
            target.fSQLType = ODBCParsing::ODBC3Datatype(record->GetConciseType(), version);
            target.fValueType = record->fValueType != 0 ? record->fValueType : target.fSQLType;
        }
        if (c > bound)
            continue;
        const AttributesPage* record = inARD->GetRecord(c);
        if (record == nullptr)
            continue;
        target.fData = record->GetDataPtr();
        target.fBufferLength = record->GetOctetLength();
        target.fIndicator = record->GetIndicatorPtr();
        target.fOctetLength = record->GetOctetLengthPtr() != target.fIndicator ? record->GetOctetLengthPtr() : nullptr;
        target.fAppCType = record->GetConciseType();
        target.fCType = ODBCParsing::ODBC3Datatype(record->GetConciseType(), version);
        target.fScale = record->GetScale();
        target.fPrecision = record->GetPrecision();
        target.fLeading = record->GetLeadingPrecision();
    }
    return true;
}

// --- One value into one target

namespace {

TargetCType ResolveCType(const TargetDesc& inTarget)
{
    TargetCType type;
    type.fApp = inTarget.fAppCType;
    if (inTarget.fCType == eType_DEFAULT || type.fApp == SQL_C_DEFAULT)
        type.fApp = CHStatement::DefaultCType(inTarget.fSQLType);
    type.fCanonical = CSQLParser::CanonicalCType(type.fApp);
    return type;
}

} // namespace

// True for the value type of a column of text, whose reals a server that
// offered VALUE-KINDS sends as themselves (CSQLParser::_SetTextSource).
static bool IsTextColumn(int32_t inValueType) { return inValueType == eType_WCHAR || inValueType == eType_CHAR; }

// What a conversion into the target takes from its column and its
// descriptor record: the kind of column the values come from and the
// interval's precisions.
static void SetTargetSources(CSQLParser& ioParser, const TargetDesc& inTarget)
{
    ioParser._SetDateSource(inTarget.fSQLType == eType_DATE);
    ioParser._SetDecimalSource(inTarget.fValueType == eType_DOUBLE);
    ioParser._SetTextSource(IsTextColumn(inTarget.fValueType));
    ioParser._SetIntervalPrecision(inTarget.fPrecision);
    ioParser._SetIntervalLeadingPrecision(inTarget.fLeading);
}

// Converts the value of column inColumn into the target, narrow text in
// inCharSet, from the GetData offset on; advances the offset. Answers the
// status of the conversion.
// ioParser is the holder the conversion uses (one serves a whole fetch: it
// is set up afresh for each value); inType is ResolveCType of the target.
// inPieces, when given, is the value's form for the target's C type, made
// before: the piece is written from it (SQLGetData).
static Eodbc3ErrorCode ConvertInto(TargetDesc& ioTarget, const VValueSingle* inValue,
                                   CharSet inCharSet, uint64_t& ioOffset, bool& outExhausted, bool inDynamic,
                                   AttributesPage* ioARDRecord, CSQLParser& ioParser, const TargetCType& inType,
                                   const CSQLParser::Pieces* inPieces = nullptr)
{
    const int32_t appType = inType.fApp;
    const int32_t canonical = inType.fCanonical;
    Eodbc3ErrorCode status = kSQLState_00000;
    int64_t length = kNullData;
    if (inValue == nullptr || inValue->IsNull()) {
        WriteEmptyText(canonical, ioTarget.fData, ioTarget.fBufferLength);
        outExhausted = true;
        if (ioTarget.fIndicator == nullptr)
            status = kSQLState_22002;
    } else {
        int64_t capacity = CSQLParser::FixedSizeOf(appType, ioTarget.fBufferLength);
        CSQLParser& parser = ioParser;
        parser.SetCharSet(inCharSet);
        parser._AdoptBuffer(ioTarget.fData, ioTarget.fData != nullptr ? capacity : 0);
        parser._SetType(appType, canonical);
        SetTargetSources(parser, ioTarget);
        if (inPieces != nullptr)
            parser._WritePiece(*inPieces, static_cast<int64_t>(ioOffset), true);
        else
            parser._Init(*inValue, ioTarget.fScale, static_cast<int64_t>(ioOffset));
        int64_t total = parser.GetLength();
        int64_t delivered = parser.GetDelivered();
        int64_t terminator = TerminatorSize(canonical);
        bool piecewise = canonical == SQL_C_CHAR || canonical == SQL_C_WCHAR || canonical == SQL_C_BINARY;
        if (inDynamic && piecewise && total - static_cast<int64_t>(ioOffset) > capacity && ioARDRecord != nullptr &&
            total < INT32_MAX) {
            // A growable buffer: replaced by one that holds the whole value.
            int64_t size = std::max<int64_t>(total, 1);
            void* buffer = std::calloc(1, static_cast<size_t>(size));
            if (buffer != nullptr) {
                if (ioTarget.fBufferLength != 0)
                    std::free(ioTarget.fData);
                ioTarget.fData = buffer;
                ioTarget.fBufferLength = size;
                (*ioARDRecord)[kDesc_DataPtr].fPointer = buffer;
                (*ioARDRecord)[kDesc_Length].fInt64 = size;
                (*ioARDRecord)[kDesc_OctetLength].fInt64 = size;
                ioOffset = 0;
                CSQLParser again(inCharSet);
                again._AdoptBuffer(buffer, size);
                again._SetType(appType);
                SetTargetSources(again, ioTarget);
                again._Init(*inValue, ioTarget.fScale, 0);
                total = again.GetLength();
                delivered = again.GetDelivered();
                status = again.GetStatus();
            } else {
                status = kSQLState_HY001;
            }
        } else {
            status = parser.GetStatus();
        }
        if (piecewise) {
            int64_t data = std::max<int64_t>(total - terminator, 0);
            length = std::max<int64_t>(data - static_cast<int64_t>(ioOffset), 0);
            // The next piece starts after what this one delivered. A text
            // ends with the piece that holds its terminator: an empty one
            // whose terminator did not fit (a length probe) is still to read.
            int64_t next = static_cast<int64_t>(ioOffset) + delivered;
            ioOffset = static_cast<uint64_t>(next);
            outExhausted = next >= data && !(terminator > 0 && status == kSQLState_01004);
        } else {
            length = total;
            outExhausted = true;
        }
        if (status != kSQLState_00000 && !CDiagRec::IsWarning(status)) {
            // A failed conversion delivers nothing.
            outExhausted = true;
            return status;
        }
    }
    if (ioTarget.fIndicator != nullptr)
        *ioTarget.fIndicator = length;
    if (ioTarget.fOctetLength != nullptr && length != kNullData)
        *ioTarget.fOctetLength = length;
    return status;
}

// --- Rowsets

uint64_t CHStatement::_FetchRowSetFromCache(TargetDesc* ioTargets, uint16_t* ioRowStatus, uint64_t inFirst,
                                            uint64_t inCount, const FetchScope& inScope)
{
    if (inCount < 1)
        return 0;
    if (ioRowStatus != nullptr) {
        for (uint64_t i = 0; i < inCount; ++i)
            ioRowStatus[i] = SQL_ROW_NOROW;
    }
    const int64_t limit = inScope.fLimit;
    const int16_t columns = inScope.fIRD->GetSQL_DESC_COUNT();
    CHDescriptor* ard = inScope.fARD;
    const bool dynamic = inScope.fDynamic;
    const bool targetsKept = inScope.fTargetsKept;
    uint64_t rowBindType = GetRowBindType();
    int64_t* bindOffset = static_cast<int64_t*>(AttributePointer<SQL_ATTR_ROW_BIND_OFFSET_PTR>());
    int64_t offset = bindOffset != nullptr ? *bindOffset : 0;
    const CharSet charSet = NarrowCharSet();

    // The plan of the fetch, the same for every row: per column its C type,
    // its ARD record (growable buffers), where its values go and the direct
    // path from the cached value into the buffer; one value holder serves
    // the values that take the general path.
    const size_t slots = static_cast<size_t>(std::max<int16_t>(columns, 0)) + 1;
    std::vector<ColumnWork>& work = fFetchWork;
    // The plan of the last fetch serves again when all it was made from is
    // the same (row-by-row fetches keep their bindings): kept targets are
    // the ones it was made from.
    const bool same = !dynamic && work.size() == slots && fFetchPlanTargets.size() == slots &&
                      fFetchPlanBindType == rowBindType && fFetchPlanCharSet == charSet &&
                      (targetsKept || std::equal(ioTargets, ioTargets + slots, fFetchPlanTargets.begin(), SameTarget));
    if (!same) {
        work.assign(slots, ColumnWork{});
        fFetchPlanTargets.assign(ioTargets, ioTargets + slots);
        fFetchPlanBindType = rowBindType;
        fFetchPlanCharSet = charSet;
        fFetchUsed.clear();
    }
    for (int16_t c = 0; c <= columns && !same; ++c) {
        ColumnWork& column = work[static_cast<size_t>(c)];
        const TargetDesc& target = ioTargets[c];
        column.fType = ResolveCType(target);
        if (ard != nullptr && dynamic)
            column.fARDRecord = ard->GetRecord(c);
        column.fUsed = target.fData != nullptr || target.fIndicator != nullptr || target.fOctetLength != nullptr;
        // Column-wise, a fixed-size C type's element is its size, whatever
        // the buffer length says.
        column.fDataStep = rowBindType != 0 ? static_cast<int64_t>(rowBindType)
                                            : CSQLParser::FixedSizeOf(column.fType.fApp, target.fBufferLength);
        column.fIndicatorStep = rowBindType != 0 ? static_cast<int64_t>(rowBindType) : int64_t(sizeof(int64_t));
        column.fPlan = kyvo::plan::PlanColumn(column.fType.fApp, column.fType.fCanonical, target.fBufferLength,
                                              charSet, target.fData != nullptr, dynamic);
        column.fByPlan = target.fData != nullptr && !dynamic && column.fPlan.fPath != kyvo::plan::EDirect::kGeneral;
        if (column.fUsed)
            fFetchUsed.push_back(c);
    }
    CSQLParser parser;

    // A value written the long way: from the typed value when the plan takes
    // it, else by the general conversion. Answers its status.
    auto writeCell = [&](uint64_t i, size_t cached, int16_t c) -> Eodbc3ErrorCode {
        ColumnWork& column = work[static_cast<size_t>(c)];
        TargetDesc& target = ioTargets[c];
        // Where this row's value goes: the bound addresses, the bind offset,
        // and the row's place in the arrays.
        const int64_t index = static_cast<int64_t>(i);
        void* data = dynamic && i == 0 ? target.fData : Advance(target.fData, offset + column.fDataStep * index);
        int64_t* indicator = Advance(target.fIndicator, offset + column.fIndicatorStep * index);
        int64_t* octetLength = Advance(target.fOctetLength, offset + column.fIndicatorStep * index);
        if (data == nullptr && indicator == nullptr)
            return kSQLState_00000;
        Eodbc3ErrorCode status = kSQLState_00000;
        int64_t length = 0;
        bool direct = false;
        if (data != nullptr && static_cast<size_t>(c) < fWindow.Width()) {
            const kyvo::wire::Cell& cell = fWindow.At(cached, static_cast<size_t>(c));
            switch (cell.fKind) {
            case kyvo::wire::ECell::kBytes:
                direct = kyvo::plan::WriteFromStreamForm(column.fPlan, fWindow.TypeOf(static_cast<size_t>(c)),
                                                         fWindow.BytesOf(cell), data, status, length);
                break;
            case kyvo::wire::ECell::kPlace: {
                const auto place = static_cast<int32_t>(cell.fOffset);
                direct = kyvo::plan::WriteFromStreamForm(column.fPlan, eType_INTEGER,
                                                         reinterpret_cast<const uint8_t*>(&place), data, status, length);
                break;
            }
            case kyvo::wire::ECell::kValue: {
                const VValueSingle* value = _CachedValue(cached, c);
                direct = value != nullptr && !value->IsNull() &&
                         kyvo::plan::WriteDirect(column.fPlan, *value, data, status, length);
                break;
            }
            case kyvo::wire::ECell::kNull: break;
            }
        }
        if (direct) {
            if (indicator != nullptr)
                *indicator = length;
            if (octetLength != nullptr)
                *octetLength = length;
            return status;
        }
        const VValueSingle* value = _CachedValue(cached, c);
        if (value == nullptr && _IsValueLost(cached, c))
            return kSQLState_HY001;
        TargetDesc here = target;
        here.fData = data;
        here.fIndicator = indicator;
        here.fOctetLength = octetLength;
        fGetDataColumn = c;
        fGetDataOffset = 0;
        bool exhausted = false;
        status = ConvertInto(here, value, charSet, fGetDataOffset, exhausted, dynamic && i == 0,
                             column.fARDRecord, parser, column.fType);
        if (dynamic && i == 0)
            target.fData = here.fData, target.fBufferLength = here.fBufferLength;
        return status;
    };

    // The statuses of the rows a window holds, reported row by row, column
    // by column once the window's rows are written.
    std::vector<FetchReport>& reports = fFetchReports;

    uint64_t delivered = 0;
    uint64_t failedRows = 0;
    uint64_t end = inCount;
    if (limit <= static_cast<int64_t>(inFirst))
        end = 0;
    else if (static_cast<int64_t>(inFirst + inCount) > limit)
        end = static_cast<uint64_t>(limit) - inFirst;
    while (delivered < end) {
        // The rowset is in the cache (_LoadRows): its rows are written once
        // they have all come, so that a fetch that fails writes nothing.
        const uint64_t r = inFirst + delivered;
        if (r < fFirstCachedRow || r >= fFirstCachedRow + fWindow.RowCount())
            break;
        // The rows of the rowset that this window holds.
        const size_t cachedFirst = static_cast<size_t>(r - fFirstCachedRow);
        const uint64_t first = delivered;
        const uint64_t last = std::min<uint64_t>(end, first + (fWindow.RowCount() - cachedFirst));
        reports.clear();
        const size_t width = fWindow.Width();
        // Runs pay for their set-up over several rows: up to three rows (a
        // fetch row by row) are written value by value.
        constexpr uint64_t kRunRows = 4;
        const size_t count = static_cast<size_t>(last - first);
        if (count < kRunRows) {
            const uint8_t* const bytes = fWindow.BytesOf(kyvo::wire::Cell{});
            ColumnWork* const columnsWork = work.data();
            for (size_t k = 0; k < count; ++k) {
                const kyvo::wire::Cell* const cells = &fWindow.At(cachedFirst + k, 0);
                const auto row = static_cast<int64_t>(first + k);
                for (const int16_t c : fFetchUsed) {
                    ColumnWork& column = columnsWork[c];
                    const auto place = static_cast<size_t>(c);
                    if (column.fByPlan && place < width) {
                        // The write for the column's server type, chosen again
                        // when a result of other types comes under the plan.
                        if (const int32_t type = fWindow.TypeOf(place); type != column.fCellType) {
                            column.fCellType = type;
                            column.fCellWrite = kyvo::plan::CellWriteFor(column.fPlan, type);
                        }
                        const TargetDesc& target = ioTargets[c];
                        int64_t length = 0;
                        if (column.fCellWrite != nullptr && cells[place].fKind == kyvo::wire::ECell::kBytes &&
                            column.fCellWrite(column.fPlan, column.fCellType, bytes + cells[place].fOffset,
                                              static_cast<uint8_t*>(target.fData) + offset + column.fDataStep * row,
                                              length)) {
                            const int64_t at = offset + column.fIndicatorStep * row;
                            if (int64_t* indicator = Advance(target.fIndicator, at))
                                *indicator = length;
                            if (int64_t* octetLength = Advance(target.fOctetLength, at))
                                *octetLength = length;
                            continue;
                        }
                    }
                    const Eodbc3ErrorCode status = writeCell(first + k, cachedFirst + k, c);
                    if (status != kSQLState_00000)
                        reports.push_back(FetchReport{first + k, c, status});
                }
            }
        } else {
            for (const int16_t c : fFetchUsed) {
                ColumnWork& column = work[static_cast<size_t>(c)];
                const TargetDesc& target = ioTargets[c];
                column.fRuns = column.fByPlan && static_cast<size_t>(c) < width;
                if (!column.fRuns)
                    continue;
                // Row i of the run is row first + i of the rowset.
                kyvo::plan::ColumnRun& run = column.fRun;
                const int64_t base = offset + static_cast<int64_t>(first) * column.fDataStep;
                const int64_t indicatorBase = offset + static_cast<int64_t>(first) * column.fIndicatorStep;
                run.fCells = &fWindow.At(cachedFirst, static_cast<size_t>(c));
                run.fCellStep = width;
                run.fBytes = fWindow.BytesOf(kyvo::wire::Cell{});
                run.fType = fWindow.TypeOf(static_cast<size_t>(c));
                run.fData = static_cast<uint8_t*>(target.fData) + base;
                run.fDataStep = column.fDataStep;
                run.fIndicator = Advance(target.fIndicator, indicatorBase);
                run.fOctetLength = Advance(target.fOctetLength, indicatorBase);
                run.fIndicatorStep = column.fIndicatorStep;
            }
            // In blocks of rows and column by column within a block: a
            // block's bytes and cells are still in the cache when the next
            // column reads them.
            constexpr size_t kBlockRows = 64;
            for (size_t block = 0; block < count; block += kBlockRows) {
                const size_t blockEnd = std::min(count, block + kBlockRows);
                for (const int16_t c : fFetchUsed) {
                    const ColumnWork& column = work[static_cast<size_t>(c)];
                    for (size_t k = block; k < blockEnd; ++k) {
                        if (column.fRuns) {
                            k = kyvo::plan::WriteRun(column.fPlan, column.fRun, k, blockEnd);
                            if (k == blockEnd)
                                break;
                        }
                        const Eodbc3ErrorCode status = writeCell(first + k, cachedFirst + k, c);
                        if (status != kSQLState_00000)
                            reports.push_back(FetchReport{first + k, c, status});
                    }
                }
            }
        }
        fGetDataColumn = -1;
        fGetDataOffset = 0;
        // Statuses in the order of rows, then columns.
        const auto byRow = [](const FetchReport& a, const FetchReport& b) { return a.fRow < b.fRow; };
        if (!std::is_sorted(reports.begin(), reports.end(), byRow))
            std::stable_sort(reports.begin(), reports.end(), byRow);
        size_t next = 0;
        const int16_t stateBefore = GetState();
        for (uint64_t i = first; i < last; ++i) {
            uint16_t rowStatus = fRowStatusArray != nullptr ? fRowStatusArray[cachedFirst + (i - first)] : SQL_ROW_SUCCESS;
            bool failed = false;
            for (; next < reports.size() && reports[next].fRow == i; ++next) {
                const Eodbc3ErrorCode status = reports[next].fStatus;
                if (status == kSQLState_01004)
                    PushError(status, "String data, right truncated.");
                else
                    PushError(status);
                SetNewestRecordRow(static_cast<int64_t>(i + 1));
                if (CDiagRec::IsWarning(status)) {
                    if (rowStatus == SQL_ROW_SUCCESS)
                        rowStatus = SQL_ROW_SUCCESS_WITH_INFO;
                } else {
                    rowStatus = SQL_ROW_ERROR;
                    failed = true;
                }
            }
            if (failed)
                ++failedRows;
            if (ioRowStatus != nullptr)
                ioRowStatus[i] = rowStatus;
        }
        // A row that fails is an error of that row: the fetch itself has
        // succeeded with information while some rows came (decided below).
        if (GetState() == kSQL_ERROR && stateBefore != kSQL_ERROR)
            SetState(kSQL_SUCCESS_WITH_INFO);
        delivered = last;
    }
    // Every row failed: the fetch fails.
    if (failedRows > 0 && failedRows == delivered)
        SetState(kSQL_ERROR);
    return delivered;
}

// --- Fetch

bool CHStatement::_LoadRows(uint64_t inFirst, uint64_t inCount, RowsetCut& outCut)
{
    outCut = RowsetCut{};
    // Whether the cache holds the rows, or those of them before the end of
    // a result whose count is known.
    const auto held = [&] {
        const uint64_t cachedEnd = fFirstCachedRow + fWindow.RowCount();
        const bool ended = fRowCountKnown && cachedEnd >= static_cast<uint64_t>(std::max<int32_t>(fRowCount, 0));
        return inFirst >= fFirstCachedRow && (inFirst < cachedEnd || ended) &&
               (inFirst + inCount <= cachedEnd || ended);
    };
    const auto pastEnd = [&] { return fRowCountKnown && inFirst >= static_cast<uint64_t>(std::max<int32_t>(fRowCount, 0)); };
    if (inCount == 0 || pastEnd() || held())
        return true;
    // The rows are asked for from the first one: one window holds them all,
    // so that they are written once every one has come. The window the
    // current rowset is in is kept aside until the fetch is over, so that a
    // fetch that fails leaves the cursor's rows where SQLGetData and
    // SQLSetPos find them, without asking the server (it may be lost; one
    // that lets go of the rows in front of a window cannot send them again).
    if (fWindow.RowCount() > 0)
        _SetWindowAside();
    if (_FillCacheFromServer(static_cast<uint32_t>(inFirst), static_cast<uint32_t>(inCount), true) && held())
        return true;
    if (!IsStateClear())
        return false;
    if (pastEnd() || held())
        return true;
    // The window stops before the rows asked for while the result goes on: a
    // streamed result ends at a row (a value that its column cannot carry,
    // SQLite's error computing it), and the server says why when it is asked
    // for that row. The window from it is refused, so the window at hand
    // keeps the rows before it, which the fetch delivers: an error of that
    // row is that row's alone. (A forward stream lets go of the rows in
    // front of the window asked for; those the rowset has are held here.)
    const bool some = fWindow.RowCount() > 0 && inFirst >= fFirstCachedRow;
    const uint64_t missing = some ? fFirstCachedRow + fWindow.RowCount() : inFirst;
    if (missing != inFirst) {
        const int16_t stateBefore = GetState();
        const int32_t recordsBefore = CountDiagRecs();
        if (_FillCacheFromServer(static_cast<uint32_t>(missing), 1)) {
            if (IsStateClear())
                _FlushCache();
        } else if (const CDiagRec* refusal = GetDiagRec(1);
                   CountDiagRecs() == recordsBefore + 1 && refusal != nullptr &&
                   refusal->GetCode() == kSQLState_HY000 && ODBCParsing::IsErrorOfRow(refusal->GetNativeError()) &&
                   fFirstCachedRow <= inFirst && missing == fFirstCachedRow + fWindow.RowCount()) {
            outCut.fRows = missing - inFirst;
            outCut.fError = std::make_unique<CDiagRec>(*refusal);
            outCut.fError->SetRowNumber(static_cast<int64_t>(outCut.fRows + 1));
            _DropNewestDiagRecs(1);
            SetState(stateBefore);
            return true;
        }
    }
    if (IsStateClear()) {
        VString text("The server sends the rows of this result up to row ");
        text.AppendLong8(static_cast<int64_t>(missing));
        text.AppendString(VString(" alone, before its end: the rowset that goes past it cannot be fetched."));
        PushError(kSQLState_HY000, text);
    }
    return false;
}

uint64_t CHStatement::_PositionOnRowSet(uint16_t* ioRowStatus, uint64_t inFirst, uint64_t inCount)
{
    uint64_t rows = 0;
    for (; rows < inCount; ++rows) {
        const uint64_t r = inFirst + rows;
        if (r < fFirstCachedRow || r >= fFirstCachedRow + fWindow.RowCount())
            break;
        if (ioRowStatus != nullptr)
            ioRowStatus[rows] = fRowStatusArray != nullptr ? fRowStatusArray[r - fFirstCachedRow] : SQL_ROW_SUCCESS;
    }
    if (ioRowStatus != nullptr)
        for (uint64_t i = rows; i < inCount; ++i)
            ioRowStatus[i] = SQL_ROW_NOROW;
    return rows;
}

void CHStatement::_SaveReading()
{
    if (fReadingSaved)
        return;
    fReadingSaved = true;
    fSavedColumn = fGetDataColumn;
    fSavedOffset = fGetDataOffset;
    fSavedExhausted = fGetDataExhausted;
    if (!fGetDataPieces.Empty())
        fSavedPieces.Swap(fGetDataPieces);
}

void CHStatement::_EndFetchUndo(bool inRestore)
{
    if (!fReadingSaved)
        return;
    fReadingSaved = false;
    _EndWindowAside(inRestore);
    if (inRestore) {
        fGetDataColumn = fSavedColumn;
        fGetDataOffset = fSavedOffset;
        fGetDataExhausted = fSavedExhausted;
        fGetDataPieces.Swap(fSavedPieces);
    }
    // What fSavedPieces holds now goes, its room with it.
    CSQLParser::Pieces().Swap(fSavedPieces);
}

int16_t CHStatement::FetchScroll(int16_t inOrientation, int64_t inOffset, uint16_t* ioRowStatus, bool inOwnStatusArray)
{
    // SQL_FETCH_NEXT, the usual one, is looked at first.
    if (inOrientation != SQL_FETCH_NEXT) {
        switch (inOrientation) {
        case SQL_FETCH_FIRST:
        case SQL_FETCH_LAST:
        case SQL_FETCH_PRIOR:
        case SQL_FETCH_ABSOLUTE:
        case SQL_FETCH_RELATIVE:
        case SQL_FETCH_BOOKMARK:
            break;
        default:
            return PushError(kSQLState_HY106, "The fetch orientation is none of SQL_FETCH_NEXT, SQL_FETCH_FIRST, "
                                              "SQL_FETCH_LAST, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE, "
                                              "SQL_FETCH_RELATIVE and SQL_FETCH_BOOKMARK.");
        }
    }
    // Whether the server is still there is seen when a window is asked for;
    // rows served from the cache need no look at the socket.
    if (_GetParentIfOpen() == nullptr)
        return GetState();
    if (!fResultOpen || !fRowSet)
        return PushError(kSQLState_24000, "No result set is open on this statement.");
    // A forward-only cursor moves forward alone, on every result: a move back
    // to rows it has passed could not be served by a server that lets go of
    // them (SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1 claims SQL_FETCH_NEXT alone).
    if (inOrientation != SQL_FETCH_NEXT && Attribute<SQL_ATTR_CURSOR_TYPE>() == SQL_CURSOR_FORWARD_ONLY)
        return PushError(kSQLState_HY106, "The cursor is forward-only: it fetches with SQL_FETCH_NEXT alone. Set "
                                          "SQL_ATTR_CURSOR_TYPE to SQL_CURSOR_STATIC before the statement runs "
                                          "to scroll.");

    CHDescriptor* ird = GetImplicitIRD();
    CHDescriptor* ard = GetARD();
    if (ird == nullptr || ard == nullptr)
        return PushError(kSQLState_HYC00, "Unrecoverable error: Lack of row descriptor.");
    if (ard->GetSQL_DESC_COUNT() > ird->GetSQL_DESC_COUNT())
        return PushError(kSQLState_HY000, "Too many binded columns.");

    // What the fetch may change before it knows whether it succeeds: the
    // cache (a count, a bookmark or the rowset asked of the server) and with
    // it SQLGetData's reading of the current row. A fetch that fails leaves
    // them as they were: they are saved before the first call that may
    // change them (_SaveReading), which a fetch served from the cache never
    // makes, and put back when the fetch returns without moving the cursor.
    struct StUndo {
        CHStatement& fStatement;
        ~StUndo()
        {
            if (fStatement.fReadingSaved)
                fStatement._EndFetchUndo(true);
        }
    } undo{*this};

    // SQLExtendedFetch's rowset is SQL_ROWSET_SIZE, the others' the ARD's.
    int64_t rowset =
        static_cast<int64_t>(std::max<uint64_t>(inOwnStatusArray ? GetExtendedFetchRowsetSize() : GetRowArraySize(), 1));
    // Growable driver buffers hold one row.
    const bool dynamic = IsDynamicBind();
    if (dynamic)
        rowset = 1;
    // Moves measured from the end need the count of a streamed row set.
    if (!fRowCountKnown && (inOrientation == SQL_FETCH_LAST || (inOrientation == SQL_FETCH_ABSOLUTE && inOffset < 0))) {
        _SaveReading();
        if (!_ResolveRowCount())
            return IsStateClear() ? PushError(kSQLState_HY000, "The row count of the result could not be learned.")
                                  : GetState();
    }
    // The rows that may be fetched: the result's (while a streamed result's
    // count is not known, the top of the row numbers), within the
    // SQL_ATTR_MAX_ROWS the result was made with.
    const auto lastRow = [&] {
        int64_t rows = fRowCount;
        if (const uint64_t maxRows = fResultMaxRows; maxRows > 0)
            rows = std::min<int64_t>(rows, static_cast<int64_t>(maxRows));
        return rows;
    };
    int64_t last = lastRow();
    const int64_t before = 0;
    const int64_t current = fRowsetStart;
    const bool isBefore = current <= 0;
    const bool isAfter = current > last;
    const int64_t previous = static_cast<int64_t>(fLastRowsetSize);
    bool beforeFirstWarning = false;
    int64_t start = before;

    auto absolute = [&](int64_t inRow) -> int64_t {
        if (inRow < 0) {
            int64_t magnitude = -inRow;
            if (magnitude <= last)
                return last + inRow + 1;
            if (magnitude > rowset)
                return before;
            beforeFirstWarning = true;
            return 1;
        }
        if (inRow == 0)
            return before;
        if (inRow <= last)
            return inRow;
        return last + 1;
    };

    switch (inOrientation) {
    case SQL_FETCH_NEXT:
        if (isBefore)
            start = 1;
        else if (isAfter || current + previous > last)
            start = last + 1;
        else
            start = current + previous;
        break;
    case SQL_FETCH_FIRST:
        start = 1;
        break;
    case SQL_FETCH_LAST:
        start = rowset <= last ? last - rowset + 1 : 1;
        break;
    case SQL_FETCH_PRIOR:
        if (isBefore || current == 1) {
            start = before;
        } else if (isAfter) {
            if (last < rowset) {
                start = 1;
                beforeFirstWarning = last > 0;
            } else {
                start = last - rowset + 1;
            }
        } else if (current <= rowset) {
            start = 1;
            beforeFirstWarning = true;
        } else {
            start = current - rowset;
        }
        break;
    case SQL_FETCH_ABSOLUTE:
        start = absolute(inOffset);
        break;
    case SQL_FETCH_RELATIVE:
        if ((isBefore && inOffset > 0) || (isAfter && inOffset < 0)) {
            start = absolute(inOffset);
        } else if (isBefore) {
            start = before;
        } else if (isAfter) {
            start = last + 1;
        } else if (current + inOffset < 1) {
            if (current == 1 || -inOffset > rowset) {
                start = before;
            } else {
                start = 1;
                beforeFirstWarning = true;
            }
        } else if (current + inOffset > last) {
            start = last + 1;
        } else {
            start = current + inOffset;
        }
        break;
    case SQL_FETCH_BOOKMARK: {
        // A bookmark is the 0-based place of its row in the result.
        auto* bookmark = static_cast<const int32_t*>(GetAttributePointer(16));
        if (bookmark == nullptr)
            return PushError(kSQLState_HY111, "No bookmark was given (SQL_ATTR_FETCH_BOOKMARK_PTR).");
        int64_t place = *bookmark;
        if (fUpdatable) {
            _SaveReading();
            if (!_FindBookmark(*bookmark, place)) {
                if (!IsStateClear())
                    return GetState();
                return PushError(kSQLState_HY111, "The bookmark names no row of this result.");
            }
        }
        int64_t row = place + inOffset + 1;
        start = row < 1 ? before : row > last ? last + 1 : row;
        break;
    }
    default:
        return GetState();
    }

    // The rowset's rows, which the cache must hold before any is written.
    // Reading them may tell where a streamed result ends.
    bool noRows = start <= before || start > last;
    // A result that failed at a row has no end: a move past its last row
    // (SQL_ATTR_MAX_ROWS's) answers the error, as the server answers any
    // window from that row on, and moves nothing.
    if (noRows && start > before && fResultFailure != nullptr)
        return PushError(fResultFailure.get());
    RowsetCut cut;
    if (!noRows) {
        const auto first = static_cast<uint64_t>(start - 1);
        // A whole rowset that the window holds needs nothing more (the one
        // that the end of the result cuts is looked at by _LoadRows).
        if (first < fFirstCachedRow || first + static_cast<uint64_t>(rowset) > fFirstCachedRow + fWindow.RowCount()) {
            _SaveReading();
            if (!_LoadRows(first, static_cast<uint64_t>(std::min<int64_t>(rowset, last - start + 1)), cut)) {
                // Refused with the error of a row: the result failed, from
                // the rowset's first row or before it.
                const CDiagRec* refusal = GetDiagRec(1);
                if (fResultFailure == nullptr && refusal != nullptr && refusal->GetCode() == kSQLState_HY000 &&
                    ODBCParsing::IsErrorOfRow(refusal->GetNativeError())) {
                    fResultFailure = std::make_unique<CDiagRec>(*refusal);
                    fResultFailure->SetRowNumber(CDiagRec::kRowNumberUnknown);
                }
                return GetState();
            }
            last = lastRow();
            noRows = start > last;
        }
    }
    // From here on the fetch moves the cursor: SQLGetData starts afresh on
    // the new rowset.
    if (fReadingSaved)
        _EndFetchUndo(false);
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fGetDataExhausted = false;
    if (!fGetDataPieces.Empty())
        fGetDataPieces.Clear();
    SetLastFetchStatusArray(ioRowStatus, inOwnStatusArray);
    fLastRowsetSize = static_cast<uint64_t>(rowset);
    auto* rowsFetched = static_cast<uint64_t*>(AttributePointer<SQL_ATTR_ROWS_FETCHED_PTR>());
    if (noRows) {
        // Nothing to deliver: the cursor stands before the first or after
        // the last row, and the buffers are left as they are.
        fRowsetStart = start <= before ? 0 : last + 1;
        fRowsetRows = 0;
        fRowsetErrorRow = 0;
        fCursorRow = 0;
        SetRowNumber(0);
        if (rowsFetched != nullptr)
            *rowsFetched = 0;
        if (ioRowStatus != nullptr) {
            for (int64_t i = 0; i < rowset; ++i)
                ioRowStatus[i] = SQL_ROW_NOROW;
        }
        if (last == 0 && (inOrientation == SQL_FETCH_FIRST || inOrientation == SQL_FETCH_LAST))
            PushError(kSQLState_01S06, "Offset sets the rowset in no-data zone.");
        return IsStateClear() ? static_cast<int16_t>(kSQL_NO_DATA) : GetState();
    }

    uint64_t delivered = 0;
    const auto first = static_cast<uint64_t>(start - 1);
    if (Attribute<SQL_ATTR_RETRIEVE_DATA>() == SQL_RD_OFF) {
        // Positioned, no data retrieved: no bound buffer or indicator is written.
        const uint64_t count = static_cast<uint64_t>(std::min<int64_t>(rowset, last - start + 1));
        delivered = _PositionOnRowSet(ioRowStatus, first, count);
        if (ioRowStatus != nullptr)
            for (auto i = static_cast<int64_t>(count); i < rowset; ++i)
                ioRowStatus[i] = SQL_ROW_NOROW;
    } else {
        // The targets of the last fetch serve again while the row
        // descriptors are in the same state; growable buffers move under
        // them, so those are made again.
        const FetchTargetsSource source{ird, ird->GetStamp(), ard, ard->GetStamp(), GetODBCVersion()};
        const bool kept = !dynamic && !fFetchTargets.empty() && fFetchTargetsSource == source;
        if (!kept) {
            fFetchTargetsSource = FetchTargetsSource{};
            if (!_MakeTargets(*ird, ard, fFetchTargets))
                fFetchTargets.clear();
            else if (!dynamic)
                fFetchTargetsSource = source;
        }
        if (!fFetchTargets.empty()) {
            const FetchScope scope{ird, ard, dynamic, last, kept};
            delivered = _FetchRowSetFromCache(fFetchTargets.data(), ioRowStatus, first,
                                              static_cast<uint64_t>(rowset), scope);
        }
    }

    // A rowset in which the server ended the result with the error of a
    // row: the rows before it are fetched, and that row is in error (its
    // record tells which row it is). The result failed there and has no
    // end, so no place of the rowset may read as one past it (SQL_ROW_NOROW,
    // a short count): the rows after it are in error too, since they could
    // not be fetched, and the count is the whole rowset's. The fetch
    // succeeds with information unless every row it fetched is in error.
    fRowsetErrorRow = 0;
    if (cut.fError != nullptr) {
        const int16_t rowsState = GetState();
        PushError(cut.fError.get());
        SetState(rowsState == kSQL_ERROR ? kSQL_ERROR : kSQL_SUCCESS_WITH_INFO);
        fResultFailure = std::move(cut.fError);
        fResultFailure->SetRowNumber(CDiagRec::kRowNumberUnknown);
        if (ioRowStatus != nullptr)
            for (auto i = static_cast<int64_t>(delivered); i < rowset; ++i)
                ioRowStatus[i] = SQL_ROW_ERROR;
        fRowsetErrorRow = delivered + 1;
        delivered = static_cast<uint64_t>(rowset);
    }
    fRowsetStart = start;
    fRowsetRows = delivered;
    // (Most cursors delete nothing: an empty set is not walked.)
    if (!fDeletedSinceFetch.empty())
        fDeletedSinceFetch.clear();
    fCursorRow = delivered > 0 ? 1 : 0;
    SetRowNumber(delivered > 0 ? static_cast<uint64_t>(start) : 0);
    if (rowsFetched != nullptr)
        *rowsFetched = delivered;
    if (delivered == 0)
        return IsStateClear() ? static_cast<int16_t>(kSQL_NO_DATA) : GetState();
    if (beforeFirstWarning)
        PushError(kSQLState_01S06, "Attempt to fetch before the result set returned the first rowset.");
    return GetState();
}

// --- SQLGetData

int16_t CHStatement::GetData(uint16_t inColumn, int32_t inCType, void* outData, int64_t inBufferLength,
                             int64_t* outIndicator)
{
    bool continuation = fGetDataColumn >= 0 && inColumn == static_cast<uint16_t>(fGetDataColumn);
    if (!continuation) {
        fGetDataColumn = static_cast<int16_t>(inColumn);
        fGetDataOffset = 0;
        fGetDataExhausted = false;
        fGetDataPieces.Clear();
    }
    if (outData == nullptr)
        return GetState();
    if (inBufferLength < 0)
        return PushError(kSQLState_HY090, "You musn't provide a minus buffer length.");
    CHDescriptor* ird = GetIRD();
    if (ird == nullptr)
        return PushError(kSQLState_HYC00, "Unrecoverable error: Lack of implementation row descriptor.");
    if (!fResultOpen || !fRowSet || fCursorRow == 0 || fRowsetStart < 1)
        return PushError(kSQLState_24000, "The cursor is not positioned on a row.");
    if (static_cast<int32_t>(inColumn) > ird->GetSQL_DESC_COUNT())
        return PushError(kSQLState_07009, "Column index overflow.");
    if (_IsUnfetchedRow(fCursorRow))
        return PushError(kSQLState_HY109, _UnfetchedRowText(fCursorRow));
    if (_OnRowDeletedSinceFetch())
        return IsStateClear() ? PushError(kSQLState_HY109, "The cursor stands on a row deleted through it since "
                                                           "the rowset was fetched.")
                              : GetState();
    if (continuation && fGetDataExhausted)
        return kSQL_NO_DATA;

    // ODBC's defaults: a numeric's scale 0, an interval's leading field of 2
    // digits and fraction of 6; SQL_ARD_TYPE takes the type, precisions and
    // scale of the ARD.
    int32_t appType = inCType;
    TargetDesc target{};
    target.fPrecision = CSQLParser::kDefaultIntervalPrecision;
    target.fLeading = CSQLParser::kDefaultIntervalLeadingPrecision;
    if (appType == SQL_ARD_TYPE) {
        CHDescriptor* ard = GetARD();
        AttributesPage* record = ard != nullptr ? ard->GetRecord(static_cast<int16_t>(inColumn)) : nullptr;
        appType = record != nullptr ? record->GetConciseType() : SQL_C_DEFAULT;
        if (record != nullptr) {
            target.fPrecision = record->GetPrecision();
            target.fLeading = record->GetLeadingPrecision();
            target.fScale = record->GetScale();
        }
    }
    int32_t version = GetODBCVersion();
    if (AttributesPage* record = ird->GetRecord(static_cast<int16_t>(inColumn))) {
        target.fSQLType = ODBCParsing::ODBC3Datatype(record->GetConciseType(), version);
        target.fValueType = record->fValueType != 0 ? record->fValueType : target.fSQLType;
    }
    target.fAppCType = appType;
    target.fCType = ODBCParsing::ODBC3Datatype(static_cast<int16_t>(appType), version);
    if (target.fCType == eType_None && CSQLParser::CanonicalCType(appType) == 0)
        return PushError(kSQLState_HY003, "Program type out of range.");
    target.fData = outData;
    target.fBufferLength = inBufferLength;
    int64_t indicator = 0;
    target.fIndicator = &indicator;

    uint64_t row = static_cast<uint64_t>(fRowsetStart - 1) + fCursorRow - 1;
    if (row < fFirstCachedRow || row >= fFirstCachedRow + fWindow.RowCount()) {
        const int16_t keepColumn = fGetDataColumn;
        const uint64_t keepOffset = fGetDataOffset;
        if (!_FillCacheFromServer(static_cast<uint32_t>(row), 1) || row < fFirstCachedRow ||
            row >= fFirstCachedRow + fWindow.RowCount())
            return IsStateClear() ? PushError(kSQLState_HY000, "The current row can't be read again.") : GetState();
        fGetDataColumn = keepColumn;
        fGetDataOffset = keepOffset;
    }
    // A call that fails leaves the column as it found it: unread when none
    // of it was delivered before (the application may read it again, as
    // another C type), else at the piece after the last one delivered.
    uint64_t offsetBefore = fGetDataOffset;
    auto leaveAsFound = [&] {
        fGetDataExhausted = false;
        fGetDataOffset = offsetBefore;
        if (offsetBefore == 0) {
            fGetDataColumn = -1;
            fGetDataPieces.Clear();
        }
    };
    auto fail = [&](Eodbc3ErrorCode inStatus) -> int16_t {
        leaveAsFound();
        return PushError(inStatus);
    };
    size_t cached = static_cast<size_t>(row - fFirstCachedRow);
    const VValueSingle* value = _CachedValue(cached, static_cast<int16_t>(inColumn));
    if (value == nullptr && _IsValueLost(cached, static_cast<int16_t>(inColumn))) {
        leaveAsFound();
        return PushError(kSQLState_HY001, "Memory allocation error.\nCan't make the column's value.");
    }
    // The null indicator is the caller's to give: without one a null is 22002.
    if (outIndicator == nullptr)
        target.fIndicator = nullptr;
    // Text and bytes are converted once, on the first piece, and every piece
    // is written from that form.
    const TargetCType type = ResolveCType(target);
    const CSQLParser::Pieces* pieces = nullptr;
    if (value != nullptr && !value->IsNull() && CSQLParser::TakesPieces(type.fCanonical)) {
        const CharSet charSet = NarrowCharSet();
        if (!fGetDataPieces.Holds(type.fCanonical, charSet)) {
            CSQLParser maker(charSet);
            maker._SetType(type.fApp, type.fCanonical);
            maker._SetDateSource(target.fSQLType == eType_DATE);
            maker._SetDecimalSource(target.fValueType == eType_DOUBLE);
            maker._SetTextSource(IsTextColumn(target.fValueType));
            if (fGetDataOffset == 0) {
                if (!maker._MakePieces(*value, fGetDataPieces) && maker.IsError())
                    return fail(maker.GetStatus());
            } else {
                // Pieces delivered as another C type: the reading goes on at
                // the same character of the value, or, where the new form has
                // no such place, is refused and stays where it stood.
                CSQLParser::Pieces made;
                const bool hasForm = maker._MakePieces(*value, made);
                if (!hasForm && maker.IsError())
                    return fail(maker.GetStatus());
                if (hasForm) {
                    int64_t moved = 0;
                    if (!CSQLParser::Pieces::MoveOffset(fGetDataPieces, static_cast<int64_t>(fGetDataOffset), made,
                                                        moved))
                        return PushError(kSQLState_HY000, "The value cannot be read on as this C type from the "
                                                          "middle of a character (or of a byte's two hexadecimal "
                                                          "digits): read on as before to the next whole one.");
                    // The same place in the new form: a call that fails
                    // from here leaves the reading there.
                    fGetDataOffset = static_cast<uint64_t>(moved);
                    offsetBefore = fGetDataOffset;
                    fGetDataPieces.Swap(made);
                }
            }
        }
        // A wide buffer with no room for a character besides its terminator
        // is a length probe: 01004 with the length left, nothing delivered.
        if (fGetDataPieces.Holds(type.fCanonical, charSet))
            pieces = &fGetDataPieces;
    }
    // A form without pieces (the fixed bytes of a number or a time) is
    // written whole, whatever was read of the value's text before.
    uint64_t wholeForm = 0;
    uint64_t& offset = pieces != nullptr || !CSQLParser::TakesPieces(type.fCanonical) ? fGetDataOffset : wholeForm;
    bool exhausted = false;
    CSQLParser parser;
    Eodbc3ErrorCode status =
        ConvertInto(target, value, NarrowCharSet(), offset, exhausted, false, nullptr, parser, type, pieces);
    fGetDataOffset = offset;
    // A failed conversion writes nothing, the length neither.
    if (status != kSQLState_00000 && !CDiagRec::IsWarning(status))
        return fail(status);
    fGetDataExhausted = exhausted;
    if (exhausted)
        fGetDataPieces.Clear();
    if (outIndicator != nullptr)
        *outIndicator = indicator;
    if (status == kSQLState_01004)
        PushError(status, "String data, right truncated.");
    else if (status != kSQLState_00000)
        PushError(status);
    return GetState();
}

// --- Internal halves of the exported functions

int16_t internalFetchScroll(CHStatement& ioStatement, int16_t inOrientation, int64_t inOffset, uint16_t* ioRowStatus,
                            bool inOwnStatusArray)
{
    if (!ioStatement.IsStateClear())
        return ioStatement.GetState();
    return ioStatement.FetchScroll(inOrientation, inOffset, ioRowStatus, inOwnStatusArray);
}

int16_t internalSQLExtendedFetch(CHStatement& ioStatement, int16_t inOrientation, int64_t inOffset,
                                 uint64_t* outRowCount, uint16_t* ioRowStatus)
{
    // SQLExtendedFetch reports its rows through its own arguments, not
    // through SQL_ATTR_ROWS_FETCHED_PTR; its bookmark is its offset (ODBC 2's
    // bookmarks are 32-bit), not SQL_ATTR_FETCH_BOOKMARK_PTR's.
    const int64_t savedFetched = ioStatement.GetAttributeValue(26);
    const int64_t savedBookmark = ioStatement.GetAttributeValue(16);
    int32_t bookmark = static_cast<int32_t>(inOffset);
    if (inOrientation == SQL_FETCH_BOOKMARK) {
        ioStatement.SetAttributeValue(16, static_cast<int64_t>(reinterpret_cast<intptr_t>(&bookmark)));
        inOffset = 0;
    }
    // The count comes through a place of the driver's own, which a fetch
    // writes only when it positions the cursor.
    constexpr uint64_t kNotWritten = UINT64_MAX;
    uint64_t rows = kNotWritten;
    ioStatement.SetAttributeValue(26, static_cast<int64_t>(reinterpret_cast<intptr_t>(&rows)));
    int16_t result = internalFetchScroll(ioStatement, inOrientation, inOffset, ioRowStatus, true);
    ioStatement.SetAttributeValue(26, savedFetched);
    ioStatement.SetAttributeValue(16, savedBookmark);
    if (outRowCount != nullptr && rows != kNotWritten)
        *outRowCount = rows;
    // ODBC 2 has no row status for a row fetched with a warning: an ODBC 2
    // application reads it as fetched.
    if (ioRowStatus != nullptr && ioStatement.GetODBCVersion() == 2 && (result == SQL_SUCCESS_WITH_INFO)) {
        for (uint64_t row = 0; row < ioStatement.GetRowsetRows(); ++row)
            if (ioRowStatus[row] == SQL_ROW_SUCCESS_WITH_INFO)
                ioRowStatus[row] = SQL_ROW_SUCCESS;
    }
    return result;
}
