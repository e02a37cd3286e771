/*
 * Exercises the VStream base class through a subclass that keeps its medium in a byte vector, so
 * that a test can compare exact bytes and make the medium fail, deliver short pieces or hide its
 * size. The tests open a phase for writing or reading, run calls on the base, and then check three
 * things: the call's result, the error the stream keeps, and the position. A kept error blocks
 * later transfers, so a test that expects several different errors mostly takes a fresh stream for
 * each. Handle tests first install a counting memory manager, which must outlive the handles made
 * through it. Value tests rely on a small value kind registered at namespace scope.
 */
#include "VStream.h"

#include "VMemory.h"
#include "VMemoryMgr.h"
#include "VValue.h"
#include "VValueInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace qurn;

namespace {

using Bytes = std::vector<uint8_t>;

// A stream over a byte vector whose hooks work at the base's position, with
// knobs to make the medium fail, deliver in small pieces or hide its size.
class MemoryStream : public VStream {
public:
    // The subclass keeps no position of its own. Its hooks ask GetPos(), and the base moves the
    // position after a hook succeeds, so inside a hook GetPos() must be the offset in the medium,
    // even when the base holds bytes of its own.
    MemoryStream() = default;
    explicit MemoryStream(Bytes inData) : fData(std::move(inData)) {}

    using VStream::CanReadDirectly;
    using VStream::CountBytesReadDirectly;
    using VStream::SetBufferSize;

    Bytes fData;
    std::vector<uint32_t> fPutSizes;     // one entry per DoPutData
    // With buffering this shows where gathered blocks landed, which fPutSizes alone cannot tell.
    std::vector<int64_t> fPutPositions;  // GetPos() seen by each DoPutData
    int fGetCalls = 0;
    // The default means no cap. Zero gives a medium that delivers nothing and still reports no
    // error.
    uint32_t fMaxDelivery = std::numeric_limits<uint32_t>::max(); // pieces delivered with no error
    bool fSizeKnown = true;
    VError fOpenError = VE_OK;
    VError fPutError = VE_OK;
    VError fSetPosError = VE_OK;
    VError fFlushResult = VE_OK;
    int fFlushCalls = 0;
    int fCloseReadingCalls = 0;
    int fCloseWritingCalls = 0;

protected:
    // Both open hooks share one knob, so a test that sets it must clear it again before it wants
    // either phase to open.
    VError DoOpenReading() override { return fOpenError; }
    VError DoOpenWriting() override { return fOpenError; }
    VError DoCloseReading() override
    {
        ++fCloseReadingCalls;
        return VE_OK;
    }
    VError DoCloseWriting(bool) override
    {
        ++fCloseWritingCalls;
        return VE_OK;
    }
    VError DoPutData(const void* inBuffer, uint32_t inCount) override
    {
        // Fails before anything is recorded, so fPutSizes, fPutPositions and fData show successful
        // writes only.
        if (fPutError != VE_OK)
            return fPutError;
        int64_t position = GetPos();
        fPutSizes.push_back(inCount);
        fPutPositions.push_back(position);
        // Grows the vector only when the block ends past its end. A write inside the data
        // overwrites in place and keeps the tail: two bytes put at 1 into eight leave eight.
        if (fData.size() < static_cast<size_t>(position) + inCount)
            fData.resize(position + inCount);
        std::memcpy(fData.data() + position, inBuffer, inCount);
        return VE_OK;
    }
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        ++fGetCalls;
        uint64_t position = static_cast<uint64_t>(GetPos());
        // A position past the end counts as nothing available; the plain subtraction would wrap to
        // a huge unsigned number.
        uint64_t available = position < fData.size() ? fData.size() - position : 0;
        uint32_t asked = ioCount;
        uint32_t give = static_cast<uint32_t>(std::min<uint64_t>({asked, available, fMaxDelivery}));
        if (give > 0)
            std::memcpy(outBuffer, fData.data() + position, give);
        ioCount = give;
        // End of data is reported only when the data itself ran out. Asked for 8 with 3 left, it
        // gives 3 and VE_STREAM_EOF. Asked for 32 with 202 left and a cap of 7, it gives 7 and
        // VE_OK. A request that takes exactly the last bytes is still VE_OK, and the next one gets
        // 0 bytes and end of data.
        return give < asked && give == available ? VE_STREAM_EOF : VE_OK;
    }
    // -1 is how a medium tells the base that its size is unknown.
    int64_t DoGetSize() override { return fSizeKnown ? static_cast<int64_t>(fData.size()) : -1; }
    VError DoSetSize(int64_t inSize) override
    {
        // Growing fills the new bytes with zeros, as vector::resize does.
        fData.resize(static_cast<size_t>(inSize));
        return VE_OK;
    }
    VError DoSetPos(int64_t) override { return fSetPosError; }
    VError DoFlush() override
    {
        ++fFlushCalls;
        return fFlushResult;
    }
};

// Handles over malloc blocks, installed as the process's manager for one test.
class TestHandleMgr : public VMemoryMgr {
public:
    // The object that an OpaqueHandle pointer really points to. Locks are counted, so each
    // LockHandle needs its own UnlockHandle.
    struct Block {
        Bytes fBytes;
        int fLocks = 0;
    };

    // Replaces the process-wide manager for the lifetime of this object and remembers the one
    // before it. Instances must therefore end in the reverse order of their creation.
    TestHandleMgr() : fPrevious(VMemory::sMemoryMgr) { VMemory::sMemoryMgr = this; }
    ~TestHandleMgr() override
    {
        VMemory::sMemoryMgr = fPrevious;
        // A handle still alive here was leaked, either by the test or by a VStream path that gave
        // up halfway, so the error tests check clean-up without any extra lines.
        EXPECT_EQ(fLive, 0);
    }

    // The biggest size granted so far, by creation or by resizing. It lets a test prove that a
    // claimed size was not allocated.
    size_t fLargestSize = 0;
    // Requests for more bytes than this are refused, as if memory were full. The default refuses
    // nothing.
    size_t fFailAbove = std::numeric_limits<size_t>::max();
    int fLive = 0;

    static Block* B(OpaqueHandle* inHandle) { return reinterpret_cast<Block*>(inHandle); }

