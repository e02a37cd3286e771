// ClientSession.cpp - the request loop of one client and its verbs.
#include "ClientSession.h"

#include "Request.h"
#include "RequestLog.h"
#include "RowStream.h"
#include "SqlText.h"
#include "VLong.h"
#include "VLong8.h"
#include "VNetErrors.h"
#include "VPtrStream.h"
#include "VStream.h"
#include "VValueSingle.h"
#include "VWord.h"
#include "XBsdTCPSocket.h"

#include <sqlite3.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kyvo::server {

namespace {

constexpr size_t kMaxHeaderBytes = 64u << 20;  // a statement of tens of megabytes still fits
constexpr size_t kMaxPreLoginBytes = 64u << 10; // what a client that has not logged in may send at once
constexpr auto kPeerTestInterval = std::chrono::milliseconds(50); // how often a running statement looks for its client
constexpr auto kRowWaitLimit = std::chrono::seconds(10); // how long a stop may wait for a row (StopWaitsForRow)
constexpr int32_t kReadStepMs = 500;           // reads wake this often to notice a stop
constexpr int32_t kWriteLimitMs = 60000;       // a client that takes nothing for this long is gone
constexpr int32_t kDefaultPageSize = 100;
constexpr uint32_t kReplyPieceBytes = 256u << 10; // rows of a result held whole put in the row format at a time
constexpr size_t kLongestTypeName = 32; // longer than any parameter type name
// The most rows one BULK-MODIFY request may carry, and that number as its
// refusal writes it.
constexpr long long kMaxBulkRows = 1000000;
constexpr char kMaxBulkRowsText[] = "1,000,000";

// The kind a type name of a header line names, None for a name of no kind; a
// word longer than any type name is not copied to be looked up.
Kind KindOfTypeWord(std::string_view inName)
{
    return inName.substr(0, inName.find('(')).size() > kLongestTypeName ? Kind::None : KindFromTypeName(inName);
}

// A type name as an error message shows it: cut after the longest one.
std::string ShownTypeWord(std::string_view inName)
{
    return std::string(inName.substr(0, kLongestTypeName)) + (inName.size() > kLongestTypeName ? "..." : "");
}

// What a value that is not what its kind says holds (only a time value can
// be such a value), for the error that refuses it.
std::string NotOfItsKind(Kind inKind)
{
    return std::string("a value that is no ") + KindName(inKind) +
           ": its date does not exist, or its time of day lies outside a day";
}

// Counts the type names of a header line, read in place; false at the first
// name of no kind, given in outUnknown as an error message shows it.
bool CountTypeWords(std::string_view inLine, size_t& outCount, std::string& outUnknown)
{
    outCount = 0;
    HeaderWords words(inLine);
    for (std::string_view name; words.Next(name); ++outCount)
        if (KindOfTypeWord(name) == Kind::None) {
            outUnknown = ShownTypeWord(name);
            return false;
        }
    return true;
}

// Calls inMark(n - 1) for each number n of a header line, read in place;
// false at a word that is no number from 1 to inCount, or at the word past
// inCount: a long line costs no more than its bytes.
template <class Mark>
bool MarkListedNumbers(std::string_view inLine, size_t inCount, Mark&& inMark)
{
    HeaderWords words(inLine);
    size_t named = 0;
    for (std::string_view word; words.Next(word);) {
        long long number = 0;
        if (++named > inCount || !ParseInteger(word, number) || number < 1 ||
            static_cast<unsigned long long>(number) > inCount)
            return false;
        inMark(static_cast<size_t>(number - 1));
    }
    return true;
}

const char kStoppedText[] = "The request was stopped; nothing of it stays.";

// One line of text for a reply header: no CR or LF inside.
std::string OneLine(const std::string& inText)
{
    std::string line = inText;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

// A column name as one token of a list header, enclosed so that blanks stay inside.
std::string NameToken(const std::string& inName)
{
    const std::string name = OneLine(inName);
    if (name.find(']') == std::string::npos)
        return "[" + name + "]";
    if (name.find('"') == std::string::npos)
        return "\"" + name + "\"";
    if (name.find('\'') == std::string::npos)
        return "'" + name + "'";
    std::string cleaned = name;
    for (char& c : cleaned)
        if (c == ']')
            c = ')';
    return "[" + cleaned + "]";
}

void AddHeader(std::string& ioReply, const char* inName, const std::string& inValue)
{
    ioReply += "\r\n";
    ioReply += inName;
    ioReply += ": ";
    ioReply += inValue;
}

std::string Join(const std::vector<std::string>& inTokens)
{
    std::string text;
    for (const std::string& token : inTokens) {
        if (!text.empty())
            text += ' ';
        text += token;
    }
    return text;
}

} // namespace

// The request bytes that follow a header, as a stream of typed values; at
// most inLimit of them when the request says where its payload ends. With
// ioRecord, every byte read is appended to it as well.
class SessionStream : public qurn::VStream {
public:
    explicit SessionStream(ClientSession& inSession, uint64_t inLimit = UINT64_MAX, std::string* ioRecord = nullptr)
        : fSession(inSession), fRemaining(inLimit), fRecord(ioRecord)
    {
    }
    // How many bytes of the limit are left unread.
    uint64_t Remaining() const { return fRemaining; }

protected:
    qurn::VError DoPutData(const void*, uint32_t) override { return qurn::VE_STREAM_NOT_FOR_WRITE; }
    qurn::VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        const uint32_t wanted = ioCount;
        if (ioCount > fRemaining)
            ioCount = static_cast<uint32_t>(fRemaining);
        uint32_t done = 0;
        while (done < ioCount) {
            if (fSession.fInputPos >= fSession.fInput.size() && !fSession.FillInput())
                break;
            const size_t available = fSession.fInput.size() - fSession.fInputPos;
            const uint32_t take = static_cast<uint32_t>(std::min<size_t>(available, ioCount - done));
            std::memcpy(static_cast<char*>(outBuffer) + done, fSession.fInput.data() + fSession.fInputPos, take);
            if (fRecord != nullptr)
                fRecord->append(fSession.fInput, fSession.fInputPos, take);
            fSession.fInputPos += take;
            done += take;
        }
        fRemaining -= done;
        const bool whole = done == wanted;
        ioCount = done;
        return whole ? qurn::VE_OK : qurn::VE_STREAM_EOF;
    }
    int64_t DoGetSize() override { return -1; }
    qurn::VError DoSetSize(int64_t) override { return qurn::VE_STREAM_NOT_FOR_WRITE; }
    qurn::VError DoSetPos(int64_t) override { return qurn::VE_OK; }

private:
    ClientSession& fSession;
    uint64_t fRemaining;
    std::string* fRecord;
};

namespace {

// Bytes kept in memory, read again as a stream of typed values (a payload
// may pass the 4 GiB that qurn::VConstPtrStream reads).
class KeptBytesStream : public qurn::VStream {
public:
    explicit KeptBytesStream(std::string_view inBytes) : fRest(inBytes) {}

protected:
    qurn::VError DoPutData(const void*, uint32_t) override { return qurn::VE_STREAM_NOT_FOR_WRITE; }
    qurn::VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        const bool whole = ioCount <= fRest.size();
        ioCount = static_cast<uint32_t>(std::min<size_t>(ioCount, fRest.size()));
        std::memcpy(outBuffer, fRest.data(), ioCount);
        fRest.remove_prefix(ioCount);
        return whole ? qurn::VE_OK : qurn::VE_STREAM_EOF;
    }
    int64_t DoGetSize() override { return -1; }
    qurn::VError DoSetSize(int64_t) override { return qurn::VE_STREAM_NOT_FOR_WRITE; }
    qurn::VError DoSetPos(int64_t) override { return qurn::VE_OK; }

private:
    std::string_view fRest;
};

// The entries of a BULK-MODIFY payload, read one row at a time and checked
// against the result they change: a row names each column of the result at
// most once (so it holds no more entries than the result has columns), and
// every value is what its kind says. With the value types of the request
// (VALUE-TYPES, read in place as PARAMETER-TYPES is), each value takes the
// kind of the next one, else the kind of its column.
class BulkRowReader {
public:
    enum class Entry { Change, Position, Malformed };

