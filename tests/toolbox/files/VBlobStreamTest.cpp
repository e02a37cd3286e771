// Tests of the stream over a blob.
#include <gtest/gtest.h>

#include <cstring>

#include "VBlobStream.h"
#include "VBlobWithPtr.h"

namespace qurn {
namespace {

// Moving to 6 after two bytes grows the blob at once, before anything is written there; "c" then
// lands at index 6 and makes the size 7.
TEST(VBlobStream, PositionsPastTheEndExtendTheBlobWithZeros)
{
    VBlobWithPtr blob;
    VBlobStream stream(&blob);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.PutData("ab", 2);
    EXPECT_EQ(stream.SetPos(6), VE_OK);
    EXPECT_EQ(blob.GetSize(), 6u);
    stream.PutData("c", 1);
    stream.CloseWriting();
    const uint8_t expected[] = {'a', 'b', 0, 0, 0, 0, 'c'};
    ASSERT_EQ(blob.GetSize(), 7u);
    EXPECT_EQ(std::memcmp(blob.GetDataPtr(), expected, 7), 0);

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.SetPos(9), VE_OK); // in reading too
    EXPECT_EQ(blob.GetSize(), 9u);
    uint8_t byte;
    // Position 9 is now the end of the blob, so there is no byte left to read.
    EXPECT_EQ(stream.GetData(&byte, 1), MakeToolboxError(200));
    stream.CloseReading();
}

TEST(VBlobStream, PositionsBeyondWhatABlobCanHoldAreRefused)
{
    VBlobStream stream; // owns a new pointer blob
    ASSERT_NE(stream.GetBlob(), nullptr);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // Cut to 32 bits, 2^32 + 1 would be 1, a valid position here. The size checked afterwards
    // shows that the refused move changed nothing.
    stream.PutData("x", 1);
    // 4 GiB + 1 must not wrap to position 1.
    EXPECT_EQ(stream.SetPos((int64_t(1) << 32) + 1), VE_MEMORY_FULL);
    EXPECT_EQ(stream.GetBlob()->GetSize(), 1u);
    stream.CloseWriting();
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // SetSize has a limit too: 2^31 bytes are refused.
    EXPECT_EQ(stream.SetSize(int64_t(1) << 31), VE_MEMORY_FULL);
    stream.CloseWriting();
}

} // namespace
} // namespace qurn
