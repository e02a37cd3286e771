// CHConnection.h - the connection handle: its attributes, its connection to
// the server, and the server's request protocol spoken over it.
//
// The handle is also a qurn::VStream over its socket: a request header and
// its payload are written in the writing phase, the reply header and the
// reply data are read in the reading phase. OpenRequest leaves the writing
// phase open for a payload; CloseRequest leaves the reading phase open for
// the reply data, which the requester reads with the stream's operations.
//
// Every raw read goes through the CBuffer of the request in progress and is
// bounded in time: by the login time-out while connecting and disconnecting,
// by the buffer's own limit (the statement's query time-out) while logged
// in, by 30 seconds at least once a stop request has gone (the answers of
// the server to the stopped request and to the stop request itself), by one
// second while resynchronising. A read that runs out of time, or
// finds the server gone, leaves the connection broken: its socket is closed,
// so no later request can read the rest of a reply as its own. A statement's
// query time-out at a server that takes the stop request is judged as a
// cancel is instead: the server is told to stop the request, and the call
// reads on (HYT00 when nothing of it stays, else its own result). With any
// other server a statement that may have changed data fails with 40003:
// whether it ran is not known.
//
// A cancel (SQLCancel from another thread) reaches the statement call that
// holds the connection, and nothing else. A server that offered it is told
// to stop the request whose reply the call waits for (SQLCancel returns once
// that has gone), and the call reads on: that reply tells whether the
// request was stopped (HY008: nothing of it stays) or had finished first
// (its own result). With any other server the call ends its wait at once
// (HY008), and the rest of that reply is read and dropped before the
// connection's next request (a probe, as for damaged replies); what the
// request did is then not known.
#pragma once

#include "CBuffer.h"
#include "CSQLHandle.h"
#include "TransactionTrack.h"
#include "VStream.h"
#include "VString.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace qurn {
class VErrorContext;
class XBsdTCPSocket;
}

class CConnectionKeys;
class CHStatement;
enum class EPromptResult;

// Connection attribute numbers, as ODBC numbers them.
enum : int32_t {
    kConnAttr_QueryTimeout = 0,
    kConnAttr_AsyncEnable = 4,
    kConnAttr_AccessMode = 101,
    kConnAttr_Autocommit = 102,
    kConnAttr_LoginTimeout = 103,
    kConnAttr_Trace = 104,
    kConnAttr_TraceFile = 105,
    kConnAttr_TranslateLib = 106,
    kConnAttr_TranslateOption = 107,
    kConnAttr_TxnIsolation = 108,
    kConnAttr_CurrentCatalog = 109,
    kConnAttr_ODBCCursors = 110,
    kConnAttr_QuietMode = 111,
    kConnAttr_PacketSize = 112,
    kConnAttr_ConnectionTimeout = 113,
    kConnAttr_ConnectionDead = 1209,
    kConnAttr_AutoIPD = 10001,
    kConnAttr_MetadataID = 10014
};

class CHConnection : public CSQLHandle, public qurn::VStream, public IBufferReader {
public:
    // The parent must be an environment ("Not an available parent." otherwise).
    explicit CHConnection(CSQLHandle* inParent);
    // Destroys the statements and descriptors first, then disconnects.
    ~CHConnection() override;

    // Both bases are deleted through CSQLHandle* and through VObject*: the
    // handle lives in the toolbox's heap, also when made with std::nothrow.
    using qurn::VStream::operator new;
    using qurn::VStream::operator delete;
    static void* operator new(size_t inSize, const std::nothrow_t&) noexcept
    {
        return qurn::VStream::operator new(inSize);
    }
    static void operator delete(void* inBlock, const std::nothrow_t&) noexcept
    {
        qurn::VStream::operator delete(inBlock);
    }

    // --- Handle operations (attributes and children)

