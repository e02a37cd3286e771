// The direct writes of a column plan give what the general conversion gives
// for the same value and buffer: the same bytes in the whole buffer, the same
// length and the same status; values the plan cannot take go the general way.
#include "ColumnPlan.h"

#include "CSQLParser.h"
#include "ODBCParsing.h"
#include "RowWindow.h"
#include "VByte.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VWord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using kyvo::plan::ColumnPlan;
using kyvo::plan::EDirect;
using qurn::VString;
using qurn::VValueSingle;

namespace {

// Both sides start from buffers filled with this byte, so a byte that one path writes and the
// other leaves alone shows up when the whole buffers are compared.
constexpr uint8_t kFill = 0xAA;

// What one path leaves behind for one value. The bytes run 8 past the stated buffer length, so an
// overrun by one path alone makes the comparison fail too.
struct Written {
    std::vector<uint8_t> bytes;
    // Starts as success and is handed to the plan by reference, so a write that reports nothing
    // counts as success.
    Eodbc3ErrorCode status = kSQLState_00000;
    int64_t length = 0;
};

// What the fetch's general path writes: a holder on the buffer, and the
// indicator's length as the fetch computes it.
Written General(const VValueSingle& inValue, int32_t inCType, int64_t inBufferLength)
{
    Written out;
    // The vector gets its full size before its pointer is handed to the parser; resizing it
    // afterwards would leave the parser writing to freed storage.
    out.bytes.assign(static_cast<size_t>(inBufferLength) + 8, kFill);
    const int32_t canonical = CSQLParser::CanonicalCType(inCType);
    CSQLParser parser(qurn::VTC_UTF_8);
    parser._AdoptBuffer(out.bytes.data(), CSQLParser::FixedSizeOf(inCType, inBufferLength));
    parser._SetType(inCType, canonical);
    parser._Init(inValue, 0, 0);
    out.status = parser.GetStatus();
    // The parser's length counts the terminator, one byte for narrow text and four for wide, while
    // the compared length leaves it out. A narrow length of 4 becomes 3, and the floor of 0 below
    // keeps a length shorter than the terminator from going negative.
    const int64_t terminator = canonical == SQL_C_CHAR ? 1 : canonical == SQL_C_WCHAR ? 4 : 0;
    const bool text = canonical == SQL_C_CHAR || canonical == SQL_C_WCHAR;
    out.length = text ? std::max<int64_t>(parser.GetLength() - terminator, 0) : parser.GetLength();
    return out;
}

// The direct write; false when the plan sends the value the general way.
bool Direct(const VValueSingle& inValue, int32_t inCType, int64_t inBufferLength, Written& outWritten,
            EDirect* outPath = nullptr)
{
    outWritten.bytes.assign(static_cast<size_t>(inBufferLength) + 8, kFill);
    // The last two arguments say that the application's buffer is present and that the driver does
    // not grow it; the other combinations tried further down get no plan.
    const ColumnPlan plan = kyvo::plan::PlanColumn(inCType, CSQLParser::CanonicalCType(inCType), inBufferLength,
                                                   qurn::VTC_UTF_8, true, false);
    // The path is stored before the write is tried, so the caller learns it even when the plan
    // then refuses the value.
    if (outPath != nullptr)
        *outPath = plan.fPath;
    return kyvo::plan::WriteDirect(plan, inValue, outWritten.bytes.data(), outWritten.status, outWritten.length);
}

// The value must be one the plan takes: a refusal fails the assertion and ends this helper before
// anything is compared, though the calling test goes on with its next case.
void ExpectSame(const VValueSingle& inValue, int32_t inCType, int64_t inBufferLength, const std::string& inWhat)
{
    SCOPED_TRACE(inWhat + ", C type " + std::to_string(inCType) + ", buffer " + std::to_string(inBufferLength));
    Written direct;
    ASSERT_TRUE(Direct(inValue, inCType, inBufferLength, direct)) << "the plan should take this value";
    const Written general = General(inValue, inCType, inBufferLength);
    EXPECT_EQ(direct.bytes, general.bytes);
    EXPECT_EQ(direct.status, general.status);
    EXPECT_EQ(direct.length, general.length);
}

// Builds text from raw UTF-16 units, which also allows surrogates without a partner, something an
// ordinary literal cannot express.
VString FromUnits(const std::vector<uint16_t>& inUnits)
{
    VString text;
    text.FromUniChars(inUnits.data(), static_cast<int32_t>(inUnits.size()));
    return text;
}

} // namespace

