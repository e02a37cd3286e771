// SqlEngine.h - one client's SQLite connection: describing and running
// statement text, and the row changes made through a result.
#pragma once

#include "ServerTypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace qurn {
class VValueSingle;
}

namespace kyvo::server {

// Native error numbers of the server's own errors; SQLite's errors carry
// SQLite's extended result code instead.
enum ServerError : int32_t {
    kErrorUnknownCommand = 3001,
    kErrorMalformedRequest = 3002,
    kErrorLoginRefused = 3003,
    kErrorNotLoggedIn = 3004,
    kErrorUnknownStatement = 3005,
    kErrorBadPayload = 3006,
    kErrorRowRange = 3007,
    kErrorEmptyStatement = 3008,
    kErrorNotUpdatable = 3009,
    kErrorDatabase = 3010,
    kErrorRequestTooLarge = 3011,
    kErrorValueDoesNotFit = 3012, // a streamed row holds a value its column's type cannot carry
    kErrorStopped = 3013,         // the client's stop request stopped the request, and nothing of it stays
};

struct EngineError {
    int32_t code = 0;
    std::string message;
    // Work of the failed request stays in the transaction that is open on
    // the connection (a text's statements that ran before one of its own
    // that handles transactions, inside the client's transaction); false
    // when nothing of it stays there.
    bool workStays = false;
};

class RowStream;
class WriteQueue;
class DatabaseFile;

// How a streamed result is read: forward only, when the client never needs
// rows before its last window again (those are then let go), or scrolling,
// when every row stepped is kept.
enum class StreamMode { Forward, Scroll };

// How far a request that steps rows of a streamed result (its execution's
// first page, a window) goes past the rows it needs ("ROWS-WANTED" and
// "READ-AHEAD-MS"): those are stepped whatever they take; the rows past
// them are read ahead, and a row of those is begun only while the
// read-ahead's time lasts and no stop has been noted. A stop noted between
// two rows ends the stepping there, the rows before it kept.
struct ReadAhead {
    // The rows the request needs, from the first it asks for (at least one);
    // SIZE_MAX: every row it asks for.
    size_t wanted = SIZE_MAX;
    // Rows past them are not begun from this time on, nor when one as long
    // as those stepped lately would pass it (ReadAheadClock).
    std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max();
    // The session's note that the client has asked to stop the request,
    // looked at between rows.
    const bool* stopNoted = nullptr;
};

// A client that takes a row set whose row count is not known yet: the rows
// past the first page are stepped only when it asks for them.
struct StreamRequest {
    size_t pageSize = 100;
    StreamMode mode = StreamMode::Forward;
    // The client reads a value that its column's kind cannot carry in a kind
    // of its own (RowStream); otherwise the stream stops before its row. A
    // result held whole then has its kinds settled on its first page too.
    bool ownKinds = false;
    // The rows of the first page past the wanted ones are read ahead (by
    // default the whole page is wanted).
    ReadAhead readAhead;
};

struct ResultColumn {
    std::string name;
    Kind kind = Kind::String;
    bool updatable = false;
    std::string baseColumn; // the table's column, for updatable columns
    bool dateAlone = false; // declared DATE: a time value is stored as a date when it has no time of day
};

// One result of a statement text: a row set or an update count.
struct Result {
    bool isRowSet = false;
    int64_t updateCount = 0;
    std::vector<ResultColumn> columns;
    // When set, the first cell of every row is the table row's rowid, sent
    // as the bookmark column; rows can then be changed through the result.
    // (The statement itself selects the rowid after the application's
    // columns, which keep their numbers.)
    bool hasBookmark = false;
    std::string baseTable;
    std::vector<std::vector<Cell>> rows;
    // A row set read lazily: rows holds nothing, the stream holds what has
    // been stepped (the first page and one row more to begin with).
    std::shared_ptr<RowStream> stream;
    // The client reads values in kinds of their own (VALUE-KINDS): a real in
    // a column of decimals or of text goes as a real (GoesAsItself).
    bool ownKinds = false;
    // The rows held whole that the columns' kinds were settled on: every row,
    // or for a client that reads values in kinds of their own, the first
    // page. A later row may hold a value its column's kind cannot carry,
    // which goes in its own kind (EncodeOwnKind).
    size_t kindRows = SIZE_MAX;

