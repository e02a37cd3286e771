/*
 * Follows log records from LogBag or LogMessage through the level mask and the ring to their two
 * ways out: Read, which hands them to the caller, and flushing, which passes them to the
 * listeners. Most tests start the logger with StartFlushingByHand, so that records stay in the
 * ring until the test itself reads or flushes; one test uses Start and its reader task instead.
 * Bags, listeners and loggers are reference counted, and the tests release what they create or
 * read.
 */
#include "VLogger.h"

#include "StBagKey.h"
#include "TaskTestSupport.h"
#include "VLong.h"
#include "VDebugText_p.h"
#include "VString.h"
#include "VTask.h"
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

std::string Text(const VString& inText) { return debug_p::UTF8Of(inText); }

std::string MessageOf(const VValueBag* inRecord)
{
    VString message;
    ILoggerBagKeys::message.Get(*inRecord, message);
    return Text(message);
}

// Keeps the message texts rather than the bag pointers, so nothing here depends on how long the
// records live. The lock is needed because the reader task can call Put while the test thread
// polls Messages.
class Collector : public ILogListener {
public:
    void Put(const std::vector<const VValueBag*>& inRecords) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        for (const VValueBag* record : inRecords)
            fMessages.push_back(MessageOf(record));
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fMessages;
    }

private:
    std::mutex fLock;
    std::vector<std::string> fMessages;
};

// A negative level leaves the level attribute out of the record altogether, which is how the tests
// reach the logger's default. The local reference is dropped after logging, so a record that waits
// in the ring lives on the logger's reference.
void Log(VLogger& ioLogger, const std::string& inMessage, int inLevel = -1)
{
    auto* record = new VValueBag;
    ILoggerBagKeys::message.Set(*record, VString(inMessage.c_str()));
    if (inLevel >= 0)
        ILoggerBagKeys::level.Set(*record, static_cast<uint32_t>(inLevel));
    ioLogger.LogBag(record);
    record->Release();
}

// Reads and releases what waits; answers the messages.
std::vector<std::string> Drain(VLogger& ioLogger)
{
    std::vector<const VValueBag*> records;
    ioLogger.Read(records, false);
    std::vector<std::string> messages;
    for (const VValueBag* record : records) {
        messages.push_back(MessageOf(record));
        // Read passes a reference to the caller with each record; without this release the bags
        // would leak.
        record->Release();
    }
    return messages;
}

// Starts the task manager before each test body and keeps it until after the body, so loggers with
// a reader task must be released inside the test.
class LoggerTest : public ::testing::Test {
protected:
    test::StartedTaskMgr fTasks;
};

} // namespace

TEST_F(LoggerTest, TheMaskDecidesWhatIsKept)
{
    auto* logger = new VLogger;
    for (uint32_t level = 0; level < 8; ++level)
        EXPECT_FALSE(logger->ShouldLog(level)) << level; // not started
    // Level 6 passes the default mask, so only the missing start can keep this record out.
    Log(*logger, "before start", 6);
    EXPECT_TRUE(Drain(*logger).empty());

    logger->StartFlushingByHand();
    // Level, or none (-1, counted as 4); the level's bit is taken modulo 32.
    const struct {
        int level;
        bool kept;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {-1, true}, {4, true}, {7, true}, {8, false}, {34, true}};
    // Draining after each record keeps the cases apart. Level 34 is kept because 34 modulo 32 is
    // 2, a bit in the mask, while level 8 has its own bit, which is not set.
    for (const auto& c : cases) {
        Log(*logger, "x", c.level);
        EXPECT_EQ(Drain(*logger).size(), c.kept ? 1u : 0u) << c.level;
    }
    // Returns the previous setting, so the second call sees the true set by the first. Trace is
    // bit 1 of the mask and error is bit 6, which gives the 2u and 64u below.
    EXPECT_FALSE(logger->WithTrace(true));
    EXPECT_TRUE(logger->WithTrace(true));
    Log(*logger, "trace", 1);
    EXPECT_EQ(Drain(*logger), std::vector<std::string>{"trace"});
    EXPECT_TRUE(logger->WithError(false));
    Log(*logger, "error", 6);
    EXPECT_TRUE(Drain(*logger).empty());
    EXPECT_EQ(logger->GetMask(), (VLogger::kDefaultMask | 2u) & ~64u);
    logger->Release();
}

