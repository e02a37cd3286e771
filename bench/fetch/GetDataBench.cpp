// GetDataBench.cpp - one long value read with SQLGetData through iODBC and the
// driver from kyvo-liteserver: whole (one call with a buffer that holds it)
// against pieces of 1001 and 101 bytes, as an application reads long text
// and binary values.
//
// The data: one row of a text of 1 MiB in UTF-8 (mostly ASCII, with two-,
// three- and four-byte characters) and a blob of 1 MiB of random bytes, made
// by the server's start-up SQL. Cases (`value`, `piece`; piece 0 is the
// whole value):
//   value 0: the text as SQL_C_CHAR;   value 1: the blob as SQL_C_BINARY;
//   value 2: the text as SQL_C_WCHAR;  value 3: the blob as SQL_C_CHAR
//   (hexadecimal text, 2 MiB); value 4: a text of 1 MiB in UTF-8 of
//   characters Mac Roman holds (ASCII, two- and three-byte ones) as
//   SQL_C_CHAR on a connection whose narrow text is Mac Roman
//   (CharsEncoding=System: a byte a character; a character it cannot hold
//   would refuse the value, 22018).
// One iteration executes the query, fetches the row, reads the value and
// closes the cursor (QueryValue); its wall time is the iteration's time.
// Counters:
//   read_ms   the part of it spent in the SQLGetData calls;
//   calls     SQLGetData calls per value.
#include "DriverManagerCalls.h"
#include "LiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kValueBytes = 1 << 20;

// 64 bytes of UTF-8: ASCII and characters of two, three and four bytes.
const std::string kChunk =
    "The quick brown fox jumps over the lazy dog; zo\xC3\xAB \xE2\x98\x83 \xF0\x9D\x84\x9E .... ";
// 64 bytes of UTF-8 of characters Mac Roman holds: ASCII, two and three bytes.
const std::string kMacRomanChunk =
    "The quick brown fox jumps over the lazy dog; zo\xC3\xAB caf\xC3\xA9 \xE2\x82\xAC ....";

std::string InitSql()
{
    if (kChunk.size() != 64 || kMacRomanChunk.size() != 64)
        throw std::logic_error("the texts' chunks must be 64 bytes");
    // hex(zeroblob(n)) is 2n zeros: each "00" becomes one chunk.
    const std::string zeros = "hex(zeroblob(" + std::to_string(kValueBytes / 64) + "))";
    return "CREATE TABLE big (t TEXT, b BLOB, m TEXT);"
           "INSERT INTO big VALUES (replace(" + zeros + ", '00', '" + kChunk + "'), randomblob(" +
           std::to_string(kValueBytes) + "), replace(" + zeros + ", '00', '" + kMacRomanChunk + "'));";
}

kyvo::test::LiteServer& Server()
{
    static std::unique_ptr<kyvo::test::LiteServer> sServer;
    if (!sServer) {
        kyvo::test::LiteServerOptions options;
        options.initSql = InitSql();
        sServer = std::make_unique<kyvo::test::LiteServer>(options);
        if (!sServer->Started())
            throw std::runtime_error("kyvo-liteserver did not start: " + sServer->Error());
    }
    return *sServer;
}

using kyvo::test::Require;

// An environment, a connection to the server (with the connection keys
// given besides the server's) and a statement, freed in turn.
struct Session : kyvo::test::DriverSession {
    explicit Session(const kyvo::test::LiteServer& inServer, const std::string& inKeys = "")
        : DriverSession(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";" + inServer.ConnectionString() + inKeys)
    {
    }
};

struct ValueCase {
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    int64_t dataBytes;  // the value's bytes in that C type, without terminator
    int64_t terminator; // bytes of the terminator of a piece
    const char* keys;   // connection keys besides the server's
    const wchar_t* query = L"SELECT t, b FROM big";
};

