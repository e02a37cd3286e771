#include "CSQLParser.h"
#include "CSQLParser_p.h"

#include "StringUtils.h"
#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VIntlMgr.h"
#include "VUUID.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using qurn::VString;
using qurn::VValueSingle;

namespace {

std::string U8(const VString& s) { return StringUtils::ToUTF8(s); }

std::string TextOf(const VValueSingle& v)
{
    VString s;
    v.GetString(s);
    return U8(s);
}

int KindOf(const VValueSingle& v) { return v.GetValueInfo()->GetKind(); }

std::unique_ptr<VValueSingle> FromBuffer(int32_t type, const void* data, int64_t length, bool copy = false)
{
    CSQLParser holder(qurn::VTC_UTF_8);
    holder._Init(type, data, length, copy);
    return std::unique_ptr<VValueSingle>(holder.CreateVValue());
}

// A value converted into a C buffer of `size` bytes.
struct Output {
    std::vector<uint8_t> bytes;
    int64_t length = 0;
    Eodbc3ErrorCode status = kSQLState_00000;
};

Output ToBuffer(const VValueSingle& value, int32_t cType, int64_t size, int16_t scale = 0, int64_t offset = 0,
                bool textSource = false)
{
    Output out;
    out.bytes.assign(static_cast<size_t>(size) + 8, 0xEE); // guard bytes after the buffer
    CSQLParser holder(qurn::VTC_UTF_8);
    holder._AdoptBuffer(out.bytes.data(), size);
    holder._SetType(cType);
    holder._SetTextSource(textSource);
    holder._Init(value, scale, offset);
    out.length = holder.GetLength();
    out.status = holder.GetStatus();
    for (size_t i = static_cast<size_t>(size); i < out.bytes.size(); ++i)
        EXPECT_EQ(out.bytes[i], 0xEE) << "written past the buffer";
    out.bytes.resize(static_cast<size_t>(size));
    return out;
}

template <typename T>
T As(const Output& out)
{
    T value;
    std::memcpy(&value, out.bytes.data(), sizeof(T));
    return value;
}

qurn::VFloat Decimal(const char* text)
{
    qurn::VFloat value;
    value.FromString(VString(text));
    return value;
}

} // namespace

// ---------------------------------------------------------------------------
// The holder

TEST(CSQLParserTest, NarrowTextIsCopiedWithTerminatorOrBorrowed)
{
    const char abc[3] = {'a', 'b', 'c'};
    CSQLParser copied;
    copied._Init(SQL_C_CHAR, abc, 3, true);
    EXPECT_EQ(copied.GetLength(), 4);
    EXPECT_EQ(copied.GetHeldLength(), 4);
    EXPECT_EQ(static_cast<const char*>(copied._GetDataBuffer())[3], 0);
    EXPECT_NE(copied._GetDataBuffer(), static_cast<const void*>(abc));

    CSQLParser borrowed;
    borrowed._Init(SQL_C_CHAR, abc, 3, false);
    EXPECT_EQ(borrowed.GetLength(), 3);
    EXPECT_EQ(borrowed._GetDataBuffer(), static_cast<const void*>(abc));
    EXPECT_EQ(borrowed.GetBufferMode(), CSQLParser::kModeBorrowed);

    for (CSQLParser* holder : {&copied, &borrowed}) {
        std::unique_ptr<VValueSingle> value(holder->CreateVValue());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(TextOf(*value), "abc");
    }

    CSQLParser nts;
    nts._Init(SQL_C_CHAR, "hello", SQL_NTS, false);
    EXPECT_EQ(nts.GetLength(), 6);
}

TEST(CSQLParserTest, NullDataIsNullForEveryCTypeAndEmptyValuesAreValues)
{
    int32_t number = 5;
    for (int32_t type : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_SLONG, SQL_C_ULONG, SQL_C_DOUBLE,
                            SQL_C_TYPE_DATE, SQL_C_NUMERIC, SQL_C_GUID, SQL_C_BIT}) {
        CSQLParser holder;
        holder._Init(type, &number, SQL_NULL_DATA, false);
        EXPECT_EQ(holder.GetLength(), -1) << type;
        EXPECT_TRUE(holder.IsNullData()) << type;
        EXPECT_EQ(holder.CreateVValue(), nullptr) << type;
        EXPECT_EQ(holder.GetStatus(), kSQLState_00000) << type;
    }

    // A null pointer is a null too.
    EXPECT_EQ(FromBuffer(SQL_C_SLONG, nullptr, 4), nullptr);

    // An empty text or empty bytes are values, not nulls.
    auto empty = FromBuffer(SQL_C_CHAR, "", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->IsNull());
    EXPECT_EQ(TextOf(*empty), "");
    auto emptyNts = FromBuffer(SQL_C_WCHAR, L"", SQL_NTS);
    ASSERT_NE(emptyNts, nullptr);
    EXPECT_EQ(TextOf(*emptyNts), "");
    auto emptyBytes = FromBuffer(SQL_C_BINARY, "x", 0);
    ASSERT_NE(emptyBytes, nullptr);
    EXPECT_EQ(KindOf(*emptyBytes), qurn::VK_BLOB);
    EXPECT_EQ(static_cast<qurn::VBlob&>(*emptyBytes).GetSize(), 0u);
}

TEST(CSQLParserTest, LargeValuesAreKeptWhole)
{
    std::vector<wchar_t> wide(2001, L'x');
    wide[2000] = 0;
    CSQLParser borrowed;
    borrowed._Init(SQL_C_WCHAR, wide.data(), 8004, false);
    EXPECT_EQ(borrowed._GetDataBuffer(), static_cast<void*>(wide.data()));
    EXPECT_EQ(borrowed.GetHeldLength(), 8004);

    // Copied into the holder: more than its own area, all of it kept.
    CSQLParser copied;
    copied._Init(SQL_C_WCHAR, wide.data(), 8004, true);
    EXPECT_EQ(copied.GetLength(), 8004);
    EXPECT_EQ(copied.GetHeldLength(), 8004);
    std::unique_ptr<VValueSingle> text(copied.CreateVValue());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<VString&>(*text).GetLength(), 2000);

    // Without terminator: an owned block with one.
    CSQLParser unterminated;
    unterminated._Init(SQL_C_WCHAR, wide.data(), 8000, true);
    EXPECT_EQ(unterminated.GetBufferMode(), CSQLParser::kModeOwned);
    EXPECT_EQ(unterminated.GetLength(), 8004);

    std::vector<uint8_t> bytes(2000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    CSQLParser binary;
    binary._Init(SQL_C_BINARY, bytes.data(), 2000, true);
    EXPECT_EQ(binary.GetLength(), 2000);
    EXPECT_EQ(binary.GetHeldLength(), 2000);

    // A copy of a holder keeps every byte.
    CSQLParser borrowedBinary;
    borrowedBinary._Init(SQL_C_BINARY, bytes.data(), 2000, false);
    for (const CSQLParser* source : {&binary, &borrowedBinary}) {
        CSQLParser clone(*source);
        EXPECT_EQ(clone.GetHeldLength(), 2000);
        EXPECT_NE(clone._GetDataBuffer(), static_cast<void*>(bytes.data()));
        std::unique_ptr<VValueSingle> blob(clone.CreateVValue());
        ASSERT_NE(blob, nullptr);
        std::vector<uint8_t> back(2000);
        ASSERT_EQ(static_cast<qurn::VBlob&>(*blob).GetSize(), 2000u);
        (void)static_cast<qurn::VBlob&>(*blob).GetData(back.data(), 2000, 0);
        EXPECT_EQ(back, bytes);
    }
}

TEST(CSQLParserTest, BufferOperations)
{
    CSQLParser holder;
    EXPECT_EQ(holder._GetDataBuffer(), nullptr);
    EXPECT_NE(holder._GetRawBuffer(), nullptr);
    EXPECT_TRUE(holder._AllocateBuffer(4096));
    EXPECT_EQ(holder.GetBufferMode(), CSQLParser::kModeOwned);
    EXPECT_EQ(holder.GetCapacity(), 4096);
    EXPECT_TRUE(holder._AllocateBuffer(10));
    EXPECT_EQ(holder.GetBufferMode(), CSQLParser::kModeOwnArea);
    EXPECT_EQ(holder.GetHeldLength(), 10);

    char outside[8] = {};
    EXPECT_TRUE(holder._AdoptBuffer(outside, 8));
    EXPECT_FALSE(holder._FromBuffer(nullptr, 3));
    EXPECT_TRUE(holder._FromBuffer("abcdefghij", 10));
    EXPECT_EQ(holder.GetLength(), 10);
    EXPECT_EQ(holder.GetHeldLength(), 8);
    EXPECT_EQ(std::string(outside, 8), "abcdefgh");
    char dump[4] = {};
    holder.Dump(dump, 3);
    EXPECT_EQ(std::string(dump, 3), "abc");

    EXPECT_FALSE(holder._AdoptBuffer(nullptr, 8));
    holder._SetType(SQL_C_ULONG);
    holder._Flush();
    EXPECT_EQ(holder.GetType(), 0);
    EXPECT_EQ(holder.GetCapacity(), CSQLParser::kOwnAreaSize);
    EXPECT_EQ(holder.GetCharSet(), qurn::VTC_UTF_8);

    CSQLParser number(static_cast<int>(42));
    EXPECT_EQ(number.GetPointer(), 42);
}

// ---------------------------------------------------------------------------
// C values into typed values

TEST(CSQLParserTest, CValuesBecomeTypedValues)
{
    const uint8_t ubyte = 255;
    const int8_t sbyte = -128;
    const uint16_t ushort = 65535;
    const int16_t sshort = -32768;
    const uint32_t ulong = 4294967295u;
    const int32_t slong = -2147483647 - 1;
    const uint64_t ubig = UINT64_MAX;
    const int64_t sbig = INT64_MIN;
    const float real4 = 1.5f;
    const double real8 = 0.1;
    const uint8_t bit = 7;
    struct Case {
        int32_t type;
        const void* data;
        int kind;
        const char* text;
    } cases[] = {
        {SQL_C_UTINYINT, &ubyte, qurn::VK_WORD, "255"},
        {SQL_C_STINYINT, &sbyte, qurn::VK_BYTE, "-128"},
        {SQL_C_TINYINT, &sbyte, qurn::VK_BYTE, "-128"},
        {SQL_C_USHORT, &ushort, qurn::VK_LONG, "65535"},
        {SQL_C_SSHORT, &sshort, qurn::VK_WORD, "-32768"},
        {SQL_C_ULONG, &ulong, qurn::VK_LONG8, "4294967295"},
        {SQL_C_SLONG, &slong, qurn::VK_LONG, "-2147483648"},
        {SQL_C_LONG, &slong, qurn::VK_LONG, "-2147483648"},
        {SQL_C_UBIGINT, &ubig, qurn::VK_FLOAT, "18446744073709551615.0"},
        {SQL_C_SBIGINT, &sbig, qurn::VK_LONG8, "-9223372036854775808"},
        {SQL_C_FLOAT, &real4, qurn::VK_REAL, "1.5"},
        {SQL_C_DOUBLE, &real8, qurn::VK_FLOAT, "0.1"},
        {SQL_C_BIT, &bit, qurn::VK_BOOLEAN, nullptr},
    };
    for (const Case& c : cases) {
        auto value = FromBuffer(c.type, c.data, 0);
        ASSERT_NE(value, nullptr) << c.type;
        EXPECT_EQ(KindOf(*value), c.kind) << c.type;
        if (c.text != nullptr) {
            EXPECT_EQ(TextOf(*value), c.text) << c.type;
        }
    }
    EXPECT_TRUE(FromBuffer(SQL_C_BIT, &bit, 1)->GetBoolean());

    // A double keeps every digit that tells it from its neighbours, as a
    // decimal and as the SQL types that take it.
    for (const double real : {0.30000000000000004, 9007199254740993.0, 123456789.123456789, 5e-324}) {
        auto value = FromBuffer(SQL_C_DOUBLE, &real, 8);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetReal(), real);
        CSQLParser holder;
        holder._Init(SQL_C_DOUBLE, &real, 8, false);
        for (int32_t sqlType : {SQL_DOUBLE, SQL_REAL, SQL_NUMERIC}) {
            std::unique_ptr<VValueSingle> typed(holder.CreateVValue(sqlType));
            ASSERT_NE(typed, nullptr) << sqlType;
            EXPECT_EQ(typed->GetReal(), real) << sqlType;
        }
    }

    // The value that fits a 64-bit signed integer stays one.
    const uint64_t smallUnsigned = 7;
    EXPECT_EQ(KindOf(*FromBuffer(SQL_C_UBIGINT, &smallUnsigned, 8)), qurn::VK_LONG8);
}

TEST(CSQLParserTest, NumericStructuresAreDecimals)
{
    SQL_NUMERIC_STRUCT numeric = {};
    numeric.scale = 2;
    numeric.sign = 1;
    numeric.val[0] = 0x39;
    numeric.val[1] = 0x30;
    EXPECT_EQ(TextOf(*FromBuffer(SQL_C_NUMERIC, &numeric, 19)), "123.45");
    numeric.sign = 0;
    EXPECT_EQ(TextOf(*FromBuffer(SQL_C_NUMERIC, &numeric, 19)), "-123.45");

    // The full 128 bits.
    std::memset(numeric.val, 0xFF, sizeof(numeric.val));
    numeric.sign = 1;
    numeric.scale = 0;
    EXPECT_EQ(TextOf(*FromBuffer(SQL_C_NUMERIC, &numeric, 19)), "340282366920938463463374607431768211455.0");
}