// Tries each value with each C type. A pair the plan takes must match the general path in full,
// and a pair it refuses must have an accepted reason for the refusal.
TEST(ColumnPlan, NumbersAsTheGeneralPathWritesThem)
{
    const std::vector<std::pair<std::string, std::shared_ptr<VValueSingle>>> values = {
        {"long 0", std::make_shared<qurn::VLong>(0)},
        {"long -7", std::make_shared<qurn::VLong>(-7)},
        {"long max", std::make_shared<qurn::VLong>(std::numeric_limits<int32_t>::max())},
        {"word -300", std::make_shared<qurn::VWord>(static_cast<int16_t>(-300))},
        {"long8 2^40", std::make_shared<qurn::VLong8>(int64_t(1) << 40)},
        {"long8 min", std::make_shared<qurn::VLong8>(std::numeric_limits<int64_t>::min())},
        {"real 0.25", std::make_shared<qurn::VReal>(0.25)},
        {"real -1e300", std::make_shared<qurn::VReal>(-1e300)},
        {"real nan", std::make_shared<qurn::VReal>(std::nan(""))},
    };
    // Each type gets an 8-byte buffer, the size of the widest of them. For a 4-, 2- or 1-byte type
    // the rest of the buffer must therefore keep its fill in both results.
    const int32_t types[] = {SQL_C_SLONG,    SQL_C_LONG,    SQL_C_ULONG,  SQL_C_SBIGINT, SQL_C_UBIGINT,
                             SQL_C_SSHORT,   SQL_C_USHORT,  SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_TINYINT,
                             SQL_C_DOUBLE,   SQL_C_FLOAT};
    for (const auto& [name, value] : values) {
        for (int32_t type : types) {
            // This first write only finds out whether the plan takes the pair; ExpectSame then
            // writes again into fresh buffers to compare.
            Written direct;
            if (!Direct(*value, type, 8, direct)) {
                // Left to the general path: out of range there, or a real into an integer.
                const Written general = General(*value, type, 8);
                // A refused real passes whatever the target type. A refused integer passes only if
                // the general path reports 22003, as for 2^40 into SQL_C_SLONG, which does not fit
                // 32 bits.
                const bool real = value->GetValueInfo()->GetKind() == qurn::VK_REAL;
                EXPECT_TRUE(real || general.status == kSQLState_22003) << name << " into " << type;
                continue;
            }
            ExpectSame(*value, type, 8, name);
        }
    }
    // The pairs of the common columns are the plan's.
    Written out;
    // The loop above accepts any refusal of a real, so a plan that stopped taking reals into
    // SQL_C_DOUBLE would pass there and fail here. SQL_C_SLONG is also tried with its exact size
    // of 4 bytes instead of 8.
    EXPECT_TRUE(Direct(qurn::VLong(5), SQL_C_SLONG, 4, out));
    EXPECT_TRUE(Direct(qurn::VLong8(5), SQL_C_SBIGINT, 8, out));
    EXPECT_TRUE(Direct(qurn::VLong(5), SQL_C_SBIGINT, 8, out));
    EXPECT_TRUE(Direct(qurn::VReal(0.5), SQL_C_DOUBLE, 8, out));
    EXPECT_TRUE(Direct(qurn::VLong8(5), SQL_C_DOUBLE, 8, out));
}

// Walking the size up one byte at a time cuts each text at every point a small buffer can,
// including inside a multi-byte character. The latin and CJK text takes 1+2+1+3+3+1 = 11 bytes of
// UTF-8, so 12 is the first narrow size that holds it with its terminator.
TEST(ColumnPlan, TextIntoNarrowAndWideBuffersOfEverySize)
{
    const std::vector<std::pair<std::string, VString>> texts = {
        {"empty", VString()},
        {"ascii", VString("row 0000000000000042")},
        {"latin and CJK", FromUnits({'a', 0xE9, 'b', 0x4E2D, 0x6587, 'z'})},
        {"pair", FromUnits({'x', 0xD83D, 0xDE00, 'y'})},
        {"lone high", FromUnits({'x', 0xD83D, 'y'})},
        {"lone low at end", FromUnits({'x', 'y', 0xDE00})},
    };
    for (const auto& [name, text] : texts) {
        for (int64_t size = 1; size <= 40; ++size) {
            ExpectSame(text, SQL_C_CHAR, size, name);
            // Below 4 bytes there is no room for a wide terminator and the column gets no plan, so
            // ExpectSame would fail on its first assertion.
            if (size >= 4)
                ExpectSame(text, SQL_C_WCHAR, size, name);
        }
    }
}

