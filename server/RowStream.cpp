// RowStream.cpp - rows put in their wire form straight from SQLite's columns,
// and the lazily stepped row set that holds them.
#include "RowStream.h"

#include "VPtrStream.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kyvo::server {

namespace {

// A value's bytes after its status byte '1', put in one append: the stream
// forms are in the machine's byte order (little-endian here). Every column
// of every streamed row comes here, so each costs one append, not one a
// field.
template <class... T>
void PutValue(std::string& ioBytes, T... inFields)
{
    char bytes[1 + (sizeof(T) + ...)];
    bytes[0] = '1';
    size_t at = 1;
    ((std::memcpy(bytes + at, &inFields, sizeof(T)), at += sizeof(T)), ...);
    ioBytes.append(bytes, sizeof bytes);
}

// A text value of pure ASCII without zero bytes: its UTF-16 form is its bytes
// widened, written without a detour through a string object.
bool PutAsciiString(std::string& ioBytes, const unsigned char* inText, int inSize)
{
    for (int i = 0; i < inSize; ++i)
        if (inText[i] == 0 || inText[i] >= 0x80)
            return false;
    // The status, the length (negative: a string's characters follow as
    // UTF-16 units) and the units, in one growth of the bytes.
    const size_t at = ioBytes.size();
    ioBytes.resize(at + 5 + static_cast<size_t>(inSize) * 2);
    char* out = ioBytes.data() + at;
    out[0] = '1';
    const int32_t length = -inSize;
    std::memcpy(out + 1, &length, sizeof length);
    out += 5;
    for (int i = 0; i < inSize; ++i) {
        out[2 * i] = static_cast<char>(inText[i]);
        out[2 * i + 1] = 0;
    }
    return true;
}

const char kOtherRows[] = "The query gave other rows when it ran again after a stop: its result cannot be read on.";

} // namespace

bool EncodeCell(const Cell& inCell, Kind inKind, std::string& ioBytes)
{
    if (inCell.IsNull()) {
        ioBytes += '0';
        return true;
    }
    if (!CellFitsKind(inCell, inKind))
        return false;
    qurn::VPtrStream stream;
    stream.OpenWriting();
    WriteCellValue(stream, inCell, inKind);
    stream.CloseWriting(false);
    ioBytes += '1';
    ioBytes.append(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize());
    return true;
}

bool EncodeColumn(sqlite3_stmt* inStatement, int inColumn, Kind inKind, bool inOwnKinds, std::string& ioBytes)
{
    const int type = sqlite3_column_type(inStatement, inColumn);
    if (type == SQLITE_NULL) {
        ioBytes += '0';
        return true;
    }
    // The common kinds are written here; the others take the cell's way.
    switch (inKind) {
    case Kind::Long:
        if (type == SQLITE_INTEGER) {
            const int64_t value = sqlite3_column_int64(inStatement, inColumn);
            if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
                return false;
            PutValue(ioBytes, static_cast<int32_t>(value));
            return true;
        }
        break;
    case Kind::Long8:
        if (type == SQLITE_INTEGER) {
            PutValue(ioBytes, static_cast<int64_t>(sqlite3_column_int64(inStatement, inColumn)));
            return true;
        }
        break;
    case Kind::Real:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            double value = 0;
            if (type == SQLITE_INTEGER) {
                const int64_t integer = sqlite3_column_int64(inStatement, inColumn);
                if (!IntegerIsExactReal(integer))
                    return false; // a double would round it
                value = static_cast<double>(integer);
            } else {
                value = sqlite3_column_double(inStatement, inColumn);
            }
            PutValue(ioBytes, value);
            return true;
        }
        return false;
    case Kind::String:
    case Kind::Text:
        if (type == SQLITE_TEXT) {
            const unsigned char* text = sqlite3_column_text(inStatement, inColumn);
            const int size = sqlite3_column_bytes(inStatement, inColumn);
            if (text != nullptr && PutAsciiString(ioBytes, text, size))
                return true;
        } else if (type == SQLITE_BLOB) {
            return false;
        }
        [[fallthrough]];
    case Kind::Float:
        // A real in a column of text or of decimals, as itself.
        if (GoesAsItself(inOwnKinds, inKind, type)) {
            EncodeOwnKind(Cell::FromColumn(inStatement, inColumn), ioBytes);
            return true;
        }
        break;
    case Kind::Time:
        if (type == SQLITE_TEXT) {
            const unsigned char* text = sqlite3_column_text(inStatement, inColumn);
            const int size = sqlite3_column_bytes(inStatement, inColumn);
            int16_t f[7];
            if (text == nullptr ||
                !ParseDateTime(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)), f))
                return false;
            PutValue(ioBytes, f[0], static_cast<uint8_t>(f[1]), static_cast<uint8_t>(f[2]),
                     static_cast<int32_t>(((f[3] * 60 + f[4]) * 60 + f[5]) * 1000 + f[6]));
            return true;
        }
        return false;
    default:
        break;
    }
    return EncodeCell(Cell::FromColumn(inStatement, inColumn), inKind, ioBytes);
}

