#include "CHConnection.h"

#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VNetErrors.h"
#include "VSystem.h"
#include "XBsdTCPSocket.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

int32_t CHConnection::sCurrentConnectionID = 0;

namespace {

constexpr int32_t kDefaultPacketSize = 131072;
constexpr uint16_t kDefaultPort = 19812;
const char kLoopbackAddress[] = "127.0.0.1";

// A reply header that grows past this without its terminator is no reply of
// the server: the connection is given up instead of eating memory.
constexpr size_t kMaxReplyHeaderBytes = 16 * 1024 * 1024;

// A socket wait is made again after this long at most, so that a time limit
// and a cancel from another thread are seen.
constexpr int32_t kUnboundedWaitStepMs = 100;

// The clock when a wait has a time limit, else 0: reading the clock is a
// slow call on some systems, and a read or write that needs no limit never
// looks at it.
uint64_t ClockFor(int64_t inLimitMs) { return inLimitMs > 0 ? qurn::VSystem::GetCurrentTime() : 0; }

const char kTimeoutText[] = "Timeout on network byte-reading.";
const char kServerClosedText[] = "The server closed the connection.";
const char kBrokenText[] = "The connection to the server was lost; connect again.";
const char kStopUnansweredText[] =
    "The server did not answer after it was told to stop the statement: the connection was closed, "
    "and whether the statement ran is not known.";
const char kStoppedAtTimeOutText[] =
    "The statement did not end within its query time-out, and the server stopped it: nothing of it stays.";
const char kTimeOutUnknownText[] =
    "The statement did not end within its query time-out: the connection was closed, and whether the statement "
    "ran is not known.";
const char kLostByStopText[] =
    "The server stopped the statement, and rolled back its whole transaction with it: nothing of "
    "that transaction will be committed, and statements are refused until SQLEndTran ends it.";

// The error code with which a server that takes the stop request answers a
// request that it stopped before anything of it stayed.
constexpr int32_t kStoppedErrorCode = 3013;

// How long the driver waits at least, after a stop request, for each answer
// of the server (the statement's query time-out when that is longer): the
// server checks for the stop many times a second, so this is only reached
// when it does not answer at all. A test lowers it (SetStopAnswerLimit).
constexpr int64_t kStopAnswerLimitMs = 30000;
std::atomic<int64_t> sStopAnswerLimitMs{kStopAnswerLimitMs};

// The probe of a resynchronisation: its first word is no verb of the server,
// which answers it with that word and "Unknown command.".
const char kProbeWord[] = "****7Please,8cOUld9yOu10reSEnd11tHE12bAZarD13?";
const char kProbeAnswerTail[] = " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n";
constexpr int32_t kResyncAttempts = 17;

bool EndsWithHeaderTerminator(const std::string& inBytes)
{
    return inBytes.size() >= 4 && inBytes.compare(inBytes.size() - 4, 4, "\r\n\r\n") == 0;
}

bool HasLineBreak(const qurn::VString& inText)
{
    return inText.FindUniChar('\r') > 0 || inText.FindUniChar('\n') > 0;
}

// Knuth-Morris-Pratt fall-back table: after a mismatch at position i, the
// match goes on from table[i] (the longest proper border of the matched part),
// and the byte that broke the match is tested again there.
std::vector<size_t> BuildFallbacks(const std::string& inPattern)
{
    std::vector<size_t> table(inPattern.size() + 1, 0);
    size_t border = 0;
    for (size_t i = 1; i < inPattern.size(); ++i) {
        while (border > 0 && inPattern[i] != inPattern[border])
            border = table[border];
        if (inPattern[i] == inPattern[border])
            ++border;
        table[i + 1] = border;
    }
    return table;
}

} // namespace

// --- Construction

CHConnection::CHConnection(CSQLHandle* inParent)
    : CSQLHandle(inParent, kHandle_Dbc)
{
    if (inParent == nullptr || inParent->GetType() != kHandle_Env) {
        _SetConstructorFailure("Not an available parent.");
        return;
    }
    _Init();
}

CHConnection::~CHConnection()
{
    StGateLock lock(*this);
    // Statements read through this connection: they go while it is whole.
    _DeleteChilds();
    if (fSocket != nullptr) {
        if (IsAlive()) {
            _UseLoginTimeLimit(true);
            if (_SendLogout() != kSQL_ERROR)
                _SendQuit();
        }
        _CloseSocket();
    }
    if (fCurrentBuffer != nullptr)
        fCurrentBuffer->_SetReader(nullptr);
    fCurrentBuffer = nullptr;
    fOwnBuffer._SetReader(nullptr);
    ATTR_FREE(fTraceFile);
    ATTR_FREE(fTranslateLib);
    ATTR_FREE(fCurrentCatalog);
}

