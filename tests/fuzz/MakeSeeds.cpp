// MakeSeeds.cpp - writes the seed corpora of the fuzz targets whose inputs
// hold values in their stream form (driver_reply, value_stream,
// server_request), from the same values and replies the unit tests use. Run
// once by hand after a format changes:
//   build/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus
// The text targets' seeds are plain files written by hand.
#include "FuzzValues.h"
#include "ODBCParsing.h"
#include "Request.h"
#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "StPackedDictionaryKey.h"
#include "VPackedDictionary_with_backstore.h"
#include "VPtrStream.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"
#include "VValueBag.h"
#include "VWord.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qurn;

namespace {

std::filesystem::path gRoot;

void Write(const char* inTarget, const std::string& inName, const std::string& inBytes)
{
    const std::filesystem::path folder = gRoot / inTarget;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / inName, std::ios::binary) << inBytes;
}

std::string Bytes(const VValue& inValue, bool inSwap = false) { return qurn_fuzz::StreamForm(inValue, inSwap); }

// A value of the class the driver reads a server type into, from its text.
std::string Cell(const char* inTypeName, const char* inText)
{
    Eodbc3Type type = eType_None;
    int32_t size = 0;
    ODBCParsing::GetType(VString(inTypeName), type, size, false);
    std::unique_ptr<VValueSingle> value(ODBCParsing::CreateVValue(type));
    if (value == nullptr)
        return "0";
    value->FromString(VString(inText));
    value->SetNull(false);
    return "1" + Bytes(*value);
}

void ValueSeeds()
{
    struct Seed {
        uint8_t choice;
        std::string name;
        std::unique_ptr<VValue> value;
    };
    std::vector<Seed> seeds;
    seeds.push_back({0, "boolean", std::make_unique<VBoolean>(true)});
    seeds.push_back({1, "byte", std::make_unique<VByte>(static_cast<uint8_t>(200))});
    seeds.push_back({2, "word", std::make_unique<VWord>(static_cast<int16_t>(-12345))});
    seeds.push_back({3, "long", std::make_unique<VLong>(0x01020304)});
    seeds.push_back({4, "long8", std::make_unique<VLong8>(int64_t{-5})});
    seeds.push_back({5, "real", std::make_unique<VReal>(3.25)});
    seeds.push_back({6, "float", std::make_unique<VFloat>(123.456)});
    seeds.push_back({6, "float-big", std::make_unique<VFloat>(int64_t{-9007199254740993})});
    auto time = std::make_unique<VTime>();
    time->FromRfc3339String(VString("2024-02-29T23:59:58.123Z"));
    seeds.push_back({7, "time", std::move(time)});
    auto duration = std::make_unique<VDuration>();
    duration->FromNbMilliseconds(90061001);
    seeds.push_back({8, "duration", std::move(duration)});
    seeds.push_back({9, "string", std::make_unique<VString>("grüße, 世界 \xF0\x9F\x98\x80")});
    seeds.push_back({9, "string-empty", std::make_unique<VString>("")});
    seeds.push_back({10, "blob", std::make_unique<VBlobWithPtr>("\x00\x01\x02\xFFpayload", 11)});
    auto uuid = std::make_unique<VUUID>();
    uuid->FromString(VString("0123456789ABCDEF0123456789ABCDEF"));
    seeds.push_back({11, "uuid", std::move(uuid)});
    for (auto& seed : seeds) {
        for (bool swap : {false, true}) {
            const uint8_t choice = static_cast<uint8_t>(seed.choice | (swap ? 0x80 : 0));
            Write("value_stream", seed.name + (swap ? "-swapped" : ""),
                  std::string(1, static_cast<char>(choice)) + Bytes(*seed.value, swap));
        }
    }

    VValueBag* bag = new VValueBag;
    bag->SetAttribute(StPackedDictionaryKey("name"), VString("kyvo"));
    bag->SetAttribute(StPackedDictionaryKey("port"), VLong(19812));
    bag->SetAttribute(StPackedDictionaryKey("when"), VTime());
    VValueBag* child = new VValueBag;
    child->SetAttribute(StPackedDictionaryKey("ratio"), VReal(0.5));
    bag->AddElement(StPackedDictionaryKey("child"), child);
    bag->AddElement(StPackedDictionaryKey("child"), child);
    child->Release();
    for (bool swap : {false, true}) {
        Write("value_stream", std::string("bag") + (swap ? "-swapped" : ""),
              std::string(1, static_cast<char>(12 | (swap ? 0x80 : 0))) + Bytes(*bag, swap));
    }
    bag->Release();

    VPackedDictionary_with_backstore<VPackedValue_VValueSingle> dictionary;
    dictionary.Append(StPackedDictionaryKey("a"), VLong(1));
    dictionary.Append(StPackedDictionaryKey("text"), VString("value"));
    dictionary.Append(StPackedDictionaryKey("flag"), VBoolean(false));
    for (bool swap : {false, true}) {
        for (bool index : {false, true}) {
            VPtrStream stream;
            stream.SetNeedSwap(swap);
            stream.OpenWriting();
            dictionary.WriteToStream(&stream, index);
            stream.CloseWriting(true);
            Write("value_stream",
                  std::string("dictionary") + (index ? "-indexed" : "") + (swap ? "-swapped" : ""),
                  std::string(1, static_cast<char>(0x7F | (swap ? 0x80 : 0))) +
                      std::string(static_cast<const char*>(stream.GetDataPtr()), stream.GetDataSize()));
        }
    }
}

