// Opening and closing a connection: the keys become the socket, TLS and the
// login; disconnecting logs out and closes.
#include "CHConnection.h"

#include "CHStatement.h"
#include "ConnectionKeys.h"
#include "DriverPrompt.h"
#include "OdbcIniStore.h"
#include "StringUtils.h"
#include "StErrorContextInstaller.h"
#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VNetErrors.h"
#include "XBsdTCPSocket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace {

// What the connection says about itself while it has no server.
const char* const kRestingDSN = "DEFAULT";
const char* const kLoopbackAddress = "127.0.0.1";

constexpr int32_t kCharSetUTF8 = 7;
constexpr int32_t kCharSetSystemDefault = -2;

// Request buffers: NetworkCacheSize kilobytes, within these bounds.
constexpr int64_t kMinPacketSize = 1024;
constexpr int64_t kDefaultPacketSize = 131072;
constexpr int64_t kMaxPacketSize = 10485760;

// Connection failure text: the server cannot be reached or TLS fails; a line
// telling why follows it when the reason is known.
const char* const kCannotConnect = "Is the SQL Server Started ?\nClient unable to establish connection.";

bool IsTrue(const qurn::VString& inValue)
{
    return StringUtils::EqualASCIINoCase(inValue, "true");
}

// Seconds as the milliseconds of a socket wait; 0 means no limit.
int32_t SecondsToWaitMs(int32_t inSeconds)
{
    if (inSeconds <= 0)
        return INT32_MAX;
    return static_cast<int32_t>(std::min<int64_t>(int64_t{inSeconds} * 1000, INT32_MAX));
}

// "host port n", as the reasons name the place they tried.
qurn::VString HostAndPort(const qurn::VString& inHost, uint16_t inPort)
{
    qurn::VString text(inHost);
    text.AppendString(qurn::VString(" port "));
    text.AppendLong(inPort);
    return text;
}

} // namespace

qurn::VString CHConnection::DescribeConnectFailure(const qurn::VErrorContext* inErrors, const qurn::VString& inHost,
                                                   uint16_t inPort, int32_t inTimeoutSeconds)
{
    qurn::VString reason;
    const size_t count = inErrors != nullptr ? inErrors->GetErrorCount() : 0;
    // The newest error that tells a reason: with several addresses, that of
    // the last one tried.
    for (size_t i = count; i-- > 0;) {
        const qurn::VErrorBase* error = inErrors->GetErrorAt(i);
        if (error == nullptr)
            continue;
        const qurn::VError code = error->GetError();
        const bool native = qurn::ComponentOf(code) == qurn::kComponentPosix;
        const int32_t number = qurn::NumberOf(code);
        if (code == qurn::VE_SRV_HOST_NOT_RESOLVED) {
            reason = qurn::VString("The name ");
            reason.AppendString(inHost);
            reason.AppendString(qurn::VString(" could not be resolved to an address."));
        } else if (native && number == ECONNREFUSED) {
            reason = qurn::VString("The connection to ");
            reason.AppendString(HostAndPort(inHost, inPort));
            reason.AppendString(qurn::VString(" was refused."));
        } else if (code == qurn::VE_SRV_TIMEOUT || (native && number == ETIMEDOUT)) {
            reason = qurn::VString("The connection to ");
            reason.AppendString(HostAndPort(inHost, inPort));
            if (code == qurn::VE_SRV_TIMEOUT && inTimeoutSeconds > 0) {
                reason.AppendString(qurn::VString(" did not open within the connection time-out of "));
                reason.AppendLong(inTimeoutSeconds);
                reason.AppendString(qurn::VString(inTimeoutSeconds == 1 ? " second." : " seconds."));
            } else {
                reason.AppendString(qurn::VString(" timed out."));
            }
        } else if (native) {
            qurn::VString system;
            error->GetErrorDescription(system);
            reason = qurn::VString("The connection to ");
            reason.AppendString(HostAndPort(inHost, inPort));
            reason.AppendString(qurn::VString(" failed"));
            if (!system.IsEmpty()) {
                reason.AppendString(qurn::VString(": "));
                reason.AppendString(system);
            }
            reason.AppendString(qurn::VString("."));
        } else {
            continue;
        }
        break;
    }
    return reason;
}

