// Tests of pointer blobs: storage states, growth, ranges, flat and stream forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ValueTestSupport_p.h"
#include "VBlobWithHandle.h"
#include "VBlobWithPtr.h"
#include "VLong.h"

namespace qurn {
namespace {

using testing_p::Bytes;
using testing_p::ReadBytes;

constexpr VError kEndOfData = MakeToolboxError(200);
constexpr VError kBorrowed = MakeToolboxError(204);

Bytes Content(const VBlob& inBlob)
{
    Bytes out(inBlob.GetSize());
    if (!out.empty())
        inBlob.GetData(out.data(), static_cast<uint32_t>(out.size()), 0);
    return out;
}

TEST(VBlobWithPtr, GrowthByAppendingOneByteAtATime)
{
    VBlobWithPtr blob;
    std::vector<std::pair<uint32_t, uint32_t>> steps; // (size when the capacity changed, capacity)
    uint32_t last = 0;
    for (uint32_t i = 0; i < 12000; ++i) {
        uint8_t byte = static_cast<uint8_t>(i);
        ASSERT_EQ(blob.PutData(&byte, 1, static_cast<int32_t>(i)), VE_OK);
        if (blob.GetCapacity() != last) {
            last = blob.GetCapacity();
            steps.push_back({blob.GetSize(), last});
        }
    }
    // The first block is exact. The later capacities fit one and a half times the size needed,
    // rounded up to a multiple of 1024: 4097 * 1.5 = 6145.5 gives 7168, 7169 * 1.5 = 10753.5 gives
    // 11264.
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 1}, {2, 1024}, {1025, 2048}, {2049, 4096},
                                                           {4097, 7168}, {7169, 11264}, {11265, 17408}};
    EXPECT_EQ(steps, expected);
    const uint8_t* data = static_cast<const uint8_t*>(blob.GetDataPtr());
    EXPECT_EQ(data[11999], static_cast<uint8_t>(11999));
    // SetSize to the capacity keeps the block; to anything else allocates exactly.
    blob.SetSize(1500);
    EXPECT_EQ(blob.GetCapacity(), 1500u);
}

TEST(VBlobWithPtr, CapacityAtTheCurrentCapacity)
{
    VBlobWithPtr blob;
    const uint8_t seven = 7;
    for (int32_t i = 0; i < 1500; ++i)
        blob.PutData(&seven, 1, i);
    EXPECT_EQ(blob.GetCapacity(), 2048u);
    // Growth left 2048 bytes for 1500, so this size uses up the spare 548 without a new block.
    EXPECT_EQ(blob.SetSize(2048), VE_OK);
    EXPECT_EQ(blob.GetSize(), 2048u);
    EXPECT_EQ(blob.GetCapacity(), 2048u);
    // The bytes that SetSize added are zero.
    Bytes tail(548);
    blob.GetData(tail.data(), 548, 1500);
    EXPECT_EQ(tail, Bytes(548, 0));
}

TEST(VBlobWithPtr, BorrowedBlocks)
{
    uint8_t caller[4] = {1, 2, 3, 4};
    // The false makes the blob point at the caller's array instead of copying it, which the next
    // two checks confirm.
    VBlobWithPtr blob(caller, 4, false);
    EXPECT_EQ(blob.GetDataPtr(), caller);
    EXPECT_FALSE(blob.IsOwner());
    EXPECT_EQ(Content(blob), (Bytes{1, 2, 3, 4}));
    blob.SetDirty(false);
    // A borrowed block may be read but not written. The refused write leaves the array and the
    // null flag alone, yet still marks the blob dirty.
    EXPECT_EQ(blob.PutData("x", 1, 0), kBorrowed);
    EXPECT_EQ(caller[0], 1);
    EXPECT_FALSE(blob.IsNull());
    EXPECT_TRUE(blob.IsDirty());
    // Resizing is a way out of borrowing: the blob takes a block of its own, copies the first 2
    // bytes and leaves the array as it was.
    EXPECT_EQ(blob.SetSize(2), VE_OK);
    EXPECT_TRUE(blob.IsOwner());
    EXPECT_NE(blob.GetDataPtr(), caller);
    EXPECT_EQ(Content(blob), (Bytes{1, 2}));
    EXPECT_EQ(caller[2], 3);
}