TEST(CSQLParserTest, DatesTimesIntervalsAndGuids)
{
    DATE_STRUCT date = {2001, 12, 25};
    auto d = FromBuffer(SQL_C_TYPE_DATE, &date, 0);
    ASSERT_NE(d, nullptr);
    int16_t y, mo, day, h, mi, s, ms;
    static_cast<qurn::VTime&>(*d).GetUTCTime(y, mo, day, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, day, h, mi, s, ms}), std::vector<int>({2001, 12, 25, 0, 0, 0, 0}));

    TIMESTAMP_STRUCT stamp = {2001, 12, 25, 23, 59, 58, 500000000};
    auto t = FromBuffer(SQL_C_TYPE_TIMESTAMP, &stamp, 0);
    ASSERT_NE(t, nullptr);
    static_cast<qurn::VTime&>(*t).GetUTCTime(y, mo, day, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, day, h, mi, s, ms}), std::vector<int>({2001, 12, 25, 23, 59, 58, 500}));

    // An impossible date is an error, not a silent null.
    DATE_STRUCT bad = {2001, 2, 30};
    CSQLParser badHolder;
    badHolder._Init(SQL_C_DATE, &bad, 6, false);
    EXPECT_EQ(badHolder.CreateVValue(), nullptr);
    EXPECT_EQ(badHolder.GetStatus(), kSQLState_22008);

    TIME_STRUCT time = {10, 20, 30};
    auto du = FromBuffer(SQL_C_TYPE_TIME, &time, 0);
    ASSERT_NE(du, nullptr);
    EXPECT_EQ(static_cast<qurn::VDuration&>(*du).ConvertToMilliseconds(), (10 * 3600 + 20 * 60 + 30) * 1000LL);

    SQL_INTERVAL_STRUCT interval = {};
    interval.interval_type = SQL_IS_DAY_TO_SECOND;
    interval.interval_sign = SQL_TRUE;
    interval.intval.day_second = {1, 2, 3, 4, 5000}; // the fraction in millionths, the default precision
    auto negative = FromBuffer(SQL_C_INTERVAL_DAY_TO_SECOND, &interval, 0);
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(static_cast<qurn::VDuration&>(*negative).ConvertToMilliseconds(),
              -((((1 * 24 + 2) * 60 + 3) * 60 + 4) * 1000LL + 5));
    CSQLParser fromStruct(interval);
    EXPECT_EQ(fromStruct.GetCType(), SQL_C_INTERVAL_DAY_TO_SECOND);

    interval.interval_type = SQL_IS_YEAR_TO_MONTH;
    CSQLParser months;
    months._Init(SQL_C_INTERVAL_YEAR_TO_MONTH, &interval, 28, false);
    EXPECT_EQ(months.CreateVValue(), nullptr);
    EXPECT_EQ(months.GetStatus(), kSQLState_07006);
    // Years and months have no length a duration holds, under any SQL type.
    for (const int32_t sqlType : {SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_DAY_TO_SECOND, SQL_VARCHAR, SQL_INTEGER,
                                  SQL_DOUBLE, SQL_TYPE_TIMESTAMP}) {
        EXPECT_EQ(months.CreateVValue(sqlType), nullptr) << sqlType;
        EXPECT_EQ(months.GetStatus(), kSQLState_07006) << sqlType;
    }

    // A GUID's first three fields are the numbers its text's groups write.
    SQLGUID guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    auto uuid = FromBuffer(SQL_C_GUID, &guid, 0);
    ASSERT_NE(uuid, nullptr);
    const qurn::VUUIDBuffer& bytes = static_cast<qurn::VUUID&>(*uuid).GetBuffer();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes.fBytes[i], i + 1);
}

TEST(CSQLParserTest, ValuesTakeTheKindOfTheirSQLType)
{
    struct Case {
        int32_t cType;
        const void* data;
        int64_t length;
        int32_t sqlType;
        int kind;            // 0: no value
        const char* text;    // of the value
        Eodbc3ErrorCode status;
    };
    const uint32_t big = 4000000000u;
    const double huge = 1e20;
    const double fraction = 2.75;
    const int32_t small = 12;
    const int32_t negative = -1;
    const TIMESTAMP_STRUCT midnight{2024, 1, 2, 0, 0, 0, 0};
    const TIMESTAMP_STRUCT evening{2024, 1, 2, 20, 0, 0, 0};
    const TIMESTAMP_STRUCT stamp{2024, 5, 6, 10, 11, 12, 345000000};
    const DATE_STRUCT day{2024, 5, 6};
    const TIME_STRUCT time{10, 11, 12};
    const TIME_STRUCT late{24, 0, 0};
    const TIMESTAMP_STRUCT nanosecond{2024, 1, 2, 0, 0, 0, 1};
    const int64_t beyondDouble = 9007199254740993LL;
    Case cases[] = {
        {SQL_C_ULONG, &big, 4, SQL_BIGINT, qurn::VK_LONG8, "4000000000", kSQLState_00000},
        {SQL_C_ULONG, &big, 4, SQL_INTEGER, 0, nullptr, kSQLState_22003},
        {SQL_C_DOUBLE, &huge, 8, SQL_INTEGER, 0, nullptr, kSQLState_22003},
        {SQL_C_DOUBLE, &fraction, 8, SQL_INTEGER, qurn::VK_LONG, "2", kSQLState_01S07},
        {SQL_C_DOUBLE, &fraction, 8, SQL_FLOAT, qurn::VK_FLOAT, "2.75", kSQLState_00000},
        {SQL_C_DOUBLE, &fraction, 8, SQL_REAL, qurn::VK_REAL, "2.75", kSQLState_00000},
        {SQL_C_SLONG, &small, 4, SQL_TINYINT, qurn::VK_BYTE, "12", kSQLState_00000},
        {SQL_C_SLONG, &negative, 4, SQL_BIT, 0, nullptr, kSQLState_22003},
        {SQL_C_SLONG, &small, 4, SQL_VARCHAR, qurn::VK_STRING, "12", kSQLState_00000},
        {SQL_C_CHAR, "123", SQL_NTS, SQL_INTEGER, qurn::VK_LONG, "123", kSQLState_00000},
        {SQL_C_CHAR, "70000", SQL_NTS, SQL_SMALLINT, 0, nullptr, kSQLState_22003},
        {SQL_C_CHAR, "abc", SQL_NTS, SQL_INTEGER, 0, nullptr, kSQLState_22018},
        {SQL_C_CHAR, "12.5", SQL_NTS, SQL_DECIMAL, qurn::VK_FLOAT, "12.5", kSQLState_00000},
        {SQL_C_CHAR, "0aFf", SQL_NTS, SQL_BINARY, qurn::VK_BLOB, nullptr, kSQLState_00000},
        {SQL_C_CHAR, "zz", SQL_NTS, SQL_VARBINARY, 0, nullptr, kSQLState_22018},
        {SQL_C_ULONG, &big, 4, SQL_C_DEFAULT, qurn::VK_LONG8, "4000000000", kSQLState_00000},
        // A date has no time of day to drop (issue 73).
        {SQL_C_TYPE_TIMESTAMP, &midnight, 16, SQL_TYPE_DATE, qurn::VK_TIME, nullptr, kSQLState_00000},
        {SQL_C_TYPE_TIMESTAMP, &evening, 16, SQL_TYPE_DATE, 0, nullptr, kSQLState_22008},
        {SQL_C_CHAR, "2024-01-02 10:00:00", SQL_NTS, SQL_TYPE_DATE, 0, nullptr, kSQLState_22008},
        {SQL_C_CHAR, "2024-01-02", SQL_NTS, SQL_TYPE_DATE, qurn::VK_TIME, nullptr, kSQLState_00000},
        // Dates and times as text are ODBC's texts, whatever the user's date
        // style; they are no numbers. An integer keeps every digit as a
        // decimal.
        {SQL_C_TYPE_DATE, &day, 6, SQL_VARCHAR, qurn::VK_STRING, "2024-05-06", kSQLState_00000},
        {SQL_C_TYPE_TIMESTAMP, &stamp, 16, SQL_WVARCHAR, qurn::VK_STRING, "2024-05-06 10:11:12.345", kSQLState_00000},
        {SQL_C_TYPE_TIMESTAMP, &midnight, 16, SQL_VARCHAR, qurn::VK_STRING, "2024-01-02 00:00:00", kSQLState_00000},
        {SQL_C_TYPE_TIME, &time, 6, SQL_VARCHAR, qurn::VK_STRING, "10:11:12", kSQLState_00000},
        {SQL_C_TYPE_DATE, &day, 6, SQL_NUMERIC, 0, nullptr, kSQLState_07006},
        {SQL_C_TYPE_TIMESTAMP, &stamp, 16, SQL_DOUBLE, 0, nullptr, kSQLState_07006},
        {SQL_C_TYPE_TIME, &time, 6, SQL_DECIMAL, 0, nullptr, kSQLState_07006},
        {SQL_C_TYPE_TIME, &time, 6, SQL_REAL, 0, nullptr, kSQLState_07006},
        {SQL_C_SBIGINT, &beyondDouble, 8, SQL_NUMERIC, qurn::VK_FLOAT, "9007199254740993.0", kSQLState_00000},
        {SQL_C_SBIGINT, &beyondDouble, 8, SQL_DOUBLE, qurn::VK_FLOAT, "9007199254740993.0", kSQLState_00000},
        // As ODBC's tables from C to SQL types have it: a date is no time of
        // day and a time of day no date; a time stamp's time of day, a
        // nanosecond too, is no date's; a time of day is a time stamp on
        // today's date, when it is one.
        {SQL_C_TYPE_DATE, &day, 6, SQL_TYPE_TIME, 0, nullptr, kSQLState_07006},
        {SQL_C_TYPE_TIME, &time, 6, SQL_TYPE_DATE, 0, nullptr, kSQLState_07006},
        {SQL_C_TYPE_TIMESTAMP, &nanosecond, 16, SQL_TYPE_DATE, 0, nullptr, kSQLState_22008},
        {SQL_C_TYPE_TIMESTAMP, &stamp, 16, SQL_TYPE_TIME, qurn::VK_DURATION, nullptr, kSQLState_00000},
        {SQL_C_TYPE_TIME, &time, 6, SQL_TYPE_TIMESTAMP, qurn::VK_TIME, nullptr, kSQLState_00000},
        {SQL_C_TYPE_TIME, &late, 6, SQL_TYPE_TIMESTAMP, 0, nullptr, kSQLState_22008}, // 24:00:00 is no time of day
    };
    for (const Case& c : cases) {
        CSQLParser holder;
        holder._Init(c.cType, c.data, c.length, false);
        std::unique_ptr<VValueSingle> value(holder.CreateVValue(c.sqlType));
        EXPECT_EQ(holder.GetStatus(), c.status) << c.cType << " -> " << c.sqlType;
        if (c.kind == 0) {
            EXPECT_EQ(value, nullptr) << c.cType << " -> " << c.sqlType;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.cType << " -> " << c.sqlType;
        EXPECT_EQ(KindOf(*value), c.kind) << c.cType << " -> " << c.sqlType;
        if (c.text != nullptr) {
            EXPECT_EQ(TextOf(*value), c.text) << c.cType << " -> " << c.sqlType;
        }
    }
}

// A parameter goes as the kind that holds every value of its C type: the
// unsigned integers as the next wider integer (SQL_C_UBIGINT past 2^63 - 1
// has none), a double as the server's real, every bit kept.
TEST(CSQLParserTest, ParametersGoAsAKindThatHoldsEveryValueOfTheirCType)
{
    const uint8_t ubyte = 255;
    const uint16_t ushort = 65535;
    const uint32_t ulong = 4294967295u;
    const uint64_t ubig = 9223372036854775807ULL;
    const uint64_t beyond = 9223372036854775808ULL;
    const struct {
        int32_t cType;
        int32_t standsFor;
        const void* data;
        int kind; // 0: refused with 22003
        const char* text;
    } cases[] = {
        {SQL_C_UTINYINT, SQL_TINYINT, &ubyte, qurn::VK_WORD, "255"},
        {SQL_C_USHORT, SQL_SMALLINT, &ushort, qurn::VK_LONG, "65535"},
        {SQL_C_ULONG, SQL_INTEGER, &ulong, qurn::VK_LONG8, "4294967295"},
        {SQL_C_UBIGINT, SQL_BIGINT, &ubig, qurn::VK_LONG8, "9223372036854775807"},
        {SQL_C_UBIGINT, SQL_BIGINT, &beyond, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cType);
        CSQLParser holder;
        holder._Init(c.cType, c.data, 0, false);
        std::unique_ptr<VValueSingle> value(holder.CreateVValue(CSQLParser::SentSQLType(c.cType, c.standsFor)));
        if (c.kind == 0) {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(holder.GetStatus(), kSQLState_22003);
            continue;
        }
        ASSERT_NE(value, nullptr) << holder.GetStatus();
        EXPECT_EQ(KindOf(*value), c.kind);
        EXPECT_EQ(TextOf(*value), c.text);
    }
    EXPECT_EQ(CSQLParser::SentSQLType(SQL_C_SLONG, SQL_INTEGER), SQL_INTEGER);
    EXPECT_EQ(CSQLParser::SentSQLType(SQL_C_CHAR, SQL_CHAR), SQL_CHAR);

    for (const double real : {2.0, -0.0, 0.1, 1.0 / 3, 1e308, 4.9e-324, -HUGE_VAL}) {
        SCOPED_TRACE(real);
        CSQLParser holder;
        holder._Init(SQL_C_DOUBLE, &real, 8, false);
        std::unique_ptr<VValueSingle> value(holder.CreateVValue(CSQLParser::SentSQLType(SQL_C_DOUBLE, SQL_DOUBLE)));
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(KindOf(*value), qurn::VK_REAL);
        const double sent = value->GetReal();
        EXPECT_EQ(std::memcmp(&sent, &real, sizeof real), 0) << sent;
    }
}

TEST(CSQLParserTest, TextsAreReadAsTheirSQLType)
{
    struct Case {
        const char* text;
        int32_t sqlType;
        std::vector<int> fields; // UTC fields of a time, or {milliseconds} of a duration; empty: no value
    } cases[] = {
        {"{ts '2001-12-25 23:59:58.5'}", SQL_TYPE_TIMESTAMP, {2001, 12, 25, 23, 59, 58, 500}},
        {"{ts '2001-12-25 23:59:58.123456'}", SQL_TYPE_TIMESTAMP, {2001, 12, 25, 23, 59, 58, 123}},
        {"{TS '2001-12-25 23:59:58'}", SQL_TYPE_TIMESTAMP, {2001, 12, 25, 23, 59, 58, 0}},
        {"{d '2024-02-29'}", SQL_TYPE_DATE, {2024, 2, 29, 0, 0, 0, 0}},
        {"{d '2023-02-29'}", SQL_TYPE_DATE, {}},
        {"2001-12-25 23:59:58", SQL_TYPE_TIMESTAMP, {2001, 12, 25, 23, 59, 58, 0}},
        // A fraction counts tenths, hundredths, thousandths; finer digits are cut.
        {"2001-12-25 23:59:58.5", SQL_TYPE_TIMESTAMP, {2001, 12, 25, 23, 59, 58, 500}},
        {"2001-12-25 23:59:58.0456", SQL_TYPE_TIMESTAMP, {2001, 12, 25, 23, 59, 58, 45}},
        {"not a date", SQL_TYPE_TIMESTAMP, {}},
        {"{t '10:20:30'}", SQL_TYPE_TIME, {(10 * 3600 + 20 * 60 + 30) * 1000}},
        {"10:20:30", SQL_TYPE_TIME, {(10 * 3600 + 20 * 60 + 30) * 1000}},
        {"{t 'noon'}", SQL_TYPE_TIME, {}},
        {"-1 02:00:00.25", SQL_INTERVAL_DAY_TO_SECOND, {-(26 * 3600 * 1000 + 250)}},
        {"{INTERVAL '-1 02:00:00' DAY TO SECOND}", SQL_INTERVAL_DAY_TO_SECOND, {-(26 * 3600 * 1000)}},
        // A literal's qualifier says its fields (they were read as the plain
        // forms: '5' as seconds, '1:30' as hours and minutes).
        {"{INTERVAL '5' DAY}", SQL_INTERVAL_DAY_TO_SECOND, {5 * 86400 * 1000}},
        {"{INTERVAL '1:30' MINUTE TO SECOND}", SQL_INTERVAL_DAY_TO_SECOND, {90 * 1000}},
        {"INTERVAL -'2' HOUR", SQL_INTERVAL_DAY_TO_SECOND, {-2 * 3600 * 1000}},
        {"{INTERVAL '1-2' YEAR TO MONTH}", SQL_INTERVAL_DAY_TO_SECOND, {}},
        {"90", SQL_INTERVAL_SECOND, {90000}},
        {"soon", SQL_INTERVAL_DAY_TO_SECOND, {}},
        // Intervals of more milliseconds than 64 bits hold are no intervals.
        {"89012345070006812 38", SQL_INTERVAL_DAY_TO_SECOND, {}},
        {"99999999999999999", SQL_INTERVAL_SECOND, {}},
        {"{t '1254074074073410983:0:0'}", SQL_TYPE_TIME, {}},
    };
    for (const auto& c : cases) {
        Eodbc3ErrorCode status = kSQLState_00000;
        std::unique_ptr<VValueSingle> value(CSQLParser::CreateVValueFromText(VString(c.text), c.sqlType, status));
        if (c.fields.empty()) {
            EXPECT_EQ(value, nullptr) << c.text;
            EXPECT_NE(status, kSQLState_00000) << c.text;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.text;
        EXPECT_EQ(status, kSQLState_00000) << c.text;
        if (c.fields.size() == 1) {
            ASSERT_EQ(KindOf(*value), qurn::VK_DURATION) << c.text;
            EXPECT_EQ(static_cast<qurn::VDuration&>(*value).ConvertToMilliseconds(), c.fields[0]) << c.text;
        } else {
            ASSERT_EQ(KindOf(*value), qurn::VK_TIME) << c.text;
            int16_t y, mo, d, h, mi, s, ms;
            static_cast<qurn::VTime&>(*value).GetUTCTime(y, mo, d, h, mi, s, ms);
            EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), c.fields) << c.text;
        }
    }

    Eodbc3ErrorCode status = kSQLState_00000;
    std::unique_ptr<VValueSingle> blob(CSQLParser::CreateVValueFromText(VString("0aF"), SQL_BINARY, status));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(static_cast<qurn::VBlob&>(*blob).GetSize(), 1u);

    std::unique_ptr<VValueSingle> uuid(
        CSQLParser::CreateVValueFromText(VString("01020304-0506-0708-090a-0b0c0d0e0f10"), SQL_GUID, status));
    ASSERT_NE(uuid, nullptr);
    EXPECT_EQ(static_cast<qurn::VUUID&>(*uuid).GetBuffer().fBytes[15], 0x10);
    EXPECT_EQ(CSQLParser::CreateVValueFromText(VString("nope"), SQL_GUID, status), nullptr);
    EXPECT_EQ(status, kSQLState_22018);
}

