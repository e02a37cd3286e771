// Tests of handle blobs over the process's handle manager.
#include <gtest/gtest.h>

#include <memory>

#include "ValueTestSupport_p.h"
#include "VBlobWithHandle.h"
#include "VBlobWithPtr.h"

namespace qurn {
namespace {

using testing_p::Bytes;
using testing_p::ReadBytes;
using testing_p::StreamBytes;

// Reads the whole value in one GetData call from offset 0. An empty blob skips the call, because
// data() of an empty vector need not point anywhere.
Bytes Content(const VBlob& inBlob)
{
    Bytes out(inBlob.GetSize());
    if (!out.empty())
        inBlob.GetData(out.data(), static_cast<uint32_t>(out.size()), 0);
    return out;
}

TEST(VBlobWithHandle, StorageAndForms)
{
    // Declared before the blobs, so it is destroyed after them.
    testing_p::StHandleManager handles;
    VBlobWithHandle blob("abc", 3);
    EXPECT_EQ(Content(blob), (Bytes{'a', 'b', 'c'}));
    // Offset 6 lies past the 3 bytes held, so the blob grows to 6 + 1 = 7 and bytes 3 to 5 become
    // zero.
    EXPECT_EQ(blob.PutData("Z", 1, 6), VE_OK);
    EXPECT_EQ(Content(blob), (Bytes{'a', 'b', 'c', 0, 0, 0, 'Z'}));
    uint8_t out[4];
    uint32_t read = 0;
    // Only 7 - 5 = 2 bytes remain: the call answers an error, yet reports the 2 it could deliver.
    EXPECT_EQ(blob.GetData(out, 4, 5, &read), MakeToolboxError(200));
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(blob.PutData("x", 1, -1), VE_INVALID_PARAMETER);

    EXPECT_EQ(StreamBytes(blob), (Bytes{7, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 'Z'}));
    VBlobWithHandle fromStream;
    EXPECT_EQ(ReadBytes(fromStream, {2, 0, 0, 0, 'h', 'i'}), VE_OK);
    EXPECT_EQ(Content(fromStream), (Bytes{'h', 'i'}));
    EXPECT_EQ(ReadBytes(fromStream, {0xFF, 0xFF, 0xFF, 0x7F, 1}), MakeToolboxError(200));

    // 4 bytes of length and the 7 bytes of content.
    uint8_t flat[11];
    EXPECT_EQ(blob.WriteToPtr(flat), flat + 11);
    VBlobWithHandle loaded;
    EXPECT_EQ(loaded.LoadFromPtr(flat), flat + 11);
    EXPECT_EQ(Content(loaded), Content(blob));
    int32_t zero = 0;
    loaded.LoadFromPtr(&zero);
    EXPECT_EQ(loaded.GetSize(), 0u);
    EXPECT_EQ(loaded.GetSpace(), 4u);

    std::unique_ptr<VValue> clone(blob.Clone());
    EXPECT_EQ(Content(*static_cast<VBlob*>(clone.get())), Content(blob));
    VBlobWithHandle same;
    EXPECT_TRUE(same.FromValueSameKind(&blob));
    EXPECT_EQ(Content(same), Content(blob));
    VBlobWithPtr other;
    EXPECT_FALSE(same.FromValueSameKind(&other));

    // Clear sets the size to 0 and keeps the null flag.
    blob.Clear();
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_FALSE(blob.IsNull());
    same.SetNull(true);
    EXPECT_EQ(same.GetSize(), 0u);
}

TEST(VBlobWithHandle, WithoutAHandleManagerEveryAllocationFails)
{
    // The manager is shared by the whole process, so the old pointer goes back at the end; the
    // EXPECT checks don't return on failure, so the last line is reached.
    VMemoryMgr* previous = VMemory::sMemoryMgr;
    VMemory::sMemoryMgr = nullptr;
    VBlobWithHandle blob("abc", 3);
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_EQ(blob.PutData("x", 1, 0), VE_MEMORY_FULL);
    EXPECT_EQ(blob.SetSize(4), VE_MEMORY_FULL);
    VMemory::sMemoryMgr = previous;
}

} // namespace
} // namespace qurn
