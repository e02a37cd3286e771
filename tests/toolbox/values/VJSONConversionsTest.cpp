// Tests of the typed values' conversions to and from JSON values.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "VBoolean.h"
#include "VByte.h"
#include "ValueTestSupport_p.h"
#include "VCompareOptions.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VJSONObject.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

namespace qurn {
namespace {

using testing_p::Text;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();


// Reads a JSON value into a fresh value of the kind; answers its number and null flag.
template <class V>
std::pair<double, bool> Read(const VJSONValue& inJSON)
{
    V value;
    // Cleared so that the flag checked below can only have been set by FromJSONValue.
    value.SetDirty(false);
    // The checks here are EXPECT because ASSERT returns without a value, which a function with a
    // result can't do.
    EXPECT_EQ(value.FromJSONValue(inJSON), VE_OK);
    EXPECT_TRUE(value.IsDirty());
    return {value.GetReal(), value.IsNull()};
}

TEST(VJSONConversionsTest, IntegersFloorAndRefuseWhatDoesNotFit)
{
    // The four numbers are what each kind should hold afterwards; 0 also stands for a number the
    // kind refused.
    struct Case {
        const char* fName;
        VJSONValue fJSON;
        double fLong, fLong8, fWord, fByte;
    };
    // A double holds this power of two exactly. It is one more than the largest int64, while its
    // negative is the smallest int64 and still fits.
    const double two63 = 9223372036854775808.0;
    // Numbers are floored first and checked against the range afterwards: 32767.9 becomes 32767
    // and fits a VWord, but -128.5 becomes -129 and no longer fits a VByte. A number that doesn't
    // fit gives 0, not its low bits, and neither an error nor a null value. Texts are read up to
    // the first character that can't belong to the number, so "42.9x" gives 42.
    const Case cases[] = {
        {"2.7", VJSONValue(2.7), 2, 2, 2, 2},
        {"-2.5", VJSONValue(-2.5), -3, -3, -3, -3},
        {"3e10", VJSONValue(3e10), 0, 3e10, 0, 0},
        {"1e19", VJSONValue(1e19), 0, 0, 0, 0},
        {"2^63", VJSONValue(two63), 0, 0, 0, 0},
        {"-2^63", VJSONValue(-two63), 0, -two63, 0, 0},
        {"int32 bounds", VJSONValue(-2147483648.0), -2147483648.0, -2147483648.0, 0, 0},
        {"int32 max + 1", VJSONValue(2147483648.0), 0, 2147483648.0, 0, 0},
        {"int16 max", VJSONValue(32767.9), 32767, 32767, 32767, 0},
        {"int8 min", VJSONValue(-128.5), -129, -129, -129, 0},
        {"int8 max", VJSONValue(127.0), 127, 127, 127, 127},
        {"NaN", VJSONValue(kNaN), 0, 0, 0, 0},
        {"infinity", VJSONValue(-kInfinity), 0, 0, 0, 0},
        {"true", VJSONValue::sTrue, 1, 1, 1, 1},
        {"text", VJSONValue(VString("42.9x")), 42, 42, 42, 42},
    };
    for (const Case& c : cases) {
        // Names the case in failures reported from inside Read, whose own lines are the same for
        // every case.
        SCOPED_TRACE(c.fName);
        EXPECT_EQ(Read<VLong>(c.fJSON), std::make_pair(c.fLong, false));
        EXPECT_EQ(Read<VLong8>(c.fJSON), std::make_pair(c.fLong8, false));
        EXPECT_EQ(Read<VWord>(c.fJSON), std::make_pair(c.fWord, false));
        EXPECT_EQ(Read<VByte>(c.fJSON), std::make_pair(c.fByte, false));
    }
    EXPECT_EQ(Read<VLong>(VJSONValue::sNull), std::make_pair(0.0, true));
    EXPECT_EQ(Read<VLong8>(VJSONValue::sNull).second, true);
    EXPECT_EQ(Read<VByte>(VJSONValue::sNull).second, true);
}

TEST(VJSONConversionsTest, ScalarsToJSON)
{
    VJSONValue json;
    EXPECT_EQ(VLong(-7).GetJSONValue(json), VE_OK);
    EXPECT_EQ(json.GetNumber(), -7.0);
    // 2 to the 40th needs more than 32 bits but fits a double's 53-bit mantissa, so exact
    // comparison is right here.
    EXPECT_EQ(VLong8(int64_t{1} << 40).GetJSONValue(json), VE_OK);
    EXPECT_EQ(json.GetNumber(), 1099511627776.0);
    VWord(3).GetJSONValue(json);
    EXPECT_TRUE(json.IsNumber());
    VReal(2.5).GetJSONValue(json);
    EXPECT_EQ(json.GetNumber(), 2.5);
    VBoolean(true).GetJSONValue(json);
    EXPECT_TRUE(json.IsTrue());
    VBoolean(false).GetJSONValue(json);
    EXPECT_TRUE(json.IsFalse());
    // A duration is written as its plain count of milliseconds, sign included.
    VDuration(-1500).GetJSONValue(json);
    EXPECT_EQ(json.GetNumber(), -1500.0);

    VLong nullLong(5);
    // Each of these values has a number or a true underneath, so the test shows that the null flag
    // wins over the content.
    nullLong.SetNull(true);
    VBoolean nullBool(true);
    nullBool.SetNull(true);
    VReal nullReal(1.0);
    nullReal.SetNull(true);
    VDuration nullDuration(1);
    nullDuration.SetNull(true);
    // The casts give the list a single element type; the loop could not deduce one from four
    // different pointer types.
    for (const VValue* value : {static_cast<const VValue*>(&nullLong), static_cast<const VValue*>(&nullBool),
                                static_cast<const VValue*>(&nullReal), static_cast<const VValue*>(&nullDuration)}) {
        // Reset on each pass, or the null left by the previous value would satisfy the check
        // below.
        json.SetNumber(1);
        EXPECT_EQ(value->GetJSONValue(json), VE_OK);
        EXPECT_TRUE(json.IsNull());
    }
}

TEST(VJSONConversionsTest, BooleansRealsAndDurationsFromJSON)
{
    VBoolean boolean;
    boolean.FromJSONValue(VJSONValue(VString("0"))); // a non-empty string is true
    EXPECT_TRUE(boolean.Get());
    boolean.FromJSONValue(VJSONValue(0.0));
    EXPECT_FALSE(boolean.Get());
    boolean.FromJSONValue(VJSONValue::sNull);
    EXPECT_TRUE(boolean.IsNull());

    VReal real(4.5);
    // Cleared so that the flag seen further down has to come from one of the reads in between.
    real.SetDirty(false);
    real.FromJSONValue(VJSONValue::sNull);
    EXPECT_TRUE(real.IsNull());
    // Reading JSON null only sets the flag; the old number stays underneath. The duration below
    // behaves the same way.
    EXPECT_EQ(real.Get(), 4.5);
    real.FromJSONValue(VJSONValue(VString("1.25")));
    EXPECT_FALSE(real.IsNull());
    EXPECT_TRUE(real.IsDirty());
    EXPECT_EQ(real.Get(), 1.25);

    VDuration duration(9);
    duration.FromJSONValue(VJSONValue::sNull);
    EXPECT_TRUE(duration.IsNull());
    EXPECT_EQ(duration.ConvertToMilliseconds(), 9);
    struct Case {
        double fIn;
        int64_t fOut;
    };
    // Durations cut towards 0, so -2.7 gives -2 where the integer kinds floor to -3. Numbers past
    // the int64 range, NaN and infinity give 0 without making the duration null, while -2 to the
    // 63rd is still accepted.
    for (const Case c : {Case{-2.7, -2}, Case{2.7, 2}, Case{1e19, 0}, Case{kNaN, 0}, Case{kInfinity, 0},
                         Case{-9223372036854775808.0, INT64_MIN}}) {
        SCOPED_TRACE(c.fIn);
        duration.FromJSONValue(VJSONValue(c.fIn));
        EXPECT_FALSE(duration.IsNull());
        EXPECT_EQ(duration.ConvertToMilliseconds(), c.fOut);
    }
}

TEST(VJSONConversionsTest, TimesAndIdentifiersRoundTrip)
{
    VTime time;
    // The milliseconds are 0 because the text holds whole seconds only; any others would be lost
    // and the comparison below would fail.
    time.FromUTCTime(2024, 3, 5, 1, 2, 3, 0);
    VJSONValue json;
    EXPECT_EQ(time.GetJSONValue(json), VE_OK);
    ASSERT_TRUE(json.IsString());
    VString text;
    json.GetString(text);
    EXPECT_EQ(Text(text), "2024-03-05T01:02:03Z");
    VTime read;
    EXPECT_EQ(read.FromJSONValue(json), VE_OK);
    EXPECT_EQ(read, time);
    EXPECT_FALSE(read.IsNull());
    EXPECT_EQ(read.FromJSONValue(VJSONValue::sNull), VE_OK);
    EXPECT_TRUE(read.IsNull());
    // A null time becomes JSON null, not a string holding a zero date.
    read.GetJSONValue(json);
    EXPECT_TRUE(json.IsNull());

    VUUID id(true);
    // A null identifier would be written as JSON null, and the round trip would prove nothing.
    ASSERT_FALSE(id.IsNull());
    EXPECT_EQ(id.GetJSONValue(json), VE_OK);
    ASSERT_TRUE(json.IsString());
    VUUID readId;
    EXPECT_EQ(readId.FromJSONValue(json), VE_OK);
    EXPECT_EQ(readId, id);
    readId.FromJSONValue(VJSONValue::sNull);
    EXPECT_TRUE(readId.IsNull());
    readId.GetJSONValue(json);
    EXPECT_TRUE(json.IsNull());
}

TEST(VJSONConversionsTest, StringsShareTheirTextBothWays)
{
    VString source;
    source.FromString(VString("some shared text"));
    VJSONValue json;
    EXPECT_EQ(source.GetJSONValue(json), VE_OK);
    ASSERT_TRUE(json.IsString());
    // Compares addresses, not characters: a copy with the same text would fail. The same holds for
    // the target below, so source, JSON value and target all use one buffer.
    EXPECT_EQ(json.GetInlineString().fString, source.GetCPointer());

    VString target("old");
    EXPECT_EQ(target.FromJSONValue(json), VE_OK);
    EXPECT_EQ(target.GetCPointer(), source.GetCPointer());
    EXPECT_FALSE(target.IsNull());

    target.FromJSONValue(VJSONValue(1e20));
    EXPECT_EQ(Text(target), "1E+20");
    // Undefined and null differ for strings: undefined gives an empty text that is not null, null
    // sets the null flag.
    target.FromJSONValue(VJSONValue::sUndefined);
    EXPECT_EQ(Text(target), "");
    EXPECT_FALSE(target.IsNull());
    target.FromJSONValue(VJSONValue::sNull);
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetJSONValue(json), VE_OK);
    EXPECT_TRUE(json.IsNull());
}

// Kinds without a JSON value form answer error 2, and the target becomes undefined.
TEST(VJSONConversionsTest, KindsWithoutAJSONValue)
{
    VFloat decimal;
    // Starts as a number so that the undefined state checked below must have been set by the
    // failing call.
    VJSONValue json(3.0);
    EXPECT_EQ(decimal.GetJSONValue(json), VE_UNIMPLEMENTED);
    EXPECT_TRUE(json.IsUndefined());
    EXPECT_EQ(decimal.FromJSONValue(VJSONValue(1.0)), VE_UNIMPLEMENTED);
}

TEST(VJSONConversionsTest, CompareOptionsJSON)
{
    VJSONValue object(JSON_object);
    VCompareOptions options;
    options.SetDiacritical(true);
    EXPECT_EQ(options.ToJSON(object.GetObject()), VE_OK);
    EXPECT_TRUE(object.GetProperty(VString("diacritical")).IsTrue());

    VCompareOptions read;
    // These two options are set beforehand to show that FromJSON leaves them as they were while it
    // takes over the diacritical one.
    read.SetLike(true);
    read.SetEpsilon(0.5);
    EXPECT_EQ(read.FromJSON(object.GetObject()), VE_OK);
    EXPECT_TRUE(read.IsDiacritical());
    EXPECT_TRUE(read.IsLike());
    EXPECT_EQ(read.GetEpsilon(), 0.5);

    // Only a JSON boolean changes the option. A number, the text "false" and null are ignored, so
    // the true read earlier remains.
    for (const VJSONValue& other : {VJSONValue(1.0), VJSONValue(VString("false")), VJSONValue::sNull}) {
        object.SetProperty(VString("diacritical"), other);
        read.FromJSON(object.GetObject());
        EXPECT_TRUE(read.IsDiacritical());
    }
    object.SetProperty(VString("diacritical"), VJSONValue::sFalse);
    read.FromJSON(object.GetObject());
    EXPECT_FALSE(read.IsDiacritical());
    // A missing object is reported as an error instead of being taken as an object without
    // properties.
    EXPECT_EQ(read.FromJSON(nullptr), VE_INVALID_PARAMETER);
}

} // namespace
} // namespace qurn