    BulkRowReader(const Result& inResult, const std::string* inValueTypes, size_t inTypeCount,
                  const std::vector<bool>& inDateValues)
        : fResult(inResult), fTyped(inValueTypes != nullptr),
          fTypes(inValueTypes != nullptr ? std::string_view(*inValueTypes) : std::string_view()),
          fTypeCount(inTypeCount), fDateValues(inDateValues), fNamedInRow(inResult.columns.size(), 0)
    {
    }

    // Reads the next row into outChange: a change, a position entry (whose
    // values, which no count announces, are not read), or a payload that
    // cannot be read (outError says why). A value that is not what its kind
    // says leaves the rest readable: outBadValue tells it (the first one).
    Entry Next(qurn::VStream& ioStream, RowChange& outChange, std::string& outError, std::string& outBadValue)
    {
        ++fRow;
        outChange.values.clear();
        outChange.bookmark = 0;
        uint8_t operation = 0;
        if (ioStream.Get(operation) != qurn::VE_OK)
            return Malformed(outError, "the payload ends before it");
        outChange.operation = static_cast<char>(operation);
        if (operation == '5')
            return Entry::Position;
        if (operation != '1' && operation != '2' && operation != '3')
            return Malformed(outError, "its operation is none of update, add, delete and position");
        if (operation == '1' || operation == '3') {
            qurn::VLong bookmark(0);
            if (bookmark.ReadFromStream(&ioStream) != qurn::VE_OK)
                return Malformed(outError, "the payload ends in its bookmark");
            outChange.bookmark = bookmark.GetLong();
        }
        if (operation == '3')
            return Entry::Change;
        qurn::VWord count(0);
        if (count.ReadFromStream(&ioStream) != qurn::VE_OK)
            return Malformed(outError, "the payload ends in its count of values");
        const int32_t entries = count.GetLong();
        if (entries < 0 || static_cast<size_t>(entries) > fResult.columns.size())
            return Malformed(outError, "it counts " + std::to_string(entries) + " values for a result of " +
                                           std::to_string(fResult.columns.size()) + " columns");
        outChange.values.reserve(static_cast<size_t>(entries));
        for (int32_t k = 0; k < entries; ++k) {
            qurn::VWord column(0);
            uint8_t presence = 0;
            if (column.ReadFromStream(&ioStream) != qurn::VE_OK || ioStream.Get(presence) != qurn::VE_OK)
                return Malformed(outError, "the payload ends in its values");
            const int32_t index = column.GetLong();
            if (index < 0 || static_cast<size_t>(index) >= fResult.columns.size())
                return Malformed(outError, "it names column " + std::to_string(index + 1) + " of a result of " +
                                               std::to_string(fResult.columns.size()) + " columns");
            if (fNamedInRow[static_cast<size_t>(index)] == fRow)
                return Malformed(outError, "it names column " + std::to_string(index + 1) + " twice");
            fNamedInRow[static_cast<size_t>(index)] = fRow;
            Parameter parameter;
            if (presence == '1') {
                if (fTyped) {
                    std::string_view name;
                    if (fUsedKinds >= fTypeCount || !fTypes.Next(name))
                        return Malformed(outError, "it holds more values than VALUE-TYPES names");
                    parameter.kind = KindOfTypeWord(name);
                    parameter.dateAlone = fDateValues[fUsedKinds];
                    ++fUsedKinds;
                } else {
                    const ResultColumn& described = fResult.columns[static_cast<size_t>(index)];
                    parameter.kind = described.kind;
                    parameter.dateAlone = described.dateAlone;
                }
                parameter.value.reset(NewValueOfKind(parameter.kind));
                if (parameter.value == nullptr || parameter.value->ReadFromStream(&ioStream) != qurn::VE_OK)
                    return Malformed(outError, "the payload ends in a value, or holds one of no kind");
                if (outBadValue.empty() && !ValueIsOfKind(*parameter.value, parameter.kind))
                    outBadValue = "Row " + std::to_string(fRow) + " holds for column " + std::to_string(index + 1) +
                                  " " + NotOfItsKind(parameter.kind) + ".";
            } else if (presence != '0') {
                return Malformed(outError, "a value of it has a presence byte other than '0' and '1'");
            }
            outChange.values.emplace_back(index, std::move(parameter));
        }
        return Entry::Change;
    }

private:
    Entry Malformed(std::string& outError, const std::string& inWhy) const
    {
        outError = "Malformed BULK-MODIFY payload: row " + std::to_string(fRow) + " cannot be read, as " + inWhy + ".";
        return Entry::Malformed;
    }

    const Result& fResult;
    const bool fTyped;
    HeaderWords fTypes;
    const size_t fTypeCount;
    const std::vector<bool>& fDateValues;
    size_t fUsedKinds = 0;
    size_t fRow = 0;
    std::vector<size_t> fNamedInRow; // per column of the result, the last row that named it
};

} // namespace

ClientSession::ClientSession(qurn::XBsdTCPSocket* inSocket, const ServerContext& inContext)
    : fSocket(inSocket),
      fContext(inContext),
      fStopWait(inContext.options->testStopWaitMs >= 0
                    ? std::chrono::steady_clock::duration(std::chrono::milliseconds(inContext.options->testStopWaitMs))
                    : std::chrono::steady_clock::duration(kRowWaitLimit))
{
}

ClientSession::~ClientSession()
{
    if (fSocket != nullptr) {
        fSocket->Close(false);
        delete fSocket;
    }
}

void ClientSession::Interrupt()
{
    fInterrupted = true;
    {
        std::lock_guard<std::mutex> hold(fEngineLock);
        if (fEngine != nullptr)
            fEngine->Interrupt();
    }
    // Under the socket's lock: once the session has closed its socket, the
    // number may already belong to another connection.
    std::lock_guard<std::mutex> hold(fSocketLock);
    if (fSocket != nullptr && fSocket->GetRawSocket() >= 0)
        ::shutdown(fSocket->GetRawSocket(), SHUT_RDWR);
}

void ClientSession::SetEngine(std::unique_ptr<SqlEngine> inEngine)
{
    std::unique_ptr<SqlEngine> old;
    std::lock_guard<std::mutex> hold(fEngineLock);
    old.swap(fEngine);
    fEngine = std::move(inEngine);
    old.reset();
}

bool ClientSession::DatabaseInPlace(const Request& inRequest, bool& outContinue)
{
    // Once the path names another file (or none), the session's file is no
    // longer the database: nothing more is read from it or written into it.
    if (fContext.database == nullptr || fContext.database->InPlace())
        return true;
    FollowDatabaseRelease();
    outContinue = SendError(inRequest, kErrorDatabase, kDatabaseFileReplaced);
    return false;
}

void ClientSession::FollowDatabaseRelease()
{
    if (fEngine != nullptr)
        fEngine->FollowRelease();
}