// One time has no time of day and the other has one down to the millisecond, so the date target is
// tried both with nothing to drop and with something to drop. The sizes are those of the ODBC
// structures, 16 bytes for a time stamp and 6 for a date.
TEST(ColumnPlan, TimesIntoTimeStampsAndDates)
{
    qurn::VTime midnight;
    midnight.FromUTCTime(2024, 2, 29, 0, 0, 0, 0);
    qurn::VTime afternoon;
    afternoon.FromUTCTime(1999, 12, 31, 23, 59, 58, 999);
    for (const qurn::VTime* time : {&midnight, &afternoon}) {
        ExpectSame(*time, SQL_C_TYPE_TIMESTAMP, 16, "time stamp");
        ExpectSame(*time, SQL_C_TIMESTAMP, 16, "time stamp (ODBC 2)");
        ExpectSame(*time, SQL_C_TYPE_DATE, 6, "date"); // 01S07 for the afternoon
    }
}

TEST(ColumnPlan, OtherPairsAndBuffersTakeTheGeneralPath)
{
    Written out;
    EDirect path = EDirect::kGeneral;
    // A text that is no number, a byte value, a date from text: not the plan's.
    EXPECT_FALSE(Direct(VString("12"), SQL_C_SLONG, 4, out));
    EXPECT_FALSE(Direct(qurn::VByte(3), SQL_C_SLONG, 4, out));
    EXPECT_FALSE(Direct(VString("2024-01-01"), SQL_C_TYPE_DATE, 6, out));
    // A refusal can come at two levels. Here the column does have a plan, for narrow text, and it
    // is the single value that does not suit it because it is a number.
    EXPECT_FALSE(Direct(qurn::VLong(1), SQL_C_CHAR, 8, out, &path));
    EXPECT_EQ(path, EDirect::kTextUTF8);
    // Wide text needs room for a terminator; a narrow set other than UTF-8,
    // driver-grown buffers and absent buffers have no plan.
    EXPECT_FALSE(Direct(VString("a"), SQL_C_WCHAR, 3, out, &path));
    // Here the refusal comes from the plan itself: with 3 bytes for wide text the path is already
    // general before a value is looked at.
    EXPECT_EQ(path, EDirect::kGeneral);
    for (const qurn::CharSet set : {qurn::VTC_ISO_8859_1, qurn::VTC_DefaultTextExport}) {
        EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_CHAR, SQL_C_CHAR, 10, set, true, false).fPath, EDirect::kGeneral)
            << set;
    }
    // This call and the next differ from a planned column only in the last two flags: the same
    // types, size and character set with true and false do get a plan, as the run tests below rely
    // on.
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_SLONG, SQL_C_LONG, 4, qurn::VTC_UTF_8, true, true).fPath,
              EDirect::kGeneral);
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_SLONG, SQL_C_LONG, 4, qurn::VTC_UTF_8, false, false).fPath,
              EDirect::kGeneral);
    // SQL_C_BIT gets no plan even though its buffer is present and has the right size.
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_BIT, SQL_C_BIT, 1, qurn::VTC_UTF_8, true, false).fPath, EDirect::kGeneral);
}

// --- From the received bytes