void EncodeOwnKind(const Cell& inCell, std::string& ioBytes)
{
    KindInference inference;
    inference.Add(inCell);
    const Kind kind = inference.Result();
    qurn::VPtrStream stream;
    stream.OpenWriting();
    WriteCellValue(stream, inCell, kind);
    stream.CloseWriting(false);
    ioBytes += kOwnKindStatus;
    ioBytes += static_cast<char>(kind);
    ioBytes.append(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize());
}

namespace {

// The high and the low half of a full product, folded into one: every bit
// of either factor reaches every bit of the result.
inline uint64_t FoldedProduct(uint64_t inA, uint64_t inB)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(inA) * inB;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

constexpr uint64_t kDigestKey = 0xa0761d6478bd642f;
constexpr uint64_t kDigestEnd = 0xe7037ed1a0b428db;

// 16 bytes into the state. The state is added to, not replaced: a product
// that comes out 0 loses the 16 bytes, never what came before them.
inline uint64_t DigestStep(uint64_t inState, const char* inBytes)
{
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, inBytes, sizeof first);
    std::memcpy(&second, inBytes + 8, sizeof second);
    return inState + FoldedProduct(first ^ kDigestKey, second ^ inState);
}

} // namespace

void ByteDigest::Add(const char* inBytes, size_t inSize)
{
    const size_t pending = fSize % sizeof fPending;
    fSize += inSize;
    if (pending != 0) {
        const size_t take = std::min(inSize, sizeof fPending - pending);
        std::memcpy(fPending + pending, inBytes, take);
        if (pending + take < sizeof fPending)
            return;
        fState = DigestStep(fState, fPending);
        inBytes += take;
        inSize -= take;
    }
    // The rows a forward stream lets go come here, every byte: 64 a turn.
    uint64_t state = fState;
    for (; inSize >= 64; inBytes += 64, inSize -= 64) {
        state = DigestStep(state, inBytes);
        state = DigestStep(state, inBytes + 16);
        state = DigestStep(state, inBytes + 32);
        state = DigestStep(state, inBytes + 48);
    }
    for (; inSize >= 16; inBytes += 16, inSize -= 16)
        state = DigestStep(state, inBytes);
    fState = state;
    if (inSize > 0)
        std::memcpy(fPending, inBytes, inSize);
}

uint64_t ByteDigest::Value() const
{
    uint64_t state = fState;
    if (const size_t pending = fSize % sizeof fPending; pending != 0) {
        char last[sizeof fPending] = {};
        std::memcpy(last, fPending, pending);
        state = DigestStep(state, last);
    }
    return state + FoldedProduct(fSize ^ kDigestEnd, state ^ kDigestKey);
}

bool FailsItsRowAlone(int inCode)
{
    switch (inCode & 0xff) {
    case SQLITE_ERROR:      // an integer overflow, a function's own error
    case SQLITE_TOOBIG:     // a text or a blob past the limit
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
        return true;
    default:
        return false;
    }
}

ReadAheadClock::ReadAheadClock(std::chrono::steady_clock::time_point inEnd) : fEnd(inEnd)
{
    if (fEnd != std::chrono::steady_clock::time_point::max()) {
        fLast = std::chrono::steady_clock::now();
        fOver = fLast >= fEnd;
    }
}

bool ReadAheadClock::Look()
{
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    const steady_clock::duration perRow = (now - fLast) / static_cast<steady_clock::rep>(fRows);
    fLast = now;
    fRows = 0;
    // The next look about a millisecond on: after the next row while rows
    // take that long, after up to 1,024 rows while they are fast.
    constexpr steady_clock::duration kBetweenLooks = milliseconds(1);
    fUntilLook = perRow >= kBetweenLooks
                     ? 1
                     : static_cast<size_t>(std::min<steady_clock::rep>(1024, kBetweenLooks / std::max(perRow, steady_clock::duration(1))));
    fOver = fOver || now >= fEnd || perRow >= fEnd - now;
    return !fOver;
}