bool ClientSession::PeerGone() const
{
    // A client that has closed its side of the connection waits for no
    // reply: the protocol has no half-closed conversations.
    const int socket = fSocket != nullptr ? fSocket->GetRawSocket() : -1;
    if (socket < 0)
        return true;
    pollfd entry{socket, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool ClientSession::ClientGone() const
{
    return fInterrupted || fContext.stopping->load() || PeerGone();
}

bool ClientSession::StatementCancelled()
{
    if (fInterrupted || fContext.stopping->load())
        return true;
    // A stop request stops its own request's statements: the streams of
    // other statements, read on its behalf, go on (DrainStreams ends the
    // reading between rows instead), and a stream that runs its statement
    // again to where it stood ends the window between rows (Reach).
    if (fStopAsked)
        return !StopWaitsForRow();
    const auto now = std::chrono::steady_clock::now();
    if (now < fNextPeerTest)
        return false;
    fNextPeerTest = now + kPeerTestInterval;
    if (PeerGone())
        return true;
    return NoteStopRequest() && !StopWaitsForRow();
}

bool ClientSession::StopWaitsForRow() const
{
    if (fDraining)
        return true;
    // A row of a window, or of a first page read ahead, is waited for: the
    // rows before it stay where they are, and stopping its step would have
    // the statement run again from its first row. It is waited for as long
    // as a client that has sent a stop request surely waits for the answer
    // (a driver waits 30 s at least); a row that takes longer is stopped as
    // any step is. A row a stream steps again waits that long whatever the
    // stop's wait (which a test may shorten).
    std::chrono::steady_clock::duration limit;
    if (fReading != nullptr)
        limit = fReading->RunsAgain() ? std::chrono::steady_clock::duration(kRowWaitLimit) : fStopWait;
    else if (fEngine != nullptr && fEngine->ReadsAhead())
        limit = fStopWait;
    else
        return false;
    return std::chrono::steady_clock::now() - fStopAskedAt < limit;
}

bool ClientSession::NoteStopRequest()
{
    if (!fStopAsked && fContext.options->offerExtensions && StopRequestWaiting()) {
        fStopAsked = true;
        fStopAskedAt = std::chrono::steady_clock::now();
    }
    return fStopAsked;
}

bool ClientSession::StopRequestedNow() { return NoteStopRequest(); }

size_t ClientSession::SkipFiller(size_t inPosition, bool& outUndecided) const
{
    // Bytes a client leaves behind after a payload (zero bytes, '0' presence
    // bytes of null parameters, line ends) come before the identifier.
    // Identifiers never start with a zero followed by another digit.
    outUndecided = false;
    size_t position = inPosition;
    while (position < fInput.size()) {
        const char c = fInput[position];
        if (c == '\0' || c == '\r' || c == '\n' || c == ' ') {
            ++position;
            continue;
        }
        if (c == '0') {
            if (position + 1 >= fInput.size()) {
                outUndecided = true; // the next byte decides
                break;
            }
            const char next = fInput[position + 1];
            if (std::isdigit(static_cast<unsigned char>(next)) || next == '\0' || next == '0') {
                ++position;
                continue;
            }
        }
        break;
    }
    return position;
}

bool ClientSession::StopRequestWaiting()
{
    // What the client sent while its request runs, taken without waiting.
    const int socket = fSocket != nullptr ? fSocket->GetRawSocket() : -1;
    if (socket < 0)
        return false;
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0) {
        char buffer[4096];
        uint32_t length = sizeof buffer;
        if (fSocket->ReadWithTimeout(buffer, &length, 1, nullptr) == qurn::VE_OK && length > 0)
            fInput.append(buffer, length);
    }
    // Only the request right after the running one may stop it; anything
    // else waits its turn.
    bool undecided = false;
    const size_t start = SkipFiller(fInputPos, undecided);
    const size_t end = fInput.find("\r\n\r\n", start);
    if (undecided || end == std::string::npos)
        return false;
    // The verb alone decides: the header's other lines are read when the
    // request's turn comes, not at every look while the statement runs.
    const std::string_view header = std::string_view(fInput).substr(start, end - start);
    return ParseRequest(header.substr(0, header.find("\r\n"))).verb == "STOP-REQUEST";
}

bool ClientSession::FillInput()
{
    if (fInputClosed)
        return false;
    // What has been read goes: the filler skipped before a request among it,
    // which a client may send without end, one byte held back at most.
    if (fInputPos > 0) {
        fInput.erase(0, fInputPos);
        fInputPos = 0;
    }
    char buffer[65536];
    for (;;) {
        if (fInterrupted || fContext.stopping->load()) {
            fInputClosed = true;
            return false;
        }
        FollowDatabaseRelease();
        uint32_t length = sizeof buffer;
        const qurn::VError err = fSocket->ReadWithTimeout(buffer, &length, kReadStepMs, nullptr);
        if (err == qurn::VE_OK && length > 0) {
            fInput.append(buffer, length);
            return true;
        }
        if (err == qurn::VE_SRV_TIMEOUT || err == qurn::VE_SRV_WOULD_BLOCK)
            continue;
        fInputClosed = true;
        return false;
    }
}

void ClientSession::DrainQuietInput()
{
    // Drops what is in the buffer and whatever keeps arriving until the
    // client has been quiet for a moment (it is then waiting for our reply).
    fInput.clear();
    fInputPos = 0;
    char buffer[65536];
    for (;;) {
        FollowDatabaseRelease();
        uint32_t length = sizeof buffer;
        const qurn::VError err = fSocket->ReadWithTimeout(buffer, &length, 200, nullptr);
        if (err != qurn::VE_OK || length == 0)
            return;
    }
}

bool ClientSession::SkipInput(uint64_t inCount)
{
    while (inCount > 0) {
        if (fInputPos >= fInput.size() && !FillInput())
            return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(inCount, fInput.size() - fInputPos));
        fInputPos += take;
        inCount -= take;
    }
    return true;
}

bool ClientSession::ReadRequestHeader(std::string& outHeader, bool& outTooLarge)
{
    outTooLarge = false;
    // Bytes a client leaves behind after a payload (zero bytes, '0' presence
    // bytes of null parameters, line ends) are skipped before the identifier.
    // Identifiers never start with a zero followed by another digit.
    for (;;) {
        bool undecided = false;
        fInputPos = SkipFiller(fInputPos, undecided);
        if (fInputPos < fInput.size() && !undecided) {
            const size_t end = fInput.find("\r\n\r\n", fInputPos);
            if (end != std::string::npos) {
                outHeader = fInput.substr(fInputPos, end - fInputPos);
                fInputPos = end + 4;
                return true;
            }
            // Before a login a header stays small: nobody may fill the
            // server's memory without an account.
            if (fInput.size() - fInputPos > (fLoggedIn ? kMaxHeaderBytes : kMaxPreLoginBytes)) {
                outTooLarge = true;
                outHeader = fInput.substr(fInputPos, 256);
                return true;
            }
        }
        if (!FillInput())
            return false;
    }
}

bool ClientSession::WriteAll(const char* inBytes, size_t inSize)
{
    // In steps of at most kReadStepMs, each sending what the connection
    // takes, and the release of the database file followed after each: a
    // client slow to take its reply, or taking none of it, does not keep the
    // session from letting go of the file.
    size_t done = 0;
    int32_t idleMs = 0;
    while (done < inSize) {
        uint32_t length = static_cast<uint32_t>(std::min<size_t>(inSize - done, 1u << 20));
        const qurn::VError err = fSocket->WriteWithTimeout(inBytes + done, &length, kReadStepMs, nullptr);
        if (err != qurn::VE_OK && err != qurn::VE_SRV_WOULD_BLOCK && err != qurn::VE_SRV_TIMEOUT)
            return false;
        done += length;
        idleMs = length > 0 ? 0 : idleMs + kReadStepMs;
        if (idleMs >= kWriteLimitMs)
            return false;
        FollowDatabaseRelease();
    }
    return true;
}

bool ClientSession::SendReply(std::string inHeader, const ReplyPieces& inRest)
{
    // Whatever the reply, its client may be slow to take it: the file is let
    // go of first when the server lets go of it (the state line then says
    // so), then at every step of the writing.
    FollowDatabaseRelease();
    // Once the server lets go of its file, a client learns of it (by a
    // refusal, a stopped statement, or any reply) only when the old file
    // holds its whole log and the log's names are gone from the path: one
    // that took the news as its cue to open the file now at the path would
    // otherwise find the old log beside it, and SQLite would read that log
    // into the new file. A client that goes meanwhile gets nothing.
    if (fContext.database != nullptr && fContext.database->Releasing() &&
        !fContext.database->WaitReleased([this] { return ClientGone(); }))
        return false;
    const ServerOptions& options = *fContext.options;
    ++fReplyCount;
    if (fTellTransactionState) {
        // The state after the request, as the last line of the reply header.
        const size_t end = inHeader.find("\r\n\r\n");
        if (end != std::string::npos)
            inHeader.insert(end, fEngine != nullptr && fEngine->InTransaction() ? "\r\nTransaction-State: OPEN"
                                                                                : "\r\nTransaction-State: NONE");
    }
    if (options.testDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(options.testDelayMs));
    const bool cutForTest = options.testCloseInReply == fReplyCount || options.testChunkBytes > 0;
    // Small pieces go out with the header, in one write (the hooks that cut
    // the reply by its bytes take it whole); a large one goes out from where
    // it is.
    std::string_view piece;
    bool more = inRest && inRest(piece);
    while (more && (cutForTest || inHeader.size() + piece.size() <= kReplyPieceBytes)) {
        inHeader += piece;
        more = inRest(piece);
    }
    if (cutForTest)
        return SendCutForTest(inHeader);
    if (!WriteAll(inHeader.data(), inHeader.size()))
        return false;
    for (; more; more = inRest(piece))
        if (!WriteAll(piece.data(), piece.size()))
            return false;
    return true;
}