namespace {

// The count is passed explicitly, so zero bytes inside the data are kept; the string serves as a
// plain byte container.
void PutBytes(std::string& ioBytes, const void* inData, size_t inCount)
{
    ioBytes.append(static_cast<const char*>(inData), inCount);
}

// Gives the value's bytes as they lie in memory. The width comes from the argument's type, which
// is why callers cast: int32_t(0) gives 4 bytes and int64_t(1) << 40 gives 8.
template <class T>
std::string Form(T inValue)
{
    std::string bytes;
    PutBytes(bytes, &inValue, sizeof inValue);
    return bytes;
}

// Text is a 32-bit count followed by the UTF-16 units, with the count negated. Three units give -3
// and then 6 bytes, 10 in all; empty text is a count of 0 with nothing after it.
std::string TextForm(const std::vector<uint16_t>& inUnits)
{
    std::string bytes = Form(-static_cast<int32_t>(inUnits.size()));
    PutBytes(bytes, inUnits.data(), inUnits.size() * 2);
    return bytes;
}

// A run over one column's cells, one cell a row, into buffers of inSize
// bytes a row with the lengths in ioLengths.
kyvo::plan::ColumnRun RunOf(const std::vector<kyvo::wire::Cell>& inCells, const std::string& inBytes, int32_t inType,
                            std::vector<uint8_t>& ioData, int64_t inSize, std::vector<int64_t>& ioLengths)
{
    // The run holds bare pointers into the arguments, so the cells, bytes, data and lengths must
    // outlive it and must not be resized while it is in use.
    kyvo::plan::ColumnRun run;
    run.fCells = inCells.data();
    run.fCellStep = 1;
    run.fBytes = reinterpret_cast<const uint8_t*>(inBytes.data());
    run.fType = inType;
    run.fData = ioData.data();
    // This step and the indicator's are in bytes, while the cell step counts cells. Rows therefore
    // lie back to back in the data, and the lengths 8 bytes apart.
    run.fDataStep = inSize;
    run.fIndicator = ioLengths.data();
    run.fIndicatorStep = sizeof(int64_t);
    return run;
}

// The form is 8 bytes in a fixed order: a 16-bit year, one byte each for month and day, then the
// milliseconds since midnight in 32 bits. 23:59:59.999 is 86399999.
std::string TimeForm(int16_t inYear, uint8_t inMonth, uint8_t inDay, int32_t inMilliseconds)
{
    std::string bytes = Form(inYear);
    bytes += static_cast<char>(inMonth);
    bytes += static_cast<char>(inDay);
    return bytes + Form(inMilliseconds);
}

// The stream form written by the plan straight from its bytes (placed at an
// odd address, as received bytes may lie) against the typed value read from
// the same bytes, written by the plan from the value.
void ExpectFormAsValue(int32_t inType, const std::string& inForm, int32_t inCType, int64_t inBufferLength,
                       const std::string& inWhat)
{
    SCOPED_TRACE(inWhat + ", C type " + std::to_string(inCType) + ", buffer " + std::to_string(inBufferLength));
    std::unique_ptr<VValueSingle> value(ODBCParsing::CreateVValue(inType));
    // If the form cannot be read into a value there is nothing to compare with, so the helper
    // stops here.
    ASSERT_TRUE(kyvo::wire::ReadStreamForm(inType, reinterpret_cast<const uint8_t*>(inForm.data()), *value));
    const ColumnPlan plan = kyvo::plan::PlanColumn(inCType, CSQLParser::CanonicalCType(inCType), inBufferLength,
                                                   qurn::VTC_UTF_8, true, false);
    Written fromValue;
    fromValue.bytes.assign(static_cast<size_t>(inBufferLength) + 8, kFill);
    const bool valueTaken =
        kyvo::plan::WriteDirect(plan, *value, fromValue.bytes.data(), fromValue.status, fromValue.length);
    // The extra leading byte moves the form one off the start of the string, so the plan cannot
    // count on aligned 2-, 4- or 8-byte reads. The string has to stay alive until the write below
    // is done.
    const std::string odd = " " + inForm;
    Written fromForm;
    fromForm.bytes.assign(static_cast<size_t>(inBufferLength) + 8, kFill);
    const bool formTaken = kyvo::plan::WriteFromStreamForm(plan, inType, reinterpret_cast<const uint8_t*>(odd.data()) + 1,
                                                           fromForm.bytes.data(), fromForm.status, fromForm.length);
    // Taking and refusing must agree first, since the two buffers are only worth comparing when
    // both were written.
    ASSERT_EQ(formTaken, valueTaken);
    if (!formTaken) {
        // A refused form must leave the whole buffer as it was, the 8 bytes past its end included.
        // The parentheses matter: they make a vector of that many fill bytes, where braces would
        // make one of two elements.
        EXPECT_EQ(fromForm.bytes, std::vector<uint8_t>(fromForm.bytes.size(), kFill)) << "nothing is written";
        return;
    }
    EXPECT_EQ(fromForm.bytes, fromValue.bytes);
    EXPECT_EQ(fromForm.status, fromValue.status);
    EXPECT_EQ(fromForm.length, fromValue.length);
}

// Signed and unsigned types at each integer width, so that negative and large values meet targets
// that cannot hold them.
const int32_t kNumberTypes[] = {SQL_C_SLONG,  SQL_C_ULONG,   SQL_C_SBIGINT,  SQL_C_UBIGINT,  SQL_C_SSHORT, SQL_C_USHORT,
                                SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_DOUBLE, SQL_C_FLOAT};

} // namespace