RowStream::RowStream(sqlite3_stmt* inStatement, std::vector<Column> inColumns, StreamMode inMode, bool inOwnKinds)
    : fStatement(inStatement), fColumns(std::move(inColumns)), fMode(inMode), fOwnKinds(inOwnKinds)
{
    Pin();
}

RowStream::~RowStream()
{
    Unpin();
    sqlite3_finalize(fStatement);
}

void RowStream::Pin()
{
    // A statement that reads the database header and has stepped its one row
    // keeps the read open: SQLite ends a read only once no statement of the
    // connection is running, so a stopped statement leaves the snapshot to
    // the next run of it. In a transaction the snapshot stays anyway. Without
    // the pin a stop ends the stream (StepFailed).
    sqlite3* database = sqlite3_db_handle(fStatement);
    if (database == nullptr || sqlite3_prepare_v2(database, "PRAGMA schema_version", -1, &fPin, nullptr) != SQLITE_OK ||
        sqlite3_step(fPin) != SQLITE_ROW)
        Unpin();
}

void RowStream::Unpin()
{
    sqlite3_finalize(fPin);
    fPin = nullptr;
}

std::string& RowStream::OpenBlock()
{
    // The rows of a block follow one another, and a window's rows begin a
    // block of their own: passing the window lets its blocks go whole. A last
    // block that holds no row yet is taken as it is.
    if (fBlocks.empty() || !fBlocks.back().rowEnds.empty()) {
        // The memory of the last block let go is taken up again: a forward
        // stream reads on in the same memory.
        fBlocks.push_back(std::move(fSpare));
        fSpare = Block();
    }
    // A deque's elements stay where they are as blocks come and go at its ends.
    fOpen = &fBlocks.back();
    fOpen->firstRow = fNext;
    return fOpen->bytes;
}

bool RowStream::PutMisfit(const Cell& inCell, size_t inColumn, std::string& ioBytes)
{
    if (fOwnKinds) {
        EncodeOwnKind(inCell, ioBytes);
        return true;
    }
    StopAt(inColumn);
    return false;
}

void RowStream::StopAt(size_t inColumn)
{
    // The kinds were settled on the first rows; for a client that reads no
    // value of another kind, a later value that does not fit stops the
    // result here rather than arrive changed.
    fStopRow = fNext;
    fStopColumn = inColumn;
    fEnded = true;
}

// Inline: Step, for every row, has the loop in place.
[[gnu::always_inline]] inline size_t RowStream::EncodeRow(std::string& ioBytes) const
{
    // Every column of every streamed row comes here. What the loop reads of
    // the stream is read once (the calls could change it, for all the
    // compiler knows).
    sqlite3_stmt* const statement = fStatement;
    const Column* const columns = fColumns.data();
    const size_t count = fColumns.size();
    const bool ownKinds = fOwnKinds;
    for (size_t k = 0; k < count; ++k) {
        const Column& column = columns[k];
        if (EncodeColumn(statement, column.statementColumn, column.kind, ownKinds, ioBytes))
            continue;
        if (!ownKinds)
            return k;
        EncodeOwnKind(Cell::FromColumn(statement, column.statementColumn), ioBytes);
    }
    return kRowFits;
}

void RowStream::AddRow(const std::vector<Cell>& inRow)
{
    if (fStopRow != SIZE_MAX)
        return;
    std::string& bytes = RowBytes();
    const size_t mark = bytes.size();
    for (size_t k = 0; k < fColumns.size(); ++k) {
        if (k >= inRow.size()) {
            bytes.resize(mark);
            fStopRow = fNext;
            fStopColumn = k;
            fEnded = true;
            return;
        }
        if (GoesAsItself(fOwnKinds, fColumns[k].kind, inRow[k].type)) {
            EncodeOwnKind(inRow[k], bytes);
            continue;
        }
        if (!EncodeCell(inRow[k], fColumns[k].kind, bytes) && !PutMisfit(inRow[k], k, bytes)) {
            bytes.resize(mark);
            return;
        }
    }
    KeepRow();
}