bool ClientSession::SendCutForTest(const std::string& inBytes)
{
    const ServerOptions& options = *fContext.options;
    if (options.testCloseInReply == fReplyCount) {
        WriteAll(inBytes.data(), inBytes.size() / 2);
        return false;
    }
    const size_t chunk = static_cast<size_t>(options.testChunkBytes);
    for (size_t at = 0; at < inBytes.size(); at += chunk) {
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!WriteAll(inBytes.data() + at, std::min(chunk, inBytes.size() - at)))
            return false;
    }
    return true;
}

ClientSession::EngineMarks ClientSession::MarkEngine() const
{
    EngineMarks marks;
    if (fEngine != nullptr) {
        marks.commits = fEngine->CommitCount();
    }
    return marks;
}

bool ClientSession::SendFailure(const Request& inRequest, const EngineError& inError, const EngineMarks& inBefore)
{
    // Stopped, or given up waiting for a lock, as the server lets go of its
    // database file: the client learns why, unless part of the request was
    // committed.
    const int primary = inError.code & 0xff;
    if (!fStopAsked && (primary == SQLITE_INTERRUPT || primary == SQLITE_BUSY) && fContext.database != nullptr &&
        fContext.database->Releasing() && fEngine != nullptr && fEngine->CommitCount() == inBefore.commits)
        return SendError(inRequest, kErrorDatabase, kDatabaseFileReplaced);
    // Stopped by the client's stop request (a statement met the stop and was
    // interrupted) before anything of the request was committed: the client
    // may tell its user that nothing of it happened when nothing of it
    // stays. SQLite has rolled back the transaction of a write it stopped,
    // and the engine what a text or a change through a result did, with a
    // transaction the text began itself. What ran of a text before one of
    // its statements that handles transactions itself stays in the
    // transaction that was open: the request failed partway, as any text may.
    // A window that a stop ended between two rows (RowStream::Reach) left
    // nothing either.
    if (inError.code == kErrorStopped)
        return SendError(inRequest, kErrorStopped, kStoppedText);
    if (fStopAsked && inError.code == SQLITE_INTERRUPT && fEngine != nullptr &&
        fEngine->CommitCount() == inBefore.commits) {
        if (!inError.workStays)
            return SendError(inRequest, kErrorStopped, kStoppedText);
        return SendError(inRequest, inError.code,
                         "The request was stopped after part of it had run: what that part did stays.");
    }
    return SendError(inRequest, inError.code, inError.message);
}

bool ClientSession::SendError(const Request& inRequest, int32_t inCode, const std::string& inText)
{
    std::string reply = inRequest.firstWord;
    reply += " ERROR\r\nError-Code:";
    reply += std::to_string(inCode);
    reply += "\r\nError-Description:";
    reply += OneLine(inText);
    reply += "\r\n\r\n";
    return SendReply(std::move(reply));
}

void ClientSession::Run()
{
    for (;;) {
        FollowDatabaseRelease();
        std::string header;
        bool tooLarge = false;
        if (!ReadRequestHeader(header, tooLarge))
            break;
        if (fContext.requestLog != nullptr)
            fContext.requestLog->Write(header);
        if (fContext.options->testSilent)
            continue;
        const Request request = ParseRequest(header);
        fRequestStart = std::chrono::steady_clock::now();
        fStopAsked = false;
        // A client that asks (when this server offers it) learns with the
        // reply whether a transaction is open on its session.
        fTellTransactionState =
            fContext.options->offerExtensions && request.Find("TRANSACTION-STATE") != nullptr;
        if (tooLarge) {
            SendError(request, kErrorRequestTooLarge, "The request header is too large.");
            break;
        }
        const bool goOn = Dispatch(request);
        // A request that ended a transaction (or a statement that wrote
        // outside one) lets the next writer go.
        if (fEngine != nullptr)
            fEngine->LeaveQueueIfDone();
        if (!goOn)
            break;
    }
    fStatements.clear();
    SetEngine(nullptr);
    {
        std::lock_guard<std::mutex> hold(fSocketLock);
        if (fSocket != nullptr)
            fSocket->Close(false);
    }
    fFinished = true;
}

bool ClientSession::Dispatch(const Request& inRequest)
{
    const std::string& verb = inRequest.verb;
    if (verb == "LOGIN")
        return DoLogin(inRequest);
    if (verb == "LOGOUT") {
        fLoggedIn = false;
        fStatements.clear();
        SetEngine(nullptr);
        return SendReply(inRequest.firstWord + " OK\r\n\r\n");
    }
    if (verb == "QUIT") {
        SendReply(inRequest.firstWord + " OK\r\n\r\n");
        return false;
    }
    if (verb == "PREPARE-STATEMENT")
        return DoPrepare(inRequest);
    if (verb == "EXECUTE-STATEMENT")
        return DoExecute(inRequest);
    if (verb == "FETCH-RESULT")
        return DoFetch(inRequest);
    if (verb == "CLOSE-STATEMENT")
        return DoClose(inRequest);
    if (verb == "BULK-MODIFY")
        return DoBulkModify(inRequest);
    // A stop request that found its request running stopped it meanwhile
    // (StatementCancelled); one that came later finds nothing to stop.
    if (verb == "STOP-REQUEST" && fContext.options->offerExtensions) {
        if (!fLoggedIn)
            return SendError(inRequest, kErrorNotLoggedIn, "Not logged in.");
        return SendReply(inRequest.firstWord + " OK\r\n\r\n");
    }
    return SendError(inRequest, kErrorUnknownCommand, "Unknown command.");
}

bool ClientSession::DoLogin(const Request& inRequest)
{
    std::string user;
    std::string password;
    const std::string* userText = inRequest.Find("USER-NAME-BASE64");
    const std::string* passwordText = inRequest.Find("USER-PASSWORD-BASE64");
    if (inRequest.malformed || userText == nullptr || passwordText == nullptr || !DecodeBase64(*userText, user) ||
        !DecodeBase64(*passwordText, password))
        return SendError(inRequest, kErrorMalformedRequest, "Malformed LOGIN request.");
    fLoggedIn = false;
    fStatements.clear();
    SetEngine(nullptr);
    if (!fContext.accounts->Check(user, password)) {
        // A short pause makes guessing passwords slow.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return SendError(inRequest, kErrorLoginRefused, "Invalid user name or password.");
    }
    auto engine = std::make_unique<SqlEngine>();
    engine->SetCancelTest([this] { return StatementCancelled(); });
    engine->SetClientGoneTest([this] { return ClientGone(); });
    engine->SetStopRequestTest([this] { return StopRequestedNow(); });
    engine->SetWriteQueue(fContext.writeQueue);
    engine->SetHoldFolder(fContext.options->testHoldFolder);
    EngineError error;
    if (!engine->Open(fContext.databasePath, error, fContext.database)) {
        // Closed before the reply: a connection that joined the file leaves
        // it, so that the server can let go of the file before it refuses.
        engine.reset();
        return SendError(inRequest, error.code, error.message);
    }
    SetEngine(std::move(engine));
    fLoggedIn = true;
    const std::string* base64 = inRequest.Find("REPLY-WITH-BASE64-TEXT");
    fBase64Replies = base64 != nullptr && (*base64 == "Y" || *base64 == "y");
    std::string reply = inRequest.firstWord + " OK";
    // The extensions this server takes, named by their request header lines;
    // a client uses them only when offered, and one that knows none of them
    // passes over the line.
    if (fContext.options->offerExtensions)
        AddHeader(reply, "Extensions",
                  std::string("ROW-STREAM PAYLOAD-SIZE STOP-REQUEST TRANSACTION-STATE DATE-PARAMETERS DATE-COLUMNS VALUE-TYPES") +
                      (fContext.options->offerValueKinds ? " VALUE-KINDS" : "") + " ROWS-WANTED");
    reply += "\r\n\r\n";
    return SendReply(std::move(reply));
}