void DriverSeeds()
{
    // Choice bits: 0-1 the statement text, 2-4 the C type, 5 a scroll back.
    const std::string description = "OK\r\nColumn-Count: 2\r\nColumn-Types: VK_LONG VK_STRING\r\n"
                                    "Column-Aliases: a b\r\nColumn-Updateability: N N\r\nResult-Type: Row-Set\r\n\r\n";
    auto rows = [](int inFirst, int inCount) {
        std::string bytes;
        for (int r = inFirst; r < inFirst + inCount; ++r)
            bytes += Cell("VK_LONG", std::to_string(r).c_str()) + Cell("VK_STRING", ("row " + std::to_string(r)).c_str());
        return bytes;
    };
    const std::string executeHead = "OK\r\nColumn-Count: 2\r\nRow-Count: 3\r\nRow-Count-Sent: 3\r\n"
                                    "Column-Types: VK_LONG VK_STRING\r\nColumn-Aliases: a b\r\n"
                                    "Column-Updateability: N N\r\nResult-Type: Row-Set\r\nStatement-ID: 7\r\n\r\n";
    for (uint8_t cType = 0; cType < 8; ++cType) {
        const char choice = static_cast<char>(cType << 2);
        Write("driver_reply", "select-" + std::to_string(cType),
              std::string(1, choice) + "7.0 " + description + "7.1 " + executeHead + rows(1, 3) + "7.2 OK\r\n\r\n");
    }
    // A result sent in two pages: the second comes with FETCH-RESULT.
    Write("driver_reply", "select-paged",
          std::string(1, '\x20') + "7.0 " + description +
              "7.1 OK\r\nColumn-Count: 2\r\nRow-Count: 5\r\nRow-Count-Sent: 2\r\nColumn-Types: VK_LONG VK_STRING\r\n"
              "Column-Aliases: a b\r\nColumn-Updateability: N N\r\nResult-Type: Row-Set\r\nStatement-ID: 7\r\n\r\n" +
              rows(1, 2) + "7.2 OK\r\nRow-Count-Sent: 3\r\n\r\n" + rows(3, 3) + "7.3 OK\r\n\r\n");
    // Every type the server names, one row, one null.
    const char* const kTypes[][2] = {{"VK_BOOLEAN", "1"},        {"VK_BYTE", "7"},         {"VK_WORD", "-3"},
                                     {"VK_LONG8", "123456789012"}, {"VK_REAL", "2.5"},      {"VK_FLOAT", "1.25"},
                                     {"VK_TIME", "2024-01-02 03:04:05"}, {"VK_DURATION", "3723004"},
                                     {"VK_BLOB", "abc"},          {"VK_UUID", "0123456789ABCDEF0123456789ABCDEF"},
                                     {"VK_TEXT", "long text"}};
    for (const auto& type : kTypes) {
        const std::string head = std::string("OK\r\nColumn-Count: 2\r\nRow-Count: 2\r\nRow-Count-Sent: 2\r\n"
                                             "Column-Types: ") +
                                 type[0] + " " + type[0] +
                                 "\r\nColumn-Aliases: x y\r\nColumn-Updateability: N N\r\nResult-Type: Row-Set\r\n"
                                 "Statement-ID: 3\r\n\r\n";
        Write("driver_reply", std::string("type-") + type[0],
              std::string(1, '\0') + "7.0 " + description + "7.1 " + head + Cell(type[0], type[1]) + "0" + "0" +
                  Cell(type[0], type[1]) + "7.2 OK\r\n\r\n");
    }
    // Parameters described, then an update count.
    Write("driver_reply", "parameters",
          std::string(1, '\x01') + "7.0 OK\r\nColumn-Count: 1\r\nColumn-Types: VK_LONG\r\nColumn-Aliases: a\r\n"
                                   "Column-Updateability: N\r\nResult-Type: Row-Set\r\n\r\n"
                                   "7.1 OK\r\nParameter-Types: VK_LONG\r\n\r\n" +
              "7.2 " + executeHead + rows(1, 3));
    // A batch: an update count, a row set, an update count.
    Write("driver_reply", "batch",
          std::string(1, '\x02') + "7.0 OK\r\n\r\n" +
              "7.1 OK\r\nColumn-Count: 1 3 1\r\nRow-Count: 5 0 7\r\nRow-Count-Sent: 0\r\n"
              "Column-Types: VK_LONG8 VK_LONG VK_STRING VK_REAL VK_LONG8\r\n"
              "Column-Aliases: n a \"b\" `c` m\r\nColumn-Updateability: N N N N N\r\n"
              "Result-Type: Update-Count Row-Set Update-Count\r\nStatement-ID: 9\r\n\r\n" +
              Bytes(VLong8(5)) + "7.2 OK\r\n\r\n");
    // Errors: refused at once, with a Base64 description, and a stop status in the rows.
    Write("driver_reply", "error",
          std::string(1, '\0') + "7.0 ERROR\r\nError-Code: 1234\r\nError-Description: no such table: nowhere\r\n\r\n");
    Write("driver_reply", "error-base64",
          std::string(1, '\0') + "7.0 ERROR\r\nError-Code: 5\r\nError-Description-Base64: " +
              kyvo::server::EncodeBase64("the table is locked") + "\r\n\r\n");
    Write("driver_reply", "stop-status",
          std::string(1, '\0') + "7.0 " + description + "7.1 " + executeHead + rows(1, 1) + "\xFF" +
              Bytes(VLong(1)) + "7.2 OK\r\n\r\n");
    // Values of a kind of their own (status '3', the kind's number, the
    // value): a 64-bit integer and a text where the first row gave the
    // columns a 32-bit integer and a text, then a text and a blob.
    Write("driver_reply", "own-kinds",
          std::string(1, '\x04') + "7.0 " + description + "7.1 " + executeHead + rows(1, 1) + "3\x05" +
              Bytes(VLong8(3000000000LL)) + Cell("VK_STRING", "row 2") + "3\x0A" + Bytes(VString("N/A")) + "3\x0B" +
              Bytes(VBlobWithPtr("abc", 3)) + "7.2 OK\r\n\r\n");
    // Updatable rows travel with their bookmark in front.
    std::string updatable = "OK\r\nColumn-Count: 2\r\nRow-Count: 3\r\nRow-Count-Sent: 3\r\n"
                            "Column-Types: VK_LONG VK_STRING\r\nColumn-Aliases: a b\r\n"
                            "Column-Updateability: Y Y\r\nResult-Type: Row-Set\r\nStatement-ID: 7\r\n\r\n";
    for (int r = 0; r < 3; ++r)
        updatable += Cell("VK_LONG", std::to_string(100 * (r + 1)).c_str()) + rows(r, 1);
    Write("driver_reply", "updatable", std::string(1, '\0') + "7.0 " + description + "7.1 " + updatable);
}