// ---------------------------------------------------------------------------
// Typed values into application buffers

TEST(CSQLParserTest, TextIsCutTerminatedAndReadPiecewise)
{
    VString hello("hello");
    Output first = ToBuffer(hello, SQL_C_CHAR, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first.bytes.data())), "hel");
    EXPECT_EQ(first.length, 6);
    EXPECT_EQ(first.status, kSQLState_01004);
    Output rest = ToBuffer(hello, SQL_C_CHAR, 4, 0, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest.bytes.data())), "lo");
    EXPECT_EQ(rest.length, 6);
    EXPECT_EQ(rest.status, kSQLState_00000);

    Output wide = ToBuffer(hello, SQL_C_WCHAR, 16);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide.bytes.data())), L"hel");
    EXPECT_EQ(wide.length, 24);
    EXPECT_EQ(wide.status, kSQLState_01004);
    Output wideRest = ToBuffer(hello, SQL_C_WCHAR, 16, 0, 12);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wideRest.bytes.data())), L"lo");

    // A wide buffer whose size is no multiple of 4 ends at a whole character.
    Output odd = ToBuffer(hello, SQL_C_WCHAR, 10);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(odd.bytes.data())), L"h");

    // A time is ODBC's time-stamp text, not the user's short date and time
    // style (which would drop the seconds and the century).
    {
        qurn::VIntlMgr* english = qurn::VIntlMgr::Create(1033, 1033, 1);
        ASSERT_NE(english, nullptr);
        qurn::VIntlMgr::SetProcessIntlMgr(english);
        qurn::VTime stamp;
        stamp.FromUTCTime(2001, 12, 25, 23, 59, 58, 0);
        Output stampText = ToBuffer(stamp, SQL_C_CHAR, 32);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(stampText.bytes.data())), "2001-12-25 23:59:58");
        stamp.FromUTCTime(2024, 3, 5, 14, 7, 9, 250);
        Output wideStamp = ToBuffer(stamp, SQL_C_WCHAR, 128);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wideStamp.bytes.data())), L"2024-03-05 14:07:09.250");
        qurn::VIntlMgr::SetProcessIntlMgr(nullptr);
        english->Release();
    }

    // No buffer: the length alone.
    Output none = ToBuffer(hello, SQL_C_CHAR, 0);
    EXPECT_EQ(none.length, 6);
    EXPECT_EQ(none.status, kSQLState_01004);

    // Characters beyond ASCII are counted in the holder's character set.
    Output accented = ToBuffer(VString("\xC3\xA9t\xC3\xA9"), SQL_C_CHAR, 16);
    EXPECT_EQ(accented.length, 6);
    Output fits = ToBuffer(hello, SQL_C_CHAR, 6);
    EXPECT_EQ(fits.status, kSQLState_00000);

    const uint8_t bytes[2] = {0x0A, 0xFF};
    qurn::VBlobWithPtr blob(bytes, 2);
    Output hex = ToBuffer(blob, SQL_C_CHAR, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(hex.bytes.data())), "0AFF");
    EXPECT_EQ(hex.length, 5);
}

TEST(CSQLParserTest, BytesAreCutWithAWarning)
{
    // Text is its bytes as SQL_C_CHAR gives them, without the terminator.
    Output text = ToBuffer(VString("0A\xC3\xA9"), SQL_C_BINARY, 8);
    EXPECT_EQ(text.status, kSQLState_00000);
    EXPECT_EQ(text.length, 4);
    EXPECT_EQ(std::vector<uint8_t>(text.bytes.begin(), text.bytes.begin() + 4),
              std::vector<uint8_t>({'0', 'A', 0xC3, 0xA9}));

    // Any other value is the bytes of its default C type, whole or 22003.
    Output number = ToBuffer(qurn::VLong(-2), SQL_C_BINARY, 8);
    EXPECT_EQ(number.length, 4);
    EXPECT_EQ(As<int32_t>(number), -2);
    EXPECT_EQ(As<double>(ToBuffer(qurn::VReal(0.5), SQL_C_BINARY, 8)), 0.5);
    EXPECT_EQ(ToBuffer(qurn::VLong8(1), SQL_C_BINARY, 4).status, kSQLState_22003);

    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    qurn::VBlobWithPtr blob(bytes, 5);
    Output cut = ToBuffer(blob, SQL_C_BINARY, 3);
    EXPECT_EQ(cut.length, 5);
    EXPECT_EQ(cut.status, kSQLState_01004);
    EXPECT_EQ(cut.bytes, std::vector<uint8_t>({1, 2, 3}));
    Output rest = ToBuffer(blob, SQL_C_BINARY, 3, 0, 3);
    EXPECT_EQ(rest.status, kSQLState_00000);
    EXPECT_EQ(rest.bytes[0], 4);
    EXPECT_EQ(rest.bytes[1], 5);
}

TEST(CSQLParserTest, IntegersFitTheirTargetOrAreOutOfRange)
{
    struct Case {
        std::shared_ptr<VValueSingle> value;
        int32_t cType;
        uint64_t bits;
        Eodbc3ErrorCode status;
    };
    auto l8 = [](int64_t v) { return std::make_shared<qurn::VLong8>(v); };
    auto real = [](double v) { return std::make_shared<qurn::VReal>(v); };
    auto dec = [](const char* v) { return std::make_shared<qurn::VFloat>(Decimal(v)); };
    auto text = [](const char* v) { return std::make_shared<VString>(v); };
    Case cases[] = {
        {l8(127), SQL_C_STINYINT, 127, kSQLState_00000},
        {l8(128), SQL_C_STINYINT, 0, kSQLState_22003},
        {l8(255), SQL_C_UTINYINT, 255, kSQLState_00000},
        {l8(-1), SQL_C_UTINYINT, 0, kSQLState_22003},
        {l8(65535), SQL_C_USHORT, 65535, kSQLState_00000},
        {l8(40000), SQL_C_SSHORT, 0, kSQLState_22003},
        {l8(-32768), SQL_C_SHORT, 0x8000, kSQLState_00000},
        {l8(4294967295LL), SQL_C_ULONG, 4294967295u, kSQLState_00000},
        {l8(4294967296LL), SQL_C_ULONG, 0, kSQLState_22003},
        {l8(-1), SQL_C_ULONG, 0, kSQLState_22003},
        {l8(2147483648LL), SQL_C_SLONG, 0, kSQLState_22003},
        {l8(-2147483648LL), SQL_C_LONG, 0x80000000u, kSQLState_00000},
        {l8(-1), SQL_C_UBIGINT, 0, kSQLState_22003},
        {dec("18446744073709551615"), SQL_C_UBIGINT, UINT64_MAX, kSQLState_00000},
        {dec("18446744073709551616"), SQL_C_UBIGINT, 0, kSQLState_22003},
        {dec("9223372036854775808"), SQL_C_SBIGINT, 0, kSQLState_22003},
        {dec("-9223372036854775808"), SQL_C_SBIGINT, 0x8000000000000000ull, kSQLState_00000},
        {real(1.5), SQL_C_SLONG, 1, kSQLState_01S07},
        {real(-2.5), SQL_C_SLONG, static_cast<uint32_t>(-2), kSQLState_01S07},
        {real(1e40), SQL_C_SBIGINT, 0, kSQLState_22003},
        {text(" 42 "), SQL_C_SLONG, 42, kSQLState_00000},
        {text("abc"), SQL_C_SLONG, 0, kSQLState_22018},
        {text("300"), SQL_C_TINYINT, 0, kSQLState_22003},
        {std::make_shared<qurn::VDuration>(90000), SQL_C_SLONG, 0, kSQLState_07006},
        {std::make_shared<qurn::VBoolean>(true), SQL_C_BIT, 1, kSQLState_00000},
        {l8(2), SQL_C_BIT, 0, kSQLState_22003},
        {text("true"), SQL_C_BIT, 1, kSQLState_00000},
        {std::make_shared<qurn::VBlobWithPtr>("ab", 2), SQL_C_SLONG, 0, kSQLState_07006},
    };
    for (const Case& c : cases) {
        int64_t size = CSQLParser::FixedSizeOf(c.cType, 0);
        Output out = ToBuffer(*c.value, c.cType, size);
        EXPECT_EQ(out.status, c.status) << TextOf(*c.value) << " as " << c.cType;
        if (c.status == kSQLState_00000 || c.status == kSQLState_01S07) {
            uint64_t bits = 0;
            std::memcpy(&bits, out.bytes.data(), static_cast<size_t>(size));
            EXPECT_EQ(bits, c.bits) << TextOf(*c.value) << " as " << c.cType;
            EXPECT_EQ(out.length, size);
        }
    }
}

TEST(CSQLParserTest, RealsAndDecimals)
{
    qurn::VDuration ninety(90000);
    EXPECT_EQ(ToBuffer(ninety, SQL_C_DOUBLE, 8).status, kSQLState_07006);
    EXPECT_EQ(As<double>(ToBuffer(Decimal("0.1"), SQL_C_DOUBLE, 8)), 0.1);
    EXPECT_EQ(As<float>(ToBuffer(VString("2.5"), SQL_C_FLOAT, 4)), 2.5f);
    EXPECT_EQ(ToBuffer(qurn::VReal(1e300), SQL_C_FLOAT, 4).status, kSQLState_22003);
    EXPECT_EQ(ToBuffer(Decimal("1e400"), SQL_C_DOUBLE, 8).status, kSQLState_22003);

    Output numeric = ToBuffer(Decimal("-123.456"), SQL_C_NUMERIC, 19, 2);
    SQL_NUMERIC_STRUCT n = As<SQL_NUMERIC_STRUCT>(numeric);
    // Digits beyond the scale are cut (01S07), not rounded; the precision
    // counts the digits kept.
    EXPECT_EQ(numeric.status, kSQLState_01S07);
    EXPECT_EQ(n.sign, 0);
    EXPECT_EQ(n.scale, 2);
    EXPECT_EQ(n.precision, 5);
    EXPECT_EQ(n.val[0], 0x39);
    EXPECT_EQ(n.val[1], 0x30);
    for (int k = 2; k < 16; ++k)
        EXPECT_EQ(n.val[k], 0);
    const struct {
        const char* value;
        int16_t scale;
        uint8_t magnitude, precision;
        Eodbc3ErrorCode status;
    } numerics[] = {
        {"12.5", 0, 12, 2, kSQLState_01S07}, {"-0.5", 0, 0, 1, kSQLState_01S07}, {"7", 0, 7, 1, kSQLState_00000},
        {"0.05", 2, 5, 2, kSQLState_00000},
    };
    for (const auto& c : numerics) {
        Output out = ToBuffer(Decimal(c.value), SQL_C_NUMERIC, 19, c.scale);
        SQL_NUMERIC_STRUCT s = As<SQL_NUMERIC_STRUCT>(out);
        EXPECT_EQ(out.status, c.status) << c.value;
        EXPECT_EQ(s.val[0], c.magnitude) << c.value;
        EXPECT_EQ(s.precision, c.precision) << c.value;
    }
    EXPECT_EQ(ToBuffer(Decimal("1e39"), SQL_C_NUMERIC, 19).status, kSQLState_22003);

    // Round trip through the structure.
    Output max = ToBuffer(Decimal("340282366920938463463374607431768211455"), SQL_C_NUMERIC, 19);
    EXPECT_EQ(max.status, kSQLState_00000);
    auto back = FromBuffer(SQL_C_NUMERIC, max.bytes.data(), 19);
    EXPECT_EQ(TextOf(*back), "340282366920938463463374607431768211455.0");
}