bool ClientSession::ReadStatementText(const Request& inRequest, std::string& outSql, bool& outContinue)
{
    outContinue = true;
    const std::string* encoded = inRequest.Find("STATEMENT-BASE64");
    if (inRequest.malformed || encoded == nullptr) {
        outContinue = SendError(inRequest, kErrorMalformedRequest, "Malformed request: no STATEMENT-BASE64 header.");
        return false;
    }
    if (!DecodeBase64(*encoded, outSql)) {
        outContinue = SendError(inRequest, kErrorMalformedRequest, "Malformed request: the statement is not Base64.");
        return false;
    }
    return true;
}

bool ClientSession::ReadStatementRequest(const Request& inRequest, std::string& outSql,
                                         std::vector<Parameter>& outParameters, bool& outContinue)
{
    if (!fLoggedIn) {
        // The parameters of a client without a login are not read: one
        // that sends them is turned away.
        outContinue = SendError(inRequest, kErrorNotLoggedIn, "Not logged in.") &&
                      inRequest.Find("PARAMETER-TYPES") == nullptr;
        return false;
    }
    if (!ReadStatementText(inRequest, outSql, outContinue))
        return false;
    std::string payloadError;
    bool readWhole = false;
    if (!ReadParameters(inRequest, outSql, outParameters, payloadError, readWhole)) {
        // Unless the payload was read to its end, the rest of it cannot be
        // told from the next request.
        outContinue = SendError(inRequest, kErrorBadPayload, payloadError) && readWhole;
        return false;
    }
    if (!MarkDateParameters(inRequest, outParameters)) {
        outContinue = SendError(inRequest, kErrorMalformedRequest,
                                "Malformed request: DATE-PARAMETERS must list numbers of the parameters.");
        return false;
    }
    return DatabaseInPlace(inRequest, outContinue);
}

bool ClientSession::MarkDateParameters(const Request& inRequest, std::vector<Parameter>& ioParameters) const
{
    const std::string* numbers = fContext.options->offerExtensions ? inRequest.Find("DATE-PARAMETERS") : nullptr;
    if (numbers == nullptr)
        return true;
    return MarkListedNumbers(*numbers, ioParameters.size(),
                             [&ioParameters](size_t inIndex) { ioParameters[inIndex].dateAlone = true; });
}

bool ClientSession::ReadParameters(const Request& inRequest, const std::string& inSql,
                                   std::vector<Parameter>& outParameters, std::string& outError, bool& outReadWhole)
{
    outParameters.clear();
    outReadWhole = false;
    const std::string* typesText = inRequest.Find("PARAMETER-TYPES");
    if (typesText == nullptr)
        return true; // nothing but null presence bytes may follow; they are skipped before the next request
    // The names are checked first, in place; each value then takes the kind
    // of the next one. No type name is long: a longer word is neither copied
    // to be looked up nor sent back whole.
    size_t typeCount = 0;
    if (std::string unknown; !CountTypeWords(*typesText, typeCount, unknown)) {
        outError = "Unknown parameter type " + unknown + ".";
        return false;
    }
    HeaderWords names(*typesText);
    // One presence byte per parameter; '1' is followed by the value of the
    // next named type. The request's parameters are one per marker of the
    // text, or as many as the values named when there are more of those
    // (values that no marker takes).
    const size_t markers = CountMarkers(inSql);
    const size_t parameters = std::max(markers, typeCount);
    // Each parameter's place: the text (or the header) holds every one of them.
    outParameters.reserve(parameters);
    SessionStream stream(*this);
    stream.OpenReading();
    size_t used = 0;
    std::string badValue;
    while (outParameters.size() < markers || used < typeCount) {
        const size_t number = outParameters.size() + 1;
        uint8_t presence = 0;
        if (stream.Get(presence) != qurn::VE_OK) {
            outError = "Truncated parameter payload.";
            return false;
        }
        Parameter parameter;
        if (presence == '1') {
            std::string_view name;
            if (used >= typeCount || !names.Next(name)) {
                outError = "More parameter values than PARAMETER-TYPES names.";
                return false;
            }
            ++used;
            parameter.kind = KindOfTypeWord(name);
            parameter.value.reset(NewValueOfKind(parameter.kind));
            if (parameter.value->ReadFromStream(&stream) != qurn::VE_OK) {
                outError = "Truncated or malformed parameter value.";
                return false;
            }
            if (badValue.empty() && !ValueIsOfKind(*parameter.value, parameter.kind))
                badValue = "Parameter " + std::to_string(number) + " holds " + NotOfItsKind(parameter.kind) + ".";
        } else if (presence == '0' || presence == 0) {
            // A parameter without a value leaves the values still to come
            // fewer parameters: once they no longer fit, the payload goes
            // past the request's parameters, and is refused there.
            if (typeCount - used > parameters - number) {
                outError = "More parameters than the request has: parameter " + std::to_string(number) +
                           " is null, and " + std::to_string(typeCount - used) +
                           " values that PARAMETER-TYPES names are still to come for the " +
                           std::to_string(parameters) + " parameters of the request.";
                return false;
            }
        } else {
            outError = "Bad parameter presence byte.";
            return false;
        }
        outParameters.push_back(std::move(parameter));
    }
    stream.CloseReading();
    outReadWhole = true;
    if (!badValue.empty()) {
        outError = badValue;
        return false;
    }
    return true;
}

void ClientSession::AddDescription(const Request& inRequest, std::string& ioReply,
                                   const std::vector<const Result*>& inResults) const
{
    std::vector<std::string> counts, types, aliases, updatable, resultTypes, dates;
    for (const Result* result : inResults) {
        if (result->isRowSet) {
            counts.push_back(std::to_string(result->columns.size()));
            for (const ResultColumn& column : result->columns) {
                // Dates and time stamps are one kind of value: the columns
                // declared DATE whose values are all dates alone are named,
                // by their place in Column-Types.
                if (column.kind == Kind::Date)
                    dates.push_back(std::to_string(types.size() + 1));
                types.emplace_back(KindName(column.kind == Kind::None ? Kind::String : column.kind));
                aliases.push_back(NameToken(column.name));
                updatable.emplace_back(column.updatable ? "Y" : "N");
            }
            resultTypes.emplace_back("Row-Set");
        } else {
            counts.emplace_back("1");
            types.emplace_back("VK_LONG8");
            aliases.emplace_back("[Update-Count]");
            updatable.emplace_back("N");
            resultTypes.emplace_back("Update-Count");
        }
    }
    AddHeader(ioReply, "Column-Count", Join(counts));
    AddHeader(ioReply, "Column-Types", Join(types));
    if (fBase64Replies)
        AddHeader(ioReply, "Column-Aliases-Base64", EncodeBase64(Join(aliases)));
    else
        AddHeader(ioReply, "Column-Aliases", Join(aliases));
    AddHeader(ioReply, "Column-Updateability", Join(updatable));
    AddHeader(ioReply, "Result-Type", Join(resultTypes));
    const std::string* asked = fContext.options->offerExtensions ? inRequest.Find("DATE-COLUMNS") : nullptr;
    if (!dates.empty() && asked != nullptr && EqualsIgnoringCase(*asked, "Y"))
        AddHeader(ioReply, "Date-Columns", Join(dates));
}

