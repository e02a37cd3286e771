// ClientSession.h - one client connection: reads requests, answers them.
#pragma once

#include "Accounts.h"
#include "DatabaseFile.h"
#include "ServerOptions.h"
#include "SqlEngine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qurn {
class XBsdTCPSocket;
}

namespace kyvo::server {

struct Request;
class SessionStream;
class RowStream;
class RequestLog;
class WriteQueue;

// What every session shares with the server.
struct ServerContext {
    const ServerOptions* options = nullptr;
    RequestLog* requestLog = nullptr; // the test hook's log, or none
    const Accounts* accounts = nullptr;
    std::string databasePath;
    // The file at databasePath when the server started, the only one the
    // sessions use; without it they open the path as it is (SQLite's own
    // ":memory:", one database per session).
    DatabaseFile* database = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    WriteQueue* writeQueue = nullptr; // the database's writers, one at a time
};

class ClientSession {
public:
    // Takes the socket (already promoted to TLS when the server uses it).
    ClientSession(qurn::XBsdTCPSocket* inSocket, const ServerContext& inContext);
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Serves requests until the client quits or goes, or the server stops.
    void Run();
    // Wakes a session blocked in a read and stops the statement it runs
    // (from another thread), so that it ends.
    void Interrupt();
    bool Finished() const { return fFinished.load(); }

private:
    friend class SessionStream;

    // Reading.
    bool FillInput();
    bool ReadRequestHeader(std::string& outHeader, bool& outTooLarge);
    void DrainQuietInput();
    // Drops the next inCount bytes of the request stream; false when the
    // connection ends first.
    bool SkipInput(uint64_t inCount);
    // True when the client has closed its side of the connection.
    bool PeerGone() const;
    // Whether the statement that runs now is still wanted: not when the
    // server stops, the client has gone, or (with the extensions offered)
    // the client's next request is STOP-REQUEST. The client is looked at
    // every kPeerTestInterval at most. While the session reads other
    // statements' streams before a write (fDraining), a stop request is only
    // noted: it is the write's, not theirs. So too while a window of a
    // stream is stepped (fReading), and while an execution steps a first page
    // past the rows its client wants (SqlEngine::ReadsAhead), for the stop's
    // wait at most (fStopWait; kRowWaitLimit while the stream runs its
    // statement again to where it stood, RowStream::RunsAgain): the window or
    // the page then ends between two rows, the rows stepped kept, and the
    // next window goes on from there.
    bool StatementCancelled();
    // Whether a stop request waits for the row being stepped (see above).
    bool StopWaitsForRow() const;
    // Whether the client's next request is STOP-REQUEST, looked at now (with
    // the extensions offered); notes it (fStopAsked, fStopAskedAt).
    bool NoteStopRequest();
    // Whether the client has asked to stop the running request, its input
    // read now for a stop request that has come (with the extensions offered).
    bool StopRequestedNow();
    // Takes what the client has sent meanwhile without waiting; true when
    // the next request in it is STOP-REQUEST.
    bool StopRequestWaiting();
    // The place of the first byte at or after inPosition that is not filler
    // between requests; outUndecided when a '0' at the end of the input may
    // be either.
    size_t SkipFiller(size_t inPosition, bool& outUndecided) const;
    // Whether the client is gone or the session must stop, asked now.
    bool ClientGone() const;
    // Opens the database for a logged-in client, or closes it (null).
    void SetEngine(std::unique_ptr<SqlEngine> inEngine);
    // True while the database path names the server's file; otherwise the
    // request is answered with the error that says so (outContinue false
    // when the connection must end).
    bool DatabaseInPlace(const Request& inRequest, bool& outContinue);
    // Lets go of the database file once the server does; asked whenever the
    // session waits for its client.
    void FollowDatabaseRelease();

    // What follows a reply's header, a piece at a time: each piece stays
    // valid until the next is asked for; false once everything is out.
    using ReplyPieces = std::function<bool(std::string_view& outPiece)>;
    // Replies; false when the connection must end. inHeader ends with its
    // blank line (a few bytes after it may come too); inRest, when given,
    // follows it as the connection takes it, so that a reply never costs
    // more than the bytes it is made from. Once the server lets go of its
    // database file, nothing is sent before the file is let go of whole.
    bool SendReply(std::string inHeader, const ReplyPieces& inRest = nullptr);
    // The test hooks that close the connection in a reply, or send it in
    // small pieces, on the reply's whole bytes.
    bool SendCutForTest(const std::string& inBytes);
    bool SendError(const Request& inRequest, int32_t inCode, const std::string& inText);
    // Where the engine stands before a request: what a stopped request left
    // is told by comparing.
    struct EngineMarks {
        uint64_t commits = 0;
    };
    EngineMarks MarkEngine() const;
    // The error of a request the engine did not run through: kErrorStopped
    // for one the client's stop request stopped when nothing of it stays;
    // the engine's error otherwise.
    bool SendFailure(const Request& inRequest, const EngineError& inError, const EngineMarks& inBefore);
    bool WriteAll(const char* inBytes, size_t inSize);

