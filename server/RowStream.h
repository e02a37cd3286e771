// RowStream.h - a row set read lazily from its SQLite statement: rows are
// stepped and put in their wire form only as far as a client asks for them.
#pragma once

#include "ServerTypes.h"
#include "SqlEngine.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace kyvo::server {

// Appends the wire form of one column of the statement's current row: the
// status byte, then the value's stream form as a value of the kind (the same
// bytes as WriteCellValue of the cell), or, for a client that reads values
// in kinds of their own (inOwnKinds), in its own kind where it goes as
// itself (GoesAsItself). False, with nothing appended, when the value does
// not fit the kind.
bool EncodeColumn(sqlite3_stmt* inStatement, int inColumn, Kind inKind, bool inOwnKinds, std::string& ioBytes);

// Appends the wire form of a cell (status byte and value); false, with
// nothing appended, when it does not fit the kind.
bool EncodeCell(const Cell& inCell, Kind inKind, std::string& ioBytes);

// The status byte of a value sent in a kind of its own, for a client that
// asked for it ("VALUE-KINDS"): then a byte with the value's kind number
// (Long, Long8, Real, String or Blob: the narrowest that carries the value
// exactly, KindInference), then its stream form in that kind. For such a
// client a column's kind is settled on a result's first page, streamed or
// held whole; a later value that the kind cannot carry travels so (where it
// would otherwise stop a streamed result), and so does every real in a
// column of decimals or of text (GoesAsItself).
constexpr char kOwnKindStatus = '3';

// Appends a non-null cell in a kind of its own: the status byte, the kind's
// number and the value's stream form in that kind.
void EncodeOwnKind(const Cell& inCell, std::string& ioBytes);

// Whether a cell of SQLite's storage class inType goes in a kind of its own
// to a client that reads such values (inOwnKinds) though its column's kind
// carries it: a real in a column of decimals or of text goes as the real it
// is, in a streamed result and a whole one alike, so that it reads as its
// exact value. A decimal holds a fraction with the fewest digits that read
// back as it (0.1 as 0.1, WriteCellValue), a text 15 or 17 digits (2^63 as
// 9.2233720368547758e+18, FormatReal), not its exact value, which the real
// gives (0.1000000000000000055..., 9223372036854775808); the client writes
// the real's text as the column would have.
inline bool GoesAsItself(bool inOwnKinds, Kind inKind, int inType)
{
    return inOwnKinds && inType == 2 && // SQLITE_FLOAT
           (inKind == Kind::Float || inKind == Kind::String || inKind == Kind::Text);
}

// True when a failed step is its row's own: SQLite could not compute that
// row (an integer overflow, a function's error, a value too large), and the
// rows before it stand. A stop, a lock not taken, memory or the file failing
// are not (their step fails the reading that met it, whatever row it was at).
bool FailsItsRowAlone(int inCode);

// A 64-bit digest of bytes fed in pieces: the same bytes give the same
// digest however they were cut. It costs a multiplication for 16 bytes, and
// tells apart runs of rows that differ by chance (two differ yet give one
// digest once in some 2^64), not those made to meet.
class ByteDigest {
public:
    void Add(const char* inBytes, size_t inSize);
    void Add(std::string_view inBytes) { Add(inBytes.data(), inBytes.size()); }
    // The digest of every byte fed so far, their count with them.
    uint64_t Value() const;

private:
    uint64_t fState = 0x243f6a8885a308d3;
    uint64_t fSize = 0;
    char fPending[16] = {}; // the last fSize % 16 bytes fed
};

// Tells between rows whether a row read ahead may still be begun before
// the read-ahead's end: not once that has come, nor when a row as long as
// those stepped lately would pass it. It looks at the clock after every row
// while rows are slow, and about once a millisecond while they are fast, so
// that fast rows cost no look each; without an end it never looks.
class ReadAheadClock {
public:
    explicit ReadAheadClock(std::chrono::steady_clock::time_point inEnd);
    // Whether the end had come at the last look (at the start, the first).
    bool Over() const { return fOver; }
    // After each row stepped: whether the next may be begun.
    bool MayGoOn()
    {
        if (fEnd == std::chrono::steady_clock::time_point::max())
            return true;
        ++fRows;
        if (--fUntilLook > 0)
            return !fOver;
        return Look();
    }

private:
    bool Look();

    std::chrono::steady_clock::time_point fEnd;
    std::chrono::steady_clock::time_point fLast; // the last look (or the start)
    size_t fRows = 0;                            // rows stepped since
    size_t fUntilLook = 1;                       // rows to the next look
    bool fOver = false;
};

class RowStream {
public:
    // A column sent: the statement's column it comes from, and its kind.
    struct Column {
        int statementColumn = 0;
        Kind kind = Kind::String;
    };