bool CHConnection::CreateStringFromDSN(const qurn::VString& inDSN, const char* inKey, const char* inDefault,
                                       qurn::VString& outValue)
{
    fDataSourceName = qurn::VString(kRestingDSN);
    outValue = qurn::VString(inDefault != nullptr ? inDefault : "");
    if (!inDSN.IsEmpty()) {
        fDataSourceName = inDSN;
        qurn::VString value;
        if (kyvo::OdbcIniGetValue(inDSN, qurn::VString(inKey), value) && !value.IsEmpty())
            outValue = value;
    }
    outValue.RemoveWhiteSpaces();
    return !outValue.IsEmpty();
}

EPromptResult CHConnection::DriverPrompt(void* inParentWindow, CConnectionKeys& ioKeys, std::string* outWhy)
{
    // No lock is held while the window waits for the user: other threads go
    // on; this connection refuses their calls meanwhile.
    const bool hadRecords = CountDiagRecs() > 0;
    SetBusyInDialog(true);
    const LockDepths depths = ReleaseLocksFully();
    EPromptResult result = EPromptResult::kUnavailable;
    try {
        result = PromptForDriverConnect(inParentWindow, ioKeys, outWhy);
    } catch (...) {
        RetakeLocks(depths);
        SetBusyInDialog(false);
        throw;
    }
    RetakeLocks(depths);
    SetBusyInDialog(false);
    // The HY010 records of calls refused meanwhile belong to those calls.
    if (!hadRecords)
        FlushErrors();
    return result;
}