    OpaqueHandle* NewHandle(size_t inSize, uint16_t) override
    {
        // A refused request leaves both counters alone, so fLive and fLargestSize speak of granted
        // memory only.
        if (inSize > fFailAbove)
            return nullptr;
        fLargestSize = std::max(fLargestSize, inSize);
        ++fLive;
        Block* block = new Block;
        block->fBytes.resize(inSize);
        return reinterpret_cast<OpaqueHandle*>(block);
    }
    OpaqueHandle* NewHandleFromHandle(OpaqueHandle* inHandle) override
    {
        return NewHandleFromData(B(inHandle)->fBytes.data(), B(inHandle)->fBytes.size());
    }
    OpaqueHandle* NewHandleFromData(const void* inData, size_t inSize) override
    {
        OpaqueHandle* handle = NewHandle(inSize, 0);
        // An empty block may have a null data pointer, and the source may be null too, so memcpy
        // is left out for size 0.
        if (handle != nullptr && inSize > 0)
            std::memcpy(B(handle)->fBytes.data(), inData, inSize);
        return handle;
    }
    // NewHandle already zero-fills through the vector, so clearing needs no extra work.
    OpaqueHandle* NewHandleClear(size_t inSize, uint16_t inGranule) override { return NewHandle(inSize, inGranule); }
    void DisposeHandle(OpaqueHandle* inHandle) override
    {
        // Null must return before the count goes down, or fLive would drop below the number of
        // real blocks.
        if (inHandle == nullptr)
            return;
        --fLive;
        delete B(inHandle);
    }
    size_t GetHandleSize(OpaqueHandle* inHandle) override { return inHandle ? B(inHandle)->fBytes.size() : 0; }
    bool SetHandleSize(OpaqueHandle* inHandle, size_t inSize) override
    {
        // Resizing can move the bytes and leave a pointer from LockHandle dangling, so a locked
        // block refuses. Code that fills a handle piece by piece has to unlock it before it grows
        // it.
        if (inHandle == nullptr || B(inHandle)->fLocks > 0 || inSize > fFailAbove)
            return false;
        fLargestSize = std::max(fLargestSize, inSize);
        B(inHandle)->fBytes.resize(inSize);
        return true;
    }
    bool SetHandleSizeClear(OpaqueHandle* inHandle, size_t inSize) override { return SetHandleSize(inHandle, inSize); }
    void* LockHandle(OpaqueHandle* inHandle) override
    {
        if (inHandle == nullptr)
            return nullptr;
        ++B(inHandle)->fLocks;
        // The pointer holds until the block is resized or disposed of, and for an empty block it
        // may be null.
        return B(inHandle)->fBytes.data();
    }
    void UnlockHandle(OpaqueHandle* inHandle) override
    {
        if (inHandle != nullptr)
            --B(inHandle)->fLocks;
    }
    bool IsLocked(OpaqueHandle* inHandle) override { return inHandle && B(inHandle)->fLocks > 0; }
    // The remaining overrides complete the interface with fixed answers and keep no state.
    OpaqueHandle* InsertTrueHandle(char**) override { return nullptr; }
    char** ForgetTrueHandle(OpaqueHandle*) override { return nullptr; }
    void* NewPtr(OpaqueHandle*) override { return nullptr; }
    size_t GetFreeMemory() override { return 0; }
    bool SetWithLeaksCheck(bool) override { return false; }
    void DumpLeaks() override {}

private:
    VMemoryMgr* fPrevious;
};

// A value of a kind of the test's own: a 32-bit and a 16-bit number.
class PairValue : public VValue {
public:
    // This number goes into the stream as the value's kind; the value tests look for 77 in the
    // bytes.
    static constexpr ValueKind kKind = 77;
    int32_t fFirst = 0;
    int16_t fSecond = 0;
    bool fIgnoreStream = false; // answers 0 whatever the stream says

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override
    {
        PairValue* copy = new PairValue;
        if (copy != nullptr)
        {
            copy->fFirst = fFirst;
            copy->fSecond = fSecond;
        }
        return copy;
    }
    VError WriteToStream(VStream* inStream, int32_t) const override
    {
        // The first result can be dropped because the stream keeps its error: if this Put fails,
        // the next one is refused and returns the same error.
        inStream->Put(fFirst);
        VError err = inStream->Put(fSecond);
        // With the flag set the value claims success over a failed stream, so PutValue has to look
        // at the stream's own error.
        return fIgnoreStream ? VE_OK : err;
    }
    VError ReadFromStream(VStream* inStream, int32_t) override
    {
        // Works like the write side: an error from the first Get comes back from the second, and a
        // number that could not be read in full keeps its value.
        inStream->Get(fFirst);
        return inStream->Get(fSecond);
    }
};

// Ties kind 77 to PairValue. No test registers the kind, so this object must exist before the
// tests run for GetValue() to turn 77 back into a PairValue.
const VValueInfo_default<PairValue, PairValue::kKind> sPairInfo;

const VValueInfo* PairValue::GetValueInfo() const
{
    return &sPairInfo;
}

// Runs one write phase on a fresh stream and returns the bytes. The callbacks may ignore the
// results of their puts, since a failed put stays pending and CloseWriting returns it.
Bytes Written(const std::function<void(VStream&)>& inWrite, bool inSwap)
{
    MemoryStream stream;
    stream.SetNeedSwap(inSwap);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    inWrite(stream);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    return stream.fData;
}

} // namespace

// ---- Typed data, byte for byte ----