TEST(VBlobWithPtr, DataRanges)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    VBlobWithPtr blob(bytes, 10);
    uint8_t out[16] = {};
    uint32_t read = 99;
    // read starts at 99 to show that it is set even when the offset is past the end and no byte
    // can be delivered.
    EXPECT_EQ(blob.GetData(out, 4, 20, &read), kEndOfData);
    EXPECT_EQ(read, 0u);
    // Offset 6 of 10 leaves 4 bytes. They are copied in spite of the error, the last landing in
    // out[3].
    EXPECT_EQ(blob.GetData(out, 10, 6, &read), kEndOfData);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(out[3], 10);
    EXPECT_EQ(blob.GetData(out, 0, 3, &read), VE_OK);
    // Negative offsets and ends beyond 32 bits are refused, nothing written or read.
    EXPECT_EQ(blob.GetData(out, 4, -1, &read), VE_INVALID_PARAMETER);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(blob.PutData(bytes, 4, -8), VE_INVALID_PARAMETER);
    // The sum is 0x17FFFFFE0, which in 32 bits would wrap to 0x7FFFFFE0 and pass for a valid end.
    EXPECT_EQ(blob.PutData(bytes, 0xFFFFFFF0u, 0x7FFFFFF0), VE_INVALID_PARAMETER);
    EXPECT_EQ(blob.GetData(out, 0xFFFFFFF0u, 0x7FFFFFF0, &read), VE_INVALID_PARAMETER);
    EXPECT_EQ(Content(blob), Bytes(bytes, bytes + 10));

    // Writing past the end: exact block, the gap is zero.
    VBlobWithPtr sparse;
    EXPECT_EQ(sparse.PutData("abcd", 4, 100), VE_OK);
    EXPECT_EQ(sparse.GetSize(), 104u);
    EXPECT_EQ(sparse.GetCapacity(), 104u);
    Bytes content = Content(sparse);
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 100), Bytes(100, 0));
    EXPECT_EQ(content[100], 'a');
    // A gap inside spare capacity is zeroed too.
    sparse.PutData("z", 1, 104);
    sparse.PutData("y", 1, 150);
    content = Content(sparse);
    EXPECT_EQ(Bytes(content.begin() + 105, content.begin() + 150), Bytes(45, 0));
}

TEST(VBlobWithPtr, NullFlagsCopiesAndValues)
{
    const uint8_t bytes[] = {1, 2, 3};
    VBlobWithPtr blob(bytes, 3);
    blob.SetNull(true);
    EXPECT_EQ(blob.GetSize(), 0u);
    VBlobWithPtr target(bytes, 3);
    // The copy takes over the null flag and drops the 3 bytes the target held.
    EXPECT_TRUE(target.FromValueSameKind(&blob));
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetSize(), 0u);
    VLong notABlob(1);
    EXPECT_FALSE(target.FromValueSameKind(&notABlob));

    testing_p::StHandleManager handles;
    VBlobWithHandle handleBlob("xyz", 3);
    VBlobWithPtr fromHandle(bytes, 3);
    fromHandle.SetNull(true);
    // A handle blob is not copied by FromValue: like the VLong below, it leaves the target empty
    // and not null.
    fromHandle.FromValue(handleBlob);
    EXPECT_EQ(fromHandle.GetSize(), 0u);
    EXPECT_FALSE(fromHandle.IsNull());
    fromHandle.FromValue(VLong(5));
    EXPECT_EQ(fromHandle.GetSize(), 0u);
    // The constructor gets the handle blob as a plain VBlob and, unlike FromValue above, does copy
    // its bytes.
    VBlobWithPtr copyOfHandle(static_cast<const VBlob&>(handleBlob));
    EXPECT_EQ(Content(copyOfHandle), (Bytes{'x', 'y', 'z'}));

    VBlobWithPtr source(bytes, 3);
    fromHandle.FromValue(source);
    EXPECT_EQ(Content(fromHandle), (Bytes{1, 2, 3}));
    VBlobWithPtr got;
    source.GetValue(got);
    EXPECT_EQ(Content(got), (Bytes{1, 2, 3}));
    // Blobs have no order, so even equal bytes compare as CR_UNRELEVANT.
    EXPECT_EQ(source.CompareTo(got), CR_UNRELEVANT);
    EXPECT_FALSE(source.CanBeEvaluated());
    std::unique_ptr<VValue> clone(source.Clone());
    EXPECT_EQ(Content(*static_cast<VBlob*>(clone.get())), (Bytes{1, 2, 3}));

    source.SetDirty(false);
    source.Clear();
    // Clear gives up the block, but an empty blob is still not a null one.
    EXPECT_EQ(source.GetDataPtr(), nullptr);
    EXPECT_FALSE(source.IsNull());
    EXPECT_TRUE(source.IsDirty());
}