    bool IsUpdatable() const { return hasBookmark; }
    // Makes the result read-only: the rowid leaves every row.
    void DropBookmarks();
};

// A parameter value read from a request; null pointer for SQL NULL.
struct Parameter {
    std::unique_ptr<qurn::VValueSingle> value;
    Kind kind = Kind::None;
    bool dateAlone = false; // a time value that stands for a date (BindValue)
};

// One change of BULK-MODIFY.
struct RowChange {
    char operation = 0; // '1' update, '2' add, '3' delete, '5' position
    int32_t bookmark = 0;
    std::vector<std::pair<int32_t, Parameter>> values; // 0-based result column, value
};

class SqlEngine {
public:
    SqlEngine() = default;
    ~SqlEngine();
    SqlEngine(const SqlEngine&) = delete;
    SqlEngine& operator=(const SqlEngine&) = delete;

    // Opens the database at inPath. With inFile, the file the server serves,
    // only while the path names that file and the server keeps to it: the
    // connection joins the file (DatabaseFile::Join), nothing is created, and
    // a path that names another file (or none) is refused before SQLite
    // opens anything, since SQLite finds the file's log (-wal, -shm) by the
    // path. Without it a missing database is made.
    bool Open(const std::string& inPath, EngineError& outError, DatabaseFile* inFile = nullptr);
    // Lets go of the file once the server lets go of it (ReleaseConnection):
    // the connection then leaves the file, and the engine is not used again
    // but to close it. Nothing otherwise. Called by the session whenever it
    // waits, so that it holds nothing of the file for long.
    void FollowRelease();
    bool IsOpen() const { return fDatabase != nullptr; }
    // True while a transaction is open on the connection (BEGIN or SAVEPOINT
    // and no COMMIT or ROLLBACK yet).
    bool InTransaction() const;

    // Prepares the first statement of the text and describes its result
    // without running it (column kinds from the declared types).
    bool Describe(const std::string& inSql, Result& outResult, EngineError& outError);

    // Runs every statement of the text in order, parameters handed out to
    // them in order. A text of several statements happens whole or not at
    // all, inside a transaction or outside one: on failure what it did is
    // taken back, and the transaction that was open before goes on. A
    // statement of the text that begins or ends a transaction or a savepoint
    // itself (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE) keeps what ran
    // before it (committed outside a transaction), and a transaction that the
    // text began itself is rolled back when the text fails.
    // With inStream, a text of one statement whose row set goes beyond the
    // first page becomes a streamed result.
    bool Execute(const std::string& inSql, std::vector<Parameter>& ioParameters, std::vector<Result>& outResults,
                 EngineError& outError, const StreamRequest* inStream = nullptr);

    // True when running the text leaves the database as it is: queries (an
    // EXPLAIN of any statement among them), and the end of a transaction
    // that is not there.
    bool LeavesDataAlone(const std::string& inSql);

    // The next change to make, read from the request that carries them (one
    // at a time, so that the changes are never all in memory at once): false
    // when none is left, or, with outError's code set, when the next one
    // cannot be read.
    using ChangeSource = std::function<bool(RowChange& outChange, EngineError& outError)>;

    // Applies the changes to the table of an updatable result, all or none.
    // outBookmarks receives the rowid of each added row.
    bool ApplyChanges(const Result& inResult, const ChangeSource& inNextChange, std::vector<int64_t>& outBookmarks,
                      EngineError& outError);

    // How many transactions have committed on the connection so far.
    uint64_t CommitCount() const { return fCommits; }

    // Runs SQL text without results (used for the start-up script).
    static bool RunScript(sqlite3* inDatabase, const std::string& inSql, std::string& outError);

    sqlite3* Handle() const { return fDatabase; }