TEST(VStreamTest, TypedPutsWriteExactBytesInEachOrder)
{
    // fNative lists the low byte first, so the table holds on a little-endian machine. fSwapped is
    // what the same calls write when NeedSwap is on.
    struct Case {
        const char* fName;
        std::function<void(VStream&)> fWrite;
        Bytes fNative;
        Bytes fSwapped;
    };
    // Rows for single bytes and for hex text are equal in both columns, because the byte order
    // applies within a number and these have just one byte per item. For 1.0, whose bits are
    // 0x3FF0000000000000, the 0x3F moves from last to first.
    const std::vector<Case> cases = {
        {"uint8", [](VStream& s) { s.Put(uint8_t{0xAB}); }, {0xAB}, {0xAB}},
        {"int8", [](VStream& s) { s.Put(int8_t{-2}); }, {0xFE}, {0xFE}},
        {"int16", [](VStream& s) { s.Put(int16_t{0x0102}); }, {0x02, 0x01}, {0x01, 0x02}},
        {"uint16", [](VStream& s) { s.Put(uint16_t{0xFF01}); }, {0x01, 0xFF}, {0xFF, 0x01}},
        {"int32", [](VStream& s) { s.Put(int32_t{-2}); }, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint32",
         [](VStream& s) { s.Put(uint32_t{0x01020304}); },
         {0x04, 0x03, 0x02, 0x01},
         {0x01, 0x02, 0x03, 0x04}},
        {"int64",
         [](VStream& s) { s.Put(int64_t{0x0102030405060708}); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"uint64",
         [](VStream& s) { s.Put(uint64_t{0xF0000000000000FF}); },
         {0xFF, 0, 0, 0, 0, 0, 0, 0xF0},
         {0xF0, 0, 0, 0, 0, 0, 0, 0xFF}},
        {"real",
         [](VStream& s) { s.Put(1.0); },
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"words",
         [](VStream& s) {
             // Swapping reverses the bytes inside each item but keeps the items in order: 0x0102,
             // 0x0304 becomes 1, 2, 3, 4 and not 3, 4, 1, 2.
             const int16_t w[] = {0x0102, 0x0304};
             s.PutWords(w, 2);
         },
         {2, 1, 4, 3},
         {1, 2, 3, 4}},
        {"unsigned words",
         [](VStream& s) {
             const uint16_t w[] = {0x0041, 0xFFFE};
             s.PutWords(w, 2);
         },
         {0x41, 0, 0xFE, 0xFF},
         {0, 0x41, 0xFF, 0xFE}},
        {"longs",
         [](VStream& s) {
             const int32_t l[] = {1, 0x0A0B0C0D};
             s.PutLongs(l, 2);
         },
         {1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A},
         {0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D}},
        {"long8s",
         [](VStream& s) {
             // -1 is all 0xFF and looks the same either way; the 2 beside it is the item that
             // shows the order.
             const int64_t l[] = {-1, 2};
             s.PutLong8s(l, 2);
         },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"reals",
         [](VStream& s) {
             const double r[] = {-2.0};
             s.PutReals(r, 1);
         },
         {0, 0, 0, 0, 0, 0, 0, 0xC0},
         {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"hex", [](VStream& s) { s.PutHexBytes("\x0F\xA0", 2); }, {'0', 'F', 'A', '0'}, {'0', 'F', 'A', '0'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fName);
        EXPECT_EQ(Written(c.fWrite, false), c.fNative);
        EXPECT_EQ(Written(c.fWrite, true), c.fSwapped);
    }
}

TEST(VStreamTest, TypedGetsReadBackWhatPutsWrote)
{
    // A round trip alone would also pass if both sides forgot to swap; the byte table in the test
    // before rules that out.
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap ? "swapped" : "native");
        MemoryStream stream;
        stream.SetNeedSwap(swap);
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        stream.Put(uint8_t{200});
        stream.Put(int16_t{-12345});
        stream.Put(uint32_t{0xDEADBEEF});
        stream.Put(int64_t{-1234567890123});
        stream.Put(3.25);
        const int16_t words[] = {1, -2, 3};
        const int32_t longs[] = {-100000, 7};
        // The top bit is set, so a detour through a signed or narrower type would show.
        const uint64_t long8s[] = {0x8000000000000001ull};
        const double reals[] = {0.5, -1e300};
        stream.PutWords(words, 3);
        stream.PutLongs(longs, 2);
        stream.PutLong8s(long8s, 1);
        stream.PutReals(reals, 2);
        ASSERT_EQ(stream.CloseWriting(), VE_OK);

        // The new phase starts again at position 0 and keeps the swap setting made before the
        // writing.
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        uint8_t b = 0;
        int16_t w = 0;
        uint32_t l = 0;
        int64_t l8 = 0;
        double r = 0;
        EXPECT_EQ(stream.Get(b), VE_OK);
        EXPECT_EQ(stream.Get(w), VE_OK);
        EXPECT_EQ(stream.Get(l), VE_OK);
        EXPECT_EQ(stream.Get(l8), VE_OK);
        EXPECT_EQ(stream.Get(r), VE_OK);
        EXPECT_EQ(b, 200);
        EXPECT_EQ(w, -12345);
        EXPECT_EQ(l, 0xDEADBEEFu);
        EXPECT_EQ(l8, -1234567890123);
        EXPECT_EQ(r, 3.25);
        int16_t words2[3] = {};
        int32_t longs2[2] = {};
        uint64_t long8s2[1] = {};
        double reals2[2] = {};
        // The count goes in as the number of items wanted and comes out as the number of whole
        // items read, so it is set anew before every array call.
        int32_t n = 3;
        EXPECT_EQ(stream.GetWords(words2, &n), VE_OK);
        EXPECT_EQ(n, 3);
        n = 2;
        EXPECT_EQ(stream.GetLongs(longs2, &n), VE_OK);
        n = 1;
        EXPECT_EQ(stream.GetLong8s(long8s2, &n), VE_OK);
        n = 2;
        EXPECT_EQ(stream.GetReals(reals2, &n), VE_OK);
        EXPECT_EQ(std::vector<int16_t>(words2, words2 + 3), std::vector<int16_t>(words, words + 3));
        EXPECT_EQ(std::vector<int32_t>(longs2, longs2 + 2), std::vector<int32_t>(longs, longs + 2));
        EXPECT_EQ(long8s2[0], long8s[0]);
        EXPECT_EQ(reals2[0], 0.5);
        EXPECT_EQ(reals2[1], -1e300);
        // All 61 bytes are used up: 23 from the five single numbers and 6 + 8 + 8 + 16 from the
        // arrays. A different width on either side would shift this.
        EXPECT_EQ(stream.GetPos(), static_cast<int64_t>(stream.fData.size()));
        EXPECT_EQ(stream.CloseReading(), VE_OK);
    }
}

TEST(VStreamTest, SwappedArrayPutLeavesCallerItemsAndCrossesBlocks)
{
    // More items than one internal block of reversal.
    std::vector<int32_t> items(5000);
    // Items 0 to 255 have four equal bytes and read the same in either order. From 256 on the
    // highest and lowest bytes differ, as in item 258, which becomes 0x03030302, so a missing swap
    // is caught there.
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = static_cast<int32_t>(i * 0x01010101u);
    // Kept to show that the reversal happens in storage of the stream's own and not in the
    // caller's array.
    std::vector<int32_t> copy = items;
    MemoryStream stream;
    stream.SetBigEndian();
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    ASSERT_EQ(stream.PutLongs(items.data(), static_cast<int32_t>(items.size())), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(items, copy);
    ASSERT_EQ(stream.fData.size(), items.size() * 4);
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Builds the number by shifts, so the check does not lean on the byte order of the machine
        // or on the stream's own swapping.
        uint32_t big = (uint32_t{stream.fData[4 * i]} << 24) | (uint32_t{stream.fData[4 * i + 1]} << 16) |
                       (uint32_t{stream.fData[4 * i + 2]} << 8) | stream.fData[4 * i + 3];
        ASSERT_EQ(big, static_cast<uint32_t>(items[i])) << i;
    }
}

TEST(VStreamTest, ShortTypedReadsCountWholeItemsAndLeaveEndOfData)
{
    // Ten bytes hold two whole longs and two bytes over. The count says 2, yet the position is 10:
    // the odd bytes are consumed although no item comes of them.
    MemoryStream stream(Bytes(10, 1));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int32_t longs[3] = {};
    int32_t count = 3;
    EXPECT_EQ(stream.GetLongs(longs, &count), VE_STREAM_EOF);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(stream.GetPos(), 10);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_EOF);

    // A single number that comes short keeps its old value.
    MemoryStream shortStream(Bytes{1, 2});
    ASSERT_EQ(shortStream.OpenReading(), VE_OK);
    int32_t value = 77;
    EXPECT_EQ(shortStream.Get(value), VE_STREAM_EOF);
    EXPECT_EQ(value, 77);
}

TEST(VStreamTest, BadArgumentsGiveInvalidParameter)
{
    MemoryStream writer;
    ASSERT_EQ(writer.OpenWriting(), VE_OK);
    EXPECT_EQ(writer.PutLongs(static_cast<const int32_t*>(nullptr), -1), VE_INVALID_PARAMETER);
    EXPECT_EQ(writer.GetLastError(), VE_INVALID_PARAMETER);

    // A fresh stream for each bad call, because the error kept by the one before would be returned
    // first and hide the result under test.
    MemoryStream other;
    ASSERT_EQ(other.OpenWriting(), VE_OK);
    EXPECT_EQ(other.PutData(nullptr, 4), VE_INVALID_PARAMETER);

    MemoryStream huge;
    ASSERT_EQ(huge.OpenWriting(), VE_OK);
    int64_t one = 1;
    // 2147483647 items of 8 bytes are 17179869176 bytes, more than the 32-bit byte count of a put
    // can hold. The call must be refused before it touches the items, as there is just one behind
    // the pointer.
    EXPECT_EQ(huge.PutLong8s(&one, std::numeric_limits<int32_t>::max()), VE_INVALID_PARAMETER);
    EXPECT_TRUE(huge.fPutSizes.empty());

    MemoryStream reader(Bytes(8, 0));
    ASSERT_EQ(reader.OpenReading(), VE_OK);
    EXPECT_EQ(reader.GetData(nullptr, 4), VE_INVALID_PARAMETER);
    MemoryStream reader2(Bytes(8, 0));
    ASSERT_EQ(reader2.OpenReading(), VE_OK);
    // Both the items and the count pointer are null here, so the count may not be read before it
    // has been checked.
    EXPECT_EQ(reader2.GetWords(static_cast<int16_t*>(nullptr), nullptr), VE_INVALID_PARAMETER);
}

// ---- The pending error ----

