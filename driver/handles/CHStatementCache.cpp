// CHStatementCache.cpp - the row cache of a statement: one window of rows of
// the current result, read from the connection stream.
//
// Execution hands the first page of rows that comes with its reply to
// _FillCacheFromNetwork; fetching reads the cache and refills it. The values
// are kept as the bytes that came (RowWindow): typed values are made only
// for what asks for them, and bound columns are written from the bytes.
#include "CHStatement.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CSQLParser.h"
#include "ODBCParsing.h"
#include "RowWindow.h"
#include "VLong.h"
#include "VTime.h"
#include "VValueSingle.h"

#include <cstdlib>
#include <cstring>
#include <utility>

using namespace qurn;
using kyvo::wire::Cell;
using kyvo::wire::ECell;
using kyvo::wire::RowWindow;

void CHStatement::_FlushCache()
{
    fWindow.Clear();
    // The window kept for the next time a fetch sets one aside, but not one
    // that is aside now (a fetch whose window failed flushes the cache).
    if (!fWindowAside)
        fAsideWindow.Clear();
    std::free(fRowStatusArray);
    fRowStatusArray = nullptr;
    fFirstCachedRow = 0;
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fGetDataPieces.Clear();
}

void CHStatement::_SetWindowAside()
{
    fAsideWindow.Swap(fWindow);
    std::swap(fAsideStatus, fRowStatusArray);
    std::swap(fAsideFirst, fFirstCachedRow);
    fWindowAside = true;
}

void CHStatement::_EndWindowAside(bool inRestore)
{
    if (!fWindowAside)
        return;
    fWindowAside = false;
    if (inRestore) {
        fAsideWindow.Swap(fWindow);
        std::swap(fAsideStatus, fRowStatusArray);
        std::swap(fAsideFirst, fFirstCachedRow);
    }
    fAsideWindow.Empty();
    std::free(fAsideStatus);
    fAsideStatus = nullptr;
    fAsideFirst = 0;
}

namespace {

// The bytes of the reply already received, read in place as one run. The
// run is copied into the window whole (Commit) before the connection's
// stream is read and when the rows end, so a value read in place lies in the
// window at the run's offset there plus its place in the run; Refresh starts
// a new run after a stream read.
class WindowReader {
public:
    WindowReader(CHConnection& ioConnection, RowWindow& ioWindow) : fConnection(ioConnection), fWindow(ioWindow)
    {
        Refresh();
    }
    WindowReader(const WindowReader&) = delete;
    WindowReader& operator=(const WindowReader&) = delete;

    // The next byte, from the run or the stream; false when it can't be read.
    bool Byte(uint8_t& outByte)
    {
        if (fLeft != 0) {
            outByte = *fNext++;
            --fLeft;
            ++fTaken;
            return true;
        }
        uint32_t got = 0;
        if (!Commit())
            return false;
        const VError read = fConnection.GetData(&outByte, 1, &got);
        Refresh();
        return read == VE_OK && got == 1;
    }

    // Takes the stream form of a value of type inType when the run holds it
    // whole and RowWindow counts it: true, and outOffset is where the window
    // holds it. False (nothing taken) otherwise: the value's own stream
    // reader must read it.
    bool InPlace(int32_t inType, uint32_t& outOffset)
    {
        const int64_t size = kyvo::wire::StreamFormSize(inType, fNext, fLeft);
        if (size < 0 || static_cast<uint64_t>(size) > fLeft || fRunBase + fTaken + size > UINT32_MAX)
            return false;
        outOffset = static_cast<uint32_t>(fRunBase + fTaken);
        fNext += size;
        fLeft -= static_cast<uint32_t>(size);
        fTaken += static_cast<uint32_t>(size);
        return true;
    }