// A real converts from its exact value: every digit of it in a numeric
// structure (0.1 cut at any scale, 01S07), its integer or 22003 past 64
// bits. As text it is its shortest text, but in a column of decimals,
// whose values are laid out as decimals, the digits it is written with:
// every one of a whole number; and in a column of text the text the server
// writes it as there, which the C types that are not numbers read.
TEST(CSQLParserTest, RealsConvertFromTheirExactValue)
{
    const struct {
        double value;
        int16_t scale;
        const char* digits; // of the numeric structure's magnitude, or a SQLSTATE
        Eodbc3ErrorCode status;
    } numerics[] = {
        {0.1, 1, "1", kSQLState_01S07},
        {0.1, 20, "10000000000000000555", kSQLState_01S07},
        {0.1, 38, "10000000000000000555111512312578270211", kSQLState_01S07},
        {1.5, 1, "15", kSQLState_00000},
        {9007199254740994.0, 0, "9007199254740994", kSQLState_00000},
        {1234567890123456768.0, 0, "1234567890123456768", kSQLState_00000},
        {-9223372036854775808.0, 2, "922337203685477580800", kSQLState_00000},
        {1e300, 0, nullptr, kSQLState_22003},
    };
    for (const auto& c : numerics) {
        Output out = ToBuffer(qurn::VReal(c.value), SQL_C_NUMERIC, 19, c.scale);
        EXPECT_EQ(out.status, c.status) << c.value << " at " << c.scale;
        if (c.digits == nullptr)
            continue;
        const SQL_NUMERIC_STRUCT n = As<SQL_NUMERIC_STRUCT>(out);
        unsigned __int128 magnitude = 0;
        for (int k = SQL_MAX_NUMERIC_LEN - 1; k >= 0; --k)
            magnitude = magnitude << 8 | n.val[k];
        std::string digits;
        for (; magnitude != 0; magnitude /= 10)
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        EXPECT_EQ(digits, c.digits) << c.value << " at " << c.scale;
        EXPECT_EQ(n.scale, c.scale);
        EXPECT_EQ(n.sign, c.value < 0 ? 0 : 1);
    }
    EXPECT_EQ(ToBuffer(qurn::VReal(9223372036854775808.0), SQL_C_SBIGINT, 8).status, kSQLState_22003);
    EXPECT_EQ(As<int64_t>(ToBuffer(qurn::VReal(-9223372036854775808.0), SQL_C_SBIGINT, 8)), INT64_MIN);
    EXPECT_EQ(As<int64_t>(ToBuffer(qurn::VReal(1234567890123456768.0), SQL_C_SBIGINT, 8)), 1234567890123456768LL);

    const struct {
        double value;
        const char* own;     // in a real's column
        const char* decimal; // in a column of decimals
        const char* text;    // in a column of text, as the server writes it there
    } texts[] = {
        {9223372036854775808.0, "9.223372036854776E+18", "9223372036854775808.0", "9.2233720368547758e+18"},
        {-1e-30, "-1E-30", "-0.000000000000000000000000000001", "-1e-30"},
        {0.1, "0.1", "0.1", "0.1"},
        {2.0, "2", "2.0", "2"},
        {1234567.25, "1234567.25", "1234567.25", "1234567.25"},
        {-0.0, "-0", "0.0", "-0"},
        {std::numeric_limits<double>::infinity(), "INF", "INF", "inf"},
    };
    for (const auto& t : texts) {
        enum class Source { kReals, kDecimals, kTexts };
        for (const Source source : {Source::kReals, Source::kDecimals, Source::kTexts}) {
            std::vector<uint8_t> bytes(64, 0);
            CSQLParser holder;
            holder._AdoptBuffer(bytes.data(), 64);
            holder._SetType(SQL_C_CHAR);
            holder._SetDecimalSource(source == Source::kDecimals);
            holder._SetTextSource(source == Source::kTexts);
            holder._Init(qurn::VReal(t.value), 0, 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())),
                      source == Source::kReals ? t.own : source == Source::kDecimals ? t.decimal : t.text);
        }
        const int64_t length = CSQLParser::TextLengthOf(qurn::VReal(t.value), true);
        EXPECT_EQ(length, std::isfinite(t.value) ? static_cast<int64_t>(std::strlen(t.decimal)) : -1) << t.decimal;
        EXPECT_EQ(CSQLParser::ColumnTextLengthOf(t.value), static_cast<int64_t>(std::strlen(t.text)));
        // In a column of text, the C types that are not numbers read the
        // text (wide, bytes, a date: 22018); the numbers read the real.
        for (const int32_t cType : {SQL_C_WCHAR, SQL_C_BINARY, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP,
                                    SQL_C_INTERVAL_SECOND, SQL_C_GUID, SQL_C_SBIGINT, SQL_C_NUMERIC, SQL_C_DOUBLE}) {
            const Output asText = ToBuffer(VString(t.text), cType, 64, 0, 0, true);
            const Output asReal = ToBuffer(qurn::VReal(t.value), cType, 64);
            const Output got = ToBuffer(qurn::VReal(t.value), cType, 64, 0, 0, true);
            const bool number = cType == SQL_C_SBIGINT || cType == SQL_C_NUMERIC || cType == SQL_C_DOUBLE;
            const Output& expected = number ? asReal : asText;
            EXPECT_EQ(got.status, expected.status) << t.text << " as " << cType;
            EXPECT_EQ(got.length, expected.length) << t.text << " as " << cType;
            EXPECT_EQ(got.bytes, expected.bytes) << t.text << " as " << cType;
        }
    }
    // 2^63 in a column of text: 22003 as SQL_C_SBIGINT, where its text would
    // read as 9223372036854775800.
    EXPECT_EQ(ToBuffer(qurn::VReal(9223372036854775808.0), SQL_C_SBIGINT, 8, 0, 0, true).status, kSQLState_22003);
}

TEST(CSQLParserTest, DatesTimesAndIntervalsIntoStructures)
{
    qurn::VTime time;
    time.FromUTCTime(2001, 12, 25, 23, 59, 58, 500);
    TIMESTAMP_STRUCT stamp = As<TIMESTAMP_STRUCT>(ToBuffer(time, SQL_C_TYPE_TIMESTAMP, 16));
    EXPECT_EQ(stamp.year, 2001);
    EXPECT_EQ(stamp.day, 25);
    EXPECT_EQ(stamp.second, 58);
    EXPECT_EQ(stamp.fraction, 500000000u);
    Output date = ToBuffer(time, SQL_C_TYPE_DATE, 6);
    EXPECT_EQ(As<DATE_STRUCT>(date).month, 12);
    EXPECT_EQ(date.status, kSQLState_01S07);

    // Text gives its fraction to the nanosecond; finer digits are cut with 01S07.
    const struct {
        const char* text;
        SQLUINTEGER fraction;
        Eodbc3ErrorCode status;
    } fractions[] = {
        {"2024-01-02 03:04:05.5", 500000000u, kSQLState_00000},
        {"2024-01-02 03:04:05.123456", 123456000u, kSQLState_00000},
        {"2024-01-02 03:04:05.123456789", 123456789u, kSQLState_00000},
        {"2024-01-02 03:04:05.1234567891", 123456789u, kSQLState_01S07},
        {"2024-01-02 03:04:05.1234567890", 123456789u, kSQLState_00000},
    };
    for (const auto& f : fractions) {
        Output out = ToBuffer(VString(f.text), SQL_C_TYPE_TIMESTAMP, 16);
        EXPECT_EQ(As<TIMESTAMP_STRUCT>(out).fraction, f.fraction) << f.text;
        EXPECT_EQ(As<TIMESTAMP_STRUCT>(out).second, 5) << f.text;
        EXPECT_EQ(out.status, f.status) << f.text;
    }
    EXPECT_EQ(ToBuffer(VString("2024-01-02 00:00:00.000001"), SQL_C_TYPE_DATE, 6).status, kSQLState_01S07);

    DATE_STRUCT fromText = As<DATE_STRUCT>(ToBuffer(VString("{d '1999-01-02'}"), SQL_C_DATE, 6));
    EXPECT_EQ(fromText.year, 1999);
    EXPECT_EQ(fromText.day, 2);
    EXPECT_EQ(ToBuffer(VString("never"), SQL_C_TYPE_DATE, 6).status, kSQLState_22018);
    EXPECT_EQ(ToBuffer(VString("never"), SQL_C_TYPE_TIME, 6).status, kSQLState_22018);
    EXPECT_EQ(ToBuffer(qurn::VLong(5), SQL_C_TYPE_DATE, 6).status, kSQLState_07006);

    TIME_STRUCT t = As<TIME_STRUCT>(ToBuffer(VString("10:20:30"), SQL_C_TYPE_TIME, 6));
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 20);
    EXPECT_EQ(t.second, 30);
    qurn::VDuration overADay(25LL * 3600 * 1000);
    EXPECT_EQ(ToBuffer(overADay, SQL_C_TYPE_TIME, 6).status, kSQLState_22008);

    qurn::VDuration duration;
    duration.SetDuration(1, 1, 1, 1, 1);
    SQL_INTERVAL_STRUCT interval = As<SQL_INTERVAL_STRUCT>(ToBuffer(duration, SQL_C_INTERVAL_DAY_TO_SECOND, 28));
    EXPECT_EQ(interval.interval_type, SQL_IS_DAY_TO_SECOND);
    EXPECT_EQ(interval.interval_sign, SQL_FALSE);
    EXPECT_EQ(interval.intval.day_second.day, 1u);
    EXPECT_EQ(interval.intval.day_second.hour, 1u);
    EXPECT_EQ(interval.intval.day_second.minute, 1u);
    EXPECT_EQ(interval.intval.day_second.second, 1u);
    EXPECT_EQ(interval.intval.day_second.fraction, 1000u); // a millisecond at the default precision, 6 digits

    // A negative interval stays negative, and each kind of interval gets its fields.
    qurn::VDuration negative(-((26 * 60 + 3) * 60 * 1000LL));
    SQL_INTERVAL_STRUCT hours = As<SQL_INTERVAL_STRUCT>(ToBuffer(negative, SQL_C_INTERVAL_HOUR_TO_MINUTE, 28));
    EXPECT_EQ(hours.interval_type, SQL_IS_HOUR_TO_MINUTE);
    EXPECT_EQ(hours.interval_sign, SQL_TRUE);
    EXPECT_EQ(hours.intval.day_second.day, 0u);
    EXPECT_EQ(hours.intval.day_second.hour, 26u);
    EXPECT_EQ(hours.intval.day_second.minute, 3u);
    auto back = FromBuffer(SQL_C_INTERVAL_HOUR_TO_MINUTE, &hours, 28);
    EXPECT_EQ(static_cast<qurn::VDuration&>(*back).ConvertToMilliseconds(), negative.ConvertToMilliseconds());

    EXPECT_EQ(ToBuffer(duration, SQL_C_INTERVAL_YEAR, 28).status, kSQLState_07006);
    SQL_INTERVAL_STRUCT seconds = As<SQL_INTERVAL_STRUCT>(ToBuffer(qurn::VLong(90), SQL_C_INTERVAL_SECOND, 28));
    EXPECT_EQ(seconds.intval.day_second.second, 90u);
}

// A date, time or time-stamp structure with a field out of its range is no
// value (22008) under every SQL type it may go as, never one whose fields
// carried into the next: {10, 60, 0} is no 11:00:00, 24:00:00 no time of day,
// 30 February no 2 March. The interval structures likewise keep the fields
// after their leading one in range (22015).
TEST(CSQLParserTest, StructuresWithAFieldOutOfRangeAreNoValues)
{
    const auto time = [](int h, int mi, int s) {
        TIME_STRUCT t{};
        t.hour = static_cast<SQLUSMALLINT>(h);
        t.minute = static_cast<SQLUSMALLINT>(mi);
        t.second = static_cast<SQLUSMALLINT>(s);
        return t;
    };
    const TIME_STRUCT times[] = {time(10, 60, 0), time(10, 0, 60), time(24, 0, 0), time(99, 59, 59),
                                 time(65535, 0, 0)};
    const TIMESTAMP_STRUCT stamps[] = {
        {2024, 13, 1, 0, 0, 0, 0},  {2024, 0, 1, 0, 0, 0, 0},   {2024, 1, 32, 0, 0, 0, 0},
        {2024, 2, 30, 0, 0, 0, 0},  {2023, 2, 29, 0, 0, 0, 0},  {2024, 4, 31, 0, 0, 0, 0},
        {2024, 1, 2, 24, 0, 0, 0},  {2024, 1, 2, 10, 60, 0, 0}, {2024, 1, 2, 10, 0, 60, 0},
        {2024, 1, 2, 10, 0, 0, 1000000000u},
    };
    const DATE_STRUCT dates[] = {{2024, 13, 1}, {2024, 0, 1}, {2024, 1, 32}, {2024, 1, 0}, {2024, 2, 30},
                                 {2023, 2, 29}};
    const int32_t sqlTypes[] = {0,           SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_TYPE_DATE, SQL_VARCHAR,
                                SQL_WVARCHAR, SQL_INTEGER,  SQL_DOUBLE};
    const auto refused = [&](int32_t inCType, const void* inData, int64_t inLength, const std::string& inWhat) {
        for (const int32_t sqlType : sqlTypes) {
            CSQLParser holder;
            holder._Init(inCType, inData, inLength, false);
            std::unique_ptr<VValueSingle> value(sqlType == 0 ? holder.CreateVValue() : holder.CreateVValue(sqlType));
            EXPECT_EQ(value, nullptr) << inWhat << " as " << sqlType;
            EXPECT_EQ(holder.GetStatus(), kSQLState_22008) << inWhat << " as " << sqlType;
        }
    };
    for (const TIME_STRUCT& t : times) {
        const std::string what = "time " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
                                 std::to_string(t.second);
        refused(SQL_C_TYPE_TIME, &t, 6, what);
        refused(SQL_C_TIME, &t, 6, what);
    }
    for (const TIMESTAMP_STRUCT& t : stamps)
        refused(SQL_C_TYPE_TIMESTAMP, &t, 16,
                "time stamp " + std::to_string(t.month) + "/" + std::to_string(t.day) + " " + std::to_string(t.hour) +
                    ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." + std::to_string(t.fraction));
    for (const DATE_STRUCT& d : dates)
        refused(SQL_C_TYPE_DATE, &d, 6, "date " + std::to_string(d.month) + "/" + std::to_string(d.day));

    // The last of each range is a value.
    const TIME_STRUCT last = time(23, 59, 59);
    auto lastTime = FromBuffer(SQL_C_TYPE_TIME, &last, 6);
    ASSERT_NE(lastTime, nullptr);
    EXPECT_EQ(lastTime->GetLong8(), 86399000);
    const TIMESTAMP_STRUCT lastStamp{2024, 2, 29, 23, 59, 59, 999999999u};
    EXPECT_NE(FromBuffer(SQL_C_TYPE_TIMESTAMP, &lastStamp, 16), nullptr);

    const struct {
        int32_t cType;
        SQL_DAY_SECOND_STRUCT fields;
    } intervals[] = {
        {SQL_C_INTERVAL_DAY_TO_HOUR, {1, 24, 0, 0, 0}},       {SQL_C_INTERVAL_DAY_TO_MINUTE, {1, 0, 60, 0, 0}},
        {SQL_C_INTERVAL_DAY_TO_SECOND, {1, 0, 0, 60, 0}},     {SQL_C_INTERVAL_HOUR_TO_MINUTE, {0, 5, 60, 0, 0}},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, {0, 5, 0, 60, 0}},    {SQL_C_INTERVAL_MINUTE_TO_SECOND, {0, 0, 5, 60, 0}},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 5, 1000000}},       {SQL_C_INTERVAL_DAY_TO_SECOND, {0, 0, 0, 5, 4000000000u}},
    };
    for (const auto& c : intervals) {
        SQL_INTERVAL_STRUCT interval{};
        interval.interval_type = static_cast<SQLINTERVAL>(c.cType - 100);
        interval.intval.day_second = c.fields;
        CSQLParser holder;
        holder._Init(c.cType, &interval, 28, false);
        EXPECT_EQ(holder.CreateVValue(), nullptr) << c.cType;
        EXPECT_EQ(holder.GetStatus(), kSQLState_22015) << c.cType;
    }
    // A leading field takes any count.
    SQL_INTERVAL_STRUCT hours{};
    hours.interval_type = SQL_IS_HOUR_TO_SECOND;
    hours.intval.day_second = {0, 30, 59, 59, 0};
    auto longHours = FromBuffer(SQL_C_INTERVAL_HOUR_TO_SECOND, &hours, 28);
    ASSERT_NE(longHours, nullptr);
    EXPECT_EQ(longHours->GetLong8(), (30 * 3600 + 59 * 60 + 59) * 1000LL);
}