TEST(VStreamTest, PendingErrorStopsEveryTransferUntilTheNextPhase)
{
    MemoryStream stream(Bytes(16, 7));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // Writing to a stream that is reading.
    EXPECT_EQ(stream.PutData("x", 1), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NOT_FOR_WRITE);

    // Compared again after the refused calls: none of them may reach the medium, whatever they
    // return.
    int callsBefore = stream.fGetCalls;
    uint8_t buffer[4];
    // Starts at a value no read could give, so the 0 afterwards shows that GetData sets the count
    // even when it refuses.
    uint32_t got = 99;
    int32_t value = 5;
    int32_t count = 2;
    int32_t items[2];
    EXPECT_EQ(stream.GetData(buffer, 4, &got), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream.Get(value), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(stream.GetLongs(items, &count), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream.SetPos(3), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.SetPosByOffset(1), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.UngetData(buffer, 1), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.CheckLengthToRead(1), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.fGetCalls, callsBefore);
    EXPECT_EQ(stream.GetPos(), 0);

    // The error survives the end of the phase and goes when the next one opens.
    EXPECT_EQ(stream.CloseReading(), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    EXPECT_EQ(stream.Put(int32_t{1}), VE_OK);
    EXPECT_EQ(stream.SetSize(0), VE_OK);
}

TEST(VStreamTest, HookFailureIsKeptAndOpenHookResultReplacesIt)
{
    MemoryStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.fPutError = MakeToolboxError(600);
    EXPECT_EQ(stream.Put(int16_t{1}), MakeToolboxError(600));
    // A write that failed does not move the position.
    EXPECT_EQ(stream.GetPos(), 0);
    // The medium would now accept data. The next Put still fails, which shows that the answer
    // comes from the kept error and not from the hook.
    stream.fPutError = VE_OK;
    EXPECT_EQ(stream.Put(int16_t{1}), MakeToolboxError(600));
    EXPECT_TRUE(stream.fData.empty());
    // CloseWriting does not flush over a pending error and returns it.
    EXPECT_EQ(stream.CloseWriting(), MakeToolboxError(600));
    EXPECT_EQ(stream.fFlushCalls, 0);
    // The close hook runs even after an error, so the medium can let go of what it holds.
    EXPECT_EQ(stream.fCloseWritingCalls, 1);
    EXPECT_FALSE(stream.IsWriting());

    stream.fOpenError = MakeToolboxError(601);
    EXPECT_EQ(stream.OpenReading(), MakeToolboxError(601));
    // A failed open leaves the stream closed. Otherwise the OpenReading below would answer
    // VE_STREAM_ALREADY_OPENED.
    EXPECT_FALSE(stream.IsReading());
    stream.fOpenError = VE_OK;
    EXPECT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
}

TEST(VStreamTest, FlushKeepsAPendingError)
{
    MemoryStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.fPutError = MakeToolboxError(600);
    EXPECT_EQ(stream.PutData("abc", 3), MakeToolboxError(600));
    // The medium would report success; the lost bytes must still show.
    EXPECT_EQ(stream.Flush(), MakeToolboxError(600));
    EXPECT_EQ(stream.GetLastError(), MakeToolboxError(600));
    EXPECT_EQ(stream.fFlushCalls, 0);

    // With nothing pending the hook does run, and its failure is both returned and kept.
    MemoryStream healthy;
    ASSERT_EQ(healthy.OpenWriting(), VE_OK);
    healthy.fFlushResult = MakeToolboxError(602);
    EXPECT_EQ(healthy.Flush(), MakeToolboxError(602));
    EXPECT_EQ(healthy.GetLastError(), MakeToolboxError(602));
}

// ---- Phases ----

TEST(VStreamTest, PhaseErrors)
{
    // fStored says whether the error stays in the stream afterwards. Transfers, seeks and size
    // changes in the wrong phase leave it pending, while opening, closing and flushing in the
    // wrong phase merely return it.
    struct Case {
        const char* fName;
        std::function<void(MemoryStream&)> fSetUp;
        std::function<VError(MemoryStream&)> fAct;
        VError fExpected;
        bool fStored;
    };
    auto none = [](MemoryStream&) {};
    auto reading = [](MemoryStream& s) { s.OpenReading(); };
    auto writing = [](MemoryStream& s) { s.OpenWriting(); };
    const std::vector<Case> cases = {
        {"SetPos closed", none, [](MemoryStream& s) { return s.SetPos(0); }, VE_STREAM_NOT_OPENED, true},
        {"SetPosByOffset closed", none, [](MemoryStream& s) { return s.SetPosByOffset(0); },
         VE_STREAM_NOT_OPENED, true},
        {"OpenReading while reading", reading, [](MemoryStream& s) { return s.OpenReading(); },
         VE_STREAM_ALREADY_OPENED, false},
        {"OpenWriting while reading", reading, [](MemoryStream& s) { return s.OpenWriting(); },
         VE_STREAM_ALREADY_OPENED, false},
        {"OpenReading while writing", writing, [](MemoryStream& s) { return s.OpenReading(); },
         VE_STREAM_ALREADY_OPENED, false},
        {"OpenReading write-only", [](MemoryStream& s) { s.SetWriteOnly(); },
         [](MemoryStream& s) { return s.OpenReading(); }, VE_STREAM_NOT_FOR_READ, false},
        {"GetData closed", none,
         [](MemoryStream& s) {
             uint8_t b;
             return s.GetData(&b, 1);
         },
         VE_STREAM_NOT_FOR_READ, true},
        {"UngetData writing", writing, [](MemoryStream& s) { return s.UngetData("a", 1); },
         VE_STREAM_NOT_FOR_READ, true},
        {"CloseReading closed", none, [](MemoryStream& s) { return s.CloseReading(); }, VE_STREAM_NOT_FOR_READ,
         false},
        {"OpenWriting read-only", [](MemoryStream& s) { s.SetReadOnly(); },
         [](MemoryStream& s) { return s.OpenWriting(); }, VE_STREAM_NOT_FOR_WRITE, false},
        {"PutData reading", reading, [](MemoryStream& s) { return s.PutData("a", 1); }, VE_STREAM_NOT_FOR_WRITE,
         true},
        {"SetSize reading", reading, [](MemoryStream& s) { return s.SetSize(0); }, VE_STREAM_NOT_FOR_WRITE,
         true},
        {"CloseWriting closed", none, [](MemoryStream& s) { return s.CloseWriting(); },
         VE_STREAM_NOT_FOR_WRITE, false},
        {"Flush reading", reading, [](MemoryStream& s) { return s.Flush(); }, VE_STREAM_NOT_FOR_WRITE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fName);
        MemoryStream stream(Bytes{1, 2, 3});
        c.fSetUp(stream);
        // A refused call must not start or end a phase, so the state is noted after the set-up and
        // compared after the act.
        bool wasReading = stream.IsReading();
        bool wasWriting = stream.IsWriting();
        EXPECT_EQ(c.fAct(stream), c.fExpected);
        // The set-up leaves no error behind, so VE_OK here means that the act stored none.
        EXPECT_EQ(stream.GetLastError(), c.fStored ? c.fExpected : VE_OK);
        EXPECT_EQ(stream.IsReading(), wasReading);
        EXPECT_EQ(stream.IsWriting(), wasWriting);
    }
}

TEST(VStreamTest, CharacterSetWithoutConverterRefusesPhases)
{
    // A number outside the known sets, chosen so that no converter is found for it.
    const CharSet none = static_cast<CharSet>(4321);
    MemoryStream stream(Bytes{1, 2});
    EXPECT_EQ(stream.GetCharSet(), VTC_DefaultTextExport);
    EXPECT_EQ(stream.SetCharSet(none), VE_OK); // nothing is needed while closed
    EXPECT_EQ(stream.GetCharSet(), none);
    EXPECT_EQ(stream.OpenReading(), VE_STREAM_NO_TEXT_CONVERTER);
    EXPECT_FALSE(stream.IsReading());
    EXPECT_EQ(stream.OpenWriting(), VE_STREAM_NO_TEXT_CONVERTER);
    EXPECT_FALSE(stream.IsWriting());
    // Both refusals were only returned; nothing stays pending, so the stream can be opened once
    // the set is changed.
    EXPECT_EQ(stream.GetLastError(), VE_OK);

    EXPECT_EQ(stream.SetCharSet(VTC_UTF_8), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // While a phase is open the new set must have a converter; the failure is kept.
    EXPECT_EQ(stream.SetCharSet(none), VE_STREAM_NO_TEXT_CONVERTER);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_NO_TEXT_CONVERTER);
    // The first failure is pending, so this call is refused as well, even though the set it asks
    // for could be used. The set stays at the one without a converter, which the failed call
    // before had already taken over.
    EXPECT_EQ(stream.SetCharSet(VTC_UTF_16), VE_STREAM_NO_TEXT_CONVERTER);
    EXPECT_EQ(stream.GetCharSet(), none);
}

TEST(VStreamTest, ClosingEndsThePhaseAndCallsTheHooks)
{
    MemoryStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_TRUE(stream.IsWriting());
    stream.Put(int32_t{9});
    // The flush hook runs for an argument of false too.
    EXPECT_EQ(stream.CloseWriting(false), VE_OK);
    EXPECT_EQ(stream.fFlushCalls, 1);
    EXPECT_EQ(stream.fCloseWritingCalls, 1);
    EXPECT_FALSE(stream.IsWriting());

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.GetPos(), 0);
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    EXPECT_EQ(stream.fCloseReadingCalls, 1);
    EXPECT_FALSE(stream.IsReading());
}

// ---- Positions ----

TEST(VStreamTest, PositionsFollowReadsSeeksAndSize)
{
    MemoryStream stream(Bytes{10, 11, 12, 13, 14, 15, 16, 17});
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t b = 0;
    stream.Get(b);
    EXPECT_EQ(stream.GetPos(), 1);
    // Offsets count from the current position: 1 + 3 = 4, where the byte is 14. That read moves to
    // 5, and -5 leads back to 0.
    EXPECT_EQ(stream.SetPosByOffset(3), VE_OK);
    EXPECT_EQ(stream.GetPos(), 4);
    stream.Get(b);
    EXPECT_EQ(b, 14);
    EXPECT_EQ(stream.SetPosByOffset(-5), VE_OK);
    EXPECT_EQ(stream.GetPos(), 0);
    EXPECT_EQ(stream.SetPos(7), VE_OK);
    stream.Get(b);
    EXPECT_EQ(b, 17);
    EXPECT_EQ(stream.GetSize(), 8);
    EXPECT_EQ(stream.GetSizeLeft(), 0);

    // Before the start: 3, kept.
    EXPECT_EQ(stream.SetPosByOffset(-9), VE_INVALID_PARAMETER);
    EXPECT_EQ(stream.GetLastError(), VE_INVALID_PARAMETER);
    EXPECT_EQ(stream.GetPos(), 8);

    // A medium that refuses a position leaves the old one.
    MemoryStream refusing(Bytes(4, 0));
    ASSERT_EQ(refusing.OpenReading(), VE_OK);
    // The base has to ask the hook first and take over the new position only when the hook agrees.
    refusing.fSetPosError = MakeToolboxError(2);
    EXPECT_EQ(refusing.SetPos(2), MakeToolboxError(2));
    EXPECT_EQ(refusing.GetPos(), 0);

    MemoryStream negative(Bytes(4, 0));
    ASSERT_EQ(negative.OpenReading(), VE_OK);
    EXPECT_EQ(negative.SetPos(-1), VE_INVALID_PARAMETER);
}

TEST(VStreamTest, SetSizeBelowThePositionMovesItBack)
{
    MemoryStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.PutData("0123456789", 10);
    // The position 10 would lie beyond the new end, so it is pulled back to 4. Growing to 6
    // afterwards leaves it at 4 and does not move it to the new end.
    EXPECT_EQ(stream.SetSize(4), VE_OK);
    EXPECT_EQ(stream.GetPos(), 4);
    EXPECT_EQ(stream.GetSize(), 4);
    EXPECT_EQ(stream.SetSize(6), VE_OK);
    EXPECT_EQ(stream.GetPos(), 4);
    EXPECT_EQ(stream.SetSize(-1), VE_INVALID_PARAMETER);
}

// ---- End of data and giving bytes back ----

TEST(VStreamTest, ReadPastTheEndThenUnget)
{
    MemoryStream stream(Bytes{1, 2, 3});
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t buffer[8] = {};
    uint32_t got = 0;
    // An error does not mean that nothing arrived: 3 of the 8 bytes are in the buffer, and the
    // count tells how many are valid.
    EXPECT_EQ(stream.GetData(buffer, 8, &got), VE_STREAM_EOF);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(stream.GetPos(), 3);
    // Giving back nothing does not lift end of data; it takes at least one byte.
    EXPECT_EQ(stream.UngetData(buffer, 0), VE_STREAM_EOF);
    // Goes from 3 back to 1 and clears the pending end of data, so reading can go on without a new
    // phase.
    EXPECT_EQ(stream.UngetData(buffer + 1, 2), VE_OK);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    EXPECT_EQ(stream.GetPos(), 1);
    uint16_t word = 0;
    EXPECT_EQ(stream.Get(word), VE_OK);
    // The bytes 2 and 3 are read again, low byte first.
    EXPECT_EQ(word, 0x0302);

    // Four bytes cannot be given back at position 3. This error is kept, and it then blocks even
    // the unget of one byte below, which would fit.
    EXPECT_EQ(stream.UngetData(buffer, 4), VE_STREAM_CANNOT_UNGET);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_CANNOT_UNGET);
    // Only end of data lets an unget through.
    EXPECT_EQ(stream.UngetData(buffer, 1), VE_STREAM_CANNOT_UNGET);
    EXPECT_EQ(stream.GetPos(), 3);
}