    // Takes the statement, which stands after the rows already handed over
    // with AddRow. inColumns are the sent columns in order, the bookmark
    // first when it is sent. With inOwnKinds a value that its column's kind
    // cannot carry is sent in a kind of its own (EncodeOwnKind); without, the
    // stream stops before its row.
    // While the statement has rows to step, the stream keeps the connection's
    // read of the database open with a statement of its own (the snapshot's
    // pin), so that a step that is stopped leaves the snapshot in place.
    RowStream(sqlite3_stmt* inStatement, std::vector<Column> inColumns, StreamMode inMode, bool inOwnKinds);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // Appends a row read before the stream took over (the first page): one
    // cell per kind, fitting it.
    void AddRow(const std::vector<Cell>& inRow);

    // Ends the stream at the row after those added with AddRow: the
    // statement's step of it failed with inError, which FailsItsRowAlone.
    // Its windows from that row on are refused with inError.
    void FailAtNextRow(const EngineError& inError);

    // Makes rows inFirst to inLast ready, as far as the result goes; false on
    // a database error (a failing step). A step that fails its row alone
    // ends the window before that row: the rows in front of it are ready,
    // and false comes only for a window that begins at or past it. Rows
    // before inFirst are let go in forward mode. The rows come from the
    // snapshot the statement read from its first row: a row let go is gone
    // for good, and a window that begins before the first row held is
    // refused (error kErrorRowRange), never read from another snapshot.
    // inLimits says which rows of the window are wanted and how far the rows
    // past them are read ahead: the window ends before a row of those once
    // the read-ahead's time is over, and its rows so far are ready. A stop
    // (inLimits.stopNoted, looked at between rows) ends the window there:
    // before its wanted rows are all stepped the call fails (kErrorStopped),
    // after them the rows stepped are ready; either way the statement stays
    // where it stands, and the next call goes on from there. A step stopped
    // by the connection's cancel test (SQLITE_INTERRUPT: a row that
    // outlasted the stop's wait) fails this call alone, or ends the window
    // before it once the wanted rows are stepped: the rows held stay, and
    // the next call runs the statement again in the same snapshot, passes
    // over the rows it had stepped and goes on from there, when the run
    // again gives the rows kept before (CatchUp). When it does not, the
    // stream ends where it stood: the rows stepped before stay, and the
    // windows from there on are refused with error kErrorDatabase. While the
    // statement run again passes over those rows, a stop, or the end of the
    // read-ahead's time once the wanted rows are ready, ends this call
    // between rows too.
    bool Reach(size_t inFirst, size_t inLast, EngineError& outError, const ReadAhead& inLimits = ReadAhead());

    // True while the statement, run again after a stop, passes over the
    // rows it had stepped: a stop then waits for the row being stepped as
    // long as a client surely waits (the stop's wait of any row may be set
    // shorter for a test), since stopping it would lose every row passed.
    bool RunsAgain() const { return fRerun; }

    // Reads the rows the statement has not stepped yet into memory, going on
    // from where it stands (the rows let go stay gone), and lets the statement
    // go: before the connection changes data that the statement reads.
    // inStop, when given, is asked between rows: when it answers true the
    // reading ends there, with error kErrorStopped, and the stream goes on as
    // before (not drained, its statement kept). A step stopped here (the
    // client gone, the server stopping) ends the stream with its error.
    bool Drain(EngineError& outError, const std::function<bool()>& inStop = nullptr);

    // True once Drain has read the rest: the statement is let go.
    bool Drained() const { return fDrained; }
    // True once the last row has been stepped (the statement may run again
    // since); Total() is then the row count.
    bool CountKnown() const { return fTotal != SIZE_MAX; }
    size_t Total() const { return fTotal; }
    // Rows stepped so far in this run of the statement.
    size_t Count() const { return fNext; }
    // The first row still held (0 in scroll mode).
    size_t Base() const { return fBase; }
    // The row whose step failed its row alone (SIZE_MAX when none).
    size_t ErrorRow() const { return fErrorRow; }
    // The row whose value does not fit its column's kind, once stepped; the
    // stream stops there (SIZE_MAX when none). Only without own kinds.
    size_t StopRow() const { return fStopRow; }
    // The sent column (0-based, the bookmark counted) of that value.
    size_t StopColumn() const { return fStopColumn; }

    // The bytes of the held rows inFirst to inLast (within what Reach made
    // ready), in order, as pieces appended to outPieces (valid until the
    // stream steps or lets go of rows); returns how many rows they are.
    size_t HeldRows(size_t inFirst, size_t inLast, std::vector<std::string_view>& outPieces) const;
    // Appends those bytes; returns how many rows were appended.
    size_t Append(size_t inFirst, size_t inLast, std::string& ioBytes) const;

    // Bytes the stream holds in its blocks, for the tests.
    size_t HeldBytes() const;