// An interval's fraction counts units of its seconds precision (the
// descriptor's SQL_DESC_PRECISION; 6 when it says nothing): read from a
// structure into milliseconds, finer digits cut, and written into one from
// milliseconds, digits beyond the precision dropped with 01S07.
TEST(CSQLParserTest, AnIntervalsFractionCountsUnitsOfItsPrecision)
{
    const struct {
        int32_t cType;
        SQL_DAY_SECOND_STRUCT fields;
        int16_t precision;
        int64_t ms;
    } reads[] = {
        {SQL_C_INTERVAL_DAY_TO_SECOND, {1, 0, 0, 4, 500000}, 6, 86404500},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 4, 250}, 3, 4250},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 4, 25}, 2, 4250},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 4, 9}, 1, 4900},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 4, 0}, 0, 4000},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, {0, 0, 2, 4, 123456789}, 9, 124123},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, {0, 1, 2, 3, 1999}, 4, 3723199},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 4, 999999}, 6, 4999},
        {SQL_C_INTERVAL_SECOND, {0, 0, 0, 4, 999999999}, 12, 4999}, // counts as 9 digits
    };
    for (const auto& c : reads) {
        SQL_INTERVAL_STRUCT interval{};
        interval.interval_type = static_cast<SQLINTERVAL>(c.cType - 100);
        interval.intval.day_second = c.fields;
        CSQLParser holder;
        holder._Init(c.cType, &interval, 28, false);
        holder._SetIntervalPrecision(c.precision);
        std::unique_ptr<VValueSingle> value(holder.CreateVValue(SQL_INTERVAL_DAY_TO_SECOND));
        ASSERT_NE(value, nullptr) << c.fields.fraction << " at " << c.precision;
        EXPECT_EQ(value->GetLong8(), c.ms) << c.fields.fraction << " at " << c.precision;
    }
    // A fraction of a whole second or more at its precision is no fraction.
    for (const auto& [fraction, precision] : {std::pair<SQLUINTEGER, int16_t>{1000, 3}, {1, 0}, {500000000, 6}}) {
        SQL_INTERVAL_STRUCT interval{};
        interval.interval_type = SQL_IS_SECOND;
        interval.intval.day_second = {0, 0, 0, 4, fraction};
        CSQLParser holder;
        holder._Init(SQL_C_INTERVAL_SECOND, &interval, 28, false);
        holder._SetIntervalPrecision(precision);
        EXPECT_EQ(holder.CreateVValue(), nullptr) << fraction << " at " << precision;
        EXPECT_EQ(holder.GetStatus(), kSQLState_22015) << fraction << " at " << precision;
    }
    // The holder's own precision, until set, is ODBC's default.
    CSQLParser fresh;
    EXPECT_EQ(fresh.GetIntervalPrecision(), 6);
    fresh._SetIntervalPrecision(3);
    fresh._Init(qurn::VTC_UTF_8);
    EXPECT_EQ(fresh.GetIntervalPrecision(), 6);

    const struct {
        int64_t ms;
        int32_t cType;
        int16_t precision;
        SQLUINTEGER second, fraction;
        Eodbc3ErrorCode status;
    } writes[] = {
        {4500, SQL_C_INTERVAL_SECOND, 6, 4, 500000, kSQLState_00000},
        {4250, SQL_C_INTERVAL_SECOND, 3, 4, 250, kSQLState_00000},
        {4250, SQL_C_INTERVAL_SECOND, 9, 4, 250000000, kSQLState_00000},
        {4250, SQL_C_INTERVAL_SECOND, 2, 4, 25, kSQLState_00000},
        {4257, SQL_C_INTERVAL_SECOND, 2, 4, 25, kSQLState_01S07},
        {4257, SQL_C_INTERVAL_MINUTE_TO_SECOND, 1, 4, 2, kSQLState_01S07},
        {4257, SQL_C_INTERVAL_DAY_TO_SECOND, 0, 4, 0, kSQLState_01S07},
        {-4250, SQL_C_INTERVAL_HOUR_TO_SECOND, 4, 4, 2500, kSQLState_00000},
    };
    for (const auto& c : writes) {
        std::vector<uint8_t> bytes(28, 0xEE);
        CSQLParser holder;
        holder._AdoptBuffer(bytes.data(), 28);
        holder._SetType(c.cType);
        holder._SetIntervalPrecision(c.precision);
        holder._Init(qurn::VDuration(c.ms), 0, 0);
        SQL_INTERVAL_STRUCT interval;
        std::memcpy(&interval, bytes.data(), sizeof interval);
        EXPECT_EQ(holder.GetStatus(), c.status) << c.ms << " at " << c.precision;
        EXPECT_EQ(interval.intval.day_second.second, c.second) << c.ms << " at " << c.precision;
        EXPECT_EQ(interval.intval.day_second.fraction, c.fraction) << c.ms << " at " << c.precision;
        EXPECT_EQ(interval.interval_sign, c.ms < 0 ? SQL_TRUE : SQL_FALSE);
    }
}

// The bound C type alone says which fields of an interval structure are
// read, whatever its interval_type says (0, another kind, a code of none)
// and whatever its other fields hold: a structure reused with stray fields
// gives what a clean one gives, a fraction is read by the types with seconds
// alone (at the precision binding gives: 6 digits for them, 0 for the
// others), and a year-month type is 07006 whatever the structure says. The
// sign field negates, as ever. (SQL_C_INTERVAL_HOUR read a stray minute,
// day and fraction; a year-month type whose structure said day to second
// was read as days; SQL_C_INTERVAL_SECOND whose structure said year was
// refused.)
TEST(CSQLParserTest, AnIntervalStructureIsReadAsItsCTypeSays)
{
    const struct {
        int32_t cType;
        int64_t ms; // of the clean fields {1 day, 2 h, 3 min, 4.5 s} the type has; -1: no value (07006)
    } kinds[] = {
        {SQL_C_INTERVAL_YEAR, -1},
        {SQL_C_INTERVAL_MONTH, -1},
        {SQL_C_INTERVAL_YEAR_TO_MONTH, -1},
        {SQL_C_INTERVAL_DAY, 86400000},
        {SQL_C_INTERVAL_HOUR, 7200000},
        {SQL_C_INTERVAL_MINUTE, 180000},
        {SQL_C_INTERVAL_SECOND, 4500},
        {SQL_C_INTERVAL_DAY_TO_HOUR, 93600000},
        {SQL_C_INTERVAL_DAY_TO_MINUTE, 93780000},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 93784500},
        {SQL_C_INTERVAL_HOUR_TO_MINUTE, 7380000},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, 7384500},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, 184500},
    };
    const SQLUINTEGER clean[5] = {1, 2, 3, 4, 500000};
    // Each out of its range, or counted, had it been read.
    const SQLUINTEGER stray[5] = {7, 30, 61, 75, 999999999};
    // Codes of interval_type: none, every kind, one of no kind (written as
    // the bytes an application leaves, which the enumeration has no name for).
    std::vector<int32_t> types = {0, 99};
    for (int32_t kind = SQL_IS_YEAR; kind <= SQL_IS_MINUTE_TO_SECOND; ++kind)
        types.push_back(kind);
    static_assert(sizeof(SQLINTERVAL) == sizeof(int32_t), "interval_type is a 32-bit code");
    for (const auto& k : kinds) {
        int first = -1;
        int last = -1;
        const bool dayTime = sqlparser_p::DayTimeFieldsOf(k.cType - 100, first, last);
        ASSERT_EQ(dayTime, k.ms >= 0) << k.cType;
        const bool seconds = dayTime && last == sqlparser_p::kIntervalSecond;
        for (const int32_t type : types) {
            for (const bool strays : {false, true}) {
                for (const SQLSMALLINT sign : {SQL_FALSE, SQL_TRUE}) {
                    SCOPED_TRACE("C type " + std::to_string(k.cType) + ", interval_type " + std::to_string(type) +
                                 (strays ? ", stray fields" : "") + (sign == SQL_TRUE ? ", negative" : ""));
                    SQL_INTERVAL_STRUCT interval{};
                    std::memcpy(&interval.interval_type, &type, sizeof type);
                    interval.interval_sign = sign;
                    SQLUINTEGER fields[5];
                    for (int i = 0; i < 5; ++i) {
                        const bool own = dayTime && (i == 4 ? seconds : i >= first && i <= last);
                        fields[i] = own ? clean[i] : strays ? stray[i] : 0;
                    }
                    interval.intval.day_second = {fields[0], fields[1], fields[2], fields[3], fields[4]};
                    if (!dayTime && !strays)
                        interval.intval.year_month = {3, 5};
                    CSQLParser holder;
                    holder._Init(k.cType, &interval, sizeof interval, false);
                    holder._SetIntervalPrecision(seconds ? 6 : 0);
                    std::unique_ptr<VValueSingle> value(holder.CreateVValue(SQL_INTERVAL_DAY_TO_SECOND));
                    if (!dayTime) {
                        EXPECT_EQ(value, nullptr);
                        EXPECT_EQ(holder.GetStatus(), kSQLState_07006);
                        continue;
                    }
                    ASSERT_NE(value, nullptr) << holder.GetStatus();
                    EXPECT_EQ(value->GetLong8(), sign == SQL_TRUE ? -k.ms : k.ms);
                }
            }
        }
    }
}

namespace {

// An interval structure as its fields: sign, day, hour, minute, second,
// fraction; or the SQLSTATE of a conversion that gave none.
std::string IntervalText(const Output& inOut)
{
    static const std::map<Eodbc3ErrorCode, const char*> kRefusals = {
        {kSQLState_22018, "22018"}, {kSQLState_22015, "22015"}, {kSQLState_07006, "07006"}};
    if (inOut.status != kSQLState_00000 && inOut.status != kSQLState_01S07) {
        const auto refusal = kRefusals.find(inOut.status);
        return refusal != kRefusals.end() ? refusal->second : "state " + std::to_string(inOut.status);
    }
    const auto interval = As<SQL_INTERVAL_STRUCT>(inOut);
    const SQL_DAY_SECOND_STRUCT& f = interval.intval.day_second;
    char text[96];
    std::snprintf(text, sizeof text, "%s%u %u:%u:%u.%u%s", interval.interval_sign == SQL_TRUE ? "-" : "", f.day,
                  f.hour, f.minute, f.second, f.fraction, inOut.status == kSQLState_01S07 ? " 01S07" : "");
    return text;
}

Output IntervalOf(const VValueSingle& inValue, int32_t inCType, int16_t inPrecision, int32_t inLeading)
{
    Output out;
    out.bytes.assign(28, 0xEE);
    CSQLParser holder(qurn::VTC_UTF_8);
    holder._AdoptBuffer(out.bytes.data(), 28);
    holder._SetType(inCType);
    holder._SetIntervalPrecision(inPrecision);
    holder._SetIntervalLeadingPrecision(inLeading);
    holder._Init(inValue, 0, 0);
    out.length = holder.GetLength();
    out.status = holder.GetStatus();
    return out;
}

// A text read into an interval C type at a seconds and a leading precision,
// and what IntervalText shows of it.
struct IntervalTextCase {
    const char* text;
    int32_t cType;
    int16_t precision; // seconds precision
    int32_t leading;   // leading precision
    const char* expected;
};

void ExpectIntervalTexts(const std::vector<IntervalTextCase>& inCases)
{
    for (const auto& c : inCases) {
        EXPECT_EQ(IntervalText(IntervalOf(VString(c.text), c.cType, c.precision, c.leading)), c.expected)
            << c.text << " as " << c.cType << " at " << c.leading << " and " << c.precision << " digits";
    }
}

} // namespace