TEST_F(LoggerTest, TheRingHoldsAtMost999Records)
{
    auto* logger = new VLogger;
    logger->StartFlushingByHand();
    // With nobody reading, the ring fills up at 999 records. The six that follow, "999" to "1004",
    // are dropped and the older ones are not overwritten, so the drain ends with "998".
    for (int i = 0; i < 1005; ++i)
        Log(*logger, std::to_string(i));
    std::vector<std::string> messages = Drain(*logger);
    ASSERT_EQ(messages.size(), 999u);
    EXPECT_EQ(messages.front(), "0");
    EXPECT_EQ(messages.back(), "998");
    // Emptied: the ring takes records again, across its wrap.
    for (int i = 0; i < 10; ++i)
        Log(*logger, "again" + std::to_string(i));
    messages = Drain(*logger);
    ASSERT_EQ(messages.size(), 10u);
    EXPECT_EQ(messages.front(), "again0");
    std::vector<const VValueBag*> none;
    EXPECT_EQ(logger->Read(none, false), 0);
    EXPECT_TRUE(none.empty());
    logger->Release();
}

TEST_F(LoggerTest, MessagesAndListeners)
{
    auto* logger = new VLogger;
    auto* first = new Collector;
    auto* second = new Collector;
    EXPECT_TRUE(logger->AddLogListener(first));
    EXPECT_FALSE(logger->AddLogListener(first));
    EXPECT_FALSE(logger->AddLogListener(nullptr));
    EXPECT_TRUE(logger->AddLogListener(second));
    // One reference is the test's and one the logger's; the refused second add took none.
    EXPECT_EQ(first->GetRefCount(), 2);
    logger->StartFlushingByHand();

    ILogger::SetDefaultSource(VString("the process"));
    logger->LogMessage(4, VString("info"), VString());
    logger->LogMessage(5, VString("warning"), VString("mine"));
    std::vector<const VValueBag*> records;
    // Reading empties the ring, so the two LogMessage records do not reach the listeners in the
    // flush below.
    ASSERT_EQ(logger->Read(records, false), 2);
    VString source;
    EXPECT_EQ(records[0]->GetAttribute(ILoggerBagKeys::level), nullptr); // level 4 is left out
    // The empty source passed to LogMessage was replaced by the default one, while the second
    // record keeps its own.
    ILoggerBagKeys::source.Get(*records[0], source);
    EXPECT_EQ(Text(source), "the process");
    EXPECT_EQ(ILoggerBagKeys::level.Get(*records[1]), 5u);
    ILoggerBagKeys::source.Get(*records[1], source);
    EXPECT_EQ(Text(source), "mine");
    for (const VValueBag* record : records)
        record->Release();

    Log(*logger, "a");
    Log(*logger, "b");
    logger->Flush();
    EXPECT_EQ(first->Messages(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(second->Messages(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(logger->RemoveLogListener(second));
    EXPECT_FALSE(logger->RemoveLogListener(second));
    EXPECT_EQ(second->GetRefCount(), 1);
    // Drops the last reference while the first listener is still registered, so the logger itself
    // has to give that reference back.
    logger->Release();
    EXPECT_EQ(first->GetRefCount(), 1); // the logger let go of its listeners
    first->Release();
    second->Release();
}

TEST_F(LoggerTest, TheReaderTaskFlushesAndStopEndsIt)
{
    auto* logger = new VLogger;
    auto* listener = new Collector;
    logger->AddLogListener(listener);
    logger->Start();
    Log(*logger, "flushed by the task");
    // The reader task flushes at a time of its own, so the test polls; the limit of 20 seconds
    // turns a flush that never comes into a failure instead of a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listener->Messages().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(listener->Messages(), std::vector<std::string>{"flushed by the task"});

    // Stop flushes what waits, clears the flag and ends the task.
    Log(*logger, "flushed by stop");
    logger->Stop();
    EXPECT_FALSE(logger->IsStarted());
    // No polling here: Stop must have delivered the record by the time it returns.
    EXPECT_EQ(listener->Messages().back(), "flushed by stop");
    Log(*logger, "refused");
    // Deleting a started logger ends its task first (the sanitizer would see
    // a flush on freed memory otherwise).
    logger->Start();
    Log(*logger, "last");
    logger->Release();
    // The test's own reference keeps the listener alive after the logger is gone, so the last
    // flush can still be checked.
    EXPECT_EQ(listener->Messages().back(), "last");
    listener->Release();
}

TEST(LoggerBagKeys, PayloadIsACopy)
{
    auto* record = new VValueBag;
    {
        char bytes[] = "payload bytes";
        ILoggerBagKeys::SetPayload(*record, bytes);
        // Overwrites the source but keeps its terminator. A bag that stored only the pointer would
        // now answer a row of x.
        std::memset(bytes, 'x', sizeof(bytes) - 1);
    }
    EXPECT_EQ(ILoggerBagKeys::GetPayload(*record), "payload bytes");
    // A null payload replaces the earlier one instead of leaving it in place.
    ILoggerBagKeys::SetPayload(*record, nullptr);
    EXPECT_EQ(ILoggerBagKeys::GetPayload(*record), "");
    record->Release();
}
