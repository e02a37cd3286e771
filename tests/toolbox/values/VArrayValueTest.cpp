// The typed arrays: editing, typed access, searches, sizes that do not fit,
// their stream forms byte for byte and back, and hostile stream counts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "ValueTestSupport_p.h"
#include "VArrayBoolean.h"
#include "VArrayFloat.h"
#include "VArrayImage.h"
#include "VArrayScalar.h"
#include "VArrayString.h"
#include "VBoolean.h"
#include "VConstPtrStream.h"
#include "VString.h"

namespace qurn {
namespace {

using testing_p::Bytes;
using testing_p::ReadBytes;
using testing_p::StreamBytes;
using testing_p::Text;

// Drives the array classes through their public calls and compares contents, return values or
// serialized bytes with literals. Longs and MakeLongs convert between VArrayLong and plain lists,
// so whole contents can be compared at once. The stream tests share FormCases, a table of
// factories with the expected bytes; each array is written, read into a fresh one and written
// again, in both byte orders. Several tests of refused calls also check that the array kept its
// elements. Positions count from 1, and the factories return raw pointers that the tests take over
// in a unique_ptr.
std::vector<int32_t> Longs(const VArrayLong& inArray)
{
    std::vector<int32_t> result;
    for (int32_t i = 1; i <= inArray.GetCount(); ++i)
        result.push_back(inArray.GetLong(i));
    return result;
}

VArrayLong MakeLongs(std::initializer_list<int32_t> inItems)
{
    VArrayLong array;
    for (int32_t item : inItems)
        array.AppendLong(item);
    return array;
}

TEST(VArrayValue, EditingAndTypedAccess)
{
    VArrayLong longs(3);
    // Append returns the position of the new element: three zeros came from the constructor, so
    // this one is the fourth.
    EXPECT_EQ(longs.AppendLong(7), 4);
    EXPECT_EQ(longs.GetLong(4), 7);
    // Reading outside 1 to count yields 0 rather than an error, so a caller cannot tell it from a
    // stored 0.
    EXPECT_EQ(longs.GetLong(0), 0);
    EXPECT_EQ(longs.GetLong(5), 0);
    longs.FromLong(9, 5); // outside: nothing
    EXPECT_EQ(Longs(longs), (std::vector<int32_t>{0, 0, 0, 7}));

    VArrayLong pair = MakeLongs({5, 6});
    // The arguments are position and number: two zeroed elements go in before the old first one.
    EXPECT_TRUE(pair.Insert(1, 2));
    EXPECT_EQ(Longs(pair), (std::vector<int32_t>{0, 0, 5, 6}));
    EXPECT_TRUE(pair.Insert(5, 1)); // count + 1 appends
    // The count is 5 here, so 6 would still append, while 7 would leave a gap and is refused.
    EXPECT_FALSE(pair.Insert(7, 1));
    EXPECT_FALSE(pair.Insert(0, 1));
    EXPECT_EQ(Longs(pair), (std::vector<int32_t>{0, 0, 5, 6, 0}));

    VArrayLong four = MakeLongs({1, 2, 3, 4});
    // Positions 4 and 5 are asked for but only 4 exists. The whole call is ignored, not trimmed to
    // the one element that is there.
    four.Delete(4, 2);
    EXPECT_EQ(Longs(four), (std::vector<int32_t>{1, 2, 3, 4}));
    four.Delete(2, 2);
    EXPECT_EQ(Longs(four), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(four.GetDataSize(), 8);

    // Setters of other types pass through the chain: a long array takes bytes
    // and words, a real array takes every integer.
    VArrayLong chain(1);
    chain.FromByte(-3, 1);
    EXPECT_EQ(chain.GetLong(1), -3);
    VArrayReal reals(1);
    reals.FromLong8(int64_t{1} << 40, 1);
    // 2^40 is a power of two and so exact in a double, which allows an exact comparison.
    EXPECT_EQ(reals.GetReal(1), std::ldexp(1.0, 40));
    // The array's own value kind is undefined; its real kind comes from GetValueInfo, which the
    // later tests use as well.
    EXPECT_EQ(reals.GetValueKind(), VK_UNDEFINED);
    EXPECT_EQ(reals.GetValueInfo()->GetKind(), VK_ARRAY_REAL);
}

TEST(VArrayValue, OwnedEntriesAndMissingOnes)
{
    VArrayString strings;
    for (const char* text : {"a", "b", "c", "d"})
        strings.AppendString(VString(text));
    EXPECT_TRUE(strings.SetCount(2));
    // Growing again must not bring back "c" and "d": positions 3 and 4 return as missing entries.
    EXPECT_TRUE(strings.SetCount(4));
    EXPECT_EQ(strings.GetEntry(3), nullptr);
    // The target starts with text so that each read visibly changes it. A missing entry makes it
    // null, while a position past the end makes it empty but not null.
    VString target("x");
    strings.GetString(target, 3);
    EXPECT_TRUE(target.IsNull());
    strings.GetString(target, 9);
    EXPECT_FALSE(target.IsNull());
    EXPECT_TRUE(target.IsEmpty());

    // A copy owns its entries: they outlive the source.
    auto source = std::make_unique<VArrayString>();
    source->AppendString(VString("kept"));
    auto decimals = std::make_unique<VArrayFloat>(2);
    decimals->FromFloat(VFloat(2.5), 1);
    VArrayString copy(*source);
    VArrayFloat decimalCopy(*decimals);
    source.reset();
    decimals.reset();
    copy.GetString(target, 1);
    EXPECT_EQ(Text(target), "kept");
    VFloat value;
    decimalCopy.GetFloat(value, 1);
    EXPECT_EQ(value.GetReal(), 2.5);
    // A missing decimal reads as 0 and overwrites the 2.5 left in value by the read before.
    decimalCopy.GetFloat(value, 2);
    EXPECT_EQ(value.GetReal(), 0.0);

    // Copy takes only an array of its own kind: a long's bytes are no string pointers.
    VArrayLong longs = MakeLongs({1, 2});
    EXPECT_FALSE(copy.Copy(longs));
    // The refused copy still empties the target, which held one entry before the call.
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST(VArrayValue, BooleanBits)
{
    VArrayBoolean bits(8);
    // Eight elements report two bytes although eight bits fit in one, so the size is not simply
    // count / 8 rounded up.
    EXPECT_EQ(bits.GetDataSize(), 2);
    for (int32_t i = 1; i <= 8; ++i)
        bits.FromBoolean(true, i);
    EXPECT_TRUE(bits.SetCount(3));
    EXPECT_TRUE(bits.SetCount(8));
    // Bits 4 to 8 share storage with the kept ones. Unless they are cleared, their old true values
    // would reappear when the array grows.
    for (int32_t i = 1; i <= 8; ++i)
        EXPECT_EQ(bits.GetBoolean(i), i <= 3) << i;
    EXPECT_TRUE(bits.Insert(2, 1));
    EXPECT_EQ(bits.GetCount(), 9);
    EXPECT_FALSE(bits.GetBoolean(2));
    // The inserted false sits at position 2, so the old bits 2 and 3, both true, have moved to 3
    // and 4.
    EXPECT_TRUE(bits.GetBoolean(4));
    // Removes all three true bits along with the inserted one, leaving five false ones for the
    // searches below.
    bits.Delete(1, 4);
    EXPECT_EQ(bits.GetCount(), 5);
    EXPECT_EQ(bits.GetDataSize(), 1);
    EXPECT_EQ(bits.Find(true), -1);
    EXPECT_EQ(bits.Find(false, 5, false, CM_Bigger), 5); // equality whatever the method
}

TEST(VArrayValue, SizesThatDoNotFitAreRefused)
{
    // 2^28 eight-byte elements are 2^31 bytes: more than a block can hold.
    VArrayLong8 long8s(2);
    EXPECT_FALSE(long8s.SetCount(1 << 28));
    EXPECT_EQ(long8s.GetCount(), 2);
    // Adding this number to the count of 2 exceeds the int32 range, so an unchecked sum would wrap
    // to a negative count.
    EXPECT_FALSE(long8s.Insert(1, std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(long8s.GetCount(), 2);
    // The array stays usable after the refusals, and the new element follows the two kept ones.
    EXPECT_EQ(long8s.AppendLong8(5), 3);

    VArrayLong longs = MakeLongs({1, 2, 3});
    // A size in bytes must be a whole number of elements: 11 is not a multiple of the four bytes
    // of a long, while 20 makes room for five.
    EXPECT_FALSE(longs.SetDataSize(11));
    EXPECT_FALSE(longs.SetDataSize(-1));
    EXPECT_EQ(Longs(longs), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(longs.SetDataSize(20));
    EXPECT_TRUE(longs.SetCount(5));
    EXPECT_EQ(Longs(longs), (std::vector<int32_t>{1, 2, 3, 0, 0}));

    VArrayString strings(1);
    EXPECT_FALSE(strings.SetCount(std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(strings.GetCount(), 1);
}

TEST(VArrayValue, Searches)
{
    VArrayLong longs = MakeLongs({1, 5, 5});
    EXPECT_EQ(longs.Find(5, 1, true, CM_Equal), 2);
    // The third argument selects the direction, and the method relates the element to the value
    // sought. Going back from position 3, the two 5s are not smaller than 5, so the 1 at position
    // 1 is the hit.
    EXPECT_EQ(longs.Find(5, 3, false, CM_Smaller), 1);
    // A start outside 1 to count finds nothing, even though the value is present.
    EXPECT_EQ(longs.Find(5, 4, true, CM_Equal), -1);
    EXPECT_EQ(longs.Find(5, 0, true, CM_Equal), -1);
    EXPECT_EQ(longs.Find(VLong(1), 3, false, CM_SmallerOrEqual), 1);
    // A method value of 7 gives the same answer here as CM_Equal.
    EXPECT_EQ(longs.Find(5, 2, true, static_cast<CompareMethod>(7)), 2);

    VArrayLong sorted = MakeLongs({1, 3, 4, 9});
    // QuickFind needs ascending elements, because a binary search discards half of the range at
    // each step.
    EXPECT_EQ(sorted.QuickFind(4), 3);
    EXPECT_EQ(sorted.QuickFind(5), -1);
    EXPECT_EQ(VArrayLong().QuickFind(5), -1);

    VArrayReal reals(2);
    reals.FromReal(std::nan(""), 1);
    reals.FromReal(2.0, 2);
    // NaN equals nothing, itself included, so Find passes over it and still reaches the 2.0 behind
    // it.
    EXPECT_EQ(reals.Find(std::nan(""), 1, true, CM_Equal), -1);
    EXPECT_EQ(reals.Find(2.0, 1, true, CM_Equal), 2);

    VArrayString strings;
    strings.AppendString(VString("apple"));
    strings.SetCount(2);
    strings.AppendString(VString("Pear"));
    // Letter case is ignored, so "pear" matches "Pear"; the missing entry at position 2 is passed
    // over.
    EXPECT_EQ(strings.Find(VString("pear")), 3);
    EXPECT_EQ(strings.Find(VString("b"), 1, true, CM_Bigger), 3);
    // Binary search: missing entries count as smaller than any text.
    VArrayString sorted2(1);
    sorted2.AppendString(VString("apple"));
    sorted2.AppendString(VString("Pear"));
    EXPECT_EQ(sorted2.QuickFind(VString("apple")), 2);
    EXPECT_EQ(sorted2.QuickFind(VString("pear")), 3);
    EXPECT_EQ(sorted2.QuickFind(VString("fig")), -1);

    // A time array searches by stamp, whether given a time or a date as text.
    VTime when;
    when.FromString(VString("2024-02-29T10:20:30Z"));
    VArrayTime times(2);
    times.FromTime(when, 2);
    EXPECT_EQ(times.Find(when), 2);
    EXPECT_EQ(times.Find(VString("2024-02-29T10:20:30Z")), 2);
    VTime kept(when);
    // A position outside leaves the target time as it was, whereas GetString empties its target in
    // that case.
    times.GetTime(kept, 5);
    EXPECT_EQ(kept.GetStamp(), when.GetStamp());
}

TEST(VArrayValue, NumbersAndStatistics)
{
    // An empty array has no extremes, so the lowest value of the type is returned as maximum and
    // the highest as minimum. Check the count before using either.
    EXPECT_EQ(VArrayByte().GetMax(), -128);
    EXPECT_EQ(VArrayWord().GetMin(), 32767);
    EXPECT_EQ(MakeLongs({3, -7, 2}).GetMin(), -7);
    EXPECT_EQ(MakeLongs({3, -7, 2}).GetMax(), 3);

    VArrayReal reals;
    // No elements give 0 here, not the NaN that dividing 0 by 0 would produce.
    EXPECT_EQ(reals.GetStdDev(), 0.0);
    reals.AppendReal(1);
    reals.AppendReal(5);
    EXPECT_EQ(reals.GetSum(), 6.0);
    EXPECT_EQ(reals.GetAverage(), 3.0);
    // This is the sum of squared deviations from the average, not of the squares: 1 and 5 lie 2
    // away from 3, giving 4 + 4 = 8, where plain squares would give 26.
    EXPECT_EQ(reals.GetSquareSum(), 8.0);
    // The variance divides by the count, 8 / 2 = 4; dividing by count - 1 would give 8.
    EXPECT_EQ(reals.GetStdDev(), 2.0); // the square root of the variance 4
}

TEST(VArrayValue, ValuesOfElements)
{
    VArrayWord words(1);
    words.FromValue(VString("-12"), 1);
    // CloneValue hands over a new single value that the caller must delete, hence the unique_ptr.
    std::unique_ptr<VValueSingle> element(words.CloneValue(1));
    EXPECT_EQ(element->GetValueInfo()->GetKind(), VK_WORD);
    EXPECT_EQ(element->GetLong(), -12);
    // The result describes the element relative to the argument: -12 is bigger than -13.
    EXPECT_EQ(words.CompareTo(VLong(-13), false, 1), CR_BIGGER);

    VArrayString strings(2);
    strings.FromString(VString("é"), 1);
    // The expected result comes from comparing the two strings directly, so this checks that the
    // array passes the flag on, whatever the string rules say about accents.
    for (bool diacritical : {false, true})
        EXPECT_EQ(strings.CompareTo(VString("e"), diacritical, 1),
                  VString("é").CompareToString(VString("e"), diacritical));
    EXPECT_EQ(strings.CompareTo(VString("e"), false, 2), CR_SMALLER);
    // Position 3 is outside the array and compares like the missing entry at position 2: smaller
    // than the text.
    EXPECT_EQ(strings.CompareTo(VString("e"), false, 3), CR_SMALLER);

    VArrayBoolean bits(1);
    EXPECT_EQ(bits.CompareTo(VBoolean(true), false, 1), CR_SMALLER);
    std::unique_ptr<VValue> copy(bits.Clone());
    EXPECT_EQ(copy->GetValueInfo()->GetKind(), VK_ARRAY_BOOLEAN);
    // Clone can return null, so a caller must check the result before using it.
    EXPECT_EQ(VArrayImage().Clone(), nullptr);
}

// ---- Stream forms ----

struct FormCase {
    const char* fName;
    // Makes a new array on every call, and the caller owns it.
    std::function<VArrayValue*()> fMake;
    // The expected unswapped form: a four-byte count, least significant byte first, then the
    // elements without padding.
    Bytes fLittle;
};

Bytes Concat(std::initializer_list<Bytes> inParts)
{
    Bytes all;
    for (const Bytes& part : inParts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<FormCase> FormCases()
{
    const Bytes two = {2, 0, 0, 0};
    // A four-letter mark is stored least significant byte first, so NULL appears reversed in the
    // stream.
    const Bytes missing = {'L', 'L', 'U', 'N'};
    return {
        {"boolean",
         [] {
             // The lowest bit of each byte holds the earliest element: element 1 is bit 0 of the
             // first byte, and element 9 is bit 0 of the second.
             auto* a = new VArrayBoolean(9);
             a->FromBoolean(true, 1);
             a->FromBoolean(true, 9);
             return a;
         },
         {9, 0, 0, 0, 0x01, 0x01}},
        {"boolean empty", [] { return new VArrayBoolean(); }, {0, 0, 0, 0}},
        {"byte",
         [] {
             auto* a = new VArrayByte();
             a->AppendByte(-1);
             a->AppendByte(2);
             return a;
         },
         {2, 0, 0, 0, 0xFF, 0x02}},
        {"word",
         [] {
             auto* a = new VArrayWord();
             a->AppendWord(0x1234);
             return a;
         },
         {1, 0, 0, 0, 0x34, 0x12}},
        {"long", [] { return new VArrayLong(MakeLongs({1, -2})); }, {2, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"long8",
         [] {
             auto* a = new VArrayLong8();
             a->AppendLong8(0x0102030405060708LL);
             return a;
         },
         {1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"real",
         [] {
             // The double 1.0 has the bit pattern 0x3FF0000000000000, so its only nonzero bytes,
             // F0 and 3F, come last.
             auto* a = new VArrayReal();
             a->AppendReal(1.0);
             return a;
         },
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"duration",
         [] {
             auto* a = new VArrayDuration();
             a->AppendDuration(VDuration(1000));
             return a;
         },
         {1, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}},
        {"time",
         [] {
             auto* a = new VArrayTime(1);
             a->FromTime(VTime(uint64_t{0x0102030405060708}), 1);
             return a;
         },
         {1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"string",
         [] {
             // Each letter takes two bytes. Position 2 was never set, so it contributes just the
             // mark for a missing entry, with nothing after it.
             auto* a = new VArrayString(2);
             a->FromString(VString("hi"), 1);
             return a;
         },
         Concat({{2, 0, 0, 0}, two, {0xFE, 0xFF, 0xFF, 0xFF, 'h', 0, 'i', 0}, missing})},
        {"decimal",
         [] {
             // A present decimal has a mark of its own, followed by the form VFloat writes by
             // itself; the string entries above carry no such mark.
             auto* a = new VArrayFloat(2);
             a->FromFloat(VFloat(int32_t{5}), 2);
             return a;
         },
         Concat({{2, 0, 0, 0}, missing, {'A', 'O', 'L', 'F'}, StreamBytes(VFloat(int32_t{5}))})},
        {"picture empty", [] { return new VArrayImage(); }, {0, 0, 0, 0}},
    };
}

TEST(VArrayValue, StreamFormsByteForByteAndBack)
{
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.fName);
        std::unique_ptr<VArrayValue> array(c.fMake());
        const Bytes little = StreamBytes(*array);
        EXPECT_EQ(little, c.fLittle);

        std::unique_ptr<VValue> back(array->GetValueInfo()->Generate());
        // The cast holds because the value was generated from the array's own kind information.
        auto* read = static_cast<VArrayValue*>(back.get());
        read->SetCount(5); // reading replaces what was there
        ASSERT_EQ(ReadBytes(*read, little), VE_OK);
        // Writing the array again compares all its contents at once, for every kind, without typed
        // accessors.
        EXPECT_EQ(StreamBytes(*read), little);
        // Swapped both ways gives the same array again.
        std::unique_ptr<VValue> swapped(array->GetValueInfo()->Generate());
        // Writer and reader must both swap. If just one did, the count would arrive with its bytes
        // reversed.
        ASSERT_EQ(ReadBytes(*swapped, StreamBytes(*array, true), true), VE_OK);
        EXPECT_EQ(StreamBytes(*swapped), little);
    }
}

TEST(VArrayValue, SwappedFormAndHeader)
{
    const VArrayLong longs = MakeLongs({1, 2});
    // The count is swapped like the elements, each as a unit of four bytes.
    EXPECT_EQ(StreamBytes(longs, true), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}));
    VPtrStream stream;
    stream.SetNeedSwap(true);
    stream.OpenWriting();
    longs.WriteToStream(&stream, kArrayStreamWithHeader);
    stream.CloseWriting(true);
    const uint8_t* p = static_cast<const uint8_t*>(stream.GetDataPtr());
    // With the header asked for, four more bytes precede the count and are swapped too. The
    // pointer refers to the stream's own memory, so stream must outlive it.
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 2}));

    // A missing string entry reads back missing, not empty.
    VArrayString strings(2);
    // Entry 1 is set to empty text and entry 2 is left unset; the two must stay different after
    // the round trip.
    strings.FromString(VString(""), 1);
    VArrayString back;
    ASSERT_EQ(ReadBytes(back, StreamBytes(strings, true), true), VE_OK);
    ASSERT_NE(back.GetEntry(1), nullptr);
    EXPECT_EQ(back.GetEntry(2), nullptr);
}

// A stream over bytes that does not tell its size, like a socket.
class SizelessStream : public VConstPtrStream {
public:
    using VConstPtrStream::VConstPtrStream;

protected:
    // With -1 for the size, a reader cannot check a claimed count against the bytes that remain.
    int64_t DoGetSize() override { return -1; }
};

TEST(VArrayValue, HostileCountsFailWithoutABigAllocation)
{
    struct Hostile {
        const char* fName;
        Bytes fBytes;
        VError fExpected;
        int32_t fCountAfter; // -1: the array as it was (3 elements)
    };
    // A negative count is an invalid parameter, while a count larger than the data, or one cut off
    // after two bytes, is an end of stream. In each case the array must keep its three elements.
    const std::vector<Hostile> cases = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, VE_INVALID_PARAMETER, -1},
        {"0x7FFFFFFF", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0}, VE_STREAM_EOF, -1},
        {"beyond the stream", {100, 0, 0, 0, 1, 0, 0, 0}, VE_STREAM_EOF, -1},
        {"short count", {3, 0}, VE_STREAM_EOF, -1},
    };
    // The arrays start with three elements so that one left alone can be told from one that was
    // emptied.
    auto makers = std::vector<std::function<VArrayValue*()>>{
        [] { return new VArrayLong8(3); }, [] { return new VArrayBoolean(3); }, [] { return new VArrayString(3); },
        [] { return new VArrayFloat(3); }, [] { return new VArrayByte(3); },
    };
    for (const Hostile& c : cases) {
        for (auto& make : makers) {
            std::unique_ptr<VArrayValue> array(make());
            SCOPED_TRACE(std::string(c.fName) + " " + std::to_string(array->GetValueInfo()->GetKind()));
            EXPECT_EQ(ReadBytes(*array, c.fBytes), c.fExpected);
            EXPECT_EQ(array->GetCount(), c.fCountAfter < 0 ? 3 : c.fCountAfter);
        }
    }

    // On a stream that cannot tell its size the elements are taken as they
    // come: a claimed 2^31 - 1 eight-byte elements (16 GiB) end at the two
    // that arrived, at end of data.
    const Bytes claim = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3};
    for (auto& make : makers) {
        std::unique_ptr<VArrayValue> array(make());
        SizelessStream stream(claim.data(), static_cast<uint32_t>(claim.size()));
        stream.OpenReading();
        EXPECT_EQ(array->ReadFromStream(&stream), VE_STREAM_EOF);
        // The memory may grow only with the data that arrives. The limit is 32768 bytes, although
        // the claimed count asks for far more.
        EXPECT_LE(array->GetDataSize(), 4096 * 8);
        stream.CloseReading();
    }
    VArrayLong8 long8s;
    SizelessStream stream(claim.data(), static_cast<uint32_t>(claim.size()));
    stream.OpenReading();
    EXPECT_EQ(long8s.ReadFromStream(&stream), VE_STREAM_EOF);
    // Here the complete elements are kept despite the error, whereas a stream that knows its size
    // fails before the array changes.
    EXPECT_EQ(long8s.GetCount(), 2);
    EXPECT_EQ(long8s.GetLong8(2), 2);
}

TEST(VArrayValue, PictureArrayWithoutAPictureKind)
{
    // The results below depend on no kind being registered for pictures, so the test stops if one
    // is.
    ASSERT_EQ(VValue::ValueInfoFromValueKind(VK_IMAGE), nullptr);
    VArrayImage pictures(2);
    // Each missing picture is written as four zero bytes, so two of them follow the count as
    // eight.
    EXPECT_EQ(StreamBytes(pictures), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadBytes(pictures, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), VE_UNIMPLEMENTED);
    // The failed read leaves the array empty, unlike the refused counts above, which leave the
    // elements in place.
    EXPECT_EQ(pictures.GetCount(), 0);
    // Position 7 in an empty array is accepted here and two elements are added, whereas the long
    // array refuses a position past count + 1.
    EXPECT_TRUE(pictures.Insert(7, 2));
    EXPECT_EQ(pictures.GetCount(), 2);
    // The picture array answers a search with 0, not with the -1 that the other kinds return when
    // nothing matches.
    EXPECT_EQ(pictures.Find(VLong(1)), 0);
}

} // namespace
} // namespace qurn