    // Takes the cells that lie whole in the run (RowWindow::TakeCells), a
    // piece of the run at a time, each piece copied into the window while
    // its bytes are still in the cache from the walk; false when the window
    // can't hold them.
    bool TakeCells(size_t inFirstColumn, uint32_t& ioRow, size_t& ioColumn, int64_t* ioLongest)
    {
        constexpr uint32_t kPiece = 16 * 1024;
        for (;;) {
            // A cell longer than a piece is taken with all the bytes at hand.
            const uint32_t piece = fLeft > kPiece ? kPiece : fLeft;
            uint64_t taken =
                fWindow.TakeCells(fNext, piece, fRunBase + fTaken, inFirstColumn, ioRow, ioColumn, ioLongest);
            if (taken == 0 && piece < fLeft)
                taken = fWindow.TakeCells(fNext, fLeft, fRunBase + fTaken, inFirstColumn, ioRow, ioColumn, ioLongest);
            fNext += taken;
            fLeft -= static_cast<uint32_t>(taken);
            fTaken += static_cast<uint32_t>(taken);
            if (!Commit())
                return false;
            if (taken == 0 || fLeft == 0)
                return true;
        }
    }

    // The bytes of the value just taken.
    const uint8_t* Last(uint32_t inOffset) const { return fRun + (inOffset - fRunBase); }

    // Copies the run into the window and consumes it; false when the window
    // can't hold it.
    bool Commit()
    {
        if (fTaken == 0)
            return true;
        const bool kept = fWindow.AppendBytes(fRun, fTaken) != nullptr;
        fConnection.SkipReceived(fTaken);
        fRun = fNext;
        fRunBase += fTaken;
        fTaken = 0;
        return kept;
    }
    void Refresh()
    {
        fRun = fNext = fConnection.PeekReceived(fLeft);
        fRunBase = fWindow.ByteCount();
        fTaken = 0;
    }

private:
    CHConnection& fConnection;
    RowWindow& fWindow;
    const uint8_t* fRun = nullptr;
    const uint8_t* fNext = nullptr;
    uint32_t fLeft = 0;
    uint32_t fTaken = 0;
    uint64_t fRunBase = 0;
};

// Whether a time of day's text may be longer than "hh:mm:ss.fff": below 0 or
// from 100 hours on.
bool MayPassTimeOfDay(const VValueSingle& inValue)
{
    const int64_t milliseconds = inValue.GetLong8();
    return milliseconds < 0 || milliseconds >= 100LL * 3600 * 1000;
}

} // namespace