    // Verbs; each returns false when the connection must end.
    bool Dispatch(const Request& inRequest);
    bool DoLogin(const Request& inRequest);
    bool DoPrepare(const Request& inRequest);
    bool DoExecute(const Request& inRequest);
    bool DoFetch(const Request& inRequest);
    bool DoClose(const Request& inRequest);
    bool DoBulkModify(const Request& inRequest);
    // A window of a streamed result (inResult names its columns).
    bool FetchStreamed(const Request& inRequest, const Result& inResult, RowStream& ioStream, long long inFirst,
                       long long inLast);
    // The read-ahead a request's ROWS-WANTED and READ-AHEAD-MS lines ask for
    // (taken only when this server offers its extensions; without them
    // every row asked for is wanted), its stop the session's note of a stop
    // request; false, with outError, for a line that is no number.
    bool ReadAheadOf(const Request& inRequest, ReadAhead& outLimits, std::string& outError) const;
    // The rows [first, last] of a stream in the row format, as the stream
    // holds them.
    ReplyPieces StreamedRows(const RowStream& inStream, size_t inFirst, size_t inLast);
    bool HasOpenStreams() const;
    // Reads every open stream of the session to its end (before data
    // changes). A stop request for the request that changes data, or the
    // client going, ends the reading between two rows: false then (the
    // request must not run), and the streams not read to their end go on
    // as they were.
    bool DrainStreams();

    // The SQL text of a request; false (and an error reply sent in outContinue) when absent or bad.
    bool ReadStatementText(const Request& inRequest, std::string& outSql, bool& outContinue);
    // Reads the parameter payload that follows a statement request, no byte
    // past the request's parameters; false (with the error) for a payload
    // that is not those parameters, or holds a value that is not what its
    // kind says. outReadWhole tells whether the payload was read to its end.
    bool ReadParameters(const Request& inRequest, const std::string& inSql, std::vector<Parameter>& outParameters,
                        std::string& outError, bool& outReadWhole);
    // The text and parameters of a statement request from a logged-in client;
    // false (and an error reply sent, outContinue saying whether the session
    // goes on) otherwise.
    bool ReadStatementRequest(const Request& inRequest, std::string& outSql, std::vector<Parameter>& outParameters,
                              bool& outContinue);
    // Marks the parameters that a DATE-PARAMETERS line (taken only when this
    // server offers its extensions) names as dates alone; false when the
    // line names no parameter of the request.
    bool MarkDateParameters(const Request& inRequest, std::vector<Parameter>& ioParameters) const;
    const Result* FindResult(const Request& inRequest, int32_t& outCode, std::string& outError);

    // The description of the results: column counts, kinds, names,
    // updatability, result types, and for a client that asks with a
    // DATE-COLUMNS line (when this server offers its extensions) the
    // "Date-Columns" that hold dates alone.
    void AddDescription(const Request& inRequest, std::string& ioReply, const std::vector<const Result*>& inResults) const;
    // The rows [first, last] of a result held whole in the row format, put
    // in it a piece at a time as the reply goes out (the stop-status hook
    // may end them early).
    ReplyPieces HeldRows(const Result& inResult, size_t inFirst, size_t inLast);

    qurn::XBsdTCPSocket* fSocket;
    ServerContext fContext;
    std::string fInput;
    size_t fInputPos = 0;
    bool fInputClosed = false;
    std::atomic<bool> fFinished{false};
    std::atomic<bool> fInterrupted{false};

    bool fLoggedIn = false;
    bool fBase64Replies = false;
    std::mutex fEngineLock; // held while fEngine changes and by Interrupt
    std::mutex fSocketLock; // held while the session closes its socket and by Interrupt
    std::unique_ptr<SqlEngine> fEngine;
    std::chrono::steady_clock::time_point fNextPeerTest{};
    std::map<int32_t, std::vector<Result>> fStatements;
    int32_t fNextStatementId = 1;
    int32_t fReplyCount = 0;
    bool fStopStatusSent = false;
    bool fStopAsked = false; // the running request was asked to stop
    std::chrono::steady_clock::time_point fStopAskedAt{}; // when fStopAsked was noted
    bool fDraining = false;  // other statements' streams are being read to their end (DrainStreams)
    const RowStream* fReading = nullptr; // the stream a window is asked of (FetchStreamed)
    // How long a stop request waits for a row of a window, or of a first
    // page read ahead, being stepped (StopWaitsForRow).
    std::chrono::steady_clock::duration fStopWait;
    // When the request being answered was read: its read-ahead's time runs
    // from there.
    std::chrono::steady_clock::time_point fRequestStart{};
    // The request being answered asked for the session's transaction state.
    bool fTellTransactionState = false;
};

} // namespace kyvo::server