    // A block takes rows until it holds this many bytes.
    static constexpr size_t kBlockBytes = 256u << 10;

private:
    // Steps one row; inKeep puts it in its wire form and holds it. A
    // statement run again after a stop first passes over the rows stepped
    // before (CatchUp).
    // inResumable: a stop of the step leaves the statement to run again
    // (StepFailed). inStop goes to CatchUp.
    bool Step(bool inKeep, EngineError& outError, bool inResumable, const std::function<bool()>& inStop = nullptr);
    // Steps a statement run again until it stands where it stood when it was
    // stopped; inStop, when given, is asked between rows and once the last
    // is passed (kErrorStopped): a stop leaves the statement where it stands,
    // and the next call goes on from there.
    // Every row kept from the first run must come again as it was: the
    // stream ends at one that does not, or when the rows run out
    // (EndAtRunAgain).
    bool CatchUp(EngineError& outError, bool inResumable, const std::function<bool()>& inStop = nullptr);
    // Whether inStop, when given, answers true; then outError says the
    // reading was stopped (kErrorStopped).
    static bool StoppedBetweenRows(const std::function<bool()>& inStop, EngineError& outError);
    // outError says that the reading was stopped (kErrorStopped).
    static void Stopped(EngineError& outError);
    // Whether row fRerunAt of the run again, just stepped, is the row the
    // stream kept there: a held row's bytes, a row let go's part of
    // fGoneDigest. A row passed over without being kept needs none.
    bool KeptRowComesAgain(std::string& ioScratch);
    // Ends the stream after the rows stepped before the stop: the windows
    // from row fNext on are refused with inMessage.
    bool EndAtRunAgain(EngineError& outError, const char* inMessage);
    // Has the statement run again from its first row at the next step.
    void RunAgain();
    // The error of the step that just failed, into outError. A stop
    // (SQLITE_INTERRUPT) with the snapshot pinned and inResumable leaves the
    // statement to run again; any other error ends the stream.
    bool StepFailed(EngineError& outError, bool inResumable);
    // Takes and lets go of the snapshot's pin.
    void Pin();
    void Unpin();
    void LetGoBefore(size_t inRow);
    void Finish();

    // The held rows in their wire form, in blocks of whole rows that follow
    // one another. A row goes at the end of the last block, or begins a new
    // one once that holds kBlockBytes, and so does the first row of a
    // window. A page is so held in pieces of about a block or a row (the
    // memory of the cells a first page was read into is taken up again, and
    // no buffer of a whole page is ever grown by copying), and the rows in
    // front of a window go with their blocks.
    struct Block {
        size_t firstRow = 0;
        std::string bytes;
        std::vector<size_t> rowEnds; // where each of its rows ends in bytes
        size_t EndRow() const { return firstRow + rowEnds.size(); }
    };
    // The bytes to put row fNext in (its block's); KeepRow then holds it,
    // or the bytes put are cut off again. Every row kept passes here: the
    // open block takes it with two tests, and OpenBlock begins the next.
    std::string& RowBytes()
    {
        if (fOpen != nullptr && fOpen->bytes.size() < kBlockBytes)
            return fOpen->bytes;
        return OpenBlock();
    }
    void KeepRow()
    {
        fOpen->rowEnds.push_back(fOpen->bytes.size());
        ++fNext;
    }
    std::string& OpenBlock();

    // Appends a cell that does not fit its column's kind in a kind of its
    // own to ioBytes, or marks the stream's stop at it (false).
    bool PutMisfit(const Cell& inCell, size_t inColumn, std::string& ioBytes);
    // Ends the stream before row fNext, whose column inColumn holds a value
    // that does not fit its kind.
    void StopAt(size_t inColumn);
    // Appends the wire form of the statement's current row to ioBytes and
    // returns kRowFits, or the first column whose value neither fits its
    // kind nor goes in a kind of its own (the bytes put before it stay).
    size_t EncodeRow(std::string& ioBytes) const;
    static constexpr size_t kRowFits = SIZE_MAX;

    sqlite3_stmt* fStatement;
    // A statement of its own that has stepped its one row and waits: while
    // it does, the connection's read of the database stays open, and a
    // statement stopped and run again reads the snapshot it read before.
    sqlite3_stmt* fPin = nullptr;
    std::vector<Column> fColumns;
    StreamMode fMode;
    bool fOwnKinds;
    bool fDrained = false; // every row is held: the statement is let go
    bool fEnded = false;   // stepped no more: at its end, drained, failed, or stopped at a value
    size_t fNext = 0;        // rows stepped so far
    // The statement was stopped and runs again: it has stepped fRerunAt rows
    // of its new run, and passes over rows until it stands at fNext.
    bool fRerun = false;
    size_t fRerunAt = 0;
    // The rows let go while the statement could still run again: their bytes
    // in order, and where they are, runs of rows [first, end) in order. The
    // run again's rows at those places go into fRerunDigest.
    ByteDigest fGoneDigest;
    std::vector<std::pair<size_t, size_t>> fGone;
    ByteDigest fRerunDigest;
    size_t fBase = 0;        // first row held
    size_t fStopRow = SIZE_MAX;
    size_t fStopColumn = 0;
    size_t fTotal = SIZE_MAX; // the row count, once known
    EngineError fError;           // the failed step that ended the stream, code 0 when none
    size_t fErrorRow = SIZE_MAX;  // the row of that step, when it failed that row alone
    std::deque<Block> fBlocks;    // the held rows, from fBase (a block's rows before it are let go)
    Block fSpare;                 // the largest block let go, emptied, for the next block
    // The last block while the next row kept goes at its end (it ends at row
    // fNext, and no window begins there); null when that row begins a block.
    Block* fOpen = nullptr;
};

} // namespace kyvo::server