TEST(VStreamTest, CheckLengthToReadRefusesWhatCannotArrive)
{
    MemoryStream stream(Bytes(100, 0));
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    ASSERT_EQ(stream.SetPos(40), VE_OK);
    EXPECT_EQ(stream.GetSizeLeft(), 60);
    // Exactly what is left still passes; the limit is inclusive.
    EXPECT_EQ(stream.CheckLengthToRead(60), VE_OK);
    // Position plus length would wrap in 32 bits: 40 + 0xFFFFFFF0 gives 24, which looks as if it
    // fitted in 100. Comparing the length with the 60 bytes left avoids that. The check reads
    // nothing, so the position stays.
    EXPECT_EQ(stream.CheckLengthToRead(0xFFFFFFF0u), VE_STREAM_EOF);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_EOF);
    EXPECT_EQ(stream.GetPos(), 40);

    MemoryStream unknown(Bytes(4, 0));
    unknown.fSizeKnown = false;
    ASSERT_EQ(unknown.OpenReading(), VE_OK);
    EXPECT_EQ(unknown.GetSizeLeft(), -1);
    // With the size unknown the check cannot refuse anything, even though just 4 bytes are there.
    // A caller still has to handle a read that comes short.
    EXPECT_EQ(unknown.CheckLengthToRead(1000), VE_OK);
}

// ---- Signatures ----

