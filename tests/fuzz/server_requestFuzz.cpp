// The project's server reading what any client sends: request headers,
// payloads and parameters, before login (what anyone who can reach the port
// may send) and after it. The first byte's low bit puts a valid LOGIN in
// front of the rest. The bytes reach a session through a loopback
// connection, whose client side a helper thread writes and drains; the
// session runs to its end (the client's side closes its writing half once
// everything is written).
#include "FuzzLoopback.h"
#include "FuzzSupport.h"

#include "Accounts.h"
#include "ClientSession.h"
#include "Request.h"
#include "ServerOptions.h"
#include "ServerTypes.h"
#include "VTime.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace kyvo::server;

struct Server {
    Server()
    {
        options.database = ":memory:";
        std::string error;
        accounts.LoadFromText("fuzz:secret\n", error);
        context.options = &options;
        context.accounts = &accounts;
        context.databasePath = ":memory:";
        context.stopping = &stopping;
    }
    ServerOptions options;
    Accounts accounts;
    std::atomic<bool> stopping{false};
    ServerContext context;
};

const std::string& Login()
{
    static const std::string login = "1.1 LOGIN\r\nREPLY-WITH-BASE64-TEXT: N\r\nUSER-NAME-BASE64: " + EncodeBase64("fuzz") +
                                     "\r\nUSER-PASSWORD-BASE64: " + EncodeBase64("secret") +
                                     "\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n";
    return login;
}

// Writes the bytes to the client's side, closes its writing half, and reads
// (and drops) the replies until the session closes its side.
void PlayClient(int inSocket, const std::string& inBytes)
{
    ::fcntl(inSocket, F_SETFL, ::fcntl(inSocket, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    bool closedWriting = false;
    for (;;) {
        if (sent == inBytes.size() && !closedWriting) {
            ::shutdown(inSocket, SHUT_WR);
            closedWriting = true;
        }
        pollfd entry{inSocket, static_cast<short>(POLLIN | (closedWriting ? 0 : POLLOUT)), 0};
        if (::poll(&entry, 1, 1000) < 0)
            return;
        if ((entry.revents & POLLOUT) != 0 && !closedWriting) {
            const ssize_t n = ::send(inSocket, inBytes.data() + sent, inBytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                sent = inBytes.size();
        }
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char chunk[65536];
            const ssize_t n = ::recv(inSocket, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return;
        }
    }
}

// A time value in its stream form at the front of the input: when the server
// takes it as a parameter, it stores text that it reads back as that value
// (a date and time, a date alone, or a time of day with the zero date).
// Years past 9999 have no such text: the server stores them as text all the
// same.
void CheckStoredTime(const uint8_t* inData, size_t inSize)
{
    int16_t year = 0;
    uint8_t month = 0, day = 0;
    int32_t milliseconds = 0;
    if (inSize < 8)
        return;
    std::memcpy(&year, inData, 2);
    month = inData[2];
    day = inData[3];
    std::memcpy(&milliseconds, inData + 4, 4);
    qurn::VTime time;
    time.FromStreamFields(year, month, day, milliseconds);
    if (!ValueIsOfKind(time, Kind::Time) || year > 9999)
        return;
    static sqlite3* database = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        return opened;
    }();
    for (const bool dateAlone : {false, true}) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, "SELECT ?", -1, &statement, nullptr);
        BindValue(statement, 1, time, Kind::Time, dateAlone);
        qurn_fuzz::Check(sqlite3_step(statement) == SQLITE_ROW, "a time value is not stored");
        const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                               static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        sqlite3_finalize(statement);
        if (year == 0 && month == 0 && day == 0) {
            int64_t clock = -1;
            qurn_fuzz::Check(ParseTimeOfDay(text, clock) && clock == milliseconds,
                             "a time of day is stored as text that does not read back as it");
            continue;
        }
        int16_t fields[7] = {};
        qurn_fuzz::Check(ParseDateTime(text, fields), "a time value is stored as text that is no date and time");
        const int64_t clock = ((fields[3] * 60LL + fields[4]) * 60 + fields[5]) * 1000 + fields[6];
        qurn_fuzz::Check(fields[0] == year && fields[1] == month && fields[2] == day && clock == milliseconds,
                         "a time value is stored as another");
        qurn_fuzz::Check(TextIsDate(text) == (dateAlone && milliseconds == 0),
                         "a date alone is stored as a time stamp, or a time stamp as a date");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 16)
        return 0;
    static Server* server = new Server;
    qurn_fuzz::Input input(inData, inSize);
    const bool loggedIn = (input.TakeByte() & 1) != 0;
    const std::string bytes = (loggedIn ? Login() : std::string()) + input.Rest();

    qurn_fuzz::Loopback loopback;
    if (!loopback.Ok())
        return 0;
    std::thread client(PlayClient, loopback.Peer(), std::cref(bytes));
    {
        ClientSession session(loopback.TakeSocket(), server->context);
        session.Run();
    }
    client.join();

    // The header reader on its own, as the session calls it.
    const Request request = ParseRequest(std::string_view(reinterpret_cast<const char*>(input.Data()), input.Size()));
    for (const auto& header : request.headers)
        qurn_fuzz::Check(request.Find(header.first) != nullptr, "a header read is not found");
    const std::string_view text(reinterpret_cast<const char*>(input.Data()), input.Size());
    long long number = 0;
    ParseInteger(text, number);
    // The words of a list line (parameter types, date parameters), read in
    // place: blank-free, in order, within the text.
    HeaderWords words(text);
    size_t end = 0;
    for (std::string_view word; words.Next(word);) {
        qurn_fuzz::Check(word.find(' ') == std::string_view::npos && word.find('\t') == std::string_view::npos,
                         "a word holds a blank");
        const size_t at = static_cast<size_t>(word.data() - text.data());
        qurn_fuzz::Check(at >= end && at + word.size() <= text.size(), "a word lies outside its line or out of order");
        end = at + word.size();
        qurn_fuzz::Check(EqualsIgnoringCase(word, ToUpperAscii(word)), "a word differs from its upper case");
    }
    CheckStoredTime(input.Data(), input.Size());
    return 0;
}