std::string ServerRequest(int inNumber, const std::string& inText, const std::string& inPayload = std::string())
{
    return "1." + std::to_string(inNumber) + " " + inText + "\r\n\r\n" + inPayload;
}

void ServerSeeds()
{
    // First byte: bit 0 puts a valid LOGIN (request 1.1) in front.
    auto b64 = [](const std::string& inText) { return kyvo::server::EncodeBase64(inText); };
    Write("server_request", "login",
          std::string(1, '\0') + ServerRequest(1, "LOGIN\r\nREPLY-WITH-BASE64-TEXT: N\r\nUSER-NAME-BASE64: " +
                                                      b64("fuzz") + "\r\nUSER-PASSWORD-BASE64: " + b64("secret") +
                                                      "\r\nPROTOCOL-VERSION: 0.1a"));
    Write("server_request", "login-refused",
          std::string(1, '\0') + ServerRequest(1, "LOGIN\r\nUSER-NAME-BASE64: " + b64("fuzz") +
                                                      "\r\nUSER-PASSWORD-BASE64: " + b64("wrong")));
    Write("server_request", "before-login", std::string(1, '\0') + ServerRequest(1, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT 1")));
    Write("server_request", "garbage", std::string(1, '\0') + "\x00\x01 hello\r\n\r\n\r\n");
    const std::string create = "CREATE TABLE t(a INTEGER, b TEXT, c REAL, d BLOB)";
    Write("server_request", "execute",
          std::string(1, '\x01') +
              ServerRequest(2, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64(create) + "\r\nOUTPUT-MODE: RELEASE") +
              ServerRequest(3, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("INSERT INTO t VALUES(1,'x',2.5,x'00ff')") +
                                   "\r\nOUTPUT-MODE: RELEASE") +
              ServerRequest(4, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT a, b, c, d FROM t") +
                                   "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 1") +
              ServerRequest(5, "FETCH-RESULT\r\nSTATEMENT-ID: 1\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 0\r\nLAST-ROW-INDEX: 5") +
              ServerRequest(6, "CLOSE-STATEMENT\r\nSTATEMENT-ID: 1") + ServerRequest(7, "LOGOUT") +
              ServerRequest(8, "QUIT"));
    Write("server_request", "prepare",
          std::string(1, '\x01') +
              ServerRequest(2, "PREPARE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT ?, ?") +
                                   "\r\nWITH-PARAMETERS: Y") +
              ServerRequest(3, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT ?, ?") +
                                   "\r\nOUTPUT-MODE: RELEASE\r\nPARAMETER-TYPES: VK_LONG VK_STRING",
                            "1" + Bytes(VLong(7)) + "1" + Bytes(VString("seven"))));
    // The extensions' header lines: date parameters (and a list naming more
    // parameters than there are), the transaction state, row streaming, a
    // payload's size and a stop request.
    const std::string twoDates = "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT ?, ?") +
                                 "\r\nOUTPUT-MODE: RELEASE\r\nPARAMETER-TYPES: VK_TIME VK_TIME";
    VTime day;
    day.FromUTCTime(2024, 2, 29, 0, 0, 0, 0);
    VTime stamp;
    stamp.FromUTCTime(2024, 3, 1, 12, 30, 0, 0);
    const std::string dates = "1" + Bytes(day) + "1" + Bytes(stamp);
    Write("server_request", "extensions",
          std::string(1, '\x01') +
              ServerRequest(2, twoDates + "\r\nDATE-PARAMETERS: 1\r\nTRANSACTION-STATE: Y", dates) +
              ServerRequest(3, twoDates + "\r\nDATE-PARAMETERS: 2 1 2", dates) +
              ServerRequest(4, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                                   b64("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 50) "
                                       "SELECT n FROM c") +
                                   "\r\nFIRST-PAGE-SIZE: 10\r\nROW-STREAM: forward\r\nTRANSACTION-STATE: Y") +
              ServerRequest(5, "FETCH-RESULT\r\nSTATEMENT-ID: 1\r\nFIRST-ROW-INDEX: 10\r\nLAST-ROW-INDEX: 30") +
              ServerRequest(6, "BULK-MODIFY\r\nSTATEMENT-ID: 1\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: 1\r\nPAYLOAD-SIZE: 1", "5") +
              ServerRequest(7, "STOP-REQUEST\r\nTRANSACTION-STATE: Y") + ServerRequest(8, "QUIT"));

    // Payloads that go past their request: a null that leaves the values
    // named no parameter (which ends the connection, so it comes last); rows
    // written through a result with more entries than it has columns, a
    // column twice, bytes past the rows; time values outside a day or on a
    // date that does not exist, as parameters and as values written.
    const auto word = [](int16_t inValue) { return Bytes(VWord(inValue)); };
    const std::string rows = ServerRequest(2, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                                                  b64("CREATE TABLE t(a INTEGER, d DATE); INSERT INTO t VALUES "
                                                      "(1, '2024-01-02'), (2, '2024-01-03'), (3, '2024-01-04 10:00:00')")) +
                             ServerRequest(3, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                                                  b64("SELECT a, d FROM t WHERE a < 3") +
                                                  "\r\nFIRST-PAGE-SIZE: 5\r\nDATE-COLUMNS: Y");
    const auto bulk = [&](int inNumber, int inRows, const std::string& inLines, const std::string& inPayload) {
        return ServerRequest(inNumber, "BULK-MODIFY\r\nSTATEMENT-ID: 1\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: " +
                                           std::to_string(inRows) + "\r\nPAYLOAD-SIZE: " +
                                           std::to_string(inPayload.size()) + inLines,
                             inPayload);
    };
    VTime pastDay;
    pastDay.FromStreamFields(2024, 3, 4, 86400000);
    VTime noMonth;
    noMonth.FromStreamFields(2024, 13, 1, 0);
    const std::string update = "1" + Bytes(VLong(1)) + word(2) + word(0) + "1" + Bytes(VLong8(5)) + word(1) + "0";
    Write("server_request", "rows-past-their-request",
          std::string(1, '\x01') + rows + bulk(4, 1, "", update) +
              bulk(5, 1, "", "1" + Bytes(VLong(1)) + word(3) + word(0) + "0" + word(1) + "0" + word(0) + "0") +
              bulk(6, 1, "", "1" + Bytes(VLong(1)) + word(2) + word(1) + "0" + word(1) + "0") +
              bulk(7, 1, "", "3" + Bytes(VLong(2)) + "3") +
              bulk(8, 1, "\r\nVALUE-TYPES: VK_TIME", "1" + Bytes(VLong(1)) + word(1) + word(1) + "1" + Bytes(pastDay)) +
              ServerRequest(9, "BULK-MODIFY\r\nSTATEMENT-ID: 1\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: 1",
                            "2" + word(1) + word(1) + "1" + Bytes(noMonth)));
    Write("server_request", "parameters-past-their-request",
          std::string(1, '\x01') +
              ServerRequest(2, twoDates, "1" + Bytes(day) + "1" + Bytes(pastDay)) +
              ServerRequest(3, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT ?, ?, ?") +
                                   "\r\nPARAMETER-TYPES: VK_TIME VK_TIME",
                            "1" + Bytes(noMonth) + "0" + "1" + Bytes(day)) +
              ServerRequest(4, twoDates + "\r\nDATE-PARAMETERS: 1", dates) +
              ServerRequest(5, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT ?, ?") +
                                   "\r\nPARAMETER-TYPES: VK_LONG VK_LONG",
                            "00" + std::string(64, '0') + "1" + Bytes(VLong(1)) + "1" + Bytes(VLong(2))));
    // Columns of dates: named to a client that asks with Y, in a result, a
    // streamed one (a later time of day in a kind of its own), and the
    // system tables, from their values.
    Write("server_request", "date-columns",
          std::string(1, '\x01') + rows +
              ServerRequest(4, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                                   b64("SELECT d FROM t WHERE a = 1; SELECT d FROM t") + "\r\nDATE-COLUMNS: N") +
              ServerRequest(5, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT d FROM t ORDER BY a") +
                                   "\r\nFIRST-PAGE-SIZE: 1\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: Y\r\nDATE-COLUMNS: Y") +
              ServerRequest(6, "FETCH-RESULT\r\nSTATEMENT-ID: 3\r\nFIRST-ROW-INDEX: 1\r\nLAST-ROW-INDEX: 3") +
              ServerRequest(7, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT d FROM t ORDER BY a") +
                                   "\r\nFIRST-PAGE-SIZE: 1\r\nROW-STREAM: FORWARD\r\nDATE-COLUMNS: y") +
              ServerRequest(8, "FETCH-RESULT\r\nSTATEMENT-ID: 4\r\nFIRST-ROW-INDEX: 1\r\nLAST-ROW-INDEX: 3") +
              ServerRequest(9, "PREPARE-STATEMENT\r\nSTATEMENT-BASE64: " + b64("SELECT d FROM t") +
                                   "\r\nDATE-COLUMNS: Y") +
              ServerRequest(10, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                                   b64("SELECT COLUMN_NAME, IS_DATE FROM _USER_COLUMNS") + "\r\nFIRST-PAGE-SIZE: 9"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    gRoot = argv[1];
    ValueSeeds();
    DriverSeeds();
    ServerSeeds();
    return 0;
}
