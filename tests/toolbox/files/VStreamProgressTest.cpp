// Streams reporting their transfers to a progress indicator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VConstPtrStream.h"
#include "VProgressIndicator.h"
#include "VPtrStream.h"
#include "VRefPtr.h"

namespace qurn {
namespace {

// Remembers what the sessions looked like when they ended.
class WatchingIndicator : public VProgressIndicator {
public:
    // The indicator's value at the moment a session ended, in order of ending.
    std::vector<int64_t> fEndedValues;
    std::vector<VString> fBegunMessages;
    std::vector<int64_t> fBegunMaxima;

protected:
    // Copies the message and maximum as the session begins, so that a test can check them after
    // the session is over.
    void DoBeginSession(int32_t) override
    {
        VString message;
        GetMessage(message);
        fBegunMessages.push_back(message);
        fBegunMaxima.push_back(GetMaxValue());
    }
    void DoEndSession(int32_t) override { fEndedValues.push_back(GetCurrentValue()); }
};

// Reads a block of known size to its end and follows the session from OpenReading to CloseReading.
TEST(VStreamProgress, ReadingInStepsReachesTheWholeSize)
{
    std::vector<uint8_t> data(1024 * 1024, 0x5a);
    VConstPtrStream stream(data.data(), static_cast<uint32_t>(data.size()));
    // Adopt takes over the reference that the new object starts with, so the count is 1 here and 2
    // once the stream has it.
    auto indicator = VRefPtr<WatchingIndicator>::Adopt(new WatchingIndicator);
    stream.SetProgressIndicator(indicator.Get());
    EXPECT_EQ(stream.GetProgressIndicator(), indicator.Get());
    EXPECT_EQ(indicator->GetRefCount(), 2); // the stream holds one

    ASSERT_EQ(stream.OpenReading(), VE_OK);
    EXPECT_EQ(indicator->GetSessionCount(), 1);
    std::vector<uint8_t> block(4096);
    // 1048576 bytes in blocks of 4096 take 256 reads, after which the share done is exactly 1.
    for (size_t done = 0; done < data.size(); done += block.size())
        ASSERT_EQ(stream.GetData(block.data(), static_cast<uint32_t>(block.size())), VE_OK);
    EXPECT_FLOAT_EQ(indicator->ComputePercentDone(), 1.0f);
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    EXPECT_EQ(indicator->GetSessionCount(), 0);
    ASSERT_EQ(indicator->fBegunMessages.size(), 1u);
    EXPECT_TRUE(indicator->fBegunMessages[0].EqualToUSASCIICString("Reading From Stream"));
    EXPECT_EQ(indicator->fBegunMaxima[0], static_cast<int64_t>(data.size()));
    ASSERT_EQ(indicator->fEndedValues.size(), 1u);
    EXPECT_EQ(indicator->fEndedValues[0], static_cast<int64_t>(data.size()));

    // Clearing the indicator gives back the stream's reference.
    stream.SetProgressIndicator(nullptr);
    EXPECT_EQ(indicator->GetRefCount(), 1);
}

TEST(VStreamProgress, WritingCountsBytesInAnUndeterminedSession)
{
    VPtrStream stream;
    auto indicator = VRefPtr<WatchingIndicator>::Adopt(new WatchingIndicator);
    stream.SetProgressIndicator(indicator.Get());
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(stream.PutData("0123456789", 10), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    ASSERT_EQ(indicator->fBegunMessages.size(), 1u);
    EXPECT_TRUE(indicator->fBegunMessages[0].EqualToUSASCIICString("Writing to Stream"));
    // A writer cannot know its final size, so the maximum is -1; the value still counts up, to 10
    // writes of 10 bytes.
    EXPECT_EQ(indicator->fBegunMaxima[0], -1);
    ASSERT_EQ(indicator->fEndedValues.size(), 1u);
    EXPECT_EQ(indicator->fEndedValues[0], 100);

    // A copy reports to both sides.
    stream.SetProgressIndicator(nullptr);
    VPtrStream copy;
    auto copyIndicator = VRefPtr<WatchingIndicator>::Adopt(new WatchingIndicator);
    copy.SetProgressIndicator(copyIndicator.Get());
    ASSERT_EQ(copy.OpenWriting(), VE_OK);
    EXPECT_EQ(stream.PutContentInto(&copy), VE_OK);
    // Read while the destination is still open, before its session ends.
    EXPECT_EQ(copyIndicator->GetCurrentValue(), 100);
    copy.CloseWriting();
}

TEST(VStreamProgress, AStoppedIndicatorFailsTheTransferWith206)
{
    std::vector<uint8_t> data(100, 1);
    VConstPtrStream reader(data.data(), 100);
    auto indicator = VRefPtr<VProgressIndicator>::Adopt(new VProgressIndicator);
    reader.SetProgressIndicator(indicator.Get());
    ASSERT_EQ(reader.OpenReading(), VE_OK);
    uint8_t block[10];
    // The first read succeeds, so the failure that follows comes from the stop request and not
    // from the setup.
    ASSERT_EQ(reader.GetData(block, 10), VE_OK);
    indicator->SetUserAbort(true);
    EXPECT_EQ(reader.GetData(block, 10), VE_STREAM_USER_ABORTED);
    EXPECT_EQ(reader.GetData(block, 10), VE_STREAM_USER_ABORTED); // kept
    reader.CloseReading();
    // An aborted stream still ends its session when it is closed.
    EXPECT_EQ(indicator->GetSessionCount(), 0);

    VPtrStream writer;
    writer.SetProgressIndicator(indicator.Get());
    ASSERT_EQ(writer.OpenWriting(), VE_OK);
    // The request is still set on the shared indicator, so a stream that has just been opened
    // fails at its first byte.
    EXPECT_EQ(writer.PutData("x", 1), VE_STREAM_USER_ABORTED);
    writer.CloseWriting();

    // Replacing the indicator in a phase ends the session this stream began on it.
    indicator->SetUserAbort(false);
    ASSERT_EQ(writer.OpenWriting(), VE_OK);
    EXPECT_EQ(indicator->GetSessionCount(), 1);
    auto other = VRefPtr<VProgressIndicator>::Adopt(new VProgressIndicator);
    writer.SetProgressIndicator(other.Get());
    EXPECT_EQ(indicator->GetSessionCount(), 0);
    EXPECT_EQ(writer.PutData("y", 1), VE_OK);
    EXPECT_EQ(other->GetSessionCount(), 0); // it takes part from the next phase
    writer.CloseWriting();
    // Closing must not end a session on an indicator that never began one, so the count stays at
    // 0.
    EXPECT_EQ(other->GetSessionCount(), 0);
}

// Leaves the scope without CloseWriting, so the destructor has to end the session and release the
// reference itself.
TEST(VStreamProgress, AStreamDestroyedInAPhaseEndsItsSessionAndLetsGo)
{
    auto indicator = VRefPtr<VProgressIndicator>::Adopt(new VProgressIndicator);
    {
        VPtrStream stream;
        stream.SetProgressIndicator(indicator.Get());
        ASSERT_EQ(stream.OpenWriting(), VE_OK);
        EXPECT_EQ(indicator->GetSessionCount(), 1);
    }
    EXPECT_EQ(indicator->GetSessionCount(), 0);
    // What remains is the test's own reference.
    EXPECT_EQ(indicator->GetRefCount(), 1);
}

} // namespace
} // namespace qurn