bool CHStatement::_FillCacheFromNetwork(uint32_t inFirst, uint32_t inLast)
{
    // The reply is being read: a server that has gone shows as a failed
    // read, with no look at the socket before it.
    CHConnection* connection = _GetParentIfOpen();
    std::free(fRowStatusArray);
    fRowStatusArray = nullptr;
    fFirstCachedRow = 0;
    fGetDataColumn = -1;
    fGetDataOffset = 0;
    fWindow.Empty();
    if (connection == nullptr || inLast < inFirst)
        return false;
    CHDescriptor* ird = GetIRD();
    if (ird == nullptr) {
        PushError(kSQLState_HY000, "Unrecoverable error: No ImplementationRowDescriptor.");
        return false;
    }
    uint32_t count = inLast - inFirst + 1;
    fRowStatusArray = static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t)));
    if (fRowStatusArray == nullptr) {
        PushError(kSQLState_HY001, "Memory allocation error:\nCan't allocate status array.");
        return false;
    }
    fFirstCachedRow = inFirst;
    int16_t columns = ird->GetSQL_DESC_COUNT();
    int32_t version = GetODBCVersion();

    // The longest values per column, for the IRD's sizes: a text's units as
    // 4 bytes a unit and 4 (RowWindow::TakeCells), a binary's bytes; the
    // text of a decimal or time of day that may be longer than its type's
    // display size (those are read by their own readers).
    std::vector<int64_t> longest(static_cast<size_t>(columns) + 1, -1);
    std::vector<int64_t> longestText(static_cast<size_t>(columns) + 1, -1);
    std::vector<int32_t> types(static_cast<size_t>(columns) + 1, 0);
    for (int16_t c = 0; c <= columns; ++c) {
        AttributesPage* record = ird->GetRecord(c);
        types[static_cast<size_t>(c)] = record == nullptr           ? 0
                                        : record->fValueType != 0 ? record->fValueType
                                                                  : ODBCParsing::ODBC3Datatype(record->GetConciseType(), version);
    }
    // Without bookmarks from the server, a row's bookmark is its place: a
    // 32-bit integer.
    const size_t firstOnWire = fUpdatable ? 0 : 1;
    if (!fUpdatable)
        types[0] = eType_INTEGER;
    fWindow.Start(types, count, !fUpdatable, inFirst);

    auto fail = [&](const char* inText, int32_t inNative) {
        // A read that a cancel ended has its own record (HY008).
        if (connection->_CallCancelled())
            return;
        PushError(kSQLState_40001, inText, inNative);
        connection->PushError(kSQLState_40001, inText, inNative);
    };
    bool ok = true;
    // The rows' bytes in the reply, counted by the stream's position: those
    // read in place and those read by a value's own reader alike.
    const int64_t replyStart = connection->GetPos();
    WindowReader received(*connection, fWindow);
    // A value read by its own stream reader, after the bytes taken in place.
    const auto readValue = [&](VValueSingle* ioValue) {
        if (ioValue == nullptr || !received.Commit() || ioValue->ReadFromStream(connection) != VE_OK)
            return false;
        received.Refresh();
        ioValue->SetNull(false);
        return true;
    };
    uint32_t row = 0;
    size_t column = firstOnWire;
    const size_t width = static_cast<size_t>(columns) + 1;
    while (ok) {
        // The common cells straight from the bytes at hand, then one cell
        // the long way.
        if (!received.TakeCells(firstOnWire, row, column, longest.data())) {
            ok = false;
            break;
        }
        if (row >= count)
            break;
        Cell& cell = fWindow.At(row, column);
        cell.fKind = ECell::kNull;
        uint8_t status = 0;
        if (!received.Byte(status)) {
            fail("Can't get status byte.", 0);
            ok = false;
            break;
        }
        if (status == '2') {
            VLong code;
            ok = received.Commit();
            code.ReadFromStream(connection);
            received.Refresh();
            fRowStatusArray[row] = 5; // SQL_ROW_ERROR
        } else if (status == 0xFF) {
            fFetchStopped = true;
            fail("-1: Must stop the fetch process.", 0);
            received.Commit();
            VLong code;
            if (code.ReadFromStream(connection) == VE_OK)
                fail("-1 as status byte, have to stop fetch process", code.GetLong());
            ok = false;
            break;
        } else if (status == '1') {
            const int32_t type = types[column];
            uint32_t offset = 0;
            if (received.InPlace(type, offset)) {
                const uint8_t* bytes = received.Last(offset);
                if (type == eType_DATE && kyvo::wire::IsZeroDate(bytes)) {
                    // The zero date reads as null.
                } else {
                    cell.fOffset = offset;
                    cell.fKind = ECell::kBytes;
                }
                if (type == eType_CHAR || type == eType_WCHAR) {
                    int32_t word;
                    std::memcpy(&word, bytes, sizeof word);
                    const int64_t length = -static_cast<int64_t>(word);
                    longest[column] = std::max<int64_t>(longest[column], length * 4 + 4);
                }
            } else {
                // Any other form, or one not whole in the bytes received: the
                // value's own stream reader.
                VValueSingle* value = fWindow.ValueFor(row, column);
                if (!readValue(value)) {
                    cell.fKind = ECell::kNull;
                    ok = false;
                    break;
                }
                if (type == eType_DATE)
                    static_cast<VTime*>(value)->NullIfZero();
                if (type == eType_CHAR || type == eType_WCHAR) {
                    // Text columns hold strings (ODBCParsing::CreateVValue): their length needs no copy.
                    const int64_t length = static_cast<const VString*>(value)->GetLength();
                    longest[column] = std::max<int64_t>(longest[column], length * 4 + 4);
                } else if (type == eType_BINARY) {
                    longest[column] = std::max<int64_t>(longest[column], value->GetFullSpaceOnDisk());
                } else if (type == eType_DOUBLE || (type == eType_TIME && MayPassTimeOfDay(*value))) {
                    // Decimals (a double's column holds them) and times of day
                    // from 100 hours on or below 0.
                    longestText[column] = std::max(longestText[column], CSQLParser::TextLengthOf(*value));
                }
            }
        } else if (status == '3') {
            // A value that its column's kind cannot carry, in a kind of its
            // own (a server that offered VALUE-KINDS): its kind's number, then
            // the value, read into a value of that kind, which converts as
            // what it is. The column's description stays.
            uint8_t kind = 0;
            const int32_t own = received.Byte(kind) ? kyvo::wire::OwnKindType(kind) : eType_None;
            VValueSingle* value = own != eType_None ? fWindow.ValueOfType(row, column, own) : nullptr;
            if (!readValue(value)) {
                cell.fKind = ECell::kNull;
                ok = false;
                break;
            }
            // A real of a column of decimals, which it writes as one, or of
            // a column of text, which writes it as its text (a server that
            // offered VALUE-KINDS sends its reals so).
            if (types[column] == eType_DOUBLE)
                longestText[column] = std::max(longestText[column], CSQLParser::TextLengthOf(*value, true));
            else if ((types[column] == eType_CHAR || types[column] == eType_WCHAR) && own == eType_REAL)
                longest[column] = std::max<int64_t>(longest[column],
                                                    CSQLParser::ColumnTextLengthOf(value->GetReal()) * 4 + 4);
        } else if (status != '0') {
            fail("Unavailable status byte.", 0);
            ok = false;
            break;
        }
        if (++column == width) {
            column = firstOnWire;
            ++row;
        }
    }
    if (!received.Commit())
        ok = false;
    if (ok)
        fWindow.SetWireBytes(static_cast<uint64_t>(std::max<int64_t>(0, connection->GetPos() - replyStart)));
    if (!ok) {
        _FlushCache();
        connection->FlushStream();
        // A cancel gave the rows up: the connection drops the rest before its
        // next request.
        if (connection->_CallCancelled())
            _PushConnectionErrors(*connection);
        else
            PushError(kSQLState_40001, "Can't get value.");
    }
    // The IRD describes the window's values. Narrow text in UTF-8 may take
    // more bytes than units: those are counted when a description is read
    // (_CountTextCharacters), not here for every value.
    const bool countUTF8 = NarrowCharSet() == qurn::VTC_UTF_8;
    for (int16_t c = 1; c <= columns; ++c) {
        const size_t at = static_cast<size_t>(c);
        const int32_t type = types[at];
        CHDescriptor::SLongest values;
        if (type == eType_CHAR || type == eType_WCHAR)
            values.fUnits = longest[at] < 0 ? -1 : (longest[at] - 4) / 4;
        else if (type == eType_BINARY)
            values.fUnits = longest[at];
        else
            values.fText = longestText[at];
        ird->DescribeValuesRead(static_cast<uint16_t>(c), ODBCParsing::DescribedType(type), values,
                                GetOpenQueryFlag(), countUTF8);
    }
    return ok;
}

void CHStatement::_CountTextCharacters()
{
    CHDescriptor* ird = GetIRD();
    if (ird == nullptr)
        return;
    const int16_t columns = ird->GetSQL_DESC_COUNT();
    for (int16_t c = 1; c <= columns; ++c) {
        const AttributesPage* record = static_cast<const CHDescriptor*>(ird)->GetRecord(c);
        if (record == nullptr || !record->fUTF8Pending)
            continue;
        // The window holds the rows the record describes.
        const int64_t characters = fWindow.LongestUTF8(static_cast<size_t>(c));
        ird->DescribeTextCharacters(static_cast<uint16_t>(c), characters, GetOpenQueryFlag());
    }
}