void RowStream::FailAtNextRow(const EngineError& inError)
{
    // A value that did not fit ends the stream before this row already.
    if (fStopRow != SIZE_MAX)
        return;
    fError = inError;
    fErrorRow = fNext;
    fEnded = true;
    sqlite3_reset(fStatement);
    Unpin();
}

void RowStream::Finish()
{
    fEnded = true;
    fTotal = fNext;
    // The statement's read of the database ends here; it can run again.
    sqlite3_reset(fStatement);
    Unpin();
}

bool RowStream::StepFailed(EngineError& outError, bool inResumable)
{
    sqlite3* database = sqlite3_db_handle(fStatement);
    EngineError error;
    error.code = sqlite3_extended_errcode(database);
    error.message = sqlite3_errmsg(database);
    sqlite3_reset(fStatement);
    outError = error;
    if (inResumable && fPin != nullptr && (error.code & 0xff) == SQLITE_INTERRUPT) {
        // Stopped in the middle of a step: that request fails, the result
        // does not. SQLite cannot take a stopped statement on from where it
        // stood, so it runs again from its first row, in the snapshot the
        // pin keeps, at the next step.
        RunAgain();
        return false;
    }
    // Any other failure ends the stream; one that fails its row alone
    // leaves the rows in front of it to be read.
    fError = error;
    if (FailsItsRowAlone(error.code))
        fErrorRow = fNext;
    fEnded = true;
    fRerun = false;
    Unpin();
    return false;
}

void RowStream::RunAgain()
{
    sqlite3_reset(fStatement);
    fRerun = true;
    fRerunAt = 0;
    fRerunDigest = ByteDigest();
}

bool RowStream::EndAtRunAgain(EngineError& outError, const char* inMessage)
{
    sqlite3_reset(fStatement);
    fError.code = kErrorDatabase;
    fError.message = inMessage;
    // The rows of the first run stand, those held readable as they were; no
    // row of the second goes out.
    fErrorRow = fNext;
    outError = fError;
    fEnded = true;
    fRerun = false;
    Unpin();
    return false;
}

bool RowStream::KeptRowComesAgain(std::string& ioScratch)
{
    const size_t row = fRerunAt;
    const auto gone = std::partition_point(fGone.begin(), fGone.end(),
                                           [row](const std::pair<size_t, size_t>& inRun) { return inRun.second <= row; });
    const bool letGo = gone != fGone.end() && gone->first <= row;
    const Block* held = nullptr;
    if (!letGo) {
        const auto block = std::partition_point(fBlocks.begin(), fBlocks.end(),
                                                [row](const Block& inBlock) { return inBlock.EndRow() <= row; });
        if (block == fBlocks.end() || block->firstRow > row)
            return true; // passed over unkept: it was never sent, and never will be
        held = &*block;
    }
    ioScratch.clear();
    // A row kept fitted its columns' kinds; one that does not now is another.
    if (EncodeRow(ioScratch) != kRowFits)
        return false;
    if (letGo) {
        fRerunDigest.Add(ioScratch);
        return true;
    }
    const size_t at = row - held->firstRow;
    const size_t from = at == 0 ? 0 : held->rowEnds[at - 1];
    return std::string_view(held->bytes).substr(from, held->rowEnds[at] - from) == ioScratch;
}

bool RowStream::CatchUp(EngineError& outError, bool inResumable, const std::function<bool()>& inStop)
{
    // In the same snapshot the same statement gives the same rows, unless
    // its result is not the data's alone (random(), the time now, changes(),
    // ...): then the client would read rows of two runs, some twice or none,
    // or values of both. So every row kept from the first run must come
    // again as it was, those held byte for byte and those let go by their
    // digest, compared once they have all come. A row passed over unkept (a
    // forward window that began further on) was never sent and is refused
    // for good: the rows a client reads are then those of this run at every
    // place.
    // A stop is asked for between rows, never in the middle of a step (the
    // client's cancel test only notes it meanwhile, ClientSession): the
    // statement stays where it stands and the next request goes on from
    // there, so that a catch-up longer than the time between two stops still
    // ends. Each step it waits for is one the first run made. A stop that
    // came while the last row was passed over is met once all are: the next
    // request begins with a row of its own.
    std::string scratch;
    while (fRerun && fRerunAt < fNext) {
        if (StoppedBetweenRows(inStop, outError))
            return false;
        const int rc = sqlite3_step(fStatement);
        if (rc == SQLITE_ROW) {
            if (!KeptRowComesAgain(scratch))
                return EndAtRunAgain(outError, kOtherRows);
            ++fRerunAt;
            continue;
        }
        if (rc != SQLITE_DONE)
            return StepFailed(outError, inResumable);
        return EndAtRunAgain(outError,
                             "The query gave fewer rows when it ran again after a stop: its result cannot be read on.");
    }
    if (!fRerun)
        return true;
    if (!fGone.empty() && fRerunDigest.Value() != fGoneDigest.Value())
        return EndAtRunAgain(outError, kOtherRows);
    fRerun = false;
    return !StoppedBetweenRows(inStop, outError);
}