int16_t CHConnection::Connect(const CConnectionKeys& inKeys)
{
    if (IsAlive())
        return PushError(kSQLState_01000, "Already connected.");

    fServerAddress = qurn::VString(kLoopbackAddress);
    fPort = kKyvoDefaultPort;
    fUserName.Clear();
    _UseLoginTimeLimit(true);
    fFirstPageSize.Clear();
    fPreferredPictureTypes.Clear();

    // Every value is checked first (the setup window's OK makes the same
    // checks); a refused one leaves its setting as it was.
    for (int32_t key : kCheckedConnectionKeys)
        if (const char* problem = ConnectionValueProblem(key, inKeys.Get(key)))
            PushError(kSQLState_HY024, problem);

    // An empty value counts as a missing one.
    fServerAddress = inKeys.HasText(eKey_Server) ? inKeys.Get(eKey_Server) : qurn::VString(gDefaultValue[eKey_Server]);
    int64_t number = 0;
    if (inKeys.HasText(eKey_Port) && ParseConnectionNumber(inKeys.Get(eKey_Port), 1, 65535, number))
        fPort = static_cast<uint16_t>(number);

    // TLS is asked for with "true" (or "yes", "1").
    fSSL = inKeys.HasText(eKey_SSL) && IsSSLTrue(inKeys.Get(eKey_SSL));
    SetClientFlags(inKeys.HasText(eKey_OpenQuery) && IsTrue(inKeys.Get(eKey_OpenQuery)),
                   inKeys.HasText(eKey_MSAccess) && IsTrue(inKeys.Get(eKey_MSAccess)),
                   inKeys.HasText(eKey_Windev) && IsTrue(inKeys.Get(eKey_Windev)));
    // UTF-8, or another character set by name: reply headers are then
    // decoded in the system's default set.
    const bool otherCharSet = inKeys.HasText(eKey_CharsEncoding) && !IsCharsEncodingUTF8(inKeys.Get(eKey_CharsEncoding)) &&
                              ConnectionValueProblem(eKey_CharsEncoding, inKeys.Get(eKey_CharsEncoding)) == nullptr;
    CSQLHandle::SetCharSet(otherCharSet ? kCharSetSystemDefault : kCharSetUTF8);

    // The number of rows of a result's first page, sent in a request header.
    if (inKeys.HasText(eKey_DefaultPageSize) &&
        ParseConnectionNumber(inKeys.Get(eKey_DefaultPageSize), 0, INT32_MAX, number)) {
        fFirstPageSize.Clear();
        fFirstPageSize.AppendLong8(number);
    }
    if (inKeys.HasText(eKey_FavouriteImageFormats) && !HasLineBreak(inKeys.Get(eKey_FavouriteImageFormats)))
        fPreferredPictureTypes = inKeys.Get(eKey_FavouriteImageFormats);

    if (inKeys.HasText(eKey_NetworkCacheSize) &&
        ParseConnectionNumber(inKeys.Get(eKey_NetworkCacheSize), 0, INT32_MAX, number)) {
        int64_t size = number * 1024;
        if (size < kMinPacketSize)
            size = kDefaultPacketSize;
        else if (size > kMaxPacketSize)
            size = kMaxPacketSize;
        fPacketSize.fInt32 = static_cast<int32_t>(size);
    }

    // Time limits in seconds, 0 meaning no limit: a key given in the
    // connection string or the data source wins; without one the attribute
    // keeps what the application set, or its default.
    struct {
        int32_t fKey;
        AttributeValue* fSlot;
    } const timeouts[] = {{eKey_PhysicalConnectionTimeout, &fConnectionTimeout},
                          {eKey_LoginTimeout, &fLoginTimeout},
                          {eKey_QueryTimeout, &fQueryTimeout}};
    int32_t seconds[3] = {fConnectionTimeout.fInt32, fLoginTimeout.fInt32, fQueryTimeout.fInt32};
    for (int32_t i = 0; i < 3; ++i)
        if (inKeys.HasText(timeouts[i].fKey) &&
            ParseConnectionNumber(inKeys.Get(timeouts[i].fKey), 0, INT32_MAX, number))
            seconds[i] = static_cast<int32_t>(number);

    if (GetState() == kSQL_ERROR)
        return GetState();

    for (int32_t i = 0; i < 3; ++i)
        timeouts[i].fSlot->fInt32 = seconds[i];

    qurn::XBsdTCPSocket* socket = nullptr;
    qurn::VString reason;
    {
        // What the network layer records while trying is read here for the
        // reason, and goes no further.
        qurn::StErrorContextInstaller attempt(false, true);
        socket = qurn::XBsdTCPSocket::NewClientConnectedSock(fServerAddress, fPort,
                                                            SecondsToWaitMs(fConnectionTimeout.fInt32));
        if (socket == nullptr)
            reason = DescribeConnectFailure(attempt.GetContext(), fServerAddress, fPort, fConnectionTimeout.fInt32);
    }
    // 08001 with its standard text, and the reason on a line of its own.
    auto cannotConnect = [this](const qurn::VString& inReason) {
        qurn::VString text(kCannotConnect);
        if (!inReason.IsEmpty()) {
            text.AppendString(qurn::VString("\n"));
            text.AppendString(inReason);
        }
        return PushError(kSQLState_08001, text);
    };
    if (socket == nullptr)
        return cannotConnect(reason);
    if (fSSL) {
        // The handshake runs here, within the login time-out, so that a
        // refused certificate is told as such and no byte is sent before it.
        qurn::VError err = socket->PromoteToSSL(nullptr);
        if (err == qurn::VE_OK)
            err = socket->CompleteSSLHandShake(SecondsToWaitMs(fLoginTimeout.fInt32));
        if (err != qurn::VE_OK) {
            socket->Close(false);
            delete socket;
            if (err == qurn::VE_SRV_PEER_NOT_TRUSTED)
                return cannotConnect(qurn::VString("The server's certificate or name could not be verified."));
            if (err == qurn::VE_SRV_TIMEOUT)
                return cannotConnect(qurn::VString("The TLS handshake did not end within the login time-out."));
            return cannotConnect(qurn::VString());
        }
    }
    _SetSocket(socket);

    if (GetState() == kSQL_ERROR) {
        Disconnect();
        return GetState();
    }

    fUserName = inKeys.Get(eKey_UID);
    if (_SendLogin(fUserName, inKeys.Get(eKey_PWD)) == kSQL_ERROR) {
        Disconnect();
        return GetState();
    }
    _UseLoginTimeLimit(false);
    return GetState();
}