void CHConnection::_Init()
{
    fConnectionNumber = sCurrentConnectionID++;
    fRequestCounter = 0;
    fSocket = nullptr;
    fDataSourceName = qurn::VString("DEFAULT");
    fServerAddress = qurn::VString(kLoopbackAddress);
    fPort = kDefaultPort;
    fSSL = false;
    fResynchronizing = false;
    fBroken = false;
    fCurrentBuffer = nullptr;

    ATTR_INIT_INT32(fQueryTimeout, 240);
    ATTR_INIT_INT32(fAsyncEnable, 0);
    ATTR_INIT_INT32(fAccessMode, 0);
    ATTR_INIT_INT32(fAutocommit, 1);
    ATTR_INIT_INT32(fLoginTimeout, 30);
    ATTR_INIT_INT32(fTrace, 0);
    ATTR_INIT_STR(fTraceFile);
    ATTR_INIT_STR(fTranslateLib);
    ATTR_INIT_INT32(fTranslateOption, 0);
    ATTR_INIT_INT32(fTxnIsolation, 8); // SQL_TXN_SERIALIZABLE, SQL_DEFAULT_TXN_ISOLATION
    ATTR_INIT_STR(fCurrentCatalog);
    ATTR_INIT_INT32(fODBCCursors, 2);
    ATTR_INIT_PTR(fQuietMode, nullptr);
    ATTR_INIT_INT32(fPacketSize, kDefaultPacketSize);
    ATTR_INIT_INT32(fConnectionTimeout, 30);
    ATTR_INIT_INT32(fConnectionDead, 1);
    ATTR_INIT_INT32(fAutoIPD, 0);
    ATTR_INIT_INT32(fMetadataID, 1);

    fReadTimeLimitSource = &fLoginTimeout;
}

// --- Handle operations

AttributeValue* CHConnection::_GetSlot(int32_t inAttribute)
{
    switch (inAttribute) {
    case kConnAttr_QueryTimeout: return &fQueryTimeout;
    case kConnAttr_AsyncEnable: return &fAsyncEnable;
    case kConnAttr_AccessMode: return &fAccessMode;
    case kConnAttr_Autocommit: return &fAutocommit;
    case kConnAttr_LoginTimeout: return &fLoginTimeout;
    case kConnAttr_Trace: return &fTrace;
    case kConnAttr_TraceFile: return &fTraceFile;
    case kConnAttr_TranslateLib: return &fTranslateLib;
    case kConnAttr_TranslateOption: return &fTranslateOption;
    case kConnAttr_TxnIsolation: return &fTxnIsolation;
    case kConnAttr_CurrentCatalog: return &fCurrentCatalog;
    case kConnAttr_ODBCCursors: return &fODBCCursors;
    case kConnAttr_QuietMode: return &fQuietMode;
    case kConnAttr_PacketSize: return &fPacketSize;
    case kConnAttr_ConnectionTimeout: return &fConnectionTimeout;
    case kConnAttr_ConnectionDead: return &fConnectionDead;
    case kConnAttr_AutoIPD: return &fAutoIPD;
    case kConnAttr_MetadataID: return &fMetadataID;
    default: return nullptr;
    }
}

void CHConnection::SetStopAnswerLimit(int32_t inMilliseconds)
{
    sStopAnswerLimitMs.store(inMilliseconds > 0 ? inMilliseconds : kStopAnswerLimitMs, std::memory_order_relaxed);
}

// --- Socket and liveness

bool CHConnection::IsAlive() const
{
    return fSocket != nullptr && !fBroken && !fSocket->IsPeerClosed();
}

void CHConnection::_SetSocket(qurn::XBsdTCPSocket* inSocket)
{
    if (inSocket != fSocket)
        _CloseSocket();
    fSocket = inSocket;
    fBroken = false;
    fReplyToDrop = false;
    fStopSent = false;
    fStopReplyOwed = false;
}

void CHConnection::_CloseSocket()
{
    _EndStoppableWait();
    if (IsReading())
        (void)CloseReading();
    if (IsWriting())
        (void)CloseWriting();
    if (fSocket != nullptr) {
        if (!fBroken)
            (void)fSocket->Close(false);
        delete fSocket;
        fSocket = nullptr;
    }
    fBroken = false;
    fResynchronizing = false;
    fReplyToDrop = false;
    fDropping = false;
    fStopSent = false;
    fStopReplyOwed = false;
    _ForgetServerOffers();
    // The server rolls back what its session had not committed.
    _ForgetTransaction();
}

void CHConnection::_MarkBroken()
{
    // Nobody will be told to stop anything on a broken connection.
    _EndStoppableWait();
    if (fBroken || fSocket == nullptr)
        return;
    fBroken = true;
    (void)fSocket->Close(false);
}

void CHConnection::_BeginStoppableWait()
{
    _EndStoppableWait();
    const std::shared_ptr<CHandleGate>& gate = GetGate();
    if (!fOffersStopRequest || gate == nullptr || gate->fRunning == nullptr)
        return;
    fStoppableCalls = gate->fRunning;
    fStoppableCalls->BeginStoppableWait(gate->fRunningTicket);
}