ClientSession::ReplyPieces ClientSession::HeldRows(const Result& inResult, size_t inFirst, size_t inLast)
{
    // A piece holds rows up to kReplyPieceBytes (or one row past them), put
    // in the row format when the one before has gone out.
    std::shared_ptr<qurn::VPtrStream> piece;
    size_t next = inFirst;
    const size_t end = std::min(inLast + 1, inResult.rows.size());
    return [this, &inResult, piece, next, end](std::string_view& outPiece) mutable {
        if (next >= end)
            return false;
        piece = std::make_shared<qurn::VPtrStream>();
        qurn::VPtrStream& stream = *piece;
        stream.OpenWriting();
        const int32_t stopRow = fContext.options->testStopStatusRow;
        while (next < end && stream.GetDataSize() < kReplyPieceBytes) {
            if (stopRow >= 0 && static_cast<size_t>(stopRow) == next && !fStopStatusSent) {
                // The test hook's stop status ends the window here.
                fStopStatusSent = true;
                stream.Put(static_cast<uint8_t>(0xFF));
                qurn::VLong(1).WriteToStream(&stream);
                next = end;
                break;
            }
            // Past the rows its kinds were settled on, a value may not fit its column's kind.
            const bool mayNotFit = next >= inResult.kindRows;
            const std::vector<Cell>& row = inResult.rows[next++];
            size_t c = 0;
            if (inResult.hasBookmark) {
                stream.Put(static_cast<uint8_t>('1'));
                qurn::VLong(static_cast<int32_t>(row[0].integer)).WriteToStream(&stream);
                c = 1;
            }
            for (const ResultColumn& column : inResult.columns) {
                const Cell& cell = row[c++];
                if (cell.IsNull()) {
                    stream.Put(static_cast<uint8_t>('0'));
                } else if (GoesAsItself(inResult.ownKinds, column.kind, cell.type) ||
                           (mayNotFit && !CellFitsKind(cell, column.kind))) {
                    std::string own;
                    EncodeOwnKind(cell, own);
                    stream.PutData(own.data(), own.size());
                } else {
                    stream.Put(static_cast<uint8_t>('1'));
                    WriteCellValue(stream, cell, column.kind);
                }
            }
        }
        stream.CloseWriting(false);
        outPiece = std::string_view(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize());
        return true;
    };
}

bool ClientSession::DoPrepare(const Request& inRequest)
{
    std::string sql;
    std::vector<Parameter> parameters;
    bool keepGoing = true;
    if (!ReadStatementRequest(inRequest, sql, parameters, keepGoing))
        return keepGoing;
    Result result;
    EngineError error;
    if (!fEngine->Describe(sql, result, error))
        return SendError(inRequest, error.code, error.message);
    // No Parameter-Types, even when asked: SQLite cannot tell them, and a
    // guess would replace the types the application bound for its parameters.
    std::string reply = inRequest.firstWord + " OK";
    AddDescription(inRequest, reply, {&result});
    reply += "\r\n\r\n";
    return SendReply(std::move(reply));
}

bool ClientSession::DoExecute(const Request& inRequest)
{
    std::string sql;
    std::vector<Parameter> parameters;
    bool keepGoing = true;
    if (!ReadStatementRequest(inRequest, sql, parameters, keepGoing))
        return keepGoing;
    int32_t pageSize = kDefaultPageSize;
    if (const std::string* page = inRequest.Find("FIRST-PAGE-SIZE")) {
        long long value = 0;
        if (ParseInteger(*page, value) && value >= 0)
            pageSize = static_cast<int32_t>(std::min<long long>(value, INT32_MAX));
    }
    // A client that announces it takes a row count not known yet gets a long
    // row set in pieces, stepped as it asks for them (when this server
    // offers it).
    StreamRequest streaming;
    streaming.pageSize = static_cast<size_t>(pageSize);
    bool wantsStream = false;
    const std::string* mode = fContext.options->offerExtensions ? inRequest.Find("ROW-STREAM") : nullptr;
    if (mode != nullptr) {
        const bool scroll = EqualsIgnoringCase(*mode, "SCROLL");
        wantsStream = scroll || EqualsIgnoringCase(*mode, "FORWARD");
        streaming.mode = scroll ? StreamMode::Scroll : StreamMode::Forward;
        // A client that reads a value in a kind of its own gets every row.
        const std::string* kinds = fContext.options->offerValueKinds ? inRequest.Find("VALUE-KINDS") : nullptr;
        streaming.ownKinds = kinds != nullptr && EqualsIgnoringCase(*kinds, "Y");
        std::string readAheadError;
        if (!ReadAheadOf(inRequest, streaming.readAhead, readAheadError))
            return SendError(inRequest, kErrorMalformedRequest, readAheadError);
    }
    // Results still being stepped read the data as it was when they ran: a
    // text that changes data reads them to their end first.
    if (HasOpenStreams() && !fEngine->LeavesDataAlone(sql) && !DrainStreams())
        return SendError(inRequest, kErrorStopped, kStoppedText);
    std::vector<Result> results;
    EngineError error;
    const EngineMarks before = MarkEngine();
    if (!fEngine->Execute(sql, parameters, results, error, wantsStream ? &streaming : nullptr))
        return SendFailure(inRequest, error, before);
    // The reply is made from the rows read, which may be many: the file is
    // not held for that once the server lets go of it.
    FollowDatabaseRelease();

    // The first result and every later row set are described; a later update
    // count has no place in the reply (its statement has run all the same).
    std::vector<Result> described;
    described.push_back(std::move(results[0]));
    for (size_t i = 1; i < results.size(); ++i)
        if (results[i].isRowSet)
            described.push_back(std::move(results[i]));

    // Clients take every result of a reply as updatable when one column of
    // any of them is: the bookmark column must then be in all or none of
    // them. Several results in one reply carry none.
    if (described.size() > 1)
        for (Result& result : described)
            result.DropBookmarks();

    for (Result& result : described)
        result.ownKinds = streaming.ownKinds;

    std::vector<const Result*> pointers;
    bool anyRowSet = false;
    std::vector<std::string> rowCounts;
    for (const Result& result : described) {
        pointers.push_back(&result);
        anyRowSet = anyRowSet || result.isRowSet;
        // -1: not known yet (a streamed result, only for a client that said it takes it).
        rowCounts.push_back(result.stream ? "-1" : std::to_string(result.isRowSet ? result.rows.size() : 0));
    }
    const Result& first = described[0];
    const size_t available = first.stream ? first.stream->Count() : first.rows.size();
    const size_t sent = first.isRowSet ? std::min<size_t>(available, static_cast<size_t>(pageSize)) : 0;
    std::string reply = inRequest.firstWord + " OK";
    AddDescription(inRequest, reply, pointers);
    AddHeader(reply, "Row-Count", Join(rowCounts));
    AddHeader(reply, "Row-Count-Sent", std::to_string(sent));
    int32_t id = 0;
    if (anyRowSet)
        id = fNextStatementId++;
    AddHeader(reply, "Statement-ID", std::to_string(id));
    reply += "\r\n\r\n";
    if (!first.isRowSet) {
        qurn::VPtrStream stream;
        stream.OpenWriting();
        qurn::VLong8(first.updateCount).WriteToStream(&stream);
        stream.CloseWriting(false);
        reply.append(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize());
    }
    if (id == 0)
        return SendReply(std::move(reply));
    // The first page goes out from the rows the session keeps for the
    // statement's later windows.
    const Result& kept = (fStatements[id] = std::move(described)).front();
    if (sent == 0)
        return SendReply(std::move(reply));
    return SendReply(std::move(reply), kept.stream ? StreamedRows(*kept.stream, 0, sent - 1) : HeldRows(kept, 0, sent - 1));
}

const Result* ClientSession::FindResult(const Request& inRequest, int32_t& outCode, std::string& outError)
{
    long long id = 0;
    long long index = 0;
    const std::string* idText = inRequest.Find("STATEMENT-ID");
    const std::string* indexText = inRequest.Find("COMMAND-INDEX");
    if (idText == nullptr || !ParseInteger(*idText, id) || (indexText != nullptr && !ParseInteger(*indexText, index))) {
        outCode = kErrorMalformedRequest;
        outError = "Malformed request: STATEMENT-ID and COMMAND-INDEX must be numbers.";
        return nullptr;
    }
    const auto found = fStatements.find(static_cast<int32_t>(id));
    if (id < INT32_MIN || id > INT32_MAX || found == fStatements.end()) {
        outCode = kErrorUnknownStatement;
        outError = "Unknown statement " + std::to_string(id) + ".";
        return nullptr;
    }
    if (index < 0 || static_cast<size_t>(index) >= found->second.size() || !found->second[static_cast<size_t>(index)].isRowSet) {
        outCode = kErrorUnknownStatement;
        outError = "The statement has no row set of index " + std::to_string(index) + ".";
        return nullptr;
    }
    return &found->second[static_cast<size_t>(index)];
}