int16_t CHConnection::Disconnect()
{
    fDataSourceName = qurn::VString(kRestingDSN);
    fServerAddress = qurn::VString(kLoopbackAddress);
    fPort = kKyvoDefaultPort;
    _UseLoginTimeLimit(true);
    fFirstPageSize.Clear();
    fPreferredPictureTypes.Clear();
    fUserName.Clear();

    if (_GetSocket() == nullptr)
        return PushError(kSQLState_01002, "Disconnect error");

    // The connection ends whatever the server answers: a failure to log out
    // is reported as the warning 01002 with its text, as ODBC asks, when
    // nothing else was recorded in this call.
    const bool quiet = GetState() == kSQL_SUCCESS && CountDiagRecs() == 0;
    if (IsAlive()) {
        _SendLogout();
        if (IsAlive())
            _SendQuit();
    }
    _CloseSocket();
    if (quiet && GetState() == kSQL_ERROR) {
        qurn::VString text;
        for (int16_t i = static_cast<int16_t>(CountDiagRecs()); i >= 1; --i) {
            const CDiagRec* record = GetDiagRec(i);
            if (record == nullptr || record->GetText().IsEmpty())
                continue;
            if (!text.IsEmpty())
                text.AppendString(qurn::VString("\n"));
            text.AppendString(record->GetText());
        }
        FlushErrors();
        PushError(kSQLState_01002, text);
    }
    return GetState();
}

bool CHConnection::_StatementsNoneWaitingForData(std::vector<CHStatement*>& outStatements)
{
    StDriverLock lock;
    for (CSQLHandle* child : GetChildren()) {
        if (child->GetType() != kHandle_Stmt)
            continue;
        if (static_cast<CHStatement*>(child)->IsWaitingForData()) {
            PushError(kSQLState_HY010, "A statement of the connection is waiting for data at execution.");
            return false;
        }
        outStatements.push_back(static_cast<CHStatement*>(child));
    }
    return true;
}

int16_t CHConnection::DisconnectAndFreeHandles()
{
    // As ODBC's sequence of states has it: a connection that is not open
    // cannot be ended again, and one whose statement waits for data at
    // execution (between SQL_NEED_DATA and its last SQLParamData) keeps
    // everything as it is.
    if (_GetSocket() == nullptr)
        return PushError(kSQLState_08003, "The connection is not open.");
    // The caller holds this connection's gate, which the statements and
    // descriptors share: no call on one of them runs meanwhile, and a call
    // waiting for the gate finds its handle gone (SQL_INVALID_HANDLE).
    std::vector<CHStatement*> statements;
    if (!_StatementsNoneWaitingForData(statements))
        return GetState();
    if (Disconnect() == kSQL_ERROR)
        return GetState();
    // The statements first: each takes its implicit descriptors with it, and
    // its cursor went with the connection (no request is sent). Then the
    // descriptors the application allocated, all that is left.
    for (CSQLHandle* statement : statements)
        delete statement; // its destructor leaves the children
    for (;;) {
        CSQLHandle* desc = nullptr;
        {
            StDriverLock lock;
            if (!GetChildren().empty())
                desc = *GetChildren().begin();
        }
        if (desc == nullptr)
            break;
        delete desc;
    }
    return GetState();
}
