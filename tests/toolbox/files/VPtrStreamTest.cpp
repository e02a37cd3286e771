// Tests of the buffer stream and the constant-block stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VConstPtrStream.h"
#include "VPtrStream.h"

namespace qurn {
namespace {

// Exercises two in-memory streams: one that owns a growing buffer and one that reads a fixed
// block. Work goes in phases, opened and closed for writing or reading, and a closed buffer stream
// keeps its data for the next phase. The two differ past the end: the buffer stream extends itself
// with zeros, while the constant block answers error 200.
TEST(VPtrStream, WritesGrowAndPositionsPastTheEndAddZeros)
{
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutData("abc", 3), VE_OK);
    // Three bytes are there, so moving to 10 adds zeros at 3 to 9; "Z" then lands at index 10 and
    // the size becomes 11.
    EXPECT_EQ(stream.SetPos(10), VE_OK);
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.PutData("Z", 1), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    ASSERT_EQ(stream.GetDataSize(), 11u);
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetDataPtr());
    const uint8_t expected[] = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 'Z'};
    EXPECT_EQ(std::memcmp(data, expected, 11), 0);

    // Reading: past the end gives the bytes that remain and 200.
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t out[20];
    uint32_t read = 0;
    EXPECT_EQ(stream.GetData(out, 20, &read), MakeToolboxError(200));
    EXPECT_EQ(read, 11u);
    stream.CloseReading();
    // Moving past the end while reading extends the data as well.
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.SetPos(14), VE_OK);
    EXPECT_EQ(stream.GetSize(), 14);
    stream.CloseReading();

    // Sizes of 4 GiB or more are refused.
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    // 2^32 is one more than a 32-bit size can hold.
    EXPECT_EQ(stream.SetSize(int64_t(1) << 32), VE_MEMORY_FULL);
    stream.CloseWriting();
}

TEST(VPtrStream, ManySmallWritesKeepTheirBytes)
{
    VPtrStream stream;
    stream.OpenWriting();
    for (int32_t i = 0; i < 100000; ++i)
        ASSERT_EQ(stream.Put(i), VE_OK);
    stream.CloseWriting();
    // 100000 integers of 4 bytes make 400000 bytes, so the last one starts at 399996.
    ASSERT_EQ(stream.GetDataSize(), 400000u);
    int32_t last;
    std::memcpy(&last, static_cast<const uint8_t*>(stream.GetDataPtr()) + 399996, 4);
    EXPECT_EQ(last, 99999);
}

TEST(VConstPtrStream, ReadOnlyBlock)
{
    const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VConstPtrStream stream(block, 10);
    EXPECT_EQ(stream.OpenWriting(), MakeToolboxError(204));
    EXPECT_FALSE(stream.IsWriting());
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // Position 10 is just after the last byte and is allowed; 11 is the first one refused, and the
    // stream remembers that error.
    EXPECT_EQ(stream.SetPos(10), VE_OK);
    EXPECT_EQ(stream.SetPos(11), MakeToolboxError(200));
    EXPECT_EQ(stream.GetLastError(), MakeToolboxError(200));
    stream.CloseReading();
    // Opening again starts from position 0, as the ten bytes read below show.
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    uint8_t out[20];
    uint32_t read = 0;
    EXPECT_EQ(stream.GetData(out, 20, &read), MakeToolboxError(200));
    EXPECT_EQ(read, 10u);
    EXPECT_EQ(out[9], 9);
    EXPECT_EQ(stream.GetLastError(), MakeToolboxError(200));
    stream.CloseReading();
}

} // namespace
} // namespace qurn