bool RowStream::StoppedBetweenRows(const std::function<bool()>& inStop, EngineError& outError)
{
    if (!inStop || !inStop())
        return false;
    Stopped(outError);
    return true;
}

void RowStream::Stopped(EngineError& outError)
{
    outError.code = kErrorStopped;
    outError.message = "The reading of the result was stopped.";
}

bool RowStream::Step(bool inKeep, EngineError& outError, bool inResumable, const std::function<bool()>& inStop)
{
    // The next row, the first the run again did not pass, waits for a stop
    // as any row of a window does: a stop that comes while it is stepped
    // ends the call after it (Reach), so that each run again that ends gains
    // a row, however little time it leaves before the next stop.
    if (fRerun && !CatchUp(outError, inResumable, inStop))
        return false;
    const int rc = sqlite3_step(fStatement);
    if (rc == SQLITE_DONE) {
        Finish();
        return true;
    }
    if (rc != SQLITE_ROW)
        return StepFailed(outError, inResumable);
    if (!inKeep) {
        // A row passed over: nothing is held before it.
        ++fNext;
        fBase = fNext;
        fOpen = nullptr;
    } else {
        std::string& bytes = RowBytes();
        const size_t mark = bytes.size();
        const size_t misfit = EncodeRow(bytes);
        if (misfit != kRowFits) {
            bytes.resize(mark);
            StopAt(misfit);
            return true;
        }
        KeepRow();
    }
    return true;
}

void RowStream::LetGoBefore(size_t inRow)
{
    if (inRow > fNext)
        inRow = fNext;
    if (inRow <= fBase)
        return;
    fBase = inRow;
    // The blocks whose rows are all let go; a block with a row still held
    // stays whole.
    while (!fBlocks.empty() && fBlocks.front().EndRow() <= fBase) {
        Block& front = fBlocks.front();
        if (&front == fOpen)
            fOpen = nullptr;
        if (fPin != nullptr && !front.rowEnds.empty()) {
            // The statement may run again after a stop: what it gives at
            // these rows is then judged by their digest.
            fGoneDigest.Add(front.bytes.data(), front.rowEnds.back());
            if (!fGone.empty() && fGone.back().second == front.firstRow)
                fGone.back().second = front.EndRow();
            else
                fGone.emplace_back(front.firstRow, front.EndRow());
            // A run again that has passed some of them found them as they
            // are: those go into its digest now, and the rest as it passes
            // them, so that it goes on from where it stands.
            if (fRerun && fRerunAt > front.firstRow) {
                const size_t passed = std::min(fRerunAt, front.EndRow()) - front.firstRow;
                fRerunDigest.Add(front.bytes.data(), front.rowEnds[passed - 1]);
            }
        }
        if (front.bytes.capacity() > fSpare.bytes.capacity()) {
            front.bytes.clear();
            front.rowEnds.clear();
            std::swap(front, fSpare);
        }
        fBlocks.pop_front();
    }
}

size_t RowStream::HeldBytes() const
{
    size_t bytes = 0;
    for (const Block& block : fBlocks)
        bytes += block.bytes.size();
    return bytes;
}