void CHConnection::_EndStoppableWait()
{
    if (fStoppableCalls == nullptr)
        return;
    fStoppableCalls->EndStoppableWait();
    fStoppableCalls = nullptr;
}

void CHConnection::_PushNotAlive()
{
    PushNotAliveOn(*this);
}

void CHConnection::PushNotAliveOn(CSQLHandle& ioHandle) const
{
    // A connection that was made and is lost is a communication failure;
    // one never made, or closed by SQLDisconnect, does not exist.
    if (fSocket != nullptr)
        ioHandle.PushError(kSQLState_08S01, "The connection to the server is lost.");
    else
        ioHandle.PushError(kSQLState_08003, "No database connection.");
}

qurn::VError CHConnection::_ErrorIfNotConnected()
{
    if (IsAlive())
        return qurn::VE_OK;
    _PushNotAlive();
    return qurn::VE_STREAM_NOT_OPENED;
}

// --- Request buffers

void CHConnection::_MakeCurrent(CBuffer* inBuffer)
{
    if (fCurrentBuffer != nullptr && fCurrentBuffer != inBuffer)
        fCurrentBuffer->_SetReader(nullptr);
    fCurrentBuffer = inBuffer;
    if (inBuffer != nullptr)
        inBuffer->_SetReader(this);
}

void CHConnection::_ForgetRequestBuffer(CBuffer* inBuffer)
{
    if (fCurrentBuffer == inBuffer)
        fCurrentBuffer = nullptr;
}

bool CHConnection::_SetRequestBuffer(CBuffer* inBuffer)
{
    if (inBuffer == nullptr)
        return false;
    _MakeCurrent(inBuffer);
    return inBuffer->SetSize(GetPacketSize());
}

// --- Stream phases

qurn::VError CHConnection::_BeginWriting()
{
    if (IsReading())
        (void)CloseReading();
    if (IsWriting())
        (void)CloseWriting();
    return OpenWriting();
}

qurn::VError CHConnection::_BeginReading()
{
    if (IsWriting())
        (void)CloseWriting();
    if (IsReading())
        (void)CloseReading();
    return OpenReading();
}

qurn::VError CHConnection::DoOpenReading()
{
    // A closed peer is found by the read itself, with its own record.
    if (fSocket == nullptr || fBroken) {
        _PushNotAlive();
        return qurn::VE_STREAM_NOT_OPENED;
    }
    return qurn::VE_OK;
}

qurn::VError CHConnection::DoOpenWriting()
{
    return DoOpenReading();
}

int64_t CHConnection::DoGetSize()
{
    return 0;
}

qurn::VError CHConnection::DoSetSize(int64_t)
{
    return qurn::MakeToolboxError(2);
}

qurn::VError CHConnection::DoSetPos(int64_t inPosition)
{
    // Opening a phase puts the position back to 0 without asking; nothing
    // else may move it.
    (void)inPosition;
    return qurn::MakeToolboxError(2);
}

// --- Raw reads and writes

int64_t CHConnection::_GetReadTimeLimitMs() const
{
    if (fResynchronizing)
        return 1000;
    if (fReadTimeLimitSource != nullptr)
        return std::max<int64_t>(0, fReadTimeLimitSource->fInt32) * 1000;
    const int64_t limit = fCurrentBuffer != nullptr ? static_cast<int64_t>(fCurrentBuffer->GetTimeLimit()) * 1000 : 0;
    // Once a stop request has gone (a cancel, a query time-out), the server's
    // answers are waited for as long as a busy server may take, and no
    // longer, whatever the statement's own time-out: the reply of the request
    // it was sent for, which alone tells whether the statement ran, and the
    // stop request's own reply, which comes behind it and is dropped before
    // the next request (with a probe's answer after it).
    if (fStopSent || (fDropping && fStopReplyOwed))
        return std::max(limit, sStopAnswerLimitMs.load(std::memory_order_relaxed));
    return limit;
}