    // A test asked for again and again while a statement runs or waits for a
    // lock; when it answers true the statement stops with an error
    // (SQLITE_INTERRUPT), as it does once the server lets go of its file.
    // Set it before Open.
    void SetCancelTest(std::function<bool()> inTest) { fCancelTest = std::move(inTest); }
    // Whether the client has gone, asked at once (the cancel test may answer
    // from a recent look): a writer whose turn comes asks it, and the cancel
    // test, before it takes the turn.
    void SetClientGoneTest(std::function<bool()> inTest) { fClientGoneTest = std::move(inTest); }
    // Whether the client has asked to stop the request, its stop request
    // read at once if it has come: a writer whose turn comes asks it before
    // it takes the turn, so that a write stopped before its turn never runs.
    void SetStopRequestTest(std::function<bool()> inTest) { fStopRequestTest = std::move(inTest); }
    // Stops the statement that runs now, from any thread; the caller keeps
    // the engine alive meanwhile.
    void Interrupt();
    // True while an execution steps the rows of a streamed result's first
    // page past those its client wants, and until it has answered: a stop
    // request had better wait for the row being stepped, whose page then
    // ends before the next (StreamRequest::readAhead).
    bool ReadsAhead() const { return fReadsAhead; }

    // A test hook: with a folder, SQL gets the function test_hold(name),
    // which makes the file <folder>/<name>.held and waits until
    // <folder>/<name>.release exists (answering 1) or the cancel test stops
    // the statement. Names are letters, digits, '-' and '_'. SQL also gets
    // test_hold_unstoppable(name), the same but for a statement too far on
    // to be stopped: when the cancel test asks it to stop it makes
    // <folder>/<name>.stop and holds on until released (or the client goes).
    // test_hold also makes <name>.stop when it meets a stop request that is
    // not its statement's (one that came while the session reads other
    // statements' results before a write) and holds on.
    // Set it before Open.
    void SetHoldFolder(const std::string& inFolder) { fHoldFolder = inFolder; }

    // The queue of the database's writers: a statement that writes first
    // waits there for its turn (as long as the cancel test lets it), and the
    // turn is kept until the transaction ends. Set it before Open.
    void SetWriteQueue(WriteQueue* inQueue) { fWriteQueue = inQueue; }
    // Hands the turn on once the connection is outside any explicit
    // transaction and no statement of it still writes; called after every
    // request.
    void LeaveQueueIfDone();

private:
    EngineError LastError() const;
    // Hands the statement, which has stepped the rows of ioResult and one
    // more, to a stream in ioResult.
    void StartStream(sqlite3_stmt* inStatement, Result& ioResult, const StreamRequest& inRequest);
    bool Cancelled();
    bool StopRequested() { return fStopRequestTest && fStopRequestTest(); }
    // Waits for the turn to write; false (with the error) when the
    // statement is no longer wanted.
    bool TakeWriteTurn(EngineError& outError);
    static int OnProgress(void* inEngine);
    static void Hold(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues);
    static void HoldUnstoppable(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues);
    // The hold of both functions; inStoppable tells whether a stop ends it.
    static void HoldUntilReleased(sqlite3_context* ioContext, int inCount, sqlite3_value** inValues, bool inStoppable);
    static int OnBusy(void* inEngine, int inCount);

    sqlite3* fDatabase = nullptr;
    DatabaseFile* fFile = nullptr; // joined by Open
    bool fReleased = false;        // the connection has left fFile
    std::function<bool()> fCancelTest;
    std::function<bool()> fClientGoneTest;
    std::function<bool()> fStopRequestTest;
    WriteQueue* fWriteQueue = nullptr;
    std::string fHoldFolder;
    uint64_t fCommits = 0;
    bool fReadsAhead = false;
};

// Rebuilds the connection's system tables (_USER_TABLES ...) from the schema.
bool RefreshSystemTables(sqlite3* inDatabase, std::string& outError);
// Creates the (empty) system tables of a new connection, and the function
// their IS_DATE calls.
bool CreateSystemTables(sqlite3* inDatabase, std::string& outError);

} // namespace kyvo::server