bool RowStream::Reach(size_t inFirst, size_t inLast, EngineError& outError, const ReadAhead& inLimits)
{
    // A step that failed its row alone refuses the windows from that row on;
    // the rows in front of it stand. Any other failure refuses every window.
    if (fError.code != 0 && (fErrorRow == SIZE_MAX || inFirst >= fErrorRow)) {
        outError = fError;
        return false;
    }
    if (inFirst < fBase) {
        // Running the statement again would read another snapshot of the
        // data: what changed since the result ran would show.
        outError.code = kErrorRowRange;
        outError.message = "Row " + std::to_string(inFirst + 1) +
                           " of this forward-only result has been passed and is no longer kept; the first row still "
                           "held is row " +
                           std::to_string(fBase + 1) + ".";
        return false;
    }
    const bool forward = fMode == StreamMode::Forward;
    if (forward)
        LetGoBefore(inFirst);
    // The window's rows begin a block.
    fOpen = nullptr;
    // The rows up to lastWanted are needed, those in front of the window
    // too; the rest is read ahead.
    const size_t lastWanted = inLimits.wanted - 1 >= inLast - inFirst ? inLast : inFirst + inLimits.wanted - 1;
    const bool* const stop = inLimits.stopNoted;
    ReadAheadClock clock(inLimits.end);
    bool goOn = !clock.Over(); // the clock's word for the next row read ahead
    // Between two rows a statement run again passes over, a stop ends the
    // call, and so does the read-ahead's end once the wanted rows are ready
    // (the rows passed counted in the clock's look).
    const std::function<bool()> stopBetweenRows = [&] {
        return (stop != nullptr && *stop) || (fNext > lastWanted && !clock.MayGoOn());
    };
    // Forward, the rows before the window are passed over without being
    // put in their wire form.
    while (!fEnded && fNext <= inLast) {
        // Between two rows: a stop ends the window here, the statement
        // standing where it stands for the next window; so does the end of
        // the read-ahead's time once the wanted rows are ready.
        if (stop != nullptr && *stop) {
            if (fNext > lastWanted)
                return true;
            Stopped(outError);
            return false;
        }
        if (fNext > lastWanted && !goOn)
            return true;
        if (!Step(!forward || fNext >= inFirst, outError, true, stopBetweenRows)) {
            // A stop between rows of a run again, or one that stopped a row
            // in the middle of its step (the statement then runs again at the
            // next window), ends a window whose wanted rows are ready before
            // that row; before them it fails the window alone. The window
            // ends before a row that failed alone too, and is refused when it
            // begins there.
            if (!fEnded)
                return fNext > lastWanted;
            return fErrorRow != SIZE_MAX && inFirst < fErrorRow;
        }
        goOn = clock.MayGoOn();
    }
    return true;
}

bool RowStream::Drain(EngineError& outError, const std::function<bool()>& inStop)
{
    if (fError.code != 0) {
        // The statement was reset at the failed step: nothing is left to read.
        fDrained = true;
        outError = fError;
        return false;
    }
    // The statement goes on in the snapshot it has read from its first row;
    // every row from here on is held. A statement stopped before runs again
    // to where it stood.
    const bool going = fEnded || CatchUp(outError, false, inStop);
    if (!going && outError.code == kErrorStopped)
        return false;
    while (going && !fEnded) {
        // Cut short: the rows stepped so far stay held, and the statement
        // stands after them (a forward stream lets them go as the client's
        // windows pass).
        if (StoppedBetweenRows(inStop, outError))
            return false;
        if (!Step(true, outError, false))
            break;
    }
    fDrained = true;
    fEnded = true;
    sqlite3_reset(fStatement);
    Unpin();
    return fError.code == 0;
}

size_t RowStream::HeldRows(size_t inFirst, size_t inLast, std::vector<std::string_view>& outPieces) const
{
    if (inFirst < fBase)
        inFirst = fBase;
    if (fNext == 0 || inLast >= fNext)
        inLast = fNext - 1;
    if (fNext == 0 || inFirst > inLast)
        return 0;
    // The held rows follow one another through the blocks, from the first
    // block that ends after inFirst.
    auto block = std::partition_point(fBlocks.begin(), fBlocks.end(),
                                      [inFirst](const Block& inBlock) { return inBlock.EndRow() <= inFirst; });
    for (; block != fBlocks.end() && block->firstRow <= inLast; ++block) {
        if (block->rowEnds.empty())
            continue;
        const size_t from = inFirst > block->firstRow ? block->rowEnds[inFirst - block->firstRow - 1] : 0;
        const size_t to = block->rowEnds[std::min(inLast, block->EndRow() - 1) - block->firstRow];
        outPieces.emplace_back(block->bytes.data() + from, to - from);
    }
    return inLast - inFirst + 1;
}

size_t RowStream::Append(size_t inFirst, size_t inLast, std::string& ioBytes) const
{
    std::vector<std::string_view> pieces;
    const size_t rows = HeldRows(inFirst, inLast, pieces);
    for (const std::string_view piece : pieces)
        ioBytes += piece;
    return rows;
}

} // namespace kyvo::server