qurn::VError CHConnection::DoGetData(void* outBuffer, uint32_t& ioCount)
{
    const uint32_t wanted = ioCount;
    ioCount = 0;
    if (fSocket == nullptr || fBroken)
        return qurn::VE_STREAM_NOT_OPENED;
    if (outBuffer == nullptr || fCurrentBuffer == nullptr)
        return qurn::VE_INVALID_PARAMETER;
    if (fReplyToDrop && !fDropping) {
        // What is left of a reply given up by a cancel is nobody's to read:
        // only the call that was cancelled can come here.
        PushError(kSQLState_HY008);
        fReadFailureRecorded = true;
        return qurn::VE_STREAM_NOT_FOR_READ;
    }
    CBuffer& buffer = *fCurrentBuffer;
    char* out = static_cast<char*>(outBuffer);

    // Most reads (one value of a row) are served from the buffer: the clock
    // and the time limit are only needed when the socket must be waited on.
    ioCount = static_cast<uint32_t>(buffer.CopyBytesTo(out, static_cast<int32_t>(std::min<uint32_t>(wanted, 0x7fffffff))));
    if (ioCount == wanted)
        return qurn::VE_OK;

    int64_t limitMs = _GetReadTimeLimitMs();
    uint64_t lastBytesAt = ClockFor(limitMs);
    while (ioCount < wanted) {
        const uint32_t left = wanted - ioCount;
        ioCount += static_cast<uint32_t>(
            buffer.CopyBytesTo(out + ioCount, static_cast<int32_t>(std::min<uint32_t>(left, 0x7fffffff))));
        if (ioCount == wanted)
            break;

        // The buffer is empty: its whole capacity is free for the socket.
        if (buffer.GetWritableSize() <= 0 && !buffer.SetSize(GetPacketSize()))
            return qurn::VE_MEMORY_FULL;

        int32_t stepMs = kUnboundedWaitStepMs;
        if (limitMs > 0) {
            const int64_t waited = static_cast<int64_t>(qurn::VSystem::GetCurrentTime() - lastBytesAt);
            stepMs = static_cast<int32_t>(std::clamp<int64_t>(limitMs - waited, 0, kUnboundedWaitStepMs));
        }
        if (&buffer != &fOwnBuffer && !fStopSent && _CallCancelled()) {
            // SQLCancel from another thread. The connection's own requests
            // (transactions, login) are not given up halfway.
            if (fOffersStopRequest && !fReplyToDrop && !fDropping) {
                // The server is told to stop the request, and the call reads
                // on: the reply tells whether the stop came in time (nothing
                // of the request stays: HY008) or the request had finished
                // (its own result, as if there had been no cancel). The wait
                // stays bounded (_GetReadTimeLimitMs).
                if (!_SendStopRequest()) {
                    PushError(kSQLState_08S01, "Can't send the stop request.");
                    fReadFailureRecorded = true;
                    return qurn::VE_STREAM_NOT_FOR_READ;
                }
                // The stop request has gone: SQLCancel may return.
                _EndStoppableWait();
                limitMs = _GetReadTimeLimitMs();
                lastBytesAt = ClockFor(limitMs);
                continue;
            }
            // Any other server runs the request to its end: the call ends its
            // wait, the connection stays, and what is left of the reply is
            // read and dropped before its next request.
            PushError(kSQLState_HY008);
            fReadFailureRecorded = true;
            if (!fReplyToDrop) {
                fReplyToDrop = true;
                // Whether the given-up statement began or ended a transaction
                // is in the reply that is dropped. What a cancel ends while
                // earlier replies are dropped is no statement's: their
                // requests were followed when they were given up, and a stop
                // request's reply tells nothing that its request's did not.
                if (fRequestRunsStatements && !fDropping)
                    fTransaction.Set(ETransactionState::kUnknown);
            }
            return qurn::VE_STREAM_NOT_FOR_READ;
        }
        uint32_t received = static_cast<uint32_t>(buffer.GetWritableSize());
        const qurn::VError err = fSocket->ReadWithTimeout(buffer.GetWritableBuffer(), &received, stepMs, nullptr);
        if (err == qurn::VE_OK && received > 0) {
            buffer.AddFilledChunk(static_cast<int32_t>(received));
            lastBytesAt = ClockFor(limitMs);
            continue;
        }
        if (err == qurn::VE_SRV_TIMEOUT || (err == qurn::VE_OK && received == 0)) {
            if (limitMs <= 0)
                continue;
            const int64_t waited = static_cast<int64_t>(qurn::VSystem::GetCurrentTime() - lastBytesAt);
            if (waited < limitMs)
                continue;
            if (fResynchronizing)
                return qurn::VE_OK; // a short count ends this attempt
            if (&buffer != &fOwnBuffer && !fStopSent && fReadTimeLimitSource == nullptr && fOffersStopRequest &&
                !fReplyToDrop && !fDropping) {
                // The statement's query time-out is judged as a cancel is:
                // the server is told to stop the request, and its reply
                // tells whether nothing of it stays (HYT00) or it had
                // finished (its own result).
                if (!_SendStopRequest()) {
                    PushError(kSQLState_08S01, "Can't send the stop request.");
                    fReadFailureRecorded = true;
                    return qurn::VE_STREAM_NOT_FOR_READ;
                }
                fStopAtTimeOut = true;
                // A cancel from now on has nothing more to send.
                _EndStoppableWait();
                limitMs = _GetReadTimeLimitMs();
                lastBytesAt = ClockFor(limitMs);
                continue;
            }
            // The rest of the reply may still come: nobody may take it for
            // the reply of a later request. A statement that may have
            // changed data (an execution, a change through a cursor) has run
            // or not, which only the server knows: the call says it does not
            // know rather than claim nothing ran. A request that only reads
            // (a window of rows, a description), or one not sent yet while an
            // earlier reply is dropped, did nothing.
            if (fStopSent)
                PushError(kSQLState_40003, kStopUnansweredText);
            else if (fReadTimeLimitSource != nullptr)
                PushError(kSQLState_08001, kTimeoutText);
            else if (fRequestChangesData && !fDropping)
                PushError(kSQLState_40003, kTimeOutUnknownText);
            else
                PushError(kSQLState_HYT00, kTimeoutText);
            fReadFailureRecorded = true;
            _MarkBroken();
            return qurn::VE_STREAM_NOT_FOR_READ;
        }
        // The server is gone, or the socket failed: no waiting can help.
        PushError(kSQLState_08S01, err == qurn::VE_SRV_CONNECTION_CLOSED ? kServerClosedText : "Can't read from server.");
        fReadFailureRecorded = true;
        _MarkBroken();
        return err;
    }
    return qurn::VE_OK;
}