    AttributeValue* GetAttributePtr(int32_t inAttribute, int16_t inRecord, uint32_t inRights) override;
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& ioSlot, int32_t inAttribute, void* inValue, int64_t inLength,
                      int16_t inRecord) override;
    // A statement for type 3 (with the statement options set on the
    // connection), a descriptor for type 4, nothing otherwise.
    CSQLHandle* _CreateChild(int16_t inType) override;

    // --- ODBC 2 statement options set on the connection

    // Whether SQLSetConnectAttr's attribute is one of ODBC 2's statement
    // options that the connection sets on its statements: SQL_MAX_ROWS to
    // SQL_USE_BOOKMARKS, but SQL_ASYNC_ENABLE, which is a connection
    // attribute too (as SQL_QUERY_TIMEOUT is: the statements read the
    // connection's). Any other statement attribute is not the connection's
    // (HY092).
    static bool IsStatementOption(int32_t inAttribute);
    // ODBC 2's SQLSetConnectOption with a statement option: sets it on every
    // statement of the connection, as SQLSetStmtAttr would, and makes it the
    // default of the statements allocated later. Every statement is tried
    // before the call succeeds: when one refuses the value (a cursor
    // attribute while its cursor is open, 24000; a value of none of the
    // option's kinds, HY024, judged by CHStatement::TakeValue alone when
    // there is none) the connection answers that refusal and no
    // statement, nor the default, changes. A value the driver replaces
    // (01S02) is told once; the statements read back what they took. The
    // statements' own records are left as their last call left them. While
    // a statement waits for data at execution, HY010 and nothing changes. An
    // APD or ARD the application allocated keeps its header fields, and an
    // option the application sets on a statement afterwards wins there.
    // Answers the state.
    int16_t SetStatementOption(int32_t inOption, void* inValue);

    // Rewrites SQL text for the server in place (quoted identifiers become
    // bracketed, repeated aliases go, see SQLRewriter) and answers the number
    // of "?" parameter markers. Records nothing and cannot fail.
    int32_t NativeSQL(qurn::VString& ioSQL);

    // --- Connecting (connection keys, login and logout; CHConnectionConnect.cpp)

    // The value of a key in the data source's odbc.ini section, else the
    // default, white space around it removed. Sets the connection's data
    // source name (inDSN, or "DEFAULT" when it is empty). False when the
    // result is empty.
    bool CreateStringFromDSN(const qurn::VString& inDSN, const char* inKey, const char* inDefault,
                             qurn::VString& outValue);
    // Opens the connection from the keys (an empty value counts as missing):
    // checks the values (HY024 for a bad number or a line break where a
    // header value goes), opens the socket within the connection time-out,
    // promotes it to TLS when SSL is true (08001 when either fails, the
    // reason on a line after the standard text), and logs in (08004 when
    // refused). Answers the state.
    int16_t Connect(const CConnectionKeys& inKeys);
    // Why a socket to the host could not be opened, from the errors the
    // network layer recorded meanwhile (the newest that tells): the name does
    // not resolve, the connection was refused, it did not open within the
    // connection time-out of inTimeoutSeconds (0: none), or another system
    // failure with the system's text. Empty when no error tells.
    static qurn::VString DescribeConnectFailure(const qurn::VErrorContext* inErrors, const qurn::VString& inHost,
                                                uint16_t inPort, int32_t inTimeoutSeconds);
    // Logs out and quits when alive, then closes the socket. A failure while
    // logging out is reported as 01002 with its text; 01002 without a
    // socket. Answers the state.
    int16_t Disconnect();
    // SQLDisconnect: Disconnect, then, unless it failed, frees the statements
    // still allocated on the connection and the descriptors the application
    // allocated on it, as ODBC asks: a handle of theirs is then invalid. A
    // driver manager may drop its own handles for them without calling the
    // driver. A connection that is not open answers 08003; one with a
    // statement waiting for data at execution HY010, and nothing changes.
    // Answers the state.
    int16_t DisconnectAndFreeHandles();
    // Shows the connect dialog over the keys (PromptForDriverConnect), with
    // the driver lock let go meanwhile; outWhy as PromptForDriverConnect's.
    EPromptResult DriverPrompt(void* inParentWindow, CConnectionKeys& ioKeys, std::string* outWhy = nullptr);

    // The handle's text character set (reply headers are decoded with it),
    // not the stream's.
    using CSQLHandle::GetCharSet;

    // True while the connection has a socket, has not been broken, and the
    // server has not closed its end. SQL_ATTR_CONNECTION_DEAD is its negation.
    bool IsAlive() const;
    // The same without asking the socket: false only once the connection is
    // known lost or closed. Serving rows from the cache needs no more.
    bool IsOpen() const { return fSocket != nullptr && !fBroken; }
    // Pushes on ioHandle why the connection cannot serve a request: 08S01
    // once the connection made is lost, 08003 when there is none.
    void PushNotAliveOn(CSQLHandle& ioHandle) const;

    // --- Transactions (CHConnectionTransact.cpp)

    // The connection follows whether the server has a transaction open on it.
    // A server that offered "TRANSACTION-STATE" at login says so in its reply
    // to every request that runs statements (the requests ask for it); with
    // any other server the statement texts that ran are read as the server
    // reads them and followed statement by statement, savepoints and all
    // (TransactionTrack): a text that ran whole tells exactly what is open
    // after it when the state before it was known. A statement the server
    // refused leaves the state unknown (what ran of its text is not known,
    // and the server may have rolled back by itself), as does a RELEASE of a
    // savepoint older than those the connection saw. Every login starts
    // with none.

    // Ends the transaction: each statement does its part (a rollback closes
    // its cursor), then one COMMIT or ROLLBACK goes to the server for the
    // whole connection, statements or none.
    void SQLEndTran(int16_t inCompletionType) override;
    // In manual-commit mode (SQL_ATTR_AUTOCOMMIT off), before a statement
    // text runs: unless a transaction is known to be open, or the text's
    // first statement begins or ends a transaction itself (BEGIN, COMMIT,
    // END, ROLLBACK without TO), sends BEGIN (or, while the state is
    // unknown, a SAVEPOINT, which opens a transaction whether or not one is
    // open); a text that begins with SAVEPOINT, RELEASE or ROLLBACK TO runs
    // inside it too. In autocommit mode, ends a transaction that may be open
    // without being the application's (_EndTransactionNobodyBegan), and
    // before a text that may begin one finds out whether the application's
    // own is still open when that is not known (_FindApplicationTransaction). In
    // either mode, refuses the statement while the transaction is lost
    // (25000), and in a cancelled call (HY008). Answers the state.
    int16_t _BeginTransactionIfManual(const qurn::VString& inStatementText);
    // The same before rows change through a cursor.
    int16_t _BeginTransactionIfManual();
    // After a request that ran a statement text (empty for changes through a
    // cursor): inAnswered when the server replied, inRan when it replied OK.
    void _FollowStatement(const qurn::VString& inStatementText, bool inAnswered, bool inRan);
    // False only when no transaction can be open on the server, nor one
    // lost that SQLEndTran has still to end.
    bool _TransactionMayBeOpen() const
    {
        return fTransaction.State() != ETransactionState::kNone || fTransactionLost;
    }
    // In autocommit mode: a transaction that a text of the application
    // began (and that succeeded, whatever else it did) may be open; the
    // application ends it, never the driver, even while the driver cannot
    // tell whether it is still open. Any other transaction found open in
    // autocommit mode is nobody's, and goes.
    bool _ApplicationTransactionMayBeOpen() const
    {
        return fApplicationTransaction && fTransaction.State() != ETransactionState::kNone;
    }
    // A statement stopped at the server took the transaction that was open
    // with it, and the work of earlier statements in it (SQLite rolls back
    // the whole transaction of a write it stops):
    // until SQLEndTran ends it, statements are refused (25000) and
    // SQLEndTran(SQL_COMMIT) rolls back and fails (25S03), as an aborted
    // transaction behaves elsewhere. With a server that does not tell its
    // transaction state, any statement stopped in a transaction counts.
    bool IsTransactionLost() const { return fTransactionLost; }
    // After a statement text the server refused (a cancelled one too), in
    // autocommit mode, when no transaction of the application's was open
    // before it: a transaction the text began itself (BEGIN, SAVEPOINT) is
    // rolled back, so that none stays open and the next statement commits
    // when it returns.
    void _EndTransactionOfFailedText();

    // --- Requests

    // Frames and sends a request header: identifier, the request text (verb
    // and header lines, each line preceded by CR LF), CR LF CR LF. Leaves the
    // writing phase open for a payload. Answers the handle state.
    int16_t OpenRequest(CBuffer& ioBuffer, const qurn::VString& inRequestText);
    // Reads and checks the reply header, which outReplyHeader (when given)
    // receives whole. An error reply pushes inRefusal (HY000 for statement
    // requests, 08004 for a refused login) with the server's Error-Description
    // and its Error-Code as native error. Leaves the reading phase open for
    // the reply data. Answers the handle state.
    int16_t CloseRequest(CBuffer& ioBuffer, qurn::VString* outReplyHeader,
                         Eodbc3ErrorCode inRefusal = kSQLState_HY000);
    // OpenRequest, then the payload when given (08S01 "Can't send packet."
    // when sending fails, and no reply is read), then CloseRequest.
    int16_t Request(CBuffer& ioBuffer, const qurn::VString& inRequestText, qurn::VString* outReplyHeader,
                    const void* inPayload, int32_t inPayloadSize, Eodbc3ErrorCode inRefusal = kSQLState_HY000);
    // Makes the buffer current and sizes it to the packet size (false for a
    // null buffer or no memory).
    bool _SetRequestBuffer(CBuffer* inBuffer);
    // Appends the "FIRST-PAGE-SIZE" and "PREFERRED-IMAGE-TYPES" header lines
    // of EXECUTE-STATEMENT. A value holding CR or LF is left out (HY024), so
    // that it can never add header lines of its own.
    void AddOptionalExecuteHeader(qurn::VString& ioRequestText);
    // Resynchronises the reply stream after damaged reply data: asks the
    // server to echo a probe, and drops every byte up to the end of that
    // answer. A connection that cannot be resynchronised is broken. In a
    // cancelled call nothing is waited for: the next request drops the rest.
    void FlushStream();
    // The statement call that holds the connection has been cancelled: its
    // requests are refused (HY008), and its waits for a statement's reply end
    // (HY008). Asked by the gate's holder.
    bool _CallCancelled() const;
    // The rest of a reply given up by a cancel is still to come: the next
    // request reads and drops it first.
    bool HasReplyToDrop() const { return fReplyToDrop; }
    // The reply to a stop request is still to come, behind the reply of the
    // request it was sent for: the next request drops it first.
    bool OwesStopReply() const { return fStopReplyOwed; }

    // The connection's own requests, on its own buffer. A refused LOGIN gives
    // 08004 with the server's text; an accepted one tells which extensions
    // the server offers. Each answers the handle state.
    int16_t _SendLogin(const qurn::VString& inUserName, const qurn::VString& inPassword);
    int16_t _SendLogout();
    int16_t _SendQuit();

    // --- Extensions of the protocol that the server offered at login
    //
    // A server may name them in the "Extensions" header of its reply to LOGIN
    // (tokens "ROW-STREAM", "PAYLOAD-SIZE", "STOP-REQUEST", "TRANSACTION-STATE",
    // "DATE-PARAMETERS", "DATE-COLUMNS", "VALUE-TYPES", "VALUE-KINDS" and
    // "ROWS-WANTED"). Requests
    // carry their header lines, and STOP-REQUEST is sent, only on a
    // connection whose server offered them; any other server gets the
    // requests of the protocol alone. Nothing is offered before a
    // login, nor after the socket goes.

    // Takes the offers from the header of a reply to LOGIN (replacing any
    // earlier ones).
    void _TakeServerOffers(const qurn::VString& inLoginReply);
    // No offer holds: before a login, and once the socket goes.
    void _ForgetServerOffers();
    // The server steps a row set as windows are asked for, when an execution
    // says "ROW-STREAM: FORWARD" or "SCROLL" (its "Row-Count" is then -1
    // until a window reaches the end).
    bool OffersRowStream() const { return fOffersRowStream; }
    // The server takes "PAYLOAD-SIZE: n" with BULK-MODIFY, so that it knows
    // where the payload ends without waiting for the client to go quiet.
    bool OffersPayloadSize() const { return fOffersPayloadSize; }
    // The server takes "STOP-REQUEST", a request of its own sent while
    // another runs, and stops the one running: that one then answers at
    // once with error 3013 when nothing of it stays (its own reply when it
    // had finished first), and the stop request gets its own reply after it.
    bool OffersStopRequest() const { return fOffersStopRequest; }
    // The server answers "TRANSACTION-STATE: Y" with a "Transaction-State"
    // line (OPEN or NONE) in its reply, error replies included.
    bool OffersTransactionState() const { return fOffersTransactionState; }
    // The server takes "DATE-PARAMETERS: n ..." with a statement's
    // parameters: the numbers of those whose SQL type is a date, which it
    // then stores as dates ('YYYY-MM-DD') rather than time stamps.
    bool OffersDateParameters() const { return fOffersDateParameters; }
    // The server answers "DATE-COLUMNS: Y" with a statement's description by
    // a "Date-Columns" line: the places (in Column-Types, from 1) of the
    // result columns declared DATE, whose time values are dates alone; and
    // its system tables' IS_DATE tells the same of the columns of tables and
    // views.
    bool OffersDateColumns() const { return fOffersDateColumns; }
    // The server takes "VALUE-TYPES: <kind> ..." with BULK-MODIFY, the kind of
    // each value the payload carries (and "DATE-VALUES: n ...", those that
    // are dates): it stores each value as a parameter of that kind, not
    // converted to the kind of its column.
    bool OffersValueTypes() const { return fOffersValueTypes; }
    // The server takes "VALUE-KINDS: Y" with "ROW-STREAM": a streamed value
    // that its column's kind (settled on the first rows) cannot carry then
    // comes in a kind of its own (status byte '3', the kind's number, the
    // value), where the result would otherwise end before its row.
    bool OffersValueKinds() const { return fOffersValueKinds; }
    // The server takes "ROWS-WANTED: n" and "READ-AHEAD-MS: ms" with a
    // streamed execution and its windows: it steps the rows wanted whatever
    // they take, and those past them (read ahead) only as long as the
    // milliseconds given last from the request and no stop request has come;
    // a stop that comes once the wanted rows are stepped ends the window (or
    // the first page) there, which is then the reply, not an error.
    bool OffersRowsWanted() const { return fOffersRowsWanted; }

    // HY010 "No database connection." and toolbox error 201 while the
    // connection is not alive.
    qurn::VError _ErrorIfNotConnected();

    // --- Connection state used by the connecting code and the statements

    // Adopts a connected socket (null: none); an old one is closed and deleted.
    // Clears the broken mark.
    void _SetSocket(qurn::XBsdTCPSocket* inSocket);
    qurn::XBsdTCPSocket* _GetSocket() const { return fSocket; }
    // Closes and deletes the socket.
    void _CloseSocket();
    // Closes the socket after a failed read or write or a time-out, so that
    // the rest of a reply is never taken for the next one, nor half a request
    // completed by the next; the connection then reports itself lost.
    void _MarkBroken();
    // While connecting and disconnecting, reads are bounded by the login
    // time-out; while logged in, by the current buffer's limit.
    void _UseLoginTimeLimit(bool inUse) { fReadTimeLimitSource = inUse ? &fLoginTimeout : nullptr; }
    bool IsBroken() const { return fBroken; }
    // The slot of a connection attribute by its number, without rights or
    // records; null for a number the connection does not have.
    AttributeValue* _GetSlot(int32_t inAttribute);
    // The texts of the FIRST-PAGE-SIZE and PREFERRED-IMAGE-TYPES header lines.
    void _SetExecuteHeaderTexts(const qurn::VString& inFirstPageSize, const qurn::VString& inPreferredPictureTypes)
    {
        fFirstPageSize = inFirstPageSize;
        fPreferredPictureTypes = inPreferredPictureTypes;
    }

    int32_t GetConnectionNumber() const { return fConnectionNumber; }
    int32_t GetRequestCounter() const { return fRequestCounter; }
    int32_t GetPacketSize() const { return fPacketSize.fInt32; }
    int32_t GetQueryTimeout() const { return fQueryTimeout.fInt32; }
    int32_t GetLoginTimeout() const { return fLoginTimeout.fInt32; }
    int32_t GetConnectionTimeout() const { return fConnectionTimeout.fInt32; }
    const qurn::VString& GetDataSourceName() const { return fDataSourceName; }
    const qurn::VString& GetServerAddress() const { return fServerAddress; }
    uint16_t GetPort() const { return fPort; }
    bool GetSSL() const { return fSSL; }
    const qurn::VString& GetUserName() const { return fUserName; }
    const qurn::VString& GetFirstPageSize() const { return fFirstPageSize; }
    const qurn::VString& GetPreferredPictureTypes() const { return fPreferredPictureTypes; }
    CBuffer& GetOwnBuffer() { return fOwnBuffer; }

    // Bytes of the reply being read that have already been received, for a
    // reader that decodes values in place: the unread bytes of the current
    // buffer (outCount of them) when the stream could hand them out through
    // GetData (reading, nothing pending, no byte swapping); null and 0
    // otherwise, and then the reader uses GetData. SkipReceived consumes
    // bytes handed out so, before the stream is read again.
    const uint8_t* PeekReceived(uint32_t& outCount) const
    {
        outCount = 0;
        if (fCurrentBuffer == nullptr || fSocket == nullptr || fBroken || fReplyToDrop || NeedSwap() ||
            !CanReadDirectly())
            return nullptr;
        const int32_t unread = fCurrentBuffer->GetUnreadCount();
        const char* bytes = fCurrentBuffer->PeekUnread(unread);
        if (bytes == nullptr)
            return nullptr;
        outCount = static_cast<uint32_t>(unread);
        return reinterpret_cast<const uint8_t*>(bytes);
    }
    void SkipReceived(uint32_t inCount)
    {
        fCurrentBuffer->Consume(static_cast<int32_t>(inCount));
        CountBytesReadDirectly(inCount);
    }

    // A buffer being destroyed is no longer read through.
    void _ForgetRequestBuffer(CBuffer* inBuffer) override;

    // Connection numbers are taken from here: 0 first, then one more each.
    static int32_t sCurrentConnectionID;
    // How long each answer of the server is waited for at least once a stop
    // request has gone: 30 seconds; a test lowers it (0 gives it back).
    static void SetStopAnswerLimit(int32_t inMilliseconds);