TEST(ColumnPlan, StreamFormsAsTheirValuesGive)
{
    // Each form's width has to match its type: 4 bytes for INTEGER, 8 for BIGINT, 2 for SMALLINT,
    // and a double of 8 bytes for REAL.
    const std::vector<std::tuple<std::string, int32_t, std::string>> numbers = {
        {"integer 0", eType_INTEGER, Form(int32_t(0))},
        {"integer -7", eType_INTEGER, Form(int32_t(-7))},
        {"integer max", eType_INTEGER, Form(std::numeric_limits<int32_t>::max())},
        {"integer min", eType_INTEGER, Form(std::numeric_limits<int32_t>::min())},
        {"bigint 2^40", eType_BIGINT, Form(int64_t(1) << 40)},
        {"bigint min", eType_BIGINT, Form(std::numeric_limits<int64_t>::min())},
        {"bigint -1", eType_BIGINT, Form(int64_t(-1))},
        {"smallint -300", eType_SMALLINT, Form(int16_t(-300))},
        {"real 0.25", eType_REAL, Form(0.25)},
        {"real -1e300", eType_REAL, Form(-1e300)},
        {"real nan", eType_REAL, Form(std::nan(""))},
    };
    // No pair is skipped here, because the helper handles refusals as well: form and value must
    // then be refused alike.
    for (const auto& [name, type, form] : numbers)
        for (int32_t cType : kNumberTypes)
            ExpectFormAsValue(type, form, cType, 8, name);

    const std::vector<std::pair<std::string, std::vector<uint16_t>>> texts = {
        {"empty", {}},
        {"ascii", {'r', 'o', 'w', ' ', '0', '0', '4', '2', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6', '7'}},
        {"latin and CJK", {'a', 0xE9, 'b', 0x4E2D, 0x6587, 'z'}},
        {"pair", {'x', 0xD83D, 0xDE00, 'y'}},
        {"lone high", {'x', 0xD83D, 'y'}},
        {"lone low at end", {'x', 'y', 0xDE00}},
    };
    for (const auto& [name, units] : texts) {
        // Both type codes carry the same text form, so each must give the same result as its own
        // value does.
        for (int32_t type : {eType_CHAR, eType_WCHAR}) {
            for (int64_t size = 1; size <= 40; ++size) {
                ExpectFormAsValue(type, TextForm(units), SQL_C_CHAR, size, name);
                if (size >= 4)
                    ExpectFormAsValue(type, TextForm(units), SQL_C_WCHAR, size, name);
            }
        }
    }

    // Times as they come, and fields no server should send: the form is
    // taken as the time's fields stand.
    const std::vector<std::pair<std::string, std::string>> times = {
        {"midnight", TimeForm(2024, 2, 29, 0)},
        {"last millisecond", TimeForm(1999, 12, 31, 86399999)},
        {"month and day above 127", TimeForm(2000, 0xFF, 0x80, 1000)},
        {"negative milliseconds", TimeForm(2000, 1, 1, -1)},
        {"more than a day", TimeForm(-5, 1, 1, 90000000)},
    };
    // No expected fields are spelled out; form and value only have to agree. 90000000 milliseconds
    // is 25 hours, one more than a day holds, and a month byte of 0xFF would turn into -1 if it
    // were read as signed.
    for (const auto& [name, form] : times) {
        for (int32_t type : {eType_TIMESTAMP, eType_DATE}) {
            ExpectFormAsValue(type, form, SQL_C_TYPE_TIMESTAMP, 16, name);
            ExpectFormAsValue(type, form, SQL_C_TYPE_DATE, 6, name);
        }
    }
}

TEST(ColumnPlan, RunsWriteWhatEachCellWouldAndStopAtTheRest)
{
    using kyvo::wire::Cell;
    using kyvo::wire::ECell;
    // A column of rows as a window holds them: texts, a null, a value.
    std::string bytes;
    std::vector<Cell> cells;
    // The offset is taken before the bytes are appended. "abc" sits at 0 and takes 10 bytes, the
    // empty text sits at 10 and takes 4. The null adds none, so it shares offset 14 with the text
    // after it, and a cell's kind must be checked before its offset is used.
    auto add = [&](ECell inKind, const std::string& inForm) {
        cells.push_back(Cell{static_cast<uint32_t>(bytes.size()), inKind});
        bytes += inForm;
    };
    add(ECell::kBytes, TextForm({'a', 'b', 'c'}));
    add(ECell::kBytes, TextForm({}));
    add(ECell::kNull, "");
    add(ECell::kBytes, TextForm({'h', 0xE9}));
    add(ECell::kBytes, TextForm({'t', 'o', 'o', ' ', 'l', 'o', 'n', 'g', ' ', 'f', 'o', 'r', ' ', 'i', 't'}));
    add(ECell::kValue, "");
    add(ECell::kBytes, TextForm({'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'a', 'b'}));
    add(ECell::kBytes, TextForm({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE9}));
    const size_t rows = cells.size();

    // A narrow buffer of 13 holds 12 ASCII characters and the terminator, so row 6 just fits,
    // while row 4 with 15 and the rows with U+00E9 stop. A size of 1 leaves room for the empty
    // text alone. A wide buffer of 16 holds three characters and a terminator, and there U+00E9 in
    // row 3 is no reason to stop.
    struct Column {
        int32_t cType;
        int64_t size;
        std::set<size_t> stops; // rows left to the caller: not bytes, or not plain
    } columns[] = {
        {SQL_C_CHAR, 13, {2, 3, 4, 5, 7}},
        {SQL_C_CHAR, 1, {0, 2, 3, 4, 5, 6, 7}},
        {SQL_C_WCHAR, 16, {2, 4, 5, 6, 7}},
    };
    for (const Column& column : columns) {
        SCOPED_TRACE("C type " + std::to_string(column.cType) + ", buffer " + std::to_string(column.size));
        const ColumnPlan plan = kyvo::plan::PlanColumn(column.cType, CSQLParser::CanonicalCType(column.cType),
                                                       column.size, qurn::VTC_UTF_8, true, false);
        // Each row written alone, the way the caller writes the rows a run leaves.
        std::vector<uint8_t> alone(rows * static_cast<size_t>(column.size), kFill);
        // No write gives a length of -99, so it marks a row whose length was never written.
        std::vector<int64_t> aloneLengths(rows, -99);
        auto writeAlone = [&](size_t inRow, std::vector<uint8_t>& ioData, std::vector<int64_t>& ioLengths) {
            // Nulls and typed values are skipped for both buffers, so their rows keep the fill and
            // the -99 on either side and still compare equal.
            if (cells[inRow].fKind != ECell::kBytes)
                return;
            Eodbc3ErrorCode status = kSQLState_00000;
            ASSERT_TRUE(kyvo::plan::WriteFromStreamForm(
                plan, eType_WCHAR, reinterpret_cast<const uint8_t*>(bytes.data()) + cells[inRow].fOffset,
                ioData.data() + inRow * static_cast<size_t>(column.size), status, ioLengths[inRow]));
        };
        for (size_t r = 0; r < rows; ++r)
            writeAlone(r, alone, aloneLengths);

        std::vector<uint8_t> data(rows * static_cast<size_t>(column.size), kFill);
        std::vector<int64_t> lengths(rows, -99);
        const kyvo::plan::ColumnRun run = RunOf(cells, bytes, eType_WCHAR, data, column.size, lengths);
        std::set<size_t> stops;
        for (size_t r = 0; r < rows; ++r) {
            // WriteRun returns the first row it did not write, or the end. With the 13-byte buffer
            // the calls return 2, 3, 4, 5 and then, from row 6, 7; each of those rows is handled
            // alone and the loop's step moves past it. The break must come before the row is used,
            // because there is no cell at the end index.
            r = kyvo::plan::WriteRun(plan, run, r, rows);
            if (r == rows)
                break;
            stops.insert(r);
            writeAlone(r, data, lengths);
        }
        // The exact stopping rows are checked as well as the result, since a run that stopped at
        // every row would still give the right bytes.
        EXPECT_EQ(stops, column.stops);
        EXPECT_EQ(data, alone);
        EXPECT_EQ(lengths, aloneLengths);
    }
}

// A run writes each length where the application keeps one: the indicator,
// the octet length, both (in buffers of their own) or neither; a run with
// neither still writes the values.
TEST(ColumnPlan, RunsWriteTheLengthsIntoTheBuffersBoundForThem)
{
    using kyvo::wire::Cell;
    using kyvo::wire::ECell;
    std::string bytes;
    std::vector<Cell> cells;
    for (int32_t n : {7, -1, 40000, 0}) {
        cells.push_back(Cell{static_cast<uint32_t>(bytes.size()), ECell::kBytes});
        bytes += Form(n);
    }
    const size_t rows = cells.size();
    const ColumnPlan plan = kyvo::plan::PlanColumn(SQL_C_SLONG, SQL_C_LONG, 4, qurn::VTC_UTF_8, true, false);
    for (const bool indicator : {false, true}) {
        for (const bool octetLength : {false, true}) {
            SCOPED_TRACE(std::string(indicator ? "indicator" : "no indicator") +
                         (octetLength ? ", octet length" : ", no octet length"));
            std::vector<uint8_t> data(rows * 4, kFill);
            std::vector<int64_t> indicators(rows, -99);
            std::vector<int64_t> octetLengths(rows, -99);
            kyvo::plan::ColumnRun run = RunOf(cells, bytes, eType_INTEGER, data, 4, indicators);
            // RunOf always binds the indicator, so it is set or cleared again here for each of the
            // four combinations.
            run.fIndicator = indicator ? indicators.data() : nullptr;
            run.fOctetLength = octetLength ? octetLengths.data() : nullptr;
            // Starting at row 1 shows that the run finds its cells, data and lengths by row
            // number: row 0 must stay untouched in each buffer.
            EXPECT_EQ(kyvo::plan::WriteRun(plan, run, 1, rows), rows);
            // An INTEGER into SQL_C_SLONG keeps its bytes, so the source bytes from the second
            // value on are also the expected output, behind four bytes of fill for row 0.
            EXPECT_EQ(std::string(data.begin(), data.end()),
                      std::string(4, static_cast<char>(kFill)) + bytes.substr(4));
            // Each written row reports 4, the size of SQL_C_SLONG; a buffer that was not bound
            // must keep -99 throughout.
            const std::vector<int64_t> written = {-99, 4, 4, 4};
            EXPECT_EQ(indicators, indicator ? written : std::vector<int64_t>(rows, -99));
            EXPECT_EQ(octetLengths, octetLength ? written : std::vector<int64_t>(rows, -99));
        }
    }
}

TEST(ColumnPlan, TextRunsOfEveryLengthStopAtTheFirstUnitBeyondASCII)
{
    using kyvo::wire::Cell;
    using kyvo::wire::ECell;
    // ASCII texts of 0 to 40 units, then the same lengths with one unit
    // beyond ASCII (U+00E9, or U+0080 at the lowest) at each place: the run
    // copies blocks of units, and each block must see the unit wherever it
    // lies. Values at odd addresses, as received.
    std::string bytes = " ";
    std::vector<Cell> cells;
    // The rows holding ASCII alone, which are the ones the run is expected to write.
    std::set<size_t> plain;
    for (uint16_t beyond : {uint16_t(0xE9), uint16_t(0x80)}) {
        for (size_t n = 0; n <= 40; ++n) {
            for (size_t at = 0; at <= n; ++at) {
                // A position equal to the length means no unit is replaced. Those plain texts are
                // made in the first pass only, so each length has a single one.
                if (at == n && beyond != 0xE9)
                    continue;
                std::vector<uint16_t> units(n);
                for (size_t i = 0; i < n; ++i)
                    units[i] = static_cast<uint16_t>('a' + (i * 7 + n) % 26);
                if (at < n)
                    units[at] = beyond;
                else
                    plain.insert(cells.size());
                cells.push_back(Cell{static_cast<uint32_t>(bytes.size()), ECell::kBytes});
                // A text form has an even number of bytes, 4 plus 2 for each unit, so the one
                // leading space keeps each later offset odd.
                bytes += TextForm(units);
            }
        }
    }
    const size_t rows = cells.size();
    // Large enough that nothing is cut: the longest text is 40 units, at most 41 bytes of UTF-8
    // with its one longer character, plus the terminator. That is why a success status can be
    // asserted for each row written alone.
    constexpr int64_t kSize = 64;
    const ColumnPlan plan =
        kyvo::plan::PlanColumn(SQL_C_CHAR, CSQLParser::CanonicalCType(SQL_C_CHAR), kSize, qurn::VTC_UTF_8, true, false);
    std::vector<uint8_t> alone(rows * kSize, kFill);
    std::vector<int64_t> aloneLengths(rows, -99);
    for (size_t r = 0; r < rows; ++r) {
        Eodbc3ErrorCode status = kSQLState_00000;
        ASSERT_TRUE(kyvo::plan::WriteFromStreamForm(plan, eType_CHAR,
                                                    reinterpret_cast<const uint8_t*>(bytes.data()) + cells[r].fOffset,
                                                    alone.data() + r * kSize, status, aloneLengths[r]));
        ASSERT_EQ(status, kSQLState_00000);
    }
    std::vector<uint8_t> data(rows * kSize, kFill);
    std::vector<int64_t> lengths(rows, -99);
    const kyvo::plan::ColumnRun run = RunOf(cells, bytes, eType_CHAR, data, kSize, lengths);
    for (size_t r = 0; r < rows; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        // Each run covers a single row, so the result is r + 1 when the row was written and r when
        // the run stopped at it. That must match whether the row is plain ASCII.
        const size_t stop = kyvo::plan::WriteRun(plan, run, r, r + 1);
        EXPECT_EQ(stop == r + 1, plain.count(r) == 1);
        if (stop == r + 1) {
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + r * kSize, data.begin() + (r + 1) * kSize),
                      std::vector<uint8_t>(alone.begin() + r * kSize, alone.begin() + (r + 1) * kSize));
            EXPECT_EQ(lengths[r], aloneLengths[r]);
        }
    }
}

TEST(ColumnPlan, RunsOfNumbersAndTimesAsEachCell)
{
    using kyvo::wire::Cell;
    using kyvo::wire::ECell;
    // The BIGINT values sit on both sides of the 32-bit limits: 2147483647 fits SQL_C_SLONG and
    // 2147483648 does not, and they are mixed so that fitting and unfitting rows follow each
    // other. Among the times, 86400000 is exactly 24 hours and 45296789 is 12:34:56.789.
    const struct {
        int32_t type;
        std::vector<std::string> forms;
        std::vector<std::pair<int32_t, int64_t>> targets; // C type, buffer length
    } columns[] = {
        {eType_INTEGER,
         {Form(int32_t(0)), Form(int32_t(-7)), Form(std::numeric_limits<int32_t>::min())},
         {{SQL_C_SLONG, 4}, {SQL_C_SBIGINT, 8}, {SQL_C_ULONG, 4}, {SQL_C_DOUBLE, 8}}},
        {eType_BIGINT,
         {Form(int64_t(1) << 40), Form(int64_t(-1)), Form(int64_t(12)),
          Form(int64_t(std::numeric_limits<int32_t>::min())), Form(int64_t(std::numeric_limits<int32_t>::max()) + 1),
          Form(int64_t(std::numeric_limits<int32_t>::max()))},
         {{SQL_C_SBIGINT, 8}, {SQL_C_SLONG, 4}, {SQL_C_DOUBLE, 8}}},
        {eType_REAL, {Form(0.25), Form(-1e300), Form(1.5)}, {{SQL_C_DOUBLE, 8}, {SQL_C_FLOAT, 4}, {SQL_C_SLONG, 4}}},
        {eType_TIMESTAMP,
         {TimeForm(2024, 2, 29, 0), TimeForm(1999, 12, 31, 86399999), TimeForm(2000, 1, 2, 86400000),
          TimeForm(2000, 0xFF, 0x80, -1), TimeForm(-5, 1, 1, 45296789)},
         {{SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_TYPE_DATE, 6}}},
    };
    for (const auto& column : columns) {
        std::string bytes = " "; // values at odd addresses, as received
        std::vector<Cell> cells;
        for (const std::string& form : column.forms) {
            cells.push_back(Cell{static_cast<uint32_t>(bytes.size()), ECell::kBytes});
            bytes += form;
        }
        for (const auto& [cType, size] : column.targets) {
            SCOPED_TRACE("type " + std::to_string(column.type) + " into C type " + std::to_string(cType));
            const ColumnPlan plan = kyvo::plan::PlanColumn(cType, CSQLParser::CanonicalCType(cType), size,
                                                           qurn::VTC_UTF_8, true, false);
            const size_t rows = cells.size();
            std::vector<uint8_t> alone(rows * static_cast<size_t>(size), kFill);
            std::vector<int64_t> aloneLengths(rows, -99);
            // Copied while the reference buffers still hold nothing but fill. Taken after the loop
            // below, the copies would already contain the expected result and the comparison would
            // prove nothing.
            std::vector<uint8_t> data(alone);
            std::vector<int64_t> lengths(aloneLengths);
            for (size_t r = 0; r < rows; ++r) {
                Eodbc3ErrorCode status = kSQLState_00000;
                // The result is not checked, because a value may be refused for this target; its
                // row is then refused in the second pass too, and both sides are left alike.
                kyvo::plan::WriteFromStreamForm(plan, column.type,
                                                reinterpret_cast<const uint8_t*>(bytes.data()) + cells[r].fOffset,
                                                alone.data() + r * static_cast<size_t>(size), status, aloneLengths[r]);
            }
            kyvo::plan::ColumnRun run;
            run.fCells = cells.data();
            run.fCellStep = 1;
            run.fBytes = reinterpret_cast<const uint8_t*>(bytes.data());
            run.fType = column.type;
            run.fData = data.data();
            run.fDataStep = size;
            run.fIndicator = lengths.data();
            run.fIndicatorStep = sizeof(int64_t);
            for (size_t r = 0; r < rows; ++r) {
                // Rows the run leaves are written one by one, as a caller would do. Where it stops
                // is not fixed here, only that the finished buffers and lengths equal those
                // written cell by cell.
                r = kyvo::plan::WriteRun(plan, run, r, rows);
                if (r == rows)
                    break;
                Eodbc3ErrorCode status = kSQLState_00000;
                kyvo::plan::WriteFromStreamForm(plan, column.type,
                                                reinterpret_cast<const uint8_t*>(bytes.data()) + cells[r].fOffset,
                                                data.data() + r * static_cast<size_t>(size), status, lengths[r]);
            }
            EXPECT_EQ(data, alone);
            EXPECT_EQ(lengths, aloneLengths);
        }
    }
}