TEST(VStreamTest, SignatureChoosesTheByteOrder)
{
    const uint32_t signature = 0x56424147; // 'VBAG'
    {
        SCOPED_TRACE("native");
        // The low byte comes first, which matches the signature as it stands; the position ends up
        // after its 4 bytes.
        MemoryStream stream(Bytes{0x47, 0x41, 0x42, 0x56, 9});
        EXPECT_EQ(stream.OpenReading(signature), VE_OK);
        EXPECT_FALSE(stream.NeedSwap());
        EXPECT_EQ(stream.GetPos(), 4);
    }
    {
        SCOPED_TRACE("reversed");
        MemoryStream stream(Bytes{0x56, 0x42, 0x41, 0x47, 0, 1});
        EXPECT_EQ(stream.OpenReading(signature), VE_OK);
        EXPECT_TRUE(stream.NeedSwap());
        EXPECT_EQ(stream.GetPos(), 4);
        uint16_t next = 0;
        stream.Get(next);
        // The bytes 0, 1 read as 1 and not 256, so the order found from the signature already
        // applies to the next number.
        EXPECT_EQ(next, 1);
    }
    {
        SCOPED_TRACE("already swapping, data in native order");
        MemoryStream stream(Bytes{0x47, 0x41, 0x42, 0x56});
        // Swapping is on before the open, so the signature first reads reversed. A match then has
        // to flip the setting off, not simply turn it on.
        stream.SetBigEndian();
        EXPECT_EQ(stream.OpenReading(signature), VE_OK);
        EXPECT_FALSE(stream.NeedSwap());
    }
    {
        SCOPED_TRACE("no match");
        MemoryStream stream(Bytes{1, 2, 3, 4, 5});
        EXPECT_EQ(stream.OpenReading(signature), VE_STREAM_BAD_SIGNATURE);
        // A mismatch is an answer rather than a failure of the stream: the phase stays open, the
        // position goes back to 0 and no error is kept, so the caller can read the data as
        // something else.
        EXPECT_TRUE(stream.IsReading());
        EXPECT_EQ(stream.GetPos(), 0);
        EXPECT_EQ(stream.GetLastError(), VE_OK);
        EXPECT_FALSE(stream.NeedSwap());
    }
    {
        SCOPED_TRACE("short data");
        // Two bytes that, padded with zeros, would equal the signature.
        MemoryStream stream(Bytes{0x47, 0x41});
        // Without a check of the byte count, 0x47, 0x41 and two zeros would pass for 0x00004147.
        // Here, unlike a plain mismatch, end of data stays pending.
        EXPECT_EQ(stream.OpenReading(0x4147), VE_STREAM_BAD_SIGNATURE);
        EXPECT_EQ(stream.GetLastError(), VE_STREAM_EOF);
    }
    {
        SCOPED_TRACE("open fails");
        MemoryStream stream(Bytes{0x47, 0x41, 0x42, 0x56});
        stream.fOpenError = MakeToolboxError(601);
        // The hook's error comes back unchanged and is not turned into a bad signature.
        EXPECT_EQ(stream.OpenReading(signature), MakeToolboxError(601));
    }
}

// ---- Copying a stream ----

TEST(VStreamTest, PutContentIntoCopiesInBlocks)
{
    Bytes data(10000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    MemoryStream source(data);
    MemoryStream destination;
    ASSERT_EQ(destination.OpenWriting(), VE_OK);
    destination.PutData("head", 4);
    EXPECT_EQ(source.PutContentInto(&destination), VE_OK);
    // The 4 bytes are the header, then 10000 = 4096 + 4096 + 1808. The copy starts at the
    // destination's current position, which ends at 10004.
    EXPECT_EQ(destination.fPutSizes, (std::vector<uint32_t>{4, 4096, 4096, 1808}));
    EXPECT_EQ(destination.GetPos(), 10004);
    // PutContentInto opens and closes the source's reading phase itself, so the source has to be
    // closed when it is called.
    EXPECT_FALSE(source.IsReading());
    EXPECT_EQ(source.fCloseReadingCalls, 1);
    ASSERT_EQ(destination.CloseWriting(), VE_OK);
    EXPECT_EQ(Bytes(destination.fData.begin() + 4, destination.fData.end()), data);

    MemoryStream empty;
    MemoryStream target;
    ASSERT_EQ(target.OpenWriting(), VE_OK);
    EXPECT_EQ(empty.PutContentInto(&target), VE_OK);
    // An empty source causes no put at all, not a put of 0 bytes, but its reading phase is still
    // closed.
    EXPECT_TRUE(target.fPutSizes.empty());
    EXPECT_EQ(empty.fCloseReadingCalls, 1);
    EXPECT_FALSE(empty.IsReading());
}

TEST(VStreamTest, PutContentIntoWritesOnlyTheBytesDelivered)
{
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 13);
    MemoryStream source(data);
    source.fMaxDelivery = 1000; // short pieces without an error
    MemoryStream destination;
    ASSERT_EQ(destination.OpenWriting(), VE_OK);
    EXPECT_EQ(source.PutContentInto(&destination), VE_OK);
    // Each request yields 1000 bytes, and that number has to be passed on, not the block size. The
    // fifth piece arrives together with end of data and must be written before the loop stops.
    EXPECT_EQ(destination.fPutSizes, (std::vector<uint32_t>(5, 1000)));
    EXPECT_EQ(destination.fData, data);
}

