// The direct writes of a column plan give what the general conversion gives
// for the same value and buffer: the same bytes in the whole buffer, the same
// length and the same status; values the plan cannot take go the general way.
#include "ColumnPlan.h"

#include "CSQLParser.h"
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
#include <string>
#include <vector>

using kyvo::plan::ColumnPlan;
using kyvo::plan::EDirect;
using qurn::VString;
using qurn::VValueSingle;

namespace {

constexpr uint8_t kFill = 0xAA;

struct Written {
    std::vector<uint8_t> bytes;
    Eodbc3ErrorCode status = kSQLState_00000;
    int64_t length = 0;
};

// What the fetch's general path writes: a holder on the buffer, and the
// indicator's length as the fetch computes it.
Written General(const VValueSingle& inValue, int32_t inCType, int64_t inBufferLength)
{
    Written out;
    out.bytes.assign(static_cast<size_t>(inBufferLength) + 8, kFill);
    const int32_t canonical = CSQLParser::CanonicalCType(inCType);
    CSQLParser parser(qurn::VTC_UTF_8);
    parser._AdoptBuffer(out.bytes.data(), CSQLParser::FixedSizeOf(inCType, inBufferLength));
    parser._SetType(inCType, canonical);
    parser._Init(inValue, 0, 0);
    out.status = parser.GetStatus();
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
    const ColumnPlan plan = kyvo::plan::PlanColumn(inCType, CSQLParser::CanonicalCType(inCType), inBufferLength,
                                                   qurn::VTC_UTF_8, true, false);
    if (outPath != nullptr)
        *outPath = plan.fPath;
    return kyvo::plan::WriteDirect(plan, inValue, outWritten.bytes.data(), outWritten.status, outWritten.length);
}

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

VString FromUnits(const std::vector<uint16_t>& inUnits)
{
    VString text;
    text.FromUniChars(inUnits.data(), static_cast<int32_t>(inUnits.size()));
    return text;
}

} // namespace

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
    const int32_t types[] = {SQL_C_SLONG,    SQL_C_LONG,    SQL_C_ULONG,  SQL_C_SBIGINT, SQL_C_UBIGINT,
                             SQL_C_SSHORT,   SQL_C_USHORT,  SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_TINYINT,
                             SQL_C_DOUBLE,   SQL_C_FLOAT};
    for (const auto& [name, value] : values) {
        for (int32_t type : types) {
            Written direct;
            if (!Direct(*value, type, 8, direct)) {
                // Left to the general path: out of range there, or a real into an integer.
                const Written general = General(*value, type, 8);
                const bool real = value->GetValueInfo()->GetKind() == qurn::VK_REAL;
                EXPECT_TRUE(real || general.status == kSQLState_22003) << name << " into " << type;
                continue;
            }
            ExpectSame(*value, type, 8, name);
        }
    }
    // The pairs of the common columns are the plan's.
    Written out;
    EXPECT_TRUE(Direct(qurn::VLong(5), SQL_C_SLONG, 4, out));
    EXPECT_TRUE(Direct(qurn::VLong8(5), SQL_C_SBIGINT, 8, out));
    EXPECT_TRUE(Direct(qurn::VLong(5), SQL_C_SBIGINT, 8, out));
    EXPECT_TRUE(Direct(qurn::VReal(0.5), SQL_C_DOUBLE, 8, out));
    EXPECT_TRUE(Direct(qurn::VLong8(5), SQL_C_DOUBLE, 8, out));
}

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
            if (size >= 4)
                ExpectSame(text, SQL_C_WCHAR, size, name);
        }
    }
}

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
    EXPECT_FALSE(Direct(qurn::VLong(1), SQL_C_CHAR, 8, out, &path));
    EXPECT_EQ(path, EDirect::kTextUTF8);
    // Wide text needs room for a terminator; a narrow set other than UTF-8,
    // driver-grown buffers and absent buffers have no plan.
    EXPECT_FALSE(Direct(VString("a"), SQL_C_WCHAR, 3, out, &path));
    EXPECT_EQ(path, EDirect::kGeneral);
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_CHAR, SQL_C_CHAR, 10, qurn::VTC_ISO_8859_1, true, false).fPath,
              EDirect::kGeneral);
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_SLONG, SQL_C_LONG, 4, qurn::VTC_UTF_8, true, true).fPath,
              EDirect::kGeneral);
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_SLONG, SQL_C_LONG, 4, qurn::VTC_UTF_8, false, false).fPath,
              EDirect::kGeneral);
    EXPECT_EQ(kyvo::plan::PlanColumn(SQL_C_BIT, SQL_C_BIT, 1, qurn::VTC_UTF_8, true, false).fPath, EDirect::kGeneral);
}
