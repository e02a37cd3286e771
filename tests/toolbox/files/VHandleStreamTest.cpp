// Tests of the stream over a relocatable memory handle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VHandleStream.h"
#include "VMemSlotMgr.h"
#include "VMemory.h"

namespace qurn {
namespace {

// The fixture swaps the process-wide memory manager for VMemSlotMgr around each test and puts the
// previous one back afterwards. The tests can then compare a stream's logical size with the real
// size of its handle, which HandleSize asks of that same manager. Streams local to a test body are
// destroyed before TearDown, so they still see the manager the test left in place.
class VHandleStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPrevious = VMemory::sMemoryMgr;
        VMemory::sMemoryMgr = VMemSlotMgr::Get();
    }
    void TearDown() override { VMemory::sMemoryMgr = fPrevious; }

    size_t HandleSize(OpaqueHandle* inHandle) { return VMemory::sMemoryMgr->GetHandleSize(inHandle); }

    VMemoryMgr* fPrevious = nullptr;
};

TEST_F(VHandleStreamTest, GrowthWithSlackAndClosing)
{
    VHandleStream stream;
    OpaqueHandle* handle = stream.GetHandle();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    std::vector<uint8_t> bytes(1025, 0x5A);
    stream.PutData(bytes.data(), 1);
    // Growth allocates the size needed plus 1024 bytes of slack: 1 + 1024 = 1025. The next 1024
    // bytes fill that exactly, so the handle stays put; one more needs 1026 and yields 1026 + 1024
    // = 2050.
    EXPECT_EQ(HandleSize(handle), 1025u);
    stream.PutData(bytes.data(), 1024);
    EXPECT_EQ(HandleSize(handle), 1025u);
    stream.PutData(bytes.data(), 1);
    EXPECT_EQ(HandleSize(handle), 2050u);
    EXPECT_NE(stream.GetDataPtr(), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(stream.GetDataPtr())[1025], 0x5A);
    EXPECT_EQ(stream.CloseWriting(true), VE_OK);
    // Closing with true trims the slack, leaving the 1 + 1024 + 1 bytes written.
    EXPECT_EQ(HandleSize(handle), 1026u);
    EXPECT_EQ(stream.GetDataPtr(), nullptr); // 205 is thrown outside a phase
}

TEST_F(VHandleStreamTest, SlackAndPositionsPastTheEndHoldZeros)
{
    VHandleStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    stream.PutData("ab", 2);
    // While writing, a position past the end is accepted, and the gap, bytes 2 to 99 here, must
    // read back as zeros.
    EXPECT_EQ(stream.SetPos(100), VE_OK);
    stream.PutData("c", 1);
    EXPECT_EQ(stream.GetSize(), 101);
    stream.CloseWriting(false); // the slack stays
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    // With the slack kept, a reading phase counts it in the size, hence more than 101.
    int64_t size = stream.GetSize();
    EXPECT_GT(size, 101);
    std::vector<uint8_t> all(static_cast<size_t>(size));
    EXPECT_EQ(stream.GetData(all.data(), static_cast<uint32_t>(size)), VE_OK);
    EXPECT_EQ(all[1], 'b');
    EXPECT_EQ(all[100], 'c');
    for (int64_t i = 2; i < size; ++i) {
        if (i != 100) {
            ASSERT_EQ(all[i], 0) << i;
        }
    }
    stream.CloseReading();
    // Outside writing, a position past the end changes no size: reading there ends.
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(stream.SetPos(size + 10), VE_OK);
    uint8_t byte;
    EXPECT_EQ(stream.GetData(&byte, 1), MakeToolboxError(200));
    stream.CloseReading();
}

TEST_F(VHandleStreamTest, SharedHandlesAndCopies)
{
    OpaqueHandle* handle = nullptr;
    // A null handle variable is filled by the first stream; the second finds it set and shares it.
    VHandleStream first(&handle);
    ASSERT_NE(handle, nullptr);
    VHandleStream second(&handle);
    ASSERT_EQ(first.OpenWriting(), VE_OK);
    first.PutData("xyz", 3);
    // The writing phase of one stream shuts out the other on the same handle.
    EXPECT_EQ(second.OpenWriting(), MakeToolboxError(204));
    first.CloseWriting(true);
    VHandleStream copy(first);
    EXPECT_NE(copy.GetHandle(), handle);
    ASSERT_EQ(copy.OpenReading(), VE_OK);
    char out[3];
    EXPECT_EQ(copy.GetData(out, 3), VE_OK);
    EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
    copy.CloseReading();
    ASSERT_EQ(second.OpenWriting(), VE_OK);
    // Shrinking from 3 bytes to 1 reaches the handle itself once closing trims it.
    EXPECT_EQ(second.SetSize(1), VE_OK);
    second.CloseWriting(true);
    EXPECT_EQ(HandleSize(handle), 1u);
    VMemory::sMemoryMgr->DisposeHandle(handle);
}

TEST_F(VHandleStreamTest, WithoutAHandle)
{
    // Without a manager the stream gets no handle, so both opens fail with 205.
    VMemory::sMemoryMgr = nullptr;
    VHandleStream stream;
    EXPECT_EQ(stream.OpenWriting(), MakeToolboxError(205));
    EXPECT_EQ(stream.OpenReading(), MakeToolboxError(205));
}

} // namespace
} // namespace qurn