qurn::VError CHConnection::DoPutData(const void* inBuffer, uint32_t inCount)
{
    if (fSocket == nullptr || fBroken)
        return qurn::VE_STREAM_NOT_OPENED;
    if (inBuffer == nullptr)
        return qurn::VE_INVALID_PARAMETER;
    const char* bytes = static_cast<const char*>(inBuffer);
    const int64_t limitMs = _GetReadTimeLimitMs();
    uint64_t lastBytesAt = ClockFor(limitMs);
    uint32_t sent = 0;
    while (sent < inCount) {
        int32_t stepMs = kUnboundedWaitStepMs;
        if (limitMs > 0) {
            const int64_t waited = static_cast<int64_t>(qurn::VSystem::GetCurrentTime() - lastBytesAt);
            stepMs = static_cast<int32_t>(std::clamp<int64_t>(limitMs - waited, 0, kUnboundedWaitStepMs));
        }
        uint32_t length = inCount - sent;
        const qurn::VError err = fSocket->WriteWithTimeout(bytes + sent, &length, stepMs, nullptr);
        sent += length;
        if (length > 0)
            lastBytesAt = ClockFor(limitMs);
        if (err == qurn::VE_OK || (err == qurn::VE_SRV_TIMEOUT &&
                                   (limitMs <= 0 || static_cast<int64_t>(qurn::VSystem::GetCurrentTime() -
                                                                          lastBytesAt) < limitMs)))
            continue;
        // Part of a request went out: the server would read the next one as
        // its continuation.
        _MarkBroken();
        return qurn::VE_STREAM_EOF;
    }
    return qurn::VE_OK;
}

// --- Requests

int16_t CHConnection::OpenRequest(CBuffer& ioBuffer, const qurn::VString& inRequestText)
{
    if (fSocket == nullptr) {
        PushError(kSQLState_HY010, "No SQLConnect done on this ConnectionHandle.");
        return GetState();
    }
    if (fBroken) {
        PushError(kSQLState_08S01, kBrokenText);
        return GetState();
    }
    // A cancelled call sends nothing more of its own; the connection's own
    // requests (the end of what a refused text began) still go.
    if (&ioBuffer != &fOwnBuffer && _CallCancelled()) {
        PushError(kSQLState_HY008);
        return GetState();
    }
    // No stop request has gone for this request's reply (the dropping of
    // what earlier ones left is ended by a cancel like any wait).
    fStopSent = false;
    fStopAtTimeOut = false;
    _EndStoppableWait();
    _MakeCurrent(&ioBuffer);
    if ((fReplyToDrop || fStopReplyOwed) && !_DropCancelledReply()) {
        if (IsStateClear())
            PushError(kSQLState_08S01, kBrokenText);
        return GetState();
    }
    // Unread bytes of an earlier reply are dropped.
    if (!ioBuffer.SetSize(GetPacketSize())) {
        PushError(kSQLState_HY001, "Can't allocate a buffer for request header.");
        return GetState();
    }

    std::string bytes;
    try {
        qurn::VString* identifier = new qurn::VString(_NextRequestID());
        identifier->AppendUniChar(' ');
        ioBuffer.AdoptRequestID(identifier);

        qurn::VString header(*identifier);
        header.AppendString(inRequestText);
        _AskTransactionState(header, inRequestText);
        // A stop of this request can take with it only the work of the
        // requests before it in the transaction.
        fWorkBeforeRequest = fWorkSinceBegin;
        if (fRequestRunsStatements && &ioBuffer != &fOwnBuffer)
            fWorkSinceBegin = true;
        header.AppendString(qurn::VString("\r\n\r\n"));
        bytes = StringUtils::ToUTF8(header);
    } catch (const std::bad_alloc&) {
        PushError(kSQLState_HY001, "Can't allocate a buffer for request header.");
        return GetState();
    }

    if (_BeginWriting() != qurn::VE_OK)
        return GetState();
    // From here until its reply's header has come, a cancel of the call has
    // the server told to stop the request, and SQLCancel waits until that
    // has gone (CStatementCalls::WaitForStopSent). A send that fails breaks
    // the connection, which ends that wait.
    if (&ioBuffer != &fOwnBuffer)
        _BeginStoppableWait();
    if (PutData(bytes.data(), static_cast<uint32_t>(bytes.size())) != qurn::VE_OK) {
        PushError(kSQLState_08S01, "Can't send request header.");
        _EndStoppableWait();
    }
    return GetState();
}