// The characters of a chunk (a wide character each).
int64_t ChunkCharacters(const std::string& inChunk = kChunk)
{
    int64_t count = 0;
    for (unsigned char c : inChunk)
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

const ValueCase kCases[] = {
    {1, SQL_C_CHAR, kValueBytes, 1, ""},
    {2, SQL_C_BINARY, kValueBytes, 0, ""},
    {1, SQL_C_WCHAR, kValueBytes / 64 * ChunkCharacters() * static_cast<int64_t>(sizeof(wchar_t)), 4, ""},
    {2, SQL_C_CHAR, 2 * kValueBytes, 1, ""},
    {1, SQL_C_CHAR, kValueBytes / 64 * ChunkCharacters(kMacRomanChunk), 1, "CharsEncoding=System",
     L"SELECT m FROM big"},
};

// Reads the value of the current row until SQL_SUCCESS, each piece into the
// buffer; answers the bytes read and counts the calls. (Not inlined, so that
// callgrind can count it alone: --toggle-collect='*ReadValue*'.)
__attribute__((noinline)) int64_t ReadValue(SQLHSTMT inStatement, const ValueCase& inValue, std::vector<char>& ioBuffer,
                                            int64_t& ioCalls)
{
    const auto bufferLength = static_cast<SQLLEN>(ioBuffer.size());
    int64_t bytes = 0;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(inStatement, inValue.column, inValue.cType, ioBuffer.data(), bufferLength, &indicator);
        ++ioCalls;
        if (rc == SQL_SUCCESS)
            return bytes + indicator;
        if (rc != SQL_SUCCESS_WITH_INFO)
            throw std::runtime_error("SQLGetData: " + kyvo::test::Records(SQL_HANDLE_STMT, inStatement));
        // A wide piece may end before its buffer does (whole characters):
        // count the piece's own bytes.
        if (inValue.cType == SQL_C_BINARY)
            bytes += bufferLength;
        else if (inValue.cType == SQL_C_WCHAR)
            bytes += static_cast<int64_t>(std::wcslen(reinterpret_cast<const wchar_t*>(ioBuffer.data())) *
                                          sizeof(wchar_t));
        else
            bytes += static_cast<int64_t>(std::strlen(ioBuffer.data()));
    }
}

// One iteration: the query executed, its row fetched, the value read, the
// cursor closed; answers the seconds spent reading. (callgrind:
// --toggle-collect='*QueryValue*'.)
__attribute__((noinline)) double QueryValue(SQLHSTMT inStatement, const ValueCase& inValue,
                                            std::vector<char>& ioBuffer, int64_t& ioCalls)
{
    // The literal as the driver manager takes it, which only reads it.
    SQLWCHAR* query = const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(inValue.query));
    Require(SQLExecDirectW(inStatement, query, SQL_NTS), SQL_HANDLE_STMT, inStatement, "SQLExecDirectW");
    Require(SQLFetch(inStatement), SQL_HANDLE_STMT, inStatement, "SQLFetch");
    const Clock::time_point reading = Clock::now();
    const int64_t bytes = ReadValue(inStatement, inValue, ioBuffer, ioCalls);
    benchmark::DoNotOptimize(ioBuffer.data());
    const Clock::time_point end = Clock::now();
    Require(SQLCloseCursor(inStatement), SQL_HANDLE_STMT, inStatement, "SQLCloseCursor");
    if (bytes != inValue.dataBytes)
        throw std::runtime_error("read " + std::to_string(bytes) + " bytes, expected " +
                                 std::to_string(inValue.dataBytes));
    return std::chrono::duration<double>(end - reading).count();
}

void BM_GetData(benchmark::State& state)
try {
    const ValueCase& value = kCases[state.range(0)];
    const int64_t piece = state.range(1);
    Session session(Server(), value.keys);
    std::vector<char> buffer(static_cast<size_t>(piece > 0 ? piece : value.dataBytes + value.terminator));
    double readSeconds = 0;
    int64_t calls = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        readSeconds += QueryValue(session.stmt, value, buffer, calls);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["read_ms"] = iterations > 0 ? readSeconds * 1e3 / iterations : 0;
    state.counters["calls"] = iterations > 0 ? static_cast<double>(calls) / iterations : 0;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

BENCHMARK(BM_GetData)
    ->ArgNames({"value", "piece"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1001, 101}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