bool ClientSession::DoFetch(const Request& inRequest)
{
    if (inRequest.malformed)
        return SendError(inRequest, kErrorMalformedRequest, "Malformed request.");
    if (!fLoggedIn)
        return SendError(inRequest, kErrorNotLoggedIn, "Not logged in.");
    int32_t code = 0;
    std::string message;
    const Result* result = FindResult(inRequest, code, message);
    if (result == nullptr)
        return SendError(inRequest, code, message);
    long long first = 0;
    long long last = 0;
    const std::string* firstText = inRequest.Find("FIRST-ROW-INDEX");
    const std::string* lastText = inRequest.Find("LAST-ROW-INDEX");
    if (firstText == nullptr || lastText == nullptr || !ParseInteger(*firstText, first) || !ParseInteger(*lastText, last))
        return SendError(inRequest, kErrorMalformedRequest, "Malformed request: FIRST-ROW-INDEX and LAST-ROW-INDEX must be numbers.");
    if (result->stream) {
        // A streamed result reads the database as it goes.
        bool keepGoing = true;
        if (!DatabaseInPlace(inRequest, keepGoing))
            return keepGoing;
        return FetchStreamed(inRequest, *result, *result->stream, first, last);
    }
    const long long count = static_cast<long long>(result->rows.size());
    if (first < 0 || last < first || last >= count)
        return SendError(inRequest, kErrorRowRange,
                         "Rows " + std::to_string(first) + " to " + std::to_string(last) + " are outside the result of " +
                             std::to_string(count) + " rows.");
    std::string reply = inRequest.firstWord + " OK";
    AddHeader(reply, "Row-Count-Sent", std::to_string(last - first + 1));
    reply += "\r\n\r\n";
    return SendReply(std::move(reply), HeldRows(*result, static_cast<size_t>(first), static_cast<size_t>(last)));
}

bool ClientSession::FetchStreamed(const Request& inRequest, const Result& inResult, RowStream& ioStream,
                                  long long inFirst, long long inLast)
{
    if (inFirst < 0 || inLast < inFirst)
        return SendError(inRequest, kErrorRowRange,
                         "Rows " + std::to_string(inFirst) + " to " + std::to_string(inLast) + " are no window of rows.");
    const size_t first = static_cast<size_t>(inFirst);
    const size_t last = static_cast<size_t>(inLast);
    ReadAhead limits;
    std::string readAheadError;
    if (!ReadAheadOf(inRequest, limits, readAheadError))
        return SendError(inRequest, kErrorMalformedRequest, readAheadError);
    EngineError error;
    const bool pastEnd = ioStream.CountKnown() && first >= ioStream.Total();
    const EngineMarks before = MarkEngine();
    if (!pastEnd) {
        // A stop that comes while the window's rows are stepped ends the
        // window between rows, the statement left where it stands: the
        // cancel test that SQLite's progress handler asks within the steps
        // noted it (StatementCancelled), so that a row costs no more than a
        // look at the note. The window's rows past the wanted ones are read
        // ahead as far as the request lets them.
        fReading = &ioStream;
        const bool reached = ioStream.Reach(first, last, error, limits);
        fReading = nullptr;
        if (!reached)
            return SendFailure(inRequest, error, before);
    }
    // The window as far as the result goes; a window past its end gets no
    // rows. Once the last row has been stepped the reply says how many
    // there are. For a client that reads no value in a kind of its own, a
    // row whose value does not fit its column ends the window before it, so
    // that the rows in front arrive whole; the window that begins with it is
    // refused with an error that names the row and the column (a stop status
    // would tell the client to try again), as is every window after it.
    const size_t ready = ioStream.Count();
    const size_t rows = !pastEnd && first < ready ? std::min(last, ready - 1) - first + 1 : 0;
    if (rows == 0 && first >= ioStream.StopRow()) {
        const size_t column = ioStream.StopColumn() - (inResult.hasBookmark ? 1 : 0);
        const ResultColumn* described = column < inResult.columns.size() ? &inResult.columns[column] : nullptr;
        return SendError(inRequest, kErrorValueDoesNotFit,
                         "Row " + std::to_string(ioStream.StopRow() + 1) + " holds in column " +
                             std::to_string(column + 1) +
                             (described != nullptr ? " (" + described->name + ")" : std::string()) +
                             " a value that the column's type, " +
                             (described == nullptr                ? "its kind"
                              : described->kind == Kind::Date ? "VK_TIME of dates alone"
                                                              : KindName(described->kind)) +
                             ", settled on the first rows, cannot carry; the result ends before that row.");
    }
    std::string reply = inRequest.firstWord + " OK";
    AddHeader(reply, "Row-Count-Sent", std::to_string(rows));
    if (ioStream.CountKnown())
        AddHeader(reply, "Row-Count", std::to_string(ioStream.Total()));
    reply += "\r\n\r\n";
    if (rows == 0)
        return SendReply(std::move(reply));
    return SendReply(std::move(reply), StreamedRows(ioStream, first, first + rows - 1));
}

bool ClientSession::ReadAheadOf(const Request& inRequest, ReadAhead& outLimits, std::string& outError) const
{
    outLimits = ReadAhead();
    outLimits.stopNoted = &fStopAsked;
    if (!fContext.options->offerExtensions)
        return true;
    long long value = 0;
    if (const std::string* wanted = inRequest.Find("ROWS-WANTED")) {
        if (!ParseInteger(*wanted, value) || value < 1) {
            outError = "Malformed request: ROWS-WANTED must be a number of rows from 1.";
            return false;
        }
        outLimits.wanted = static_cast<size_t>(value);
    }
    if (const std::string* time = inRequest.Find("READ-AHEAD-MS")) {
        if (!ParseInteger(*time, value) || value < 0 || value > 86400000LL * 366) {
            outError = "Malformed request: READ-AHEAD-MS must be a number of milliseconds from 0.";
            return false;
        }
        outLimits.end = fRequestStart + std::chrono::milliseconds(value);
    }
    return true;
}

ClientSession::ReplyPieces ClientSession::StreamedRows(const RowStream& inStream, size_t inFirst, size_t inLast)
{
    // The rows go out as the stream holds them, copied nowhere. The test
    // hook's stop status takes the place of its row once, as for a whole
    // result, and ends the window.
    static const char kStopStatus[] = {'\xFF', 1, 0, 0, 0}; // 0xFF, then the code 1 as a 32-bit number
    const int32_t stopRow = fContext.options->testStopStatusRow;
    const bool stops = stopRow >= 0 && !fStopStatusSent && static_cast<size_t>(stopRow) >= inFirst &&
                       static_cast<size_t>(stopRow) <= inLast;
    std::vector<std::string_view> pieces;
    if (stops) {
        fStopStatusSent = true;
        if (static_cast<size_t>(stopRow) > inFirst)
            inStream.HeldRows(inFirst, static_cast<size_t>(stopRow) - 1, pieces);
        pieces.emplace_back(kStopStatus, sizeof kStopStatus);
    } else {
        inStream.HeldRows(inFirst, inLast, pieces);
    }
    size_t next = 0;
    return [pieces = std::move(pieces), next](std::string_view& outPiece) mutable {
        if (next >= pieces.size())
            return false;
        outPiece = pieces[next++];
        return true;
    };
}

bool ClientSession::HasOpenStreams() const
{
    for (const auto& [id, results] : fStatements)
        for (const Result& result : results)
            if (result.stream && !result.stream->Drained())
                return true;
    return false;
}

bool ClientSession::DrainStreams()
{
    // The steps of the streams ask the cancel test as any statement does; a
    // stop request is then only noted (StatementCancelled), and ends the
    // reading here, between rows: no stream is interrupted for another
    // request, which would fail its statement (and SQLite rolls back the
    // transaction of a statement that writes when it is interrupted).
    fDraining = true;
    const auto stopped = [this] { return StatementCancelled() || fStopAsked; };
    bool whole = true;
    // A stream that fails here keeps its error for the client's next window.
    for (auto& [id, results] : fStatements)
        for (Result& result : results)
            if (result.stream && whole) {
                EngineError error;
                whole = result.stream->Drain(error, stopped) || error.code != kErrorStopped;
            }
    fDraining = false;
    // A stop that came while the last rows were read stops the request all
    // the same: it has not begun.
    return whole && !fStopAsked;
}