int16_t CHConnection::CloseRequest(CBuffer& ioBuffer, qurn::VString* outReplyHeader, Eodbc3ErrorCode inRefusal)
{
    qurn::VString local;
    qurn::VString& header = outReplyHeader != nullptr ? *outReplyHeader : local;
    header.Clear();
    // Once the reply's header is in (or the read has failed), the server has
    // nothing left to stop: a cancel no longer waits for a stop request.
    struct EndOfStoppableWait {
        CHConnection& fConnection;
        ~EndOfStoppableWait() { fConnection._EndStoppableWait(); }
    } endOfStoppableWait{*this};
    if (fSocket == nullptr)
        return GetState();
    if (fBroken) {
        PushError(kSQLState_08S01, kBrokenText);
        return GetState();
    }
    _MakeCurrent(&ioBuffer);
    if (ioBuffer.GetCapacity() != GetPacketSize() && ioBuffer.GetUnreadCount() == 0 &&
        !ioBuffer.SetSize(GetPacketSize())) {
        PushError(kSQLState_HY001, "Can't allocate a buffer for the reply header.");
        return GetState();
    }
    if (_BeginReading() != qurn::VE_OK)
        return GetState();

    std::string bytes;
    if (!_ReadReplyHeader(ioBuffer, bytes))
        return GetState();

    // Decoded whole, so that a character split over two reads stays whole, in
    // the connection's set (UTF-8 until it has one).
    header.FromBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), CSQLHandle::NarrowCharSet());

    qurn::VString expected;
    ioBuffer.GetRequestID(expected);
    expected.AppendString(qurn::VString("OK\r\n"));
    const bool ok = header.GetLength() >= expected.GetLength() &&
                    std::equal(expected.GetCPointer(), expected.GetCPointer() + expected.GetLength(), header.GetCPointer());
    _TakeTransactionState(header, ok);
    if (ok)
        return GetState();

    // An error reply: the server's code and text.
    const int32_t native = ODBCParsing::GetLong(L"Error-Code", header);
    qurn::VString text;
    if (ODBCParsing::GetHeaderValue(L"Error-Description", header, text))
        text.RemoveWhiteSpaces(true, true);
    if (text.IsEmpty()) {
        text = header;
        if (text.GetLength() >= 4)
            text.Truncate(text.GetLength() - 4);
    }
    if (fStopSent) {
        // The stop request's own reply is next.
        _ReadStopReply(ioBuffer);
        if (native == kStoppedErrorCode) {
            // Stopped: nothing of the request stays, but SQLite rolls back the
            // whole transaction of a write it stops.
            if (fOpenWhenStopped && fTransaction.State() != ETransactionState::kOpen) {
                fTransactionLost = true;
                PushError(kSQLState_25S03, kLostByStopText);
            }
            return fStopAtTimeOut ? PushError(kSQLState_HYT00, kStoppedAtTimeOutText) : PushError(kSQLState_HY008);
        }
    }
    PushError(inRefusal, text, native);
    return GetState();
}

bool CHConnection::_ReadReplyHeader(CBuffer& ioBuffer, std::string& outBytes)
{
    outBytes.clear();
    std::vector<char> chunk;
    fReadFailureRecorded = false;
    while (!EndsWithHeaderTerminator(outBytes)) {
        int32_t size = ioBuffer.GetAnswerSize();
        if (size <= 0)
            size = 1;
        chunk.resize(static_cast<size_t>(size));
        uint32_t got = static_cast<uint32_t>(size);
        const qurn::VError err = DoGetData(chunk.data(), got);
        if (err != qurn::VE_OK || got == 0) {
            if (!fReadFailureRecorded) {
                PushError(kSQLState_08S01, "Can't read from server.");
                _MarkBroken();
            }
            return false;
        }
        size_t start = 0;
        if (outBytes.empty()) {
            // Zero bytes in front of a reply are padding, not reply.
            while (start < got && chunk[start] == '\0')
                ++start;
        }
        outBytes.append(chunk.data() + start, got - start);
        if (outBytes.size() > kMaxReplyHeaderBytes) {
            PushError(kSQLState_08S01, "The server's reply header has no end.");
            _MarkBroken();
            return false;
        }
    }
    return true;
}

void CHConnection::_ReadStopReply(CBuffer& ioBuffer)
{
    std::string bytes;
    if (!_ReadReplyHeader(ioBuffer, bytes))
        return;
    fStopReplyOwed = false;
    qurn::VString header;
    header.FromBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), CSQLHandle::NarrowCharSet());
    qurn::VString expected(fStopRequestID);
    expected.AppendString(qurn::VString(" OK\r\n"));
    if (header.GetLength() < expected.GetLength() ||
        !std::equal(expected.GetCPointer(), expected.GetCPointer() + expected.GetLength(), header.GetCPointer())) {
        // Not the answer the stop request has: whatever comes is dropped
        // before the next request.
        fReplyToDrop = true;
        return;
    }
    if (fOffersTransactionState)
        _TakeTransactionStateLine(header);
}