TEST(VStreamTest, PutContentIntoStopsOnTheDestinationsErrors)
{
    MemoryStream source(Bytes(5000, 1));
    MemoryStream closed;
    // The destination's refusal is returned and also kept in the destination. The source is closed
    // again, which is what lets the next copy below use it.
    EXPECT_EQ(source.PutContentInto(&closed), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_EQ(closed.GetLastError(), VE_STREAM_NOT_FOR_WRITE);
    EXPECT_FALSE(source.IsReading());

    MemoryStream failing;
    ASSERT_EQ(failing.OpenWriting(), VE_OK);
    failing.fPutError = MakeToolboxError(600);
    EXPECT_EQ(source.PutContentInto(&failing), MakeToolboxError(600));
    EXPECT_EQ(failing.GetPos(), 0);

    // A source that is already reading cannot start a copy.
    MemoryStream busy(Bytes(10, 1));
    MemoryStream target;
    ASSERT_EQ(target.OpenWriting(), VE_OK);
    ASSERT_EQ(busy.OpenReading(), VE_OK);
    EXPECT_EQ(busy.PutContentInto(&target), VE_STREAM_ALREADY_OPENED);
    // The copy did not open this phase, so it must not close it when it gives up.
    EXPECT_TRUE(busy.IsReading());
    // The destination is checked before the source's phase; otherwise this would be
    // VE_STREAM_ALREADY_OPENED once more.
    EXPECT_EQ(busy.PutContentInto(nullptr), VE_INVALID_PARAMETER);
}

// ---- Buffering ----

TEST(VStreamTest, BufferedWritesGatherSmallPutsIntoBlocks)
{
    MemoryStream plain;
    MemoryStream buffered;
    ASSERT_EQ(buffered.SetBufferSize(64), VE_OK);
    for (MemoryStream* stream : {&plain, &buffered})
    {
        stream->SetBigEndian();
        ASSERT_EQ(stream->OpenWriting(), VE_OK);
        for (int32_t i = 0; i < 40; ++i)
        {
            stream->Put(i);
            // The position counts gathered bytes too, so a caller cannot tell from it whether
            // buffering is on.
            ASSERT_EQ(stream->GetPos(), 4 * (i + 1));
        }
        Bytes big(100, 0xEE);
        stream->PutData(big.data(), static_cast<uint32_t>(big.size()));
        stream->Put(int16_t{-1});
        ASSERT_EQ(stream->CloseWriting(), VE_OK);
    }
    EXPECT_EQ(buffered.fData, plain.fData);
    // 40 numbers, the large block and the last word: one call of the hook for every put.
    EXPECT_EQ(plain.fPutSizes.size(), 42u);
    // 160 bytes of numbers in blocks of 64, then the large write straight through, then the tail.
    EXPECT_EQ(buffered.fPutSizes, (std::vector<uint32_t>{64, 64, 32, 100, 2}));
    // The 32 bytes still held have to go out at 128 before the large block is written at 160, or
    // the data would change order.
    EXPECT_EQ(buffered.fPutPositions, (std::vector<int64_t>{0, 64, 128, 160, 260}));
}

TEST(VStreamTest, BufferedOutputIsWrittenBeforeSeeksSizesAndCopies)
{
    MemoryStream stream;
    ASSERT_EQ(stream.SetBufferSize(32), VE_OK);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // The buffer cannot be resized while it may hold data. The refusal is only returned, so the
    // puts after it still work.
    EXPECT_EQ(stream.SetBufferSize(8), VE_STREAM_ALREADY_OPENED);
    stream.PutData("abcdef", 6);
    EXPECT_TRUE(stream.fPutSizes.empty());
    // The medium knows only what has reached it, so the 6 bytes just gathered must be included for
    // this to be right.
    EXPECT_EQ(stream.GetSize(), 6);
    stream.PutData("gh", 2);
    // The held "gh" belongs at 6 and must be written before the position moves; written later it
    // would land at 1.
    EXPECT_EQ(stream.SetPos(1), VE_OK);
    EXPECT_EQ(stream.fData, (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    stream.PutData("XY", 2);
    EXPECT_EQ(stream.GetPos(), 3);
    EXPECT_EQ(stream.Flush(), VE_OK);
    EXPECT_EQ(stream.fData, (Bytes{'a', 'X', 'Y', 'd', 'e', 'f', 'g', 'h'}));
    // Still gathered when the copy starts. It has to reach the medium at 3 before the copied bytes
    // go to 4 and 5, and "gh" beyond them stays untouched.
    stream.PutData("!", 1);
    MemoryStream source(Bytes{'1', '2'});
    EXPECT_EQ(source.PutContentInto(&stream), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    EXPECT_EQ(stream.fData, (Bytes{'a', 'X', 'Y', '!', '1', '2', 'g', 'h'}));
}

TEST(VStreamTest, BufferedWriteFailureSurfacesAndIsKept)
{
    MemoryStream stream;
    ASSERT_EQ(stream.SetBufferSize(16), VE_OK);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.fPutError = MakeToolboxError(600);
    // Success here only means that the bytes fitted into the buffer. With buffering on, the result
    // of CloseWriting or Flush is the one that tells whether they were written.
    EXPECT_EQ(stream.Put(int32_t{1}), VE_OK); // gathered, not yet written
    EXPECT_EQ(stream.CloseWriting(), MakeToolboxError(600));
    EXPECT_EQ(stream.fFlushCalls, 0);
    EXPECT_TRUE(stream.fData.empty());
}

TEST(VStreamTest, BufferedReadsServeNumbersFromPiecesOfTheMedium)
{
    Bytes data;
    // Each number takes four bytes with its value in the lowest: 200 bytes in all, and two more
    // follow.
    for (int i = 0; i < 50; ++i)
        for (int b = 0; b < 4; ++b)
            data.push_back(static_cast<uint8_t>(b == 0 ? i : 0));
    data.push_back(0xAA);
    data.push_back(0xBB);
    MemoryStream stream(data);
    ASSERT_EQ(stream.SetBufferSize(32), VE_OK);
    stream.fMaxDelivery = 7; // like a socket: what has arrived so far
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    for (int32_t i = 0; i < 50; ++i)
    {
        int32_t value = -1;
        ASSERT_EQ(stream.Get(value), VE_OK) << i;
        ASSERT_EQ(value, i);
        ASSERT_EQ(stream.GetPos(), 4 * (i + 1));
    }
    // At 7 bytes a call the numbers need 29 calls, while reading without a buffer would take at
    // least one for each of the 50. Pieces of 7 also split numbers, so a Get has to join bytes
    // from two deliveries.
    EXPECT_LT(stream.fGetCalls, 40);
    // Two bytes left: a long comes short with end of data.
    int32_t value = 5;
    EXPECT_EQ(stream.Get(value), VE_STREAM_EOF);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(stream.GetPos(), 202);
    // Giving back bytes still held needs no hook and clears end of data.
    EXPECT_EQ(stream.UngetData(nullptr, 2), VE_OK);
    uint16_t tail = 0;
    EXPECT_EQ(stream.Get(tail), VE_OK);
    EXPECT_EQ(tail, 0xBBAA);
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    // Closing leaves the position at what the caller has consumed.
    EXPECT_EQ(stream.GetPos(), 202);
}

TEST(VStreamTest, BufferedReadsKeepPositionsForSeeksUngetsAndLargeReads)
{
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    MemoryStream stream(data);
    ASSERT_EQ(stream.SetBufferSize(16), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t b = 0;
    stream.Get(b);
    EXPECT_EQ(stream.GetPos(), 1);
    // A read larger than the buffer takes what is held, then goes straight through.
    uint8_t large[40];
    uint32_t got = 0;
    // At most 15 bytes are held after the first Get, so the read joins them with at least 25 from
    // the medium. Bytes 1 to 40 in order show that none is lost or doubled at the seam.
    EXPECT_EQ(stream.GetData(large, 40, &got), VE_OK);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(large[0], 1);
    EXPECT_EQ(large[39], 40);
    EXPECT_EQ(stream.GetPos(), 41);
    // An unget beyond the read-ahead moves the medium back.
    EXPECT_EQ(stream.UngetData(large, 30), VE_OK);
    // 41 - 30 = 11. What was read ahead no longer fits this position and must not be served by the
    // next Get.
    EXPECT_EQ(stream.GetPos(), 11);
    stream.Get(b);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(stream.SetPosByOffset(100), VE_OK);
    stream.Get(b);
    // The Get before moved to 12, and 12 + 100 = 112. The offset counts from the caller's
    // position, not from the medium's, which may be further on.
    EXPECT_EQ(b, 112);
    EXPECT_EQ(stream.SetPos(299), VE_OK);
    stream.Get(b);
    EXPECT_EQ(b, 43); // 299 & 0xFF
    EXPECT_EQ(stream.Get(b), VE_STREAM_EOF);
    EXPECT_EQ(stream.GetPos(), 300);
}

TEST(VStreamTest, BufferedReadOfAMediumThatDeliversNothingEnds)
{
    MemoryStream stream(Bytes(4, 1));
    ASSERT_EQ(stream.SetBufferSize(16), VE_OK);
    // The hook answers VE_OK with 0 bytes each time. The base must take that as end of data,
    // because waiting for 4 bytes would never finish.
    stream.fMaxDelivery = 0;
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    int32_t value = 3;
    EXPECT_EQ(stream.Get(value), VE_STREAM_EOF);
    EXPECT_EQ(value, 3);
}

// ---- Memory handles ----

TEST(VStreamTest, HandlesTravelAsSizeThenBytes)
{
    // Declared first so that it is in place before any handle is made and goes last, when it
    // checks for leaks.
    TestHandleMgr manager;
    const uint8_t content[] = {1, 2, 3, 4, 5};
    OpaqueHandle* handle = manager.NewHandleFromData(content, sizeof content);
    MemoryStream stream;
    stream.SetBigEndian();
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutHandle(handle), VE_OK);
    EXPECT_EQ(stream.PutHandle(nullptr), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    // The size is a 32-bit number in the stream's order, and the content follows unswapped. A null
    // handle is written as size 0 with no content.
    EXPECT_EQ(stream.fData, (Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0}));
    EXPECT_FALSE(manager.IsLocked(handle));
    manager.DisposeHandle(handle);

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    OpaqueHandle* read = nullptr;
    ASSERT_EQ(stream.GetHandle(read), VE_OK);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(TestHandleMgr::B(read)->fBytes, Bytes(content, content + 5));
    EXPECT_FALSE(manager.IsLocked(read));
    manager.DisposeHandle(read);
    OpaqueHandle* empty = nullptr;
    ASSERT_EQ(stream.GetHandle(empty), VE_OK);
    // Null was written, but an empty handle comes back: the stream does not tell the two apart,
    // and the caller has to dispose of the result.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(manager.GetHandleSize(empty), 0u);
    manager.DisposeHandle(empty);
}

TEST(VStreamTest, GetHandleNeverTrustsTheClaimedSize)
{
    TestHandleMgr manager;
    // A peer claims 4 GiB - 1 and sends 6 bytes.
    Bytes lying{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6};
    {
        SCOPED_TRACE("size known");
        MemoryStream stream(lying);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // Starts as a pointer that is not null and is never followed, so the null afterwards shows
        // that a failed GetHandle resets it.
        OpaqueHandle* handle = reinterpret_cast<OpaqueHandle*>(&stream);
        EXPECT_EQ(stream.GetHandle(handle), VE_STREAM_EOF);
        EXPECT_EQ(handle, nullptr);
        // The known size already rules the claim out, so no memory was asked for. Only the 4 bytes
        // of the size have been consumed.
        EXPECT_EQ(manager.fLargestSize, 0u);
        EXPECT_EQ(stream.GetPos(), 4);
    }
    {
        SCOPED_TRACE("size unknown");
        MemoryStream stream(lying);
        stream.fSizeKnown = false;
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        OpaqueHandle* handle = nullptr;
        EXPECT_EQ(stream.GetHandle(handle), VE_STREAM_EOF);
        EXPECT_EQ(handle, nullptr);
        // With the size unknown the claim cannot be checked in advance, so the memory asked for
        // has to stay small until bytes really arrive. The partly filled handle must also be
        // disposed of, or the manager reports it as live.
        EXPECT_LE(manager.fLargestSize, 64u * 1024);
    }
    {
        SCOPED_TRACE("size unknown, large honest handle grows as it arrives");
        Bytes data{0x00, 0x00, 0x03, 0x00}; // 196608 bytes
        for (uint32_t i = 0; i < 196608; ++i)
            data.push_back(static_cast<uint8_t>(i % 251));
        MemoryStream stream(data);
        stream.fSizeKnown = false;
        // The pieces do not line up with the steps in which the handle grows, so a step has to be
        // filled by several reads. The manager refuses to resize a locked handle, so each growth
        // must happen unlocked.
        stream.fMaxDelivery = 10000;
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        OpaqueHandle* handle = nullptr;
        ASSERT_EQ(stream.GetHandle(handle), VE_OK);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(TestHandleMgr::B(handle)->fBytes, Bytes(data.begin() + 4, data.end()));
        manager.DisposeHandle(handle);
    }
}

TEST(VStreamTest, GetHandleReportsAHandleThatCannotBeMade)
{
    TestHandleMgr manager;
    // The stream promises 3 bytes and they are all there, so the refused allocation is the only
    // thing that can go wrong.
    manager.fFailAbove = 2;
    MemoryStream stream(Bytes{3, 0, 0, 0, 7, 8, 9});
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    OpaqueHandle* handle = nullptr;
    EXPECT_EQ(stream.GetHandle(handle), VE_MEMORY_FULL);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(stream.GetLastError(), VE_MEMORY_FULL);
}

// ---- Typed values ----

TEST(VStreamTest, ValuesTravelWithTheirKind)
{
    PairValue pair;
    pair.fFirst = 0x01020304;
    pair.fSecond = 0x0506;
    MemoryStream stream;
    stream.SetBigEndian();
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutValue(pair), VE_OK);
    EXPECT_EQ(stream.PutValue(pair, false), VE_OK);
    ASSERT_EQ(stream.CloseWriting(), VE_OK);
    // First the kind as a 16-bit number, 0 and 77, then 4 and 2 bytes of content. The second value
    // was put without its kind, so its 6 bytes follow bare.
    EXPECT_EQ(stream.fData, (Bytes{0, 77, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // The caller owns what GetValue returns, hence the unique_ptr.
    std::unique_ptr<VValue> read(stream.GetValue());
    ASSERT_NE(read, nullptr);
    auto* readPair = dynamic_cast<PairValue*>(read.get());
    ASSERT_NE(readPair, nullptr);
    EXPECT_EQ(readPair->fFirst, 0x01020304);
    EXPECT_EQ(readPair->fSecond, 0x0506);
    EXPECT_EQ(stream.GetLastError(), VE_OK);

    // The rest is a pair without its kind: 0x0102 is no registered kind.
    EXPECT_EQ(stream.GetValue(), nullptr);
    EXPECT_EQ(stream.GetLastError(), VE_OK);
    // The first value ended at 8, and the 2 bytes taken for a kind stay consumed. Null with no
    // error means an unknown kind, so a caller has to look at GetLastError to tell it from a
    // failed read.
    EXPECT_EQ(stream.GetPos(), 10);
}

TEST(VStreamTest, ValueCutShortComesBackWithTheError)
{
    // Kind 77 and the first number are complete, but the second has one byte of two. The value is
    // returned all the same, so a result that is not null does not prove that it was read in full.
    MemoryStream stream(Bytes{77, 0, 1, 0, 0, 0, 2});
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    std::unique_ptr<VValue> read(stream.GetValue());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(stream.GetLastError(), VE_STREAM_EOF);

    MemoryStream empty;
    ASSERT_EQ(empty.OpenReading(), VE_OK);
    EXPECT_EQ(empty.GetValue(), nullptr);
    EXPECT_EQ(empty.GetLastError(), VE_STREAM_EOF);
}

TEST(VStreamTest, PutValueReportsAFailedWriteEvenWhenTheValueDoesNot)
{
    PairValue pair;
    pair.fIgnoreStream = true;
    MemoryStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.fPutError = MakeToolboxError(600);
    // The value answered VE_OK, so this error can only come from the one the stream kept.
    EXPECT_EQ(stream.PutValue(pair, false), MakeToolboxError(600));
    MemoryStream closed;
    EXPECT_EQ(closed.PutValue(pair, true), VE_STREAM_NOT_FOR_WRITE);
}

// A subclass that hands its bytes out directly may do so only while reading
// with nothing pending and nothing read ahead by the base; what it counts
// moves the position as a read would.
TEST(VStreamTest, DirectReadsAreAllowedOnlyWhenGetDataCouldServeThem)
{
    MemoryStream stream(Bytes{1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(stream.CanReadDirectly());
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_TRUE(stream.CanReadDirectly());
    // Nothing is copied here; the call tells the base that the first two bytes were handed out
    // elsewhere, so the next Get must yield 3.
    stream.CountBytesReadDirectly(2);
    EXPECT_EQ(stream.GetPos(), 2);
    uint8_t next = 0;
    ASSERT_EQ(stream.Get(next), VE_OK);
    EXPECT_EQ(next, 3);
    uint8_t rest[8] = {};
    stream.GetData(rest, sizeof rest); // end of data now pending
    EXPECT_FALSE(stream.CanReadDirectly());
    stream.CloseReading();

    MemoryStream buffered(Bytes{1, 2, 3, 4, 5, 6});
    ASSERT_EQ(buffered.SetBufferSize(4), VE_OK);
    ASSERT_EQ(buffered.OpenReading(), VE_OK);
    // Having a buffer does not matter by itself; it is still empty here.
    EXPECT_TRUE(buffered.CanReadDirectly());
    ASSERT_EQ(buffered.Get(next), VE_OK); // the base reads ahead
    // Up to 3 bytes now wait in the buffer, and a direct read from the medium would skip them.
    EXPECT_FALSE(buffered.CanReadDirectly());
}