protected:
    // --- Stream hooks: the socket, through the current request buffer.
    qurn::VError DoOpenReading() override;
    qurn::VError DoOpenWriting() override;
    int64_t DoGetSize() override;
    qurn::VError DoSetSize(int64_t inSize) override;
    qurn::VError DoSetPos(int64_t inPosition) override;
    qurn::VError DoPutData(const void* inBuffer, uint32_t inCount) override;
    qurn::VError DoGetData(void* outBuffer, uint32_t& ioCount) override;

private:
    void _Init();
    // Sends a transaction statement (BEGIN, COMMIT, ROLLBACK) on the
    // connection's own buffer, reads its whole reply and follows it.
    int16_t _SendTransactionText(const char* inText);
    bool _IsManualCommit();
    // Appends "TRANSACTION-STATE: Y" to the header of a request that runs
    // statements, when the server offered it (OpenRequest); notes what the
    // request may do.
    void _AskTransactionState(qurn::VString& ioHeader, const qurn::VString& inRequestText);
    // Takes the state from the reply to a request that asked for it
    // (CloseRequest); without the line the state is unknown, as it is after
    // an error reply (inOK false) to another request that runs statements.
    void _TakeTransactionState(const qurn::VString& inReplyHeader, bool inOK);
    // A login, or the connection's end: no transaction.
    void _ForgetTransaction()
    {
        fTransaction.Set(ETransactionState::kNone);
        fTransactionLost = false;
        fApplicationTransaction = false;
        fRequestRunsStatements = false;
        fRequestChangesData = false;
        fTransactionStateAsked = false;
    }
    // What the server's transaction is known to be: told by the server, or
    // followed through the statements that ran.
    TransactionTrack fTransaction;
    bool fOffersTransactionState = false;
    // The request in progress runs statements, and asked the server for its
    // transaction state; it may change data (an execution, a change through
    // a cursor).
    bool fRequestRunsStatements = false;
    bool fTransactionStateAsked = false;
    bool fRequestChangesData = false;
    // Makes the buffer current (the connection reads through it).
    void _MakeCurrent(CBuffer* inBuffer);
    // Ends the reading phase and opens the writing phase, or the reverse;
    // either clears a pending stream error of the last phase.
    qurn::VError _BeginWriting();
    qurn::VError _BeginReading();
    // The read time limit in milliseconds; 0 for none.
    int64_t _GetReadTimeLimitMs() const;
    // Sends a probe and drops every byte up to its answer; false when the
    // answer did not come (the read failed, ran out of time or was cancelled).
    bool _ProbeAndSkip(int32_t inAttempt);
    // Drops the rest of a reply given up by a cancel (fReplyToDrop), through
    // the current buffer; false with the failure recorded.
    bool _DropCancelledReply();
    // While a statement call's request is at a server that takes the stop
    // request: its calls (the gate's running call), for SQLCancel to wait
    // until the stop request has gone (CStatementCalls::WaitForStopSent).
    // Begun by OpenRequest before the request goes; ended once the stop
    // request has gone, the reply's header has come, or the connection fails.
    void _BeginStoppableWait();
    void _EndStoppableWait();
    // Sends STOP-REQUEST (only to a server that offered it), with
    // "TRANSACTION-STATE: Y" when the server offered that too; false when
    // the write failed (the connection is then broken).
    bool _SendStopRequest();
    // The identifier of the next request, "connection.counter", which it
    // takes from the counter.
    qurn::VString _NextRequestID();
    // Reads one reply header, up to and including its CR LF CR LF, into
    // outBytes (zero bytes in front of it dropped); false with the failure
    // recorded.
    bool _ReadReplyHeader(CBuffer& ioBuffer, std::string& outBytes);
    // After the error reply of a request that a stop request was sent for:
    // reads the stop request's own reply, which follows at once (an error
    // reply carries no data), and takes the transaction state it tells.
    void _ReadStopReply(CBuffer& ioBuffer);
    // The "Transaction-State" line of a reply header: OPEN or NONE, else
    // (no line, or another value) unknown.
    void _TakeTransactionStateLine(const qurn::VString& inReplyHeader);
    // _FollowStatement's reading of the text, for a server that does not
    // tell its state.
    void _FollowText(const qurn::VString& inStatementText, bool inAnswered, bool inRan);
    // In autocommit mode, before a statement: while the state is unknown
    // (a reply given up by a cancel, a failed text the driver could not
    // follow) and no transaction of the application's may be open, a
    // ROLLBACK ends whatever the server may hold open, so that the statement
    // commits when it returns. Leaves the state and the records as they were but for the
    // transaction state.
    void _EndTransactionNobodyBegan();
    // In autocommit mode, before a statement text that may begin a
    // transaction (BEGIN, SAVEPOINT), while the driver cannot tell whether
    // the application's own transaction is still open: asks the server with
    // a BEGIN of the driver's (rolled back at once when it goes through,
    // which shows that none was open). A transaction that the text begins
    // and leaves behind when it fails is then known to be the text's, and
    // ended (_EndTransactionOfFailedText), and the application's is never
    // taken for it. Leaves the state and the records as they were but for
    // the transaction state.
    void _FindApplicationTransaction(const qurn::VString& inStatementText);
    void _PushNotAlive();
    // The connection's statements into outStatements; false, with HY010,
    // when one of them waits for data at execution.
    bool _StatementsNoneWaitingForData(std::vector<CHStatement*>& outStatements);
    // Sets the statement options of the connection on a new statement; the
    // records that leaves are dropped (the call that set them told them).
    void _GiveStatementOptions(CHStatement& ioStatement);
    // Copies the records that inFrom pushed after its first inKept onto the
    // connection, but for one the connection has since inOwnKept already,
    // and drops them from inFrom.
    void _TakeNewRecords(CSQLHandle& ioFrom, int32_t inKept, int32_t inOwnKept);

    int32_t fConnectionNumber = 0;
    int32_t fRequestCounter = 0;
    qurn::XBsdTCPSocket* fSocket = nullptr;
    qurn::VString fDataSourceName;
    qurn::VString fServerAddress;
    qurn::VString fFirstPageSize;
    qurn::VString fPreferredPictureTypes;
    uint16_t fPort = 19812;
    bool fSSL = false;
    qurn::VString fUserName;
    bool fResynchronizing = false;
    // A cancel gave up a reply whose rest is still to come; fDropping while
    // it is being dropped. fProbeSerial numbers the probes.
    bool fReplyToDrop = false;
    bool fDropping = false;
    int32_t fProbeSerial = 0;
    // A stop request went to the server for the request whose reply is
    // being read (the call reads on); its own reply is owed behind that
    // reply. fOpenWhenStopped: a transaction that held work of earlier
    // requests was (or may have been) open when it went; fStopRequestID: its
    // identifier.
    bool fStopSent = false;
    // That stop request went when the statement's query time-out passed (a
    // reply saying it stopped the request then gives HYT00, not HY008).
    bool fStopAtTimeOut = false;
    bool fStopReplyOwed = false;
    const CStatementCalls* fStoppableCalls = nullptr;
    bool fOpenWhenStopped = false;
    // A request of a statement has gone since the driver last began a
    // transaction (BEGIN), and had when the current request went.
    bool fWorkSinceBegin = true;
    bool fWorkBeforeRequest = true;
    qurn::VString fStopRequestID;
    // See IsTransactionLost.
    bool fTransactionLost = false;
    // See _ApplicationTransactionMayBeOpen.
    bool fApplicationTransaction = false;
    bool fOffersRowStream = false;
    bool fOffersPayloadSize = false;
    bool fOffersStopRequest = false;
    bool fOffersDateParameters = false;
    bool fOffersDateColumns = false;
    bool fOffersValueTypes = false;
    bool fOffersValueKinds = false;
    bool fOffersRowsWanted = false;
    // Set when a read failed in a way that leaves the reply stream unusable.
    bool fBroken = false;
    // Set by a raw read that recorded its own failure on the handle.
    bool fReadFailureRecorded = false;
    CBuffer* fCurrentBuffer = nullptr;
    CBuffer fOwnBuffer;
    AttributeValue* fReadTimeLimitSource = nullptr;

    // Connection attribute slots.
    AttributeValue fQueryTimeout;
    AttributeValue fAsyncEnable;
    AttributeValue fAccessMode;
    AttributeValue fAutocommit;
    AttributeValue fLoginTimeout;
    AttributeValue fTrace;
    AttributeValue fTraceFile;
    AttributeValue fTranslateLib;
    AttributeValue fTranslateOption;
    AttributeValue fTxnIsolation;
    AttributeValue fCurrentCatalog;
    AttributeValue fODBCCursors;
    AttributeValue fQuietMode;
    AttributeValue fPacketSize;
    AttributeValue fConnectionTimeout;
    AttributeValue fConnectionDead;
    AttributeValue fAutoIPD;
    AttributeValue fMetadataID;
    // The statement options set on the connection, in the order they were
    // last set (an option set again moves to the end), with their values.
    std::vector<std::pair<int32_t, void*>> fStatementOptions;
};