int16_t CHConnection::Request(CBuffer& ioBuffer, const qurn::VString& inRequestText, qurn::VString* outReplyHeader,
                              const void* inPayload, int32_t inPayloadSize, Eodbc3ErrorCode inRefusal)
{
    OpenRequest(ioBuffer, inRequestText);
    if (!IsStateClear())
        return GetState();
    if (inPayload != nullptr && inPayloadSize > 0 &&
        PutData(inPayload, static_cast<uint32_t>(inPayloadSize)) != qurn::VE_OK) {
        PushError(kSQLState_08S01, "Can't send packet.");
        _EndStoppableWait();
        return GetState();
    }
    return CloseRequest(ioBuffer, outReplyHeader, inRefusal);
}

void CHConnection::AddOptionalExecuteHeader(qurn::VString& ioRequestText)
{
    if (HasLineBreak(fFirstPageSize)) {
        PushError(kSQLState_HY024, "The first page size holds a line break.");
    } else {
        ioRequestText.AppendString(qurn::VString("\r\nFIRST-PAGE-SIZE: "));
        ioRequestText.AppendString(fFirstPageSize);
    }
    if (fPreferredPictureTypes.IsEmpty())
        return;
    if (HasLineBreak(fPreferredPictureTypes)) {
        PushError(kSQLState_HY024, "The preferred picture formats hold a line break.");
        return;
    }
    ioRequestText.AppendString(qurn::VString("\r\nPREFERRED-IMAGE-TYPES: "));
    ioRequestText.AppendString(fPreferredPictureTypes);
}

// --- Resynchronisation

void CHConnection::FlushStream()
{
    if (fSocket == nullptr || fBroken)
        return;
    // A cancelled call waits no longer: the next request drops what is left.
    if (fReplyToDrop || _CallCancelled()) {
        fReplyToDrop = true;
        return;
    }
    CBuffer* buffer = fCurrentBuffer != nullptr ? fCurrentBuffer : &fOwnBuffer;
    _MakeCurrent(buffer);
    if (buffer->GetCapacity() <= 0 && !buffer->SetSize(GetPacketSize()))
        return;

    fResynchronizing = true;
    bool matched = false;
    for (int32_t attempt = kResyncAttempts; attempt >= 1 && !matched && !fBroken && !fReplyToDrop; --attempt)
        matched = _ProbeAndSkip(attempt);
    fResynchronizing = false;
    if (matched) {
        (void)_BeginReading();
    } else if (!fBroken && !fReplyToDrop) {
        PushError(kSQLState_08S01, "Can't resynchronise with the server.");
        _MarkBroken();
    }
}

bool CHConnection::_ProbeAndSkip(int32_t inAttempt)
{
    // Each probe of the connection has a word of its own: the answer to an
    // earlier one, still on its way, never passes for this one's.
    qurn::VString probeText;
    probeText.Printf("%s%d%d%d%d-%d", kProbeWord, fRequestCounter, inAttempt, sCurrentConnectionID, fConnectionNumber,
                     ++fProbeSerial);
    const std::string word = StringUtils::ToUTF8(probeText);
    const std::string probe = word + "\r\n\r\n";
    const std::string expected = word + kProbeAnswerTail;
    const std::vector<size_t> fallbacks = BuildFallbacks(expected);

    if (_BeginWriting() != qurn::VE_OK || PutData(probe.data(), static_cast<uint32_t>(probe.size())) != qurn::VE_OK)
        return false;
    if (_BeginReading() != qurn::VE_OK)
        return false;
    size_t position = 0;
    for (;;) {
        char byte = 0;
        uint32_t got = 1;
        if (DoGetData(&byte, got) != qurn::VE_OK || got == 0)
            return false;
        while (position > 0 && byte != expected[position])
            position = fallbacks[position];
        if (byte == expected[position])
            ++position;
        if (position == expected.size())
            return true;
    }
}

bool CHConnection::_DropCancelledReply()
{
    // One probe, sent after the given-up request (and its stop request):
    // every byte up to its answer is what is left of their replies. The
    // wait is that of the request about to be made, and a cancel of its
    // call ends it (the rest is then still to drop).
    fDropping = true;
    const bool matched = _ProbeAndSkip(0);
    fDropping = false;
    if (matched) {
        fReplyToDrop = false;
        fStopReplyOwed = false;
    }
    return matched;
}