bool ClientSession::DoClose(const Request& inRequest)
{
    long long id = 0;
    const std::string* idText = inRequest.Find("STATEMENT-ID");
    if (inRequest.malformed || idText == nullptr || !ParseInteger(*idText, id))
        return SendError(inRequest, kErrorMalformedRequest, "Malformed request: STATEMENT-ID must be a number.");
    if (!fLoggedIn)
        return SendError(inRequest, kErrorNotLoggedIn, "Not logged in.");
    // Closing what is already gone is not an error: the client only wants it gone.
    if (id >= INT32_MIN && id <= INT32_MAX)
        fStatements.erase(static_cast<int32_t>(id));
    return SendReply(inRequest.firstWord + " OK\r\n\r\n");
}

bool ClientSession::DoBulkModify(const Request& inRequest)
{
    // Where the payload ends: PAYLOAD-SIZE says it (when this server offers
    // it); without it only the entries tell, and position entries, which
    // carry no count of their values, cannot.
    long long payloadSize = -1;
    const std::string* sizeText = fContext.options->offerExtensions ? inRequest.Find("PAYLOAD-SIZE") : nullptr;
    if (sizeText != nullptr) {
        if (!ParseInteger(*sizeText, payloadSize) || payloadSize < 0) {
            SendError(inRequest, kErrorMalformedRequest, "Malformed request: PAYLOAD-SIZE must be a number.");
            return false;
        }
    }
    if (!fLoggedIn) {
        // Nothing of a payload is read before a login.
        return SendError(inRequest, kErrorNotLoggedIn, "Not logged in.") && payloadSize == 0;
    }
    auto dropPayload = [&]() {
        if (payloadSize >= 0)
            return SkipInput(static_cast<uint64_t>(payloadSize));
        DrainQuietInput();
        return true;
    };
    if (inRequest.malformed) {
        if (!dropPayload())
            return false;
        return SendError(inRequest, kErrorMalformedRequest, "Malformed request.");
    }
    long long rowCount = 0;
    const std::string* countText = inRequest.Find("ROW-COUNT");
    if (countText == nullptr || !ParseInteger(*countText, rowCount) || rowCount < 0) {
        if (!dropPayload())
            return false;
        return SendError(inRequest, kErrorMalformedRequest,
                         std::string("Malformed request: ROW-COUNT must be a number of rows from 0 to ") +
                             kMaxBulkRowsText + ".");
    }
    if (rowCount > kMaxBulkRows) {
        if (!dropPayload())
            return false;
        return SendError(inRequest, kErrorMalformedRequest,
                         std::string("A BULK-MODIFY request carries at most ") + kMaxBulkRowsText + " rows; this one counts " +
                             std::to_string(rowCount) + " (ROW-COUNT).");
    }
    int32_t code = 0;
    std::string message;
    const Result* result = FindResult(inRequest, code, message);
    if (result == nullptr) {
        if (!dropPayload())
            return false;
        return SendError(inRequest, code, message);
    }
    // A client may give the kind of each value it sends (when this server
    // offers it): the values are then read and stored as parameters of those
    // kinds are, not as the kinds of their columns.
    // The names are checked in place, as those of PARAMETER-TYPES are, and
    // each value then takes the kind of the next one: a long line costs no
    // more than its bytes.
    const std::string* typesText = fContext.options->offerExtensions ? inRequest.Find("VALUE-TYPES") : nullptr;
    const bool typedValues = typesText != nullptr;
    size_t typeCount = 0;
    std::vector<bool> dateValues;
    if (typedValues) {
        if (std::string unknown; !CountTypeWords(*typesText, typeCount, unknown)) {
            if (!dropPayload())
                return false;
            return SendError(inRequest, kErrorMalformedRequest, "Unknown value type " + unknown + ".");
        }
        dateValues.assign(typeCount, false);
        const std::string* numbers = inRequest.Find("DATE-VALUES");
        if (numbers != nullptr &&
            !MarkListedNumbers(*numbers, typeCount, [&dateValues](size_t inIndex) { dateValues[inIndex] = true; })) {
            if (!dropPayload())
                return false;
            return SendError(inRequest, kErrorMalformedRequest,
                             "Malformed request: DATE-VALUES must list numbers of the values.");
        }
    }
    // The payload is read and checked whole before anything changes, and
    // kept as its bytes meanwhile: the changes are read from them again, one
    // at a time, as they are made. A request costs what its bytes do.
    std::string payload;
    SessionStream stream(*this, payloadSize >= 0 ? static_cast<uint64_t>(payloadSize) : UINT64_MAX, &payload);
    stream.OpenReading();
    BulkRowReader reader(*result, typesText, typeCount, dateValues);
    RowChange change;
    size_t changeCount = 0;
    bool adding = false;
    bool positioned = false;
    std::string payloadError;
    std::string badValue;
    for (long long r = 0; r < rowCount && payloadError.empty(); ++r) {
        const BulkRowReader::Entry entry = reader.Next(stream, change, payloadError, badValue);
        if (entry == BulkRowReader::Entry::Position) {
            // Positioning changes nothing: the rest of the payload is dropped.
            positioned = true;
            if (payloadSize < 0)
                DrainQuietInput(); // no size: the client going quiet is the only end
            break;
        }
        if (entry == BulkRowReader::Entry::Change) {
            ++changeCount;
            adding = adding || change.operation == '2';
        }
    }
    stream.CloseReading();
    // With its size known, bytes past the rows are refused, then dropped with
    // the rest of a payload that cannot be read: the session goes on
    // whatever the entries held.
    if (payloadSize >= 0 && payloadError.empty() && !positioned && stream.Remaining() > 0)
        payloadError = "Malformed BULK-MODIFY payload: " + std::to_string(stream.Remaining()) +
                       " bytes past its " + std::to_string(rowCount) + " rows.";
    if (payloadSize >= 0 && !SkipInput(stream.Remaining()))
        return false;
    if (!payloadError.empty()) {
        SendError(inRequest, kErrorBadPayload, payloadError);
        return payloadSize >= 0;
    }
    if (!badValue.empty())
        return SendError(inRequest, kErrorBadPayload, badValue);
    // Positioning entries change nothing: a request of them alone is
    // answered at once, whether or not the result can be changed.
    if (changeCount == 0)
        return SendReply(inRequest.firstWord + " OK\r\n\r\n");
    bool keepGoing = true;
    if (!DatabaseInPlace(inRequest, keepGoing))
        return keepGoing;
    std::vector<int64_t> bookmarks;
    EngineError error;
    if (!DrainStreams())
        return SendError(inRequest, kErrorStopped, kStoppedText);
    const EngineMarks before = MarkEngine();
    KeptBytesStream kept(payload);
    kept.OpenReading();
    BulkRowReader again(*result, typesText, typeCount, dateValues);
    size_t changesLeft = changeCount;
    const auto nextChange = [&](RowChange& outChange, EngineError& outError) {
        if (changesLeft == 0)
            return false;
        --changesLeft;
        std::string ignored;
        if (again.Next(kept, outChange, outError.message, ignored) == BulkRowReader::Entry::Change)
            return true;
        outError.code = kErrorBadPayload;
        return false;
    };
    if (!fEngine->ApplyChanges(*result, nextChange, bookmarks, error))
        return SendFailure(inRequest, error, before);
    std::string reply = inRequest.firstWord + " OK\r\n\r\n";
    if (adding) {
        qurn::VPtrStream out;
        out.OpenWriting();
        for (int64_t bookmark : bookmarks)
            qurn::VLong(static_cast<int32_t>(bookmark)).WriteToStream(&out);
        out.CloseWriting(false);
        reply.append(static_cast<const char*>(out.GetDataPtr()), out.GetDataSize());
    }
    return SendReply(std::move(reply));
}

} // namespace kyvo::server