// A text read into an interval C type is read to its last digit, as ODBC
// converts character data to an interval: a field after the leading one out
// of its range is no interval (22018: '12:61:00' was read as 13:01:00,
// '23:59:60' as a day), a leading field of more digits than the leading
// precision is 22015, the fields below the type's last and a fraction finer
// than its seconds precision are cut with 01S07 ('00:00:00.0005' at 6 digits
// is 500; it was 0, unsaid). An interval literal's qualifier says which
// fields its text gives. The server's durations (milliseconds) go the same
// way.
TEST(CSQLParserTest, AnIntervalIsWrittenFromATextToItsLastDigit)
{
    ExpectIntervalTexts({
        {"12:61:00", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018"},
        {"23:59:60", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018"},
        {"1 24:00:00", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018"},
        {"1 23:59:59.999999", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "1 23:59:59.999999"},
        {"24:00:00", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "1 0:0:0.0"},
        {"36:00:00", SQL_C_INTERVAL_HOUR, 0, 2, "0 36:0:0.0"},
        {"-1 02:03:04.5", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "-1 2:3:4.500000"},
        {"00:00:00.0005", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:0.500"},
        {"00:00:00.0005", SQL_C_INTERVAL_SECOND, 3, 2, "0 0:0:0.0 01S07"},
        {"00:00:00.0005", SQL_C_INTERVAL_HOUR_TO_MINUTE, 0, 2, "0 0:0:0.0 01S07"},
        {"00:00:01.1234567891", SQL_C_INTERVAL_SECOND, 9, 2, "0 0:0:1.123456789 01S07"},
        {"00:00:01.1234567890", SQL_C_INTERVAL_SECOND, 9, 2, "0 0:0:1.123456789"},
        {"01:02:03", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:62:0.0 01S07"},
        {"100:00:00", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "22015"},
        {"100:00:00", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 3, "0 100:0:0.0"},
        {"99:59:59", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "0 99:59:59.0"},
        {"90", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "0 0:1:30.0"},
        {"4294967295", SQL_C_INTERVAL_SECOND, 6, 10, "0 0:0:4294967295.0"},
        {"4294967296", SQL_C_INTERVAL_SECOND, 6, 10, "22015"},
        {"99999999999999999999:00:00", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 10, "22015"},
        {"{INTERVAL '90' MINUTE}", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:90:0.0"},
        {"{INTERVAL '90' MINUTE}", SQL_C_INTERVAL_HOUR, 0, 2, "0 1:0:0.0 01S07"},
        {"{interval '1:30' minute to second}", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:90.0"},
        {"INTERVAL -'1 02' DAY(3) TO HOUR", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "-1 2:0:0.0"},
        {"{INTERVAL '2.25' SECOND(2, 3)}", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:2.250000"},
        {"{INTERVAL '1:61' MINUTE TO SECOND}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '01:02:03' MINUTE TO SECOND}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '1-2' YEAR TO MONTH}", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018"},
        {"{t '10:20:30.123456'}", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "0 10:20:30.123456"},
        {"{t '10:60:00'}", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "22018"},
        {"PT90M", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:90:0.0"},
        {"-00:00:00", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:0.0"},
        {"soon", SQL_C_INTERVAL_SECOND, 6, 2, "22018"},
        {"5:", SQL_C_INTERVAL_HOUR_TO_MINUTE, 6, 2, "22018"},
        {"00:00:01", SQL_C_INTERVAL_YEAR, 6, 2, "07006"},
    });

    // The server's durations: whole milliseconds.
    const struct {
        int64_t ms;
        int32_t cType;
        int32_t leading;
        const char* expected;
    } durations[] = {
        {3723500, SQL_C_INTERVAL_MINUTE, 2, "0 0:62:0.0 01S07"},
        {100 * 3600000LL, SQL_C_INTERVAL_HOUR, 2, "22015"},
        {100 * 3600000LL, SQL_C_INTERVAL_HOUR, 3, "0 100:0:0.0"},
        {100 * 3600000LL, SQL_C_INTERVAL_DAY_TO_HOUR, 2, "4 4:0:0.0"},
        {-(99 * 86400000LL + 1), SQL_C_INTERVAL_DAY_TO_SECOND, 2, "-99 0:0:0.1000"},
        {-(99 * 86400000LL + 1), SQL_C_INTERVAL_DAY_TO_SECOND, 0, "-99 0:0:0.1000"}, // 0 counts as 2
        {100 * 86400000LL, SQL_C_INTERVAL_DAY, 2, "22015"},
        {100 * 86400000LL, SQL_C_INTERVAL_DAY, 1000, "100 0:0:0.0"},
    };
    for (const auto& d : durations) {
        EXPECT_EQ(IntervalText(IntervalOf(qurn::VDuration(d.ms), d.cType, 6, d.leading)), d.expected)
            << d.ms << " as " << d.cType << " at " << d.leading;
    }
    // The holder's own leading precision, until set, is ODBC's default.
    CSQLParser fresh;
    EXPECT_EQ(fresh.GetIntervalLeadingPrecision(), 2);
    fresh._SetIntervalLeadingPrecision(5);
    fresh._Flush();
    EXPECT_EQ(fresh.GetIntervalLeadingPrecision(), 2);
}

// Issue 110: an interval text is read as SQL and ODBC define it, in the C
// type's fields. A literal's qualifier may carry precisions, each field in
// its place ({INTERVAL '1:30' MINUTE(2) TO SECOND} was refused and its text
// read as 1 h 30 min); the leading field keeps to the literal's leading
// precision and the fraction to its seconds precision (2 and 6 unless
// given), and any text that begins with the word INTERVAL and is no whole
// literal is 22018 (a trailing word, a second brace, a brace not closed were
// read as the quoted text's seconds). An ISO 8601 duration of years or
// months, which have no length in days, is 22018 (P1M was 30 days, P1Y 360),
// and its fraction is read to its last digit (PT0.0005S was 0, PT1.0000005S
// cut unsaid). A number, and a number's text, is that many of a single
// field (7 as hours was 7 seconds, 0 hours with 01S07), seconds of more
// fields; the fields alone are read in their places ('1:30' of minutes to
// seconds is a minute and a half).
TEST(CSQLParserTest, IntervalsAreReadInTheirTypesFields)
{
    ExpectIntervalTexts({
        // Literals with precisions, braces or not, signed.
        {"{INTERVAL '1:30' MINUTE(2) TO SECOND}", SQL_C_INTERVAL_SECOND, 6, 3, "0 0:0:90.0"},
        {"{INTERVAL '1:30' MINUTE(2) TO SECOND}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "0 0:1:30.0"},
        {"INTERVAL '1:30' MINUTE(2) TO SECOND(3)", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "0 0:1:30.0"},
        {"{interval -'1:30.125' minute(2) to second(3)}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "-0 0:1:30.125000"},
        {"{INTERVAL '163 12:39:59.163' DAY(3) TO SECOND(3)}", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 3,
         "163 12:39:59.163000"},
        {"{INTERVAL '163:39' HOUR(3) TO MINUTE}", SQL_C_INTERVAL_HOUR_TO_MINUTE, 0, 3, "0 163:39:0.0"},
        {"{INTERVAL '22.1234567' SECOND(2, 7)}", SQL_C_INTERVAL_SECOND, 9, 2, "0 0:0:22.123456700"},
        {" { INTERVAL + '5' DAY(1) } ", SQL_C_INTERVAL_DAY, 0, 2, "5 0:0:0.0"},
        {"{INTERVAL '5'}", SQL_C_INTERVAL_DAY, 0, 2, "5 0:0:0.0"},
        // Literals beyond their own precisions, or of another form.
        {"{INTERVAL '163' HOUR(2)}", SQL_C_INTERVAL_HOUR, 0, 3, "22018"},
        {"{INTERVAL '100' DAY}", SQL_C_INTERVAL_DAY, 0, 3, "22018"},
        {"{INTERVAL '22.1234567' SECOND}", SQL_C_INTERVAL_SECOND, 9, 2, "22018"},
        {"{INTERVAL '1:30.5' MINUTE TO SECOND(0)}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '5' DAY} x", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"{INTERVAL '5' DAY}}", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"{INTERVAL '5' DAY", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"INTERVAL '5' DAY}", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"{INTERVAL '5' DAY(2, 3)}", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"{INTERVAL '5' DAY(0)}", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"{INTERVAL '5' DAY(2}", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"{INTERVAL '5' SECOND TO SECOND}", SQL_C_INTERVAL_SECOND, 6, 2, "22018"},
        {"{INTERVAL '1 2' DAY TO HOUR(2)}", SQL_C_INTERVAL_DAY_TO_HOUR, 0, 2, "22018"},
        {"{INTERVAL '1:30' MINUTE(2) TO SECOND(3, 4)}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '1:30' MINUTE TO}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '1:30' MINUTE SECOND}", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '1:30' HOUR TO SECOND}", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL '1-2' YEAR(2) TO MONTH}", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018"},
        {"{INTERVAL 'P1D' DAY}", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        // ISO 8601 durations.
        {"P1M", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018"},
        {"P1Y", SQL_C_INTERVAL_DAY, 0, 3, "22018"},
        {"P0Y1D", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"PT1M", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:1:0.0"},
        {"P1W", SQL_C_INTERVAL_DAY, 0, 2, "7 0:0:0.0"},
        {"-P1DT2H", SQL_C_INTERVAL_DAY_TO_HOUR, 0, 2, "-1 2:0:0.0"},
        {"PT0.0005S", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:0.500"},
        {"PT0,0005S", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:0.500"},
        {"PT1.0000005S", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:1.0 01S07"},
        {"PT1.0000005S", SQL_C_INTERVAL_SECOND, 7, 2, "0 0:0:1.5"},
        {"PT1.5H", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:90:0.0"},
        {"PT0.000000000000000000001H", SQL_C_INTERVAL_SECOND, 9, 2, "0 0:0:0.0 01S07"},
        {"P1.5DT1H", SQL_C_INTERVAL_DAY_TO_HOUR, 0, 2, "22018"},
        {"PT", SQL_C_INTERVAL_SECOND, 6, 2, "22018"},
        {"P1D2H", SQL_C_INTERVAL_DAY_TO_HOUR, 0, 2, "22018"},
        {"P1DT", SQL_C_INTERVAL_DAY, 0, 2, "22018"},
        {"PT1S2M", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
        // Numbers' texts: that many of a single field, seconds of more.
        {"7", SQL_C_INTERVAL_HOUR, 0, 2, "0 7:0:0.0"},
        {" -5 ", SQL_C_INTERVAL_DAY, 0, 2, "-5 0:0:0.0"},
        {"7.5", SQL_C_INTERVAL_HOUR, 0, 2, "0 7:0:0.0 01S07"},
        {"1.5", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:1:0.0 01S07"},
        {"2.25", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:2.250000"},
        {"1e-05", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:0.10"},
        {"100", SQL_C_INTERVAL_HOUR, 0, 2, "22015"},
        {"1e30", SQL_C_INTERVAL_DAY, 0, 10, "22015"},
        {"90", SQL_C_INTERVAL_HOUR_TO_MINUTE, 0, 2, "0 0:1:0.0 01S07"},
        // The fields alone, in their places; else the plain forms.
        {"1:30", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "0 0:1:30.0"},
        {"-1:30.5", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "-0 0:1:30.500000"},
        {"1:30", SQL_C_INTERVAL_HOUR_TO_MINUTE, 0, 2, "0 1:30:0.0"},
        {"1 12", SQL_C_INTERVAL_DAY_TO_HOUR, 0, 2, "1 12:0:0.0"},
        {"1:30", SQL_C_INTERVAL_SECOND, 6, 10, "0 0:0:5400.0"},
        {"00:01:30", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "0 0:1:30.0"},
        {"1:75", SQL_C_INTERVAL_MINUTE_TO_SECOND, 6, 2, "22018"},
    });

    // Numbers of every kind. A real counts as the digits it is written with:
    // 86400.123 (a duration the server stored as seconds) is a day and 123
    // ms, not the 122.99999999... of its binary value.
    qurn::VDecimalNumber oneAndAHalf;
    ASSERT_EQ(oneAndAHalf.FromText("1.5", 3), qurn::VE_OK);
    const std::unique_ptr<qurn::VFloat> decimal(sqlparser_p::NewFloat(oneAndAHalf));
    const qurn::VLong seven(7);
    const qurn::VLong minusSeven(-7);
    const qurn::VLong hundred(100);
    const qurn::VLong ninety(90);
    const qurn::VLong8 most(INT64_MAX);
    const qurn::VReal sevenAndAHalf(7.5);
    const qurn::VReal dayAndMilliseconds(86400.123);
    const qurn::VReal tenth(0.1);
    const qurn::VReal infinite(HUGE_VAL);
    const qurn::VBoolean yes(true);
    const struct {
        const VValueSingle* value;
        int32_t cType;
        int32_t leading;
        const char* expected;
    } numbers[] = {
        {&seven, SQL_C_INTERVAL_HOUR, 2, "0 7:0:0.0"},
        {&seven, SQL_C_INTERVAL_DAY, 2, "7 0:0:0.0"},
        {&seven, SQL_C_INTERVAL_MINUTE, 2, "0 0:7:0.0"},
        {&seven, SQL_C_INTERVAL_SECOND, 2, "0 0:0:7.0"},
        {&minusSeven, SQL_C_INTERVAL_MINUTE, 2, "-0 0:7:0.0"},
        {&hundred, SQL_C_INTERVAL_HOUR, 2, "22015"},
        {&hundred, SQL_C_INTERVAL_HOUR, 3, "0 100:0:0.0"},
        {&most, SQL_C_INTERVAL_SECOND, 10, "22015"},
        {&ninety, SQL_C_INTERVAL_MINUTE_TO_SECOND, 2, "0 0:1:30.0"},
        {&ninety, SQL_C_INTERVAL_DAY_TO_HOUR, 2, "0 0:0:0.0 01S07"},
        {&sevenAndAHalf, SQL_C_INTERVAL_HOUR, 2, "0 7:0:0.0 01S07"},
        {&sevenAndAHalf, SQL_C_INTERVAL_HOUR_TO_SECOND, 2, "0 0:0:7.500000"},
        {&dayAndMilliseconds, SQL_C_INTERVAL_DAY_TO_SECOND, 2, "1 0:0:0.123000"},
        {&tenth, SQL_C_INTERVAL_SECOND, 2, "0 0:0:0.100000"},
        {&infinite, SQL_C_INTERVAL_SECOND, 10, "22015"},
        {decimal.get(), SQL_C_INTERVAL_MINUTE, 2, "0 0:1:0.0 01S07"},
        {decimal.get(), SQL_C_INTERVAL_SECOND, 2, "0 0:0:1.500000"},
        {&yes, SQL_C_INTERVAL_DAY, 2, "1 0:0:0.0"},
    };
    for (const auto& n : numbers) {
        VString shown;
        n.value->GetString(shown);
        EXPECT_EQ(IntervalText(IntervalOf(*n.value, n.cType, 6, n.leading)), n.expected)
            << StringUtils::ToUTF8(shown) << " as " << n.cType << " at " << n.leading;
    }
}

// Issue 110: a text parameter of a day-time interval SQL type is read in that
// type's fields as the values read into interval C types are ('90' as
// SQL_INTERVAL_DAY is 90 days; it went as the text, which a column of
// durations read as 90 seconds), and made the duration that a structure of
// those fields makes: a value such a structure cannot hold, below its last
// field or past its leading field's 32 bits, is 22015; no interval 22018;
// years and months, which no duration holds, 07006.
TEST(CSQLParserTest, AnIntervalParameterTextIsReadInItsSQLTypesFields)
{
    const struct {
        const char* text;
        int32_t sqlType;
        int64_t milliseconds; // or the SQLSTATE's number below
        Eodbc3ErrorCode refusal;
    } cases[] = {
        {"90", SQL_INTERVAL_DAY, 90 * 86400000LL, kSQLState_00000},
        {"{INTERVAL '5' DAY}", SQL_INTERVAL_DAY, 5 * 86400000LL, kSQLState_00000},
        {"{INTERVAL '5' DAY}", SQL_INTERVAL_DAY_TO_SECOND, 5 * 86400000LL, kSQLState_00000},
        {"-7", SQL_INTERVAL_HOUR, -7 * 3600000LL, kSQLState_00000},
        {"1:30", SQL_INTERVAL_MINUTE_TO_SECOND, 90000, kSQLState_00000},
        {"1:30", SQL_INTERVAL_HOUR_TO_MINUTE, 90 * 60000, kSQLState_00000},
        {"PT0.0005S", SQL_INTERVAL_SECOND, 0, kSQLState_00000},
        {"1.25", SQL_INTERVAL_SECOND, 1250, kSQLState_00000},
        {"4294967295", SQL_INTERVAL_DAY, 4294967295LL * 86400000, kSQLState_00000},
        {"4294967296", SQL_INTERVAL_DAY, 0, kSQLState_22015},
        {"{INTERVAL '1:30' MINUTE TO SECOND}", SQL_INTERVAL_MINUTE, 0, kSQLState_22015},
        {"1.5", SQL_INTERVAL_MINUTE, 0, kSQLState_22015},
        {"1 12", SQL_INTERVAL_DAY, 0, kSQLState_22015},
        {"{INTERVAL '5' DAY} x", SQL_INTERVAL_DAY, 0, kSQLState_22018},
        {"P1M", SQL_INTERVAL_DAY_TO_SECOND, 0, kSQLState_22018},
        {"1:75", SQL_INTERVAL_MINUTE_TO_SECOND, 0, kSQLState_22018},
        {"soon", SQL_INTERVAL_SECOND, 0, kSQLState_22018},
        {"5", SQL_INTERVAL_YEAR, 0, kSQLState_07006},
        {"1-2", SQL_INTERVAL_YEAR_TO_MONTH, 0, kSQLState_07006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.sqlType));
        Eodbc3ErrorCode status = kSQLState_00000;
        std::unique_ptr<VValueSingle> value(CSQLParser::CreateVValueFromText(VString(c.text), c.sqlType, status));
        EXPECT_EQ(status, c.refusal);
        if (c.refusal != kSQLState_00000) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(KindOf(*value), qurn::VK_DURATION);
        EXPECT_EQ(static_cast<qurn::VDuration&>(*value).ConvertToMilliseconds(), c.milliseconds);
    }
}

TEST(CSQLParserTest, GuidsNullsAndUnknownTargets)
{
    qurn::VUUIDBuffer bytes;
    for (int i = 0; i < 16; ++i)
        bytes.fBytes[i] = static_cast<uint8_t>(i + 1);
    qurn::VUUID uuid(bytes);
    const SQLGUID expected = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    Output guid = ToBuffer(uuid, SQL_C_GUID, 16);
    EXPECT_EQ(guid.length, 16);
    EXPECT_EQ(std::memcmp(guid.bytes.data(), &expected, 16), 0);
    Output fromText = ToBuffer(VString("01020304-0506-0708-090A-0B0C0D0E0F10"), SQL_C_GUID, 16);
    EXPECT_EQ(std::memcmp(fromText.bytes.data(), &expected, 16), 0);
    EXPECT_EQ(ToBuffer(VString("xyz"), SQL_C_GUID, 16).status, kSQLState_22018);

    qurn::VLong null(5);
    null.SetNull(true);
    Output nothing = ToBuffer(null, SQL_C_SLONG, 4);
    EXPECT_EQ(nothing.length, SQL_NULL_DATA);
    EXPECT_EQ(nothing.bytes, std::vector<uint8_t>(4, 0xEE));

    Output unknown = ToBuffer(qurn::VLong(5), 12345, 4);
    EXPECT_EQ(unknown.length, 0);
    EXPECT_EQ(unknown.status, kSQLState_07006);
}

// ---------------------------------------------------------------------------
// Date-time texts

namespace {

// A date, time or time stamp as fields; year -1 stands for today's date.
struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t nanoseconds = 0;
};
constexpr int kToday = -1;

// Today's local date (ODBC's current date).
Fields Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0, 0};
}

// What a text gives as one C type or SQL type: fields, or the SQLSTATE of
// a refusal; a warning comes with its fields.
struct Outcome {
    Eodbc3ErrorCode status;
    Fields fields;
};
Outcome Gives(Fields inFields, Eodbc3ErrorCode inStatus = kSQLState_00000) { return {inStatus, inFields}; }
Outcome Refused(Eodbc3ErrorCode inStatus) { return {inStatus, {}}; }

// The fields read match the expected ones, today's date being the one
// before or after the conversion (a run across midnight sees either).
::testing::AssertionResult SameFields(const Fields& inExpected, const Fields& inGot, const Fields& inBefore,
                                      const Fields& inAfter)
{
    Fields expected = inExpected;
    const auto same = [&](const Fields& inDate) {
        if (inExpected.year == kToday) {
            expected.year = inDate.year;
            expected.month = inDate.month;
            expected.day = inDate.day;
        }
        return std::memcmp(&expected, &inGot, sizeof expected) == 0;
    };
    if (same(inBefore) || same(inAfter))
        return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "got %04d-%02d-%02d %02d:%02d:%02d.%09u, expected %04d-%02d-%02d %02d:%02d:%02d.%09u",
                  inGot.year, inGot.month, inGot.day, inGot.hour, inGot.minute, inGot.second, inGot.nanoseconds,
                  expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second,
                  expected.nanoseconds);
    return ::testing::AssertionFailure() << text;
}

} // namespace

// A text read into a date, a time or a time stamp structure (a bound column,
// SQLGetData) is one only when it is one: ODBC's forms and ISO 8601's, an
// offset from UTC turned into UTC; a time of day as a time stamp is on
// today's date; anything else, groups of digits of other lengths, fields out
// of range and junk around them among them, is 22018 and writes nothing.
TEST(CSQLParserTest, TextsAreReadIntoDateTimeStructuresOnlyWhenTheyAreDatesOrTimes)
{
    const Outcome no = Refused(kSQLState_22018);
    const struct {
        const char* text;
        Outcome date, time, stamp;
    } cases[] = {
        {"2024-01-02", Gives({2024, 1, 2}), no, Gives({2024, 1, 2})},
        {"10:11:12", no, Gives({0, 0, 0, 10, 11, 12}), Gives({kToday, 0, 0, 10, 11, 12})},
        {"10:11:12.5", no, Gives({0, 0, 0, 10, 11, 12}, kSQLState_01S07), Gives({kToday, 0, 0, 10, 11, 12, 500000000})},
        {"10:11:12Z", no, Gives({0, 0, 0, 10, 11, 12}), Gives({kToday, 0, 0, 10, 11, 12})},
        {"2024-01-02 10:11:12.123456789", Gives({2024, 1, 2}, kSQLState_01S07),
         Gives({0, 0, 0, 10, 11, 12}, kSQLState_01S07), Gives({2024, 1, 2, 10, 11, 12, 123456789})},
        {"2024-01-02 00:00:00", Gives({2024, 1, 2}), Gives({0, 0, 0, 0, 0, 0}), Gives({2024, 1, 2})},
        {"2024-01-02T10:11:12", Gives({2024, 1, 2}, kSQLState_01S07), Gives({0, 0, 0, 10, 11, 12}),
         Gives({2024, 1, 2, 10, 11, 12})},
        {"2024-01-02T10:11:12.5Z", Gives({2024, 1, 2}, kSQLState_01S07), Gives({0, 0, 0, 10, 11, 12}, kSQLState_01S07),
         Gives({2024, 1, 2, 10, 11, 12, 500000000})},
        // An offset gives the same instant in UTC, across days and years.
        {"2024-01-02T10:11:12-05:00", Gives({2024, 1, 2}, kSQLState_01S07), Gives({0, 0, 0, 15, 11, 12}),
         Gives({2024, 1, 2, 15, 11, 12})},
        {"1940-09-16 20:27:25+02:00", Gives({1940, 9, 16}, kSQLState_01S07), Gives({0, 0, 0, 18, 27, 25}),
         Gives({1940, 9, 16, 18, 27, 25})},
        {"2024-01-01 01:00:00.25+02:30", Gives({2023, 12, 31}, kSQLState_01S07),
         Gives({0, 0, 0, 22, 30, 0}, kSQLState_01S07), Gives({2023, 12, 31, 22, 30, 0, 250000000})},
        {"2024-02-28 23:30:00-01:00", Gives({2024, 2, 29}, kSQLState_01S07), Gives({0, 0, 0, 0, 30, 0}),
         Gives({2024, 2, 29, 0, 30, 0})},
        {"2024-01-02 10:11:12+00:00", Gives({2024, 1, 2}, kSQLState_01S07), Gives({0, 0, 0, 10, 11, 12}),
         Gives({2024, 1, 2, 10, 11, 12})},
        {"2024-01-02 10:11:12+14:00", Gives({2024, 1, 1}, kSQLState_01S07), Gives({0, 0, 0, 20, 11, 12}),
         Gives({2024, 1, 1, 20, 11, 12})},
        {"2024-01-02 10:11:12-14:00", Gives({2024, 1, 3}, kSQLState_01S07), Gives({0, 0, 0, 0, 11, 12}),
         Gives({2024, 1, 3, 0, 11, 12})},
        // Blanks around it are dropped; ODBC's escapes hold ODBC's forms.
        {" \t2024-01-02  ", Gives({2024, 1, 2}), no, Gives({2024, 1, 2})},
        {"{d '2024-01-02'}", Gives({2024, 1, 2}), no, Gives({2024, 1, 2})},
        {"{ t '10:11:12' }", no, Gives({0, 0, 0, 10, 11, 12}), Gives({kToday, 0, 0, 10, 11, 12})},
        {"{TS '2024-01-02 10:11:12.5'}", Gives({2024, 1, 2}, kSQLState_01S07),
         Gives({0, 0, 0, 10, 11, 12}, kSQLState_01S07), Gives({2024, 1, 2, 10, 11, 12, 500000000})},
        {"{ts '2024-01-02T10:11:12'}", no, no, no},
        {"{d '10:11:12'}", no, no, no},
        {"{d '2024-01-02'", no, no, no},
        {"{d '2024-01-02'} x", no, no, no},
        {"{x '2024-01-02'}", no, no, no},
        // What the reader took before: any groups of digits.
        {"03:02:24", no, Gives({0, 0, 0, 3, 2, 24}), Gives({kToday, 0, 0, 3, 2, 24})},
        {"C3A9C3A9", no, no, no},
        {"00", no, no, no},
        {"24-01-02", no, no, no},
        {"2024-1-2", no, no, no},
        {"20240102", no, no, no},
        {"2024/01/02", no, no, no},
        {"2024-01-02 10:11", no, no, no},
        {"10:11", no, no, no},
        {"2024-01-02 10:11:12.", no, no, no},
        {"2024-01-02x", no, no, no},
        {"x2024-01-02", no, no, no},
        {"+2024-01-02", no, no, no},
        {"2024-01-02t10:11:12", no, no, no},
        {"2024-01-02  10:11:12", no, no, no},
        {"2024-01-02 10:11:12 +02:00", no, no, no},
        {"2024-01-02 10:11:12+0200", no, no, no},
        {"2024-01-02+02:00", no, no, no},
        {"2024-01-02Z", no, no, no},
        {"10:11:12+02:00", no, no, no},
        {"", no, no, no},
        {"   ", no, no, no},
        // Fields out of range.
        {"2024-13-01", no, no, no},
        {"2024-00-10", no, no, no},
        {"2024-01-00", no, no, no},
        {"2023-02-29", no, no, no},
        {"2024-04-31", no, no, no},
        {"24:00:00", no, no, no},
        {"2024-01-02 24:00:00", no, no, no},
        {"10:60:00", no, no, no},
        {"10:00:60", no, no, no},
        {"2024-01-02 10:11:12+15:00", no, no, no},
        {"2024-01-02 10:11:12+14:30", no, no, no},
        {"2024-01-02 10:11:12-14:01", no, no, no},
        {"2024-01-02 10:11:12+01:60", no, no, no},
        {"0000-01-01 00:30:00+01:00", no, no, no},
        {"9999-12-31 23:30:00-01:00", no, no, no},
    };
    for (const auto& c : cases) {
        const struct {
            int32_t cType;
            const Outcome& outcome;
        } readings[] = {{SQL_C_TYPE_DATE, c.date}, {SQL_C_TYPE_TIME, c.time}, {SQL_C_TYPE_TIMESTAMP, c.stamp}};
        for (const auto& reading : readings) {
            SCOPED_TRACE(std::string("'") + c.text + "' as C type " + std::to_string(reading.cType));
            const Fields before = Today();
            const Output out = ToBuffer(VString(c.text), reading.cType, 16);
            const Fields after = Today();
            EXPECT_EQ(out.status, reading.outcome.status);
            if (out.status != kSQLState_00000 && out.status != kSQLState_01S07) {
                EXPECT_EQ(out.length, 0);
                EXPECT_EQ(out.bytes, std::vector<uint8_t>(16, 0xEE)) << "a refusal writes nothing";
                continue;
            }
            Fields got{};
            if (reading.cType == SQL_C_TYPE_DATE) {
                const auto date = As<DATE_STRUCT>(out);
                got = {date.year, date.month, date.day, 0, 0, 0, 0};
                EXPECT_EQ(out.length, 6);
            } else if (reading.cType == SQL_C_TYPE_TIME) {
                const auto time = As<TIME_STRUCT>(out);
                got = {0, 0, 0, time.hour, time.minute, time.second, 0};
                EXPECT_EQ(out.length, 6);
            } else {
                const auto stamp = As<TIMESTAMP_STRUCT>(out);
                got = {stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.fraction};
                EXPECT_EQ(out.length, 16);
            }
            EXPECT_TRUE(SameFields(reading.outcome.fields, got, before, after));
        }
    }
}

// A text parameter of a date, time or time stamp SQL type is read by the
// same rules: a time of day sent as a time stamp is on today's date, a date
// takes no time of day (22008), a time takes the time of a time stamp; a
// text of no date or time, or of another type, is 22007, one with a field
// out of range 22008 whatever the type. The value sent holds milliseconds.
TEST(CSQLParserTest, TextParametersAreDatesOrTimesOnlyWhenTheyAreOnes)
{
    const Outcome format = Refused(kSQLState_22007);
    const Outcome overflow = Refused(kSQLState_22008);
    const struct {
        const char* text;
        Outcome date, time, stamp; // a time's fields are those of the duration sent
    } cases[] = {
        {"2024-01-02", Gives({2024, 1, 2}), format, Gives({2024, 1, 2})},
        {"10:11:12.5", format, Gives({0, 0, 0, 10, 11, 12, 500000000}), Gives({kToday, 0, 0, 10, 11, 12, 500000000})},
        {"2024-01-02 10:11:12.123456", overflow, Gives({0, 0, 0, 10, 11, 12, 123000000}),
         Gives({2024, 1, 2, 10, 11, 12, 123000000})},
        {"2024-01-02 00:00:00", Gives({2024, 1, 2}), Gives({0, 0, 0, 0, 0, 0}), Gives({2024, 1, 2})},
        {"2024-01-02 00:00:00.0001", overflow, Gives({0, 0, 0, 0, 0, 0}), Gives({2024, 1, 2})},
        {"2024-01-02T10:11:12-05:00", overflow, Gives({0, 0, 0, 15, 11, 12}), Gives({2024, 1, 2, 15, 11, 12})},
        {"2024-01-02 23:00:00-01:00", Gives({2024, 1, 3}), Gives({0, 0, 0, 0, 0, 0}), Gives({2024, 1, 3})},
        {"{d '2024-01-03'}", Gives({2024, 1, 3}), format, Gives({2024, 1, 3})},
        {"{t '10:20:30'}", format, Gives({0, 0, 0, 10, 20, 30}), Gives({kToday, 0, 0, 10, 20, 30})},
        // What the reader took before.
        {"03:02:24", format, Gives({0, 0, 0, 3, 2, 24}), Gives({kToday, 0, 0, 3, 2, 24})},
        {"00", format, format, format},
        {"24-01-02", format, format, format},
        {"not a date", format, format, format},
        {"2024-01-02 10:11", format, format, format},
        {"2024-13-01", overflow, overflow, overflow},
        {"2023-02-29 10:00:00", overflow, overflow, overflow},
        {"25:00:00", overflow, overflow, overflow},
        {"{t '25:00:00'}", overflow, overflow, overflow},
    };
    for (const auto& c : cases) {
        const struct {
            int32_t sqlType;
            const Outcome& outcome;
        } sendings[] = {{SQL_TYPE_DATE, c.date}, {SQL_TYPE_TIME, c.time}, {SQL_TYPE_TIMESTAMP, c.stamp}};
        for (const auto& sending : sendings) {
            SCOPED_TRACE(std::string("'") + c.text + "' as SQL type " + std::to_string(sending.sqlType));
            const Fields before = Today();
            Eodbc3ErrorCode status = kSQLState_00000;
            std::unique_ptr<VValueSingle> value(
                CSQLParser::CreateVValueFromText(VString(c.text), sending.sqlType, status));
            const Fields after = Today();
            EXPECT_EQ(status, sending.outcome.status);
            if (sending.outcome.status != kSQLState_00000) {
                EXPECT_EQ(value, nullptr);
                continue;
            }
            ASSERT_NE(value, nullptr);
            Fields got{};
            if (sending.sqlType == SQL_TYPE_TIME) {
                ASSERT_EQ(KindOf(*value), qurn::VK_DURATION);
                const int64_t ms = static_cast<qurn::VDuration&>(*value).ConvertToMilliseconds();
                got = {0, 0, 0, static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                       static_cast<int>(ms / 1000 % 60), static_cast<uint32_t>(ms % 1000) * 1000000u};
            } else {
                ASSERT_EQ(KindOf(*value), qurn::VK_TIME);
                int16_t y, mo, d, h, mi, s, ms;
                static_cast<qurn::VTime&>(*value).GetUTCTime(y, mo, d, h, mi, s, ms);
                got = {y, mo, d, h, mi, s, static_cast<uint32_t>(ms) * 1000000u};
            }
            EXPECT_TRUE(SameFields(sending.outcome.fields, got, before, after));
        }
    }
}

namespace {

// A random text near the forms of dates, times and time stamps: groups of
// digits of the usual widths and others, fields in range and out of it,
// separators, fractions, zones and offsets, now and then a character put in,
// changed or taken out.
std::string RandomDateTimeText(std::mt19937& ioRandom)
{
    std::uniform_int_distribution<int> percent(0, 99);
    const auto between = [&](int inLow, int inHigh) { return std::uniform_int_distribution<int>(inLow, inHigh)(ioRandom); };
    // A field of inWidth digits holding mostly values from inLow to inHigh;
    // now and then another width or any value.
    const auto field = [&](int inWidth, int inLow, int inHigh) {
        int width = inWidth;
        int value = between(inLow, inHigh);
        if (percent(ioRandom) < 8)
            width = between(1, 5);
        if (percent(ioRandom) < 5)
            value = between(0, 99999);
        std::string digits = std::to_string(value);
        if (static_cast<int>(digits.size()) > width)
            digits = digits.substr(digits.size() - static_cast<size_t>(width));
        return std::string(static_cast<size_t>(width) - digits.size(), '0') + digits;
    };
    const auto date = [&] {
        const char separator = percent(ioRandom) < 95 ? '-' : '/';
        const int year = percent(ioRandom) < 80 ? between(1900, 2100) : between(0, 9999);
        return field(4, year, year) + separator + field(2, 0, 13) + separator + field(2, 0, 32);
    };
    const auto clock = [&] {
        std::string text = field(2, 0, 24) + ":" + field(2, 0, 60);
        if (percent(ioRandom) < 92)
            text += ":" + field(2, 0, 60);
        if (percent(ioRandom) < 40) {
            text += ".";
            for (int n = between(0, 12); n > 0; --n)
                text += static_cast<char>('0' + between(0, 9));
        }
        return text;
    };
    const auto zone = [&] {
        const int kind = percent(ioRandom);
        if (kind < 60)
            return std::string();
        if (kind < 70)
            return std::string(kind < 68 ? "Z" : "z");
        const std::string sign = percent(ioRandom) < 50 ? "+" : "-";
        const std::string hours = field(2, 0, 16);
        const std::string minutes = field(2, 0, 61);
        if (kind < 94)
            return sign + hours + ":" + minutes;
        if (kind < 97)
            return sign + hours + minutes;
        return " " + sign + hours + ":" + minutes;
    };
    std::string text;
    const int shape = percent(ioRandom);
    if (shape < 45) {
        static const char* const kSeparators[] = {" ", " ", " ", "T", "T", "t", "  ", "x", ""};
        text = date() + kSeparators[between(0, 8)] + clock() + zone();
    } else if (shape < 70) {
        text = date() + (percent(ioRandom) < 10 ? zone() : std::string());
    } else if (shape < 95) {
        text = clock() + (percent(ioRandom) < 20 ? zone() : std::string());
    } else {
        static const char* const kWords[] = {"{d '2024-01-02'}", "{ts '2024-01-02 10:11:12'}", "now", "C3A9C3A9",
                                             "00", "24-01-02", "2460000.5"};
        text = kWords[between(0, 6)];
    }
    if (percent(ioRandom) < 12 && !text.empty()) {
        static const char kUnits[] = "0123456789-:. TZ+x";
        const size_t at = static_cast<size_t>(between(0, static_cast<int>(text.size()) - 1));
        const char unit = kUnits[between(0, static_cast<int>(sizeof kUnits) - 2)];
        switch (between(0, 2)) {
        case 0: text.insert(at, 1, unit); break;
        case 1: text[at] = unit; break;
        default: text.erase(at, 1); break;
        }
    }
    return text;
}

} // namespace

// The reader against SQLite's own date functions, on random texts near the
// forms: a text it reads is one that SQLite reads as the same instant (a
// time of day on SQLite's 2000-01-01; within the millisecond that SQLite
// rounds a finer fraction to), and a text SQLite does not read it does not
// read either. (It refuses more than SQLite: a day past the month's end,
// hour 24, times without seconds, blanks before a zone.) Blanks around a
// text, which ODBC drops, are dropped for SQLite as well, and SQLite is given
// the literal of an escape.
TEST(CSQLParserTest, DateTimeTextsAreReadAsSQLitesDateFunctionsReadThem)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &database), SQLITE_OK);
    sqlite3_stmt* judge = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT julianday(?1), (julianday(?1) - julianday(?2)) * 86400000.0", -1,
                                 &judge, nullptr),
              SQLITE_OK);
    std::mt19937 random(806);
    std::map<sqlparser_p::EDateTimeText, int> read;
    int refusedBySQLite = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = RandomDateTimeText(random);
        sqlparser_p::DateTimeFields fields;
        const sqlparser_p::EDateTimeText form = sqlparser_p::ReadDateTimeText(VString(text.c_str()), fields);
        const size_t first = text.find_first_not_of(" \t\r\n");
        const size_t last = text.find_last_not_of(" \t\r\n");
        std::string trimmed = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        if (!trimmed.empty() && trimmed[0] == '{' && trimmed.find('\'') != std::string::npos) {
            // An escape's literal.
            const size_t open = trimmed.find('\'');
            trimmed = trimmed.substr(open + 1, trimmed.find('\'', open + 1) - open - 1);
        }
        const bool readsIt = form == sqlparser_p::EDateTimeText::kDate || form == sqlparser_p::EDateTimeText::kTime ||
                             form == sqlparser_p::EDateTimeText::kTimeStamp;
        char ours[48];
        std::snprintf(ours, sizeof ours, "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                      form == sqlparser_p::EDateTimeText::kTime ? 2000 : fields.year,
                      form == sqlparser_p::EDateTimeText::kTime ? 1 : fields.month,
                      form == sqlparser_p::EDateTimeText::kTime ? 1 : fields.day, fields.hour, fields.minute,
                      fields.second, fields.nanoseconds / 1000000);
        sqlite3_reset(judge);
        sqlite3_bind_text(judge, 1, trimmed.c_str(), static_cast<int>(trimmed.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(judge, 2, ours, -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(judge), SQLITE_ROW);
        const bool sqliteReadsIt = sqlite3_column_type(judge, 0) != SQLITE_NULL;
        if (!sqliteReadsIt) {
            ++refusedBySQLite;
            EXPECT_FALSE(readsIt) << "'" << text << "' read as " << ours << ", SQLite reads no date in it";
            continue;
        }
        if (!readsIt)
            continue;
        ++read[form];
        ASSERT_NE(sqlite3_column_type(judge, 1), SQLITE_NULL) << ours;
        const double late = sqlite3_column_double(judge, 1);
        EXPECT_TRUE(late > -0.05 && late < 1.05) << "'" << text << "' read as " << ours << ", SQLite's instant "
                                                << late << " ms later";
    }
    sqlite3_finalize(judge);
    sqlite3_close(database);
    // Every form met many times, and texts of none.
    EXPECT_GT(read[sqlparser_p::EDateTimeText::kDate], 500);
    EXPECT_GT(read[sqlparser_p::EDateTimeText::kTime], 500);
    EXPECT_GT(read[sqlparser_p::EDateTimeText::kTimeStamp], 500);
    EXPECT_GT(refusedBySQLite, 1000);
}

// A text cut to a buffer ends at a whole character, and the next piece
// starts where it ended, in any buffer length.
TEST(CSQLParserTest, CutTextEndsAtAWholeCharacter)
{
    // U+FFFD is three bytes in UTF-8: into 3 bytes, nothing of it.
    const VString replacement(L"\uFFFDx");
    Output cut = ToBuffer(replacement, SQL_C_CHAR, 3);
    EXPECT_EQ(cut.status, kSQLState_01004);
    EXPECT_EQ(cut.length, 5);
    EXPECT_EQ(cut.bytes, std::vector<uint8_t>(3, 0));

    // Piece by piece through every buffer length: the pieces make the text.
    const VString mixed(L"a\u00e9\u65e5\U0001F600bc");
    for (const int32_t cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
        for (int64_t size = cType == SQL_C_CHAR ? 5 : 8; size <= 24; ++size) {
            std::vector<uint8_t> whole;
            int64_t offset = 0;
            for (int piece = 0; piece < 16; ++piece) {
                std::vector<uint8_t> buffer(static_cast<size_t>(size), 0xEE);
                CSQLParser holder(qurn::VTC_UTF_8);
                holder._AdoptBuffer(buffer.data(), size);
                holder._SetType(cType);
                holder._Init(mixed, 0, offset);
                whole.insert(whole.end(), buffer.begin(), buffer.begin() + holder.GetDelivered());
                offset += holder.GetDelivered();
                if (holder.GetStatus() != kSQLState_01004)
                    break;
            }
            const std::string expected = cType == SQL_C_CHAR ? "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\x62\x63"
                                                             : std::string();
            if (cType == SQL_C_CHAR) {
                EXPECT_EQ(std::string(whole.begin(), whole.end()), expected) << size;
            } else {
                const std::wstring text(reinterpret_cast<const wchar_t*>(whole.data()), whole.size() / 4);
                EXPECT_EQ(text, L"a\u00e9\u65e5\U0001F600bc") << size;
            }
        }
    }
}

// Numbers, booleans, times: their text, and a cut only in their fraction.
TEST(CSQLParserTest, NumbersAndTimesAsTextAreCutInTheirFractionOnly)
{
    qurn::VTime stamp;
    stamp.FromUTCTime(2024, 2, 29, 13, 45, 56, 789);
    const struct {
        std::shared_ptr<VValueSingle> value;
        int64_t size;
        const char* text;
        int64_t length;
        Eodbc3ErrorCode status;
    } cases[] = {
        {std::make_shared<qurn::VLong>(2147483647), 11, "2147483647", 10, kSQLState_00000},
        {std::make_shared<qurn::VLong>(2147483647), 5, "", 0, kSQLState_22003},
        {std::make_shared<qurn::VLong>(-5), 2, "", 0, kSQLState_22003},
        {std::make_shared<qurn::VReal>(1e308), 6, "", 0, kSQLState_22003},
        {std::make_shared<qurn::VReal>(1e308), 7, "1E+308", 6, kSQLState_00000},
        {std::make_shared<qurn::VReal>(0.30000000000000004), 32, "0.30000000000000004", 19, kSQLState_00000},
        {std::make_shared<qurn::VReal>(9007199254740992.0), 32, "9007199254740992", 16, kSQLState_00000},
        {std::make_shared<qurn::VReal>(123456789.123456789), 32, "123456789.12345679", 18, kSQLState_00000},
        {std::make_shared<qurn::VReal>(-1.5), 3, "-1", 4, kSQLState_01004},
        {std::make_shared<qurn::VFloat>(Decimal("1234.56")), 5, "1234", 7, kSQLState_01004},
        {std::make_shared<qurn::VFloat>(Decimal("1234.56")), 4, "", 0, kSQLState_22003},
        {std::make_shared<qurn::VBoolean>(true), 4, "1", 1, kSQLState_00000},
        {std::make_shared<qurn::VBoolean>(false), 4, "0", 1, kSQLState_00000},
        {std::make_shared<qurn::VDuration>(45296789), 16, "12:34:56.789", 12, kSQLState_00000},
        {std::make_shared<qurn::VDuration>(45296000), 16, "12:34:56", 8, kSQLState_00000},
        {std::make_shared<qurn::VDuration>(45296789), 10, "12:34:56.", 12, kSQLState_01004},
        {std::make_shared<qurn::VDuration>(45296789), 8, "", 0, kSQLState_22003},
        {std::make_shared<qurn::VTime>(stamp), 22, "2024-02-29 13:45:56.7", 23, kSQLState_01004},
        {std::make_shared<qurn::VTime>(stamp), 19, "", 0, kSQLState_22003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TextOf(*c.value) + " into " + std::to_string(c.size));
        Output out = ToBuffer(*c.value, SQL_C_CHAR, c.size);
        EXPECT_EQ(out.status, c.status);
        if (c.status == kSQLState_22003) {
            EXPECT_EQ(out.bytes, std::vector<uint8_t>(static_cast<size_t>(c.size), 0xEE)) << "nothing written";
            continue;
        }
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.bytes.data())), c.text);
        EXPECT_EQ(out.length - 1, c.length);
    }
}

TEST(CSQLParserTest, NarrowTextIsInTheHoldersCharacterSet)
{
    // Code page 1252: e acute is the one byte 0xE9.
    const unsigned char latin[] = {'c', 'a', 'f', 0xE9, 0};
    CSQLParser in(qurn::VTC_Win32Ansi);
    in._Init(SQL_C_CHAR, latin, SQL_NTS, false);
    std::unique_ptr<VValueSingle> text(in.CreateVValue());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextOf(*text), "caf\xC3\xA9");

    std::vector<uint8_t> buffer(8, 0xEE);
    CSQLParser out(qurn::VTC_Win32Ansi);
    out._AdoptBuffer(buffer.data(), 8);
    out._SetType(SQL_C_CHAR);
    out._Init(*text, 0, 0);
    EXPECT_EQ(out.GetLength(), 5);
    EXPECT_EQ(std::memcmp(buffer.data(), latin, 5), 0);
}

// A text with a character the holder's set cannot hold has no narrow form:
// 22018, nothing written, as SQL_C_CHAR and as its bytes (issue 110, item 8).
// Narrow bytes the set cannot read (not UTF-8 in UTF-8) make no parameter
// value: 22018 too.
TEST(CSQLParserTest, TextTheHoldersSetCannotHoldOrReadIs22018)
{
    const VString lacking(L"x\u00B2 \u200B");
    for (const int16_t type : {SQL_C_CHAR, SQL_C_BINARY}) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> buffer(8, 0xEE);
        CSQLParser out(qurn::VTC_DefaultTextExport);
        out._AdoptBuffer(buffer.data(), 8);
        out._SetType(type);
        out._Init(lacking, 0, 0);
        EXPECT_EQ(out.GetStatus(), kSQLState_22018);
        EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0xEE));
    }
    const unsigned char notUTF8[] = {'a', 0xE9, 'b', 0};
    CSQLParser in(qurn::VTC_UTF_8);
    in._Init(SQL_C_CHAR, notUTF8, SQL_NTS, false);
    EXPECT_EQ(in.CreateVValue(), nullptr);
    EXPECT_EQ(in.GetStatus(), kSQLState_22018);
    CSQLParser macRoman(qurn::VTC_DefaultTextExport);
    macRoman._Init(SQL_C_CHAR, notUTF8, SQL_NTS, false);
    std::unique_ptr<VValueSingle> read(macRoman.CreateVValue());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(TextOf(*read), "a\xC3\x88" "b"); // Mac Roman's 0xE9 is È
}