bool CHConnection::_SendStopRequest()
{
    // An extension: a request of its own, which the server reads while the
    // cancelled one runs. Its reply follows that one's: read at once after an
    // error reply, else dropped before the next request. It asks for the
    // transaction state too when the server tells it: a stopped window of
    // rows asks for none itself.
    fStopRequestID = _NextRequestID();
    qurn::VString text(fStopRequestID);
    text.AppendString(qurn::VString(" STOP-REQUEST"));
    if (fOffersTransactionState)
        text.AppendString(qurn::VString("\r\nTRANSACTION-STATE: Y"));
    text.AppendString(qurn::VString("\r\n\r\n"));
    const std::string bytes = StringUtils::ToUTF8(text);
    fStopSent = true;
    fStopReplyOwed = true;
    fOpenWhenStopped = fTransaction.State() != ETransactionState::kNone && fWorkBeforeRequest;
    // A write that fails leaves the connection broken (DoPutData).
    return DoPutData(bytes.data(), static_cast<uint32_t>(bytes.size())) == qurn::VE_OK;
}

qurn::VString CHConnection::_NextRequestID()
{
    qurn::VString identifier;
    identifier.AppendLong(fConnectionNumber);
    identifier.AppendUniChar('.');
    identifier.AppendLong(fRequestCounter);
    ++fRequestCounter;
    return identifier;
}

bool CHConnection::_CallCancelled() const
{
    const std::shared_ptr<CHandleGate>& gate = GetGate();
    return gate != nullptr && gate->RunningCallCancelled();
}

// --- The connection's own requests

int16_t CHConnection::_SendLogin(const qurn::VString& inUserName, const qurn::VString& inPassword)
{
    qurn::VString user64;
    qurn::VString password64;
    StringUtils::B64Encode(inUserName, user64);
    StringUtils::B64Encode(inPassword, password64);
    qurn::VString text("LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: ");
    text.AppendString(user64);
    text.AppendString(qurn::VString("\r\nUSER-PASSWORD-BASE64: "));
    text.AppendString(password64);
    text.AppendString(qurn::VString("\r\nPROTOCOL-VERSION: 0.1a"));
    _ForgetServerOffers();
    // A new session on the server: no transaction is open on it.
    _ForgetTransaction();
    OpenRequest(fOwnBuffer, text);
    // The password's Base64 form is as good as the password.
    text.Clear();
    password64.Clear();
    qurn::VString reply;
    if (IsStateClear() && CloseRequest(fOwnBuffer, &reply, kSQLState_08004) != kSQL_ERROR)
        _TakeServerOffers(reply);
    return GetState();
}

void CHConnection::_ForgetServerOffers()
{
    fOffersRowStream = false;
    fOffersPayloadSize = false;
    fOffersStopRequest = false;
    fOffersTransactionState = false;
    fOffersDateParameters = false;
    fOffersValueKinds = false;
    fOffersDateColumns = false;
    fOffersValueTypes = false;
    fOffersRowsWanted = false;
}

void CHConnection::_TakeServerOffers(const qurn::VString& inLoginReply)
{
    _ForgetServerOffers();
    const std::unique_ptr<std::vector<qurn::VString>> offers(
        ODBCParsing::CreateStringVector(L"Extensions", inLoginReply));
    if (offers == nullptr)
        return;
    for (const qurn::VString& offer : *offers) {
        if (StringUtils::EqualASCIINoCase(offer, "ROW-STREAM"))
            fOffersRowStream = true;
        else if (StringUtils::EqualASCIINoCase(offer, "PAYLOAD-SIZE"))
            fOffersPayloadSize = true;
        else if (StringUtils::EqualASCIINoCase(offer, "STOP-REQUEST"))
            fOffersStopRequest = true;
        else if (StringUtils::EqualASCIINoCase(offer, "TRANSACTION-STATE"))
            fOffersTransactionState = true;
        else if (StringUtils::EqualASCIINoCase(offer, "DATE-PARAMETERS"))
            fOffersDateParameters = true;
        else if (StringUtils::EqualASCIINoCase(offer, "VALUE-KINDS"))
            fOffersValueKinds = true;
        else if (StringUtils::EqualASCIINoCase(offer, "DATE-COLUMNS"))
            fOffersDateColumns = true;
        else if (StringUtils::EqualASCIINoCase(offer, "VALUE-TYPES"))
            fOffersValueTypes = true;
        else if (StringUtils::EqualASCIINoCase(offer, "ROWS-WANTED"))
            fOffersRowsWanted = true;
    }
}

int16_t CHConnection::_SendLogout()
{
    // A connection still owed the rest of a given-up reply closes without
    // logging out: the server ends the session (and rolls its transaction
    // back) all the same, and nobody waits for a cancelled query to end.
    if (fReplyToDrop)
        return GetState();
    OpenRequest(fOwnBuffer, qurn::VString("LOGOUT"));
    if (IsStateClear())
        CloseRequest(fOwnBuffer, nullptr);
    return GetState();
}

int16_t CHConnection::_SendQuit()
{
    if (fReplyToDrop)
        return GetState();
    OpenRequest(fOwnBuffer, qurn::VString("QUIT"));
    if (IsStateClear())
        CloseRequest(fOwnBuffer, nullptr);
    return GetState();
}