TEST(VBlobWithPtr, FlatForm)
{
    const uint8_t bytes[] = {7, 8, 9};
    VBlobWithPtr blob(bytes, 3);
    EXPECT_EQ(blob.GetSpace(), 7u);
    uint8_t flat[7];
    EXPECT_EQ(blob.WriteToPtr(flat), flat + 7);
    VBlobWithPtr read;
    EXPECT_EQ(read.LoadFromPtr(flat), flat + 7);
    EXPECT_EQ(Content(read), (Bytes{7, 8, 9}));
    // The shared description works on raw memory: it finds the size from the length word, 4 + 3,
    // and builds a blob that the caller owns.
    EXPECT_EQ(VBlob::sInfo.GetSizeOfValueDataPtr(flat), 7u);
    std::unique_ptr<VValue> made(VBlob::sInfo.LoadFromPtr(flat));
    EXPECT_EQ(Content(*static_cast<VBlob*>(made.get())), (Bytes{7, 8, 9}));

    // A flat form of length 0 (or less) empties a blob that held bytes.
    int32_t zero = 0, negative = -5;
    // Just the length word is consumed, so the answer is 4 bytes on.
    EXPECT_EQ(read.LoadFromPtr(&zero), reinterpret_cast<uint8_t*>(&zero) + 4);
    EXPECT_EQ(read.GetSize(), 0u);
    blob.LoadFromPtr(&negative);
    EXPECT_EQ(blob.GetSize(), 0u);

    // Swapping the length word answers the address past the bytes, in both directions.
    EXPECT_EQ(VBlob::sInfo.ByteSwapPtr(flat, true), flat + 7);
    EXPECT_EQ(flat[3], 3);
    EXPECT_EQ(VBlob::sInfo.ByteSwapPtr(flat, false), flat + 7);
    EXPECT_EQ(flat[0], 3);
}

TEST(VBlobWithPtr, StreamLengthsAreBoundedByTheStream)
{
    VBlobWithPtr blob;
    EXPECT_EQ(ReadBytes(blob, {0, 0, 0, 0, 9}), VE_OK);
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_EQ(ReadBytes(blob, {0xFF, 0xFF, 0xFF, 0xFF, 9}), VE_OK); // negative: nothing more read
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_EQ(ReadBytes(blob, {5, 0, 0, 0, 1, 2, 3}), kEndOfData);
    // A huge length on a short stream fails at once, without a huge block.
    EXPECT_EQ(ReadBytes(blob, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}), kEndOfData);
    // At most the 3 bytes at hand may have been kept.
    EXPECT_LT(blob.GetSize(), 4u);
    EXPECT_EQ(ReadBytes(blob, {2, 0, 0, 0, 0xAA, 0xBB}), VE_OK);
    EXPECT_EQ(Content(blob), (Bytes{0xAA, 0xBB}));
    EXPECT_FALSE(blob.IsNull());
}

} // namespace
} // namespace qurn
