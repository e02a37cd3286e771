/*
 * Checks how progress indicators are found through a process-wide manager, and how the sessions of
 * one indicator are mirrored in another. In the exchange tests an owner fills a session record,
 * the record passes through a value bag, and a receiver applies what was loaded from it. Carry
 * makes one such trip and keeps the record it sent as the base for the next delta, so the trips of
 * a test depend on their order. Two longer tests set readers on other threads against indicators
 * that are being changed or destroyed.
 */
#include "VProgressManager.h"

#include "ProgressTestSupport_p.h"
#include "VBagArray.h"
#include "VProcess.h"
#include "VLong.h"
#include "VProgressExchange.h"
#include "VProgressIndicator.h"
#include "VPtrStream.h"
#include "VRefPtr.h"
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace qurn;
using progresstest::Text;

namespace {

// The manager, for the life of the object.
struct StartedManager {
    StartedManager() { EXPECT_TRUE(VProgressManager::Init()); }
    // Locals are destroyed in reverse order, so a manager declared first outlasts the indicators
    // declared after it, and it is still there when their destruction takes them out of the map.
    ~StartedManager() { VProgressManager::Deinit(); }
};

// Takes over the reference the caller already owns, from new or from a Retain call, without adding
// one. The plain VRefPtr constructor would retain once more, and the indicator would then never
// reach a count of 0.
VRefPtr<VProgressIndicator> Adopt(VProgressIndicator* inIndicator)
{
    return VRefPtr<VProgressIndicator>::Adopt(inIndicator);
}

VRefPtr<VValueBag> NewBag() { return VRefPtr<VValueBag>::Adopt(new VValueBag); }

// A missing list and an empty one both count as 0, so an expected 0 does not tell them apart.
int32_t ElementCount(const VValueBag& inBag, const char* inName)
{
    VBagArray* list = inBag.GetElements(StPackedDictionaryKey(inName));
    return list != nullptr ? list->GetCount() : 0;
}

// The value -12345 stands for an absent attribute. No test expects it, so a missing attribute
// fails the comparison instead of passing as 0.
int64_t Attribute(const VValueBag& inBag, const char* inName)
{
    const VValueSingle* value = inBag.GetAttribute(StPackedDictionaryKey(inName));
    return value != nullptr ? value->GetLong8() : -12345;
}

// Looks for presence alone, so it also answers for text attributes, which Attribute would read as
// numbers.
bool Has(const VValueBag& inBag, const char* inName)
{
    return inBag.GetAttribute(StPackedDictionaryKey(inName)) != nullptr;
}

// One record from the owner to the receiver, through a bag as it would travel.
bool Carry(const VProgressIndicator& inOwner, VProgressIndicator& ioReceiver, VRemoteProgressSessionInfo& ioSent,
           bool inFirst)
{
    // A null base asks the owner for its whole state; otherwise it compares itself with ioSent.
    // When it has nothing to report, or another thread holds its lock, Carry returns false with
    // the receiver and ioSent untouched.
    VRemoteProgressSessionInfo record;
    if (!inOwner.GetProgressInfo(record, inFirst ? nullptr : &ioSent))
        return false;
    auto bag = NewBag();
    VString kind;
    record.SaveToBag(*bag, kind, inFirst ? nullptr : &ioSent);
    EXPECT_EQ(Text(kind), "DistantSessionInfo");
    VRemoteProgressSessionInfo received;
    received.LoadFromBag(*bag);
    ioReceiver.UpdateFromRemoteInfo(received);
    // The record becomes the next base only once the receiver has applied it. Moving the base
    // forward without a delivery would lose changes, because later deltas leave out whatever
    // equals the base.
    ioSent = record;
    return true;
}

} // namespace

TEST(VProgressManager, FindsIndicatorsByUUIDAndUserInfo)
{
    EXPECT_EQ(VProgressManager::RetainProgress(VUUID(true)), nullptr); // no manager
    StartedManager manager;
    auto first = Adopt(new VProgressIndicator);
    auto second = Adopt(new VProgressIndicator);
    first->SetUserInfo("Import Job");
    second->SetUserInfo("export");

    auto found = Adopt(VProgressManager::RetainProgress(first->GetUUID()));
    EXPECT_EQ(found.Get(), first.Get());
    // One reference belongs to first and one to found: RetainProgress added the second, and Adopt
    // took it over.
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(VProgressManager::RetainProgress(VUUID(true)), nullptr);

    auto byInfo = Adopt(VProgressManager::RetainProgressIndicator("import job")); // case not significant
    EXPECT_EQ(byInfo.Get(), first.Get());
    EXPECT_EQ(VProgressManager::RetainProgressIndicator("nothing"), nullptr);

    // A second indicator with a UUID already known stays out of the map;
    // destroying it removes the entry.
    auto twin = Adopt(new VProgressIndicator(first->GetUUID(), 0));
    found = Adopt(VProgressManager::RetainProgress(first->GetUUID()));
    EXPECT_EQ(found.Get(), first.Get());
    // first itself stays alive through these releases, so the null result below comes from the
    // twin's destruction and not from the end of first.
    found = nullptr;
    byInfo = nullptr;
    twin = nullptr;
    EXPECT_EQ(VProgressManager::RetainProgress(first->GetUUID()), nullptr);

    // Destroyed indicators leave the map.
    VUUID secondUUID = second->GetUUID();
    // The UUID was copied out beforehand, since second cannot be asked for it once its last
    // reference is gone.
    second = nullptr;
    EXPECT_EQ(VProgressManager::RetainProgress(secondUUID), nullptr);
}

TEST(VProgressManager, TheProcessStartMakesItAndTheStopDeletesIt)
{
    // The library is entered before the process object exists and left after it is deleted. In
    // between, Init creates the manager and deleting the process removes it, without any direct
    // call to VProgressManager::Init or Deinit.
    _EnterLibrary();
    auto* process = new VProcess;
    ASSERT_TRUE(process->Init(1));
    EXPECT_NE(VProgressManager::Get(), nullptr);
    auto indicator = Adopt(new VProgressIndicator);
    auto found = Adopt(VProgressManager::RetainProgress(indicator->GetUUID()));
    EXPECT_EQ(found.Get(), indicator.Get());
    // indicator and found still hold references here, so the indicator outlives the manager and is
    // destroyed at the end of the test with no manager present.
    delete process;
    EXPECT_EQ(VProgressManager::Get(), nullptr);
    _LeaveLibrary();
}

namespace {

// Looks itself up while it is being destroyed, as another thread could.
class SelfSeekingIndicator : public VProgressIndicator {
public:
    explicit SelfSeekingIndicator(VProgressIndicator** outFound) : fFound(outFound) {}
    // A derived destructor runs before that of its base, with the reference count already used up.
    // If the map still held the entry at this point, the lookup would hand out a pointer to an
    // object that is going away.
    ~SelfSeekingIndicator() override { *fFound = VProgressManager::RetainProgress(GetUUID()); }

private:
    VProgressIndicator** fFound;
};

} // namespace

TEST(VProgressManager, AnIndicatorLeavesTheMapBeforeItsDestructionBegins)
{
    StartedManager manager;
    // Starts as a non-null marker that is never dereferenced, so a null at the end proves that the
    // destructor ran and that its lookup found nothing.
    VProgressIndicator* found = reinterpret_cast<VProgressIndicator*>(1);
    auto* indicator = new SelfSeekingIndicator(&found);
    indicator->Release();
    EXPECT_EQ(found, nullptr);
}

TEST(VProgressManager, LookupsRacingDestructionNeverReviveAnIndicator)
{
    StartedManager manager;
    std::atomic<bool> done{false};
    std::atomic<int32_t> found{0};
    // Every indicator of the loop below gets this same UUID, so the finder can hit whichever one
    // is in the map. If the finder still holds the previous indicator when the next is created,
    // two with one UUID overlap.
    VUUID uuid(true);
    std::thread finder([&] {
        std::vector<VRefPtr<VRefCountedSessionInfo>> infos;
        VProgressSessionInfo info;
        VString userInfo;
        while (!done.load()) {
            // A reader's use: snapshots and settings, never the sessions.
            if (VProgressIndicator* indicator = VProgressManager::RetainProgress(uuid)) {
                indicator->GetProgressInfo(info);
                indicator->GetUserInfo(userInfo);
                indicator->Release();
                ++found;
            }
            if (VProgressIndicator* indicator = VProgressManager::RetainProgressIndicator("racer"))
                indicator->Release();
            // Gives up the references to the snapshots of the last pass before asking again.
            infos.clear();
            VProgressManager::GetAllProgressInfo(infos);
        }
    });
    // Each pass is a whole life: creation, entry under a user info, one short session, and the
    // release that may race with a lookup.
    for (int i = 0; i < 20000; ++i) {
        auto* indicator = new VProgressIndicator(uuid, 0);
        indicator->SetUserInfo("racer");
        indicator->BeginSession(10, "short");
        indicator->Progress(1);
        indicator->EndSession();
        indicator->Release();
    }
    // Must come before the join, because the finder loops until it sees this flag.
    done = true;
    finder.join();
    // Sanitizers catch a use after free; the count only shows the race ran.
    SUCCEED() << found.load() << " lookups found a live indicator";
}

TEST(VProgressManager, GathersSnapshotsAndBags)
{
    StartedManager manager;
    auto idle = Adopt(new VProgressIndicator);
    auto busy = Adopt(new VProgressIndicator);
    busy->SetUserInfo("busy");
    busy->SetTitle("Busy");
    busy->BeginSession(10, "working");
    std::vector<VRefPtr<VRefCountedSessionInfo>> infos;
    // Snapshots are made by the working thread, not by the caller. This call only leaves a
    // request, which the next progress step answers with the state from before that step. Results
    // therefore lag: Progress(4) stores a snapshot with value 0, and Progress(5) stores one with
    // value 4.
    EXPECT_EQ(VProgressManager::GetAllProgressInfo(infos), VE_OK);
    EXPECT_TRUE(infos.empty()); // asked; nothing built before the request
    busy->Progress(4); // serves the request with the state it found
    EXPECT_EQ(VProgressManager::GetAllProgressInfo(infos), VE_OK);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->fInfos.back()->fValue, 0);
    busy->Progress(5);
    infos.clear();
    EXPECT_EQ(VProgressManager::GetAllProgressInfo(infos), VE_OK);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->fInfos.back()->fValue, 4);

    auto all = NewBag();
    VProgressManager::GetProgressInfo(*all);
    // The bag lists both indicators, the idle one included, whereas the snapshot list above held
    // only the one with a session.
    EXPECT_EQ(ElementCount(*all, "ProgressInfo"), 2);
    auto one = NewBag();
    VString who("BUSY");
    // The filter is compared with the user info without regard to case, so "BUSY" selects the
    // indicator registered as "busy".
    VProgressManager::GetProgressInfo(*one, &who);
    ASSERT_EQ(ElementCount(*one, "ProgressInfo"), 1);
    VValueBag* info = one->GetElements(StPackedDictionaryKey("ProgressInfo"))->GetNth(1);
    EXPECT_EQ(Attribute(*info, "SessionCount"), 1);
    EXPECT_EQ(Attribute(*info, "CanInterrupt"), 1);
    VString title;
    info->GetAttribute(StPackedDictionaryKey("Title"), title);
    EXPECT_EQ(Text(title), "Busy");
    EXPECT_EQ(ElementCount(*info, "SessionInfo"), 1);
}

TEST(VProgressExchange, SessionRecordsSaveWholeOrAsDeltas)
{
    VProgressIndicatorInfo record;
    record.fMessage = "Copying";
    record.fValue = 7;
    record.fMax = 70;
    record.fStartTime = 123456;
    record.fInterruptible = true;
    record.SetAttribute("file", VString("a.txt"));

    auto full = NewBag();
    VString kind;
    record.SaveToBag(*full, kind);
    EXPECT_EQ(Text(kind), "VProgressIndicatorInfo");
    // 1024 marks a whole record. Deltas carry a combination of lower bits instead, one or more for
    // each part that changed.
    EXPECT_EQ(Attribute(*full, "fUpdateFlags"), 1024);
    EXPECT_EQ(ElementCount(*full, "ExtraInfo"), 1);
    VProgressIndicatorInfo loaded;
    loaded.LoadFromBag(*full);
    EXPECT_EQ(Text(loaded.fMessage), "Copying");
    EXPECT_EQ(loaded.fValue, 7);
    EXPECT_EQ(loaded.fMax, 70);
    EXPECT_EQ(loaded.fStartTime, 123456u);
    EXPECT_TRUE(loaded.fInterruptible);
    EXPECT_EQ(loaded.fExtraInfoVersion, record.fExtraInfoVersion);
    ASSERT_NE(loaded.fExtraInfo, nullptr);
    EXPECT_FALSE(loaded.fUUID == record.fUUID); // identities do not travel

    // Against an identical record: only the flags, 0.
    auto same = NewBag();
    // loaded serves as the base. It differs from record in its UUID alone, so the result also
    // shows that a differing UUID does not count as a change.
    record.SaveToBag(*same, kind, &loaded);
    EXPECT_EQ(Attribute(*same, "fUpdateFlags"), 0);
    EXPECT_EQ(same->GetAttributesCount(), 1u);

    // A change of case alone is not sent; a value and the extra info are.
    VProgressIndicatorInfo changed(record);
    changed.fMessage = "COPYING";
    changed.fValue = 9;
    changed.SetAttribute("file", VString("b.txt"));
    auto delta = NewBag();
    changed.SaveToBag(*delta, kind, &record);
    // 0x02 is the bit of the value; 0x20 and 0x40 come with the changed extra info. No bit is set
    // for the message, which differs from the base only in case.
    EXPECT_EQ(Attribute(*delta, "fUpdateFlags"), 0x02 | 0x20 | 0x40);
    EXPECT_FALSE(Has(*delta, "fMessage"));
    EXPECT_EQ(Attribute(*delta, "fValue"), 9);
    // A delta is loaded over an already filled record: parts it does not carry keep their content,
    // which is why the message is still "Copying" afterwards.
    loaded.LoadFromBag(*delta);
    EXPECT_EQ(loaded.fValue, 9);
    EXPECT_EQ(Text(loaded.fMessage), "Copying");
    VString file;
    loaded.fExtraInfo->GetAttribute(StPackedDictionaryKey("file"), file);
    EXPECT_EQ(Text(file), "b.txt");
}

TEST(VProgressExchange, OwnerSendsTheWholeStackFirstThenChanges)
{
    auto owner = Adopt(new VProgressIndicator);
    owner->BeginSession(3, "a");
    owner->BeginSession(5, "b");
    owner->BeginSession(10, "c");
    VRemoteProgressSessionInfo first;
    ASSERT_TRUE(owner->GetProgressInfo(first, nullptr));
    // 0xBF contains 0x80 but not 0x40, and the later delta, 0x4F, contains 0x40 but not 0x80. The
    // first stands for the whole stack, the second for the current session alone, and the bag
    // holds fSessionStack or fCurrent to match.
    EXPECT_EQ(first.fFlags, 0xBFu);
    ASSERT_EQ(first.fSessionStack.size(), 3u);
    // The stack is ordered from the outermost session to the innermost, so the current session is
    // the last element.
    EXPECT_EQ(Text(first.fSessionStack[0].fMessage), "a");
    auto bag = NewBag();
    VString kind;
    first.SaveToBag(*bag, kind);
    EXPECT_EQ(ElementCount(*bag, "fSessionStack"), 3);
    EXPECT_EQ(ElementCount(*bag, "fCurrent"), 0);

    // Nothing changed: false, only the flags cleared.
    VRemoteProgressSessionInfo next;
    // A marker value: it is still 99 after the call, which shows that a false answer writes
    // nothing to the count.
    next.fSessionCount = 99;
    EXPECT_FALSE(owner->GetProgressInfo(next, &first));
    EXPECT_EQ(next.fFlags, 0u);
    EXPECT_EQ(next.fSessionCount, 99);

    // A value changed: only the current session, as a delta.
    owner->Progress(4);
    ASSERT_TRUE(owner->GetProgressInfo(next, &first));
    EXPECT_EQ(next.fFlags, 0x4Fu);
    auto deltaBag = NewBag();
    next.SaveToBag(*deltaBag, kind, &first);
    ASSERT_EQ(ElementCount(*deltaBag, "fCurrent"), 1);
    VValueBag* current = deltaBag->GetElements(StPackedDictionaryKey("fCurrent"))->GetNth(1);
    EXPECT_EQ(Attribute(*current, "fUpdateFlags"), 0x02);
    VRemoteProgressSessionInfo loaded;
    loaded.LoadFromBag(*deltaBag);
    // On loading, the single fCurrent element becomes a stack of one, and its update flags are
    // kept apart so the receiver knows which fields were sent.
    EXPECT_EQ(loaded.fCurrentUpdateFlags, 0x02u);
    ASSERT_EQ(loaded.fSessionStack.size(), 1u);
    EXPECT_EQ(loaded.fSessionStack[0].fValue, 4);

    // A stop request changes: flag 0x10 with the value. The can-interrupt
    // flag is not sent again, though the record before did not carry it.
    owner->SetUserAbort(true);
    owner->Progress(5);
    VRemoteProgressSessionInfo third;
    ASSERT_TRUE(owner->GetProgressInfo(third, &next));
    EXPECT_EQ(third.fFlags & 0x30u, 0x10u);
    EXPECT_TRUE(third.fUserAbort);
    // The value has to change again, or GetProgressInfo would answer false. The record is then
    // sent without the 0x10 bit, because the stop request is the same as in the base.
    owner->Progress(6);
    VRemoteProgressSessionInfo fourth;
    ASSERT_TRUE(owner->GetProgressInfo(fourth, &third));
    EXPECT_EQ(fourth.fFlags & 0x30u, 0u);

    // A busy indicator: false without waiting.
    std::atomic<bool> answered{true};
    // The lock is held until after the join, so a call that waited for it would hang the test.
    // answered starts as true so that the false must come from the call.
    owner->Lock();
    std::thread([&] {
        VRemoteProgressSessionInfo busy;
        answered = owner->GetProgressInfo(busy, nullptr);
    }).join();
    owner->Unlock();
    EXPECT_FALSE(answered.load());
}

TEST(VProgressExchange, ReceiverMirrorsTheOwnersSessions)
{
    StartedManager manager;
    auto owner = Adopt(new VProgressIndicator);
    owner->BeginSession(10, "outer");
    owner->Progress(2);
    owner->BeginSession(100, "inner");

    // The receiver is made from the owner's identity, as it travels.
    auto identity = NewBag();
    VString kind;
    owner->WriteInfoForRemote(*identity, kind);
    EXPECT_EQ(Text(kind), "VProgressIndicator");
    VUUID uuid;
    ASSERT_TRUE(identity->GetAttribute(StPackedDictionaryKey("uuid"), uuid));
    EXPECT_TRUE(uuid == owner->GetUUID());
    VPtrStream stream;
    ASSERT_EQ(stream.OpenWriting(), VE_OK);
    owner->WriteInfoForRemote(stream);
    stream.CloseWriting();
    EXPECT_EQ(stream.GetDataSize(), 2u + 16u + 4u);

    // The receiver shares the owner's UUID, so with the manager running it stays out of the map
    // while the owner is in it. The version it is given comes from the identity bag.
    auto receiver = Adopt(new VProgressIndicator(uuid, static_cast<uint32_t>(Attribute(*identity, "version"))));
    VRemoteProgressSessionInfo sent;
    ASSERT_TRUE(Carry(*owner, *receiver, sent, true));
    EXPECT_TRUE(receiver->IsRemoteMirrorOpen());
    EXPECT_EQ(receiver->GetSessionCount(), 2);
    EXPECT_EQ(receiver->GetSessionVersion(), owner->GetSessionVersion());
    VString message;
    receiver->GetMessage(message);
    EXPECT_EQ(Text(message), "inner");

    // Changes of the current session travel as deltas.
    owner->Progress(40);
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_EQ(receiver->GetCurrentValue(), 40);
    EXPECT_EQ(receiver->GetSessionCount(), 2);
    EXPECT_FALSE(Carry(*owner, *receiver, sent, false)); // nothing new

    // A stop request reaches the receiver and stays.
    EXPECT_TRUE(receiver->Progress(40));
    owner->SetUserAbort(true);
    owner->Progress(41);
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_FALSE(receiver->Progress(41));
    owner->SetUserAbort(false);
    owner->Progress(42);
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    // The owner has withdrawn its request by now, yet the receiver keeps the one it was given, and
    // its own steps still answer false.
    EXPECT_TRUE(receiver->GetUserAbort());
    EXPECT_FALSE(receiver->Increment(1));

    // A session ends on the owner: the whole stack travels again and the
    // innermost mirrored session shows the owner's current one.
    owner->EndSession();
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_TRUE(receiver->IsRemoteMirrorOpen());
    receiver->GetMessage(message);
    EXPECT_EQ(Text(message), "outer");

    // The owner's last session ends: the mirror closes.
    owner->EndSession();
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_FALSE(receiver->IsRemoteMirrorOpen());
    EXPECT_EQ(receiver->GetSessionCount(), 0);
}

TEST(VProgressExchange, ClosingAMirrorLeavesTheReceiversOwnSessions)
{
    auto owner = Adopt(new VProgressIndicator);
    owner->BeginSession(10, "remote");
    auto receiver = Adopt(new VProgressIndicator(owner->GetUUID(), owner->GetSessionVersion()));
    receiver->BeginSession(1, "local");
    receiver->Progress(1);
    VRemoteProgressSessionInfo sent;
    ASSERT_TRUE(Carry(*owner, *receiver, sent, true));
    EXPECT_TRUE(receiver->IsRemoteMirrorOpen());
    // The count adds the receiver's own session and the one mirrored on top of it: 1 + 1 = 2.
    // Closing the mirror must take away only the second, leaving the message "local" and the value
    // 1.
    EXPECT_EQ(receiver->GetSessionCount(), 2);
    owner->EndSession();
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_FALSE(receiver->IsRemoteMirrorOpen());
    EXPECT_EQ(receiver->GetSessionCount(), 1);
    VString message;
    receiver->GetMessage(message);
    EXPECT_EQ(Text(message), "local");
    EXPECT_EQ(receiver->GetCurrentValue(), 1);
}

TEST(VProgressExchange, EndSessionClosesAnOpenMirrorFirst)
{
    auto owner = Adopt(new VProgressIndicator);
    owner->BeginSession(10, "one");
    owner->BeginSession(10, "two");
    auto receiver = Adopt(new VProgressIndicator(owner->GetUUID(), owner->GetSessionVersion()));
    VRemoteProgressSessionInfo sent;
    ASSERT_TRUE(Carry(*owner, *receiver, sent, true));
    ASSERT_EQ(receiver->GetSessionCount(), 2);
    EXPECT_EQ(receiver->GetSessionVersion(), owner->GetSessionVersion());
    VProgressSessionInfo info;
    ASSERT_TRUE(receiver->GetProgressInfo(info)); // read live while mirroring
    EXPECT_EQ(info.fSessionCount, 2);
    // One call removes both mirrored sessions, taking the count from 2 to 0. The receiver has no
    // session of its own beneath them.
    receiver->EndSession();
    EXPECT_FALSE(receiver->IsRemoteMirrorOpen());
    EXPECT_EQ(receiver->GetSessionCount(), 0);
}

// A worker changes its sessions (messages of changing length, values,
// attributes, nested sessions) while one thread writes every indicator into a
// bag through the manager and another sends the owner's side of the exchange
// to a receiver and reads the receiver, for a few seconds. Sanitizers catch a
// read that meets a write.
TEST(VProgressManager, ReadersOnOtherThreadsWhileTheWorkerWrites)
{
    StartedManager manager;
    auto owner = Adopt(new VProgressIndicator);
    owner->SetUserInfo("worker");
    std::atomic<bool> done{false};
    std::atomic<int64_t> bags{0};
    std::atomic<int64_t> records{0};

    std::thread worker([&] {
        VString message;
        for (int64_t round = 0; !done.load(); ++round) {
            owner->BeginSession(1000, "outer");
            for (int64_t i = 0; i < 200 && !done.load(); ++i) {
                message.Clear();
                // The message is built from 1 to 40 pieces: in round 0, i = 0 gives one, i = 39
                // gives forty and i = 40 starts again at one. Readers therefore meet text whose
                // length keeps changing.
                for (int64_t k = 0; k <= (round + i) % 40; ++k)
                    message.AppendString(VString("step "));
                owner->SetMessage(message);
                owner->Progress(i);
                owner->SetAttribute("step", VLong(static_cast<int32_t>(i)));
                // Every tenth step, 20 times in a full round, opens and closes a nested session,
                // so readers also meet a growing and shrinking stack.
                if (i % 10 == 0) {
                    owner->BeginUndeterminedSession(message);
                    owner->SetMessageAndValue("inner {curValue}", i);
                    owner->Increment(3);
                    owner->RemoveAttribute("step");
                    owner->EndSession();
                }
                owner->SetMessageAndIncrementValue(message, 1);
            }
            // Reached even when done cuts the inner loop short, so each BeginSession of the outer
            // session is matched.
            owner->EndSession();
        }
    });
    std::thread bagReader([&] {
        VString who("worker");
        while (!done.load()) {
            auto bag = NewBag();
            VProgressManager::GetProgressInfo(*bag);
            VProgressManager::GetProgressInfo(*bag, &who);
            ++bags;
        }
    });
    std::thread exchangeReader([&] {
        auto receiver = Adopt(new VProgressIndicator(owner->GetUUID(), owner->GetSessionVersion()));
        VRemoteProgressSessionInfo sent;
        bool first = true;
        VProgressSessionInfo info;
        VProgressIndicatorInfo session;
        VString message;
        while (!done.load()) {
            // first stays true until a record gets through, because the owner answers false when
            // it is busy or has no session news. Until then sent is no valid base for a delta.
            if (Carry(*owner, *receiver, sent, first)) {
                first = false;
                ++records;
            }
            receiver->GetProgressInfo(info);
            receiver->GetMessage(message);
            owner->GetProgressInfo(owner->GetUUID(), session);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // All three threads poll this flag. They use owner and the counters by reference, so they must
    // be joined before those locals are destroyed.
    done = true;
    worker.join();
    bagReader.join();
    exchangeReader.join();
    EXPECT_GT(bags.load(), 0);
    EXPECT_GT(records.load(), 0);
}

// The inner session ends, the outer one moves on and a new inner session
// begins in the same millisecond (made certain here by giving it the old
// start time): the owner sends the whole stack, so the receiver's outer level
// follows.
TEST(VProgressExchange, AReplacedInnerSessionSendsTheWholeStack)
{
    auto owner = Adopt(new VProgressIndicator);
    owner->BeginSession(10, "outer");
    owner->BeginSession(10, "inner");
    auto receiver = Adopt(new VProgressIndicator(owner->GetUUID(), owner->GetSessionVersion()));
    VRemoteProgressSessionInfo sent;
    ASSERT_TRUE(Carry(*owner, *receiver, sent, true));
    ASSERT_EQ(sent.fSessionStack.size(), 2u);
    // A copy, because the next Carry replaces the contents of sent.
    const VProgressIndicatorInfo first = sent.fSessionStack.back();

    owner->EndSession();
    owner->Progress(7);
    owner->BeginSession(10, "inner");
    VProgressIndicatorInfo second;
    ASSERT_TRUE(owner->GetProgressInfo(first.fUUID, second)); // nested sessions keep their parent's UUID
    second.fStartTime = first.fStartTime;
    // The new inner session now matches the old one in UUID, message, maximum and start time, and
    // the stack depth is 2 as before. None of these can tell the owner that the session was
    // replaced.
    owner->SetProgressInfo(second);

    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_EQ(sent.fFlags & (kRemoteProgress_SessionStack | kRemoteProgress_Current), kRemoteProgress_SessionStack);
    EXPECT_TRUE(receiver->IsRemoteMirrorOpen());
    EXPECT_EQ(receiver->GetSessionCount(), 2);
    VProgressSessionInfo info;
    ASSERT_TRUE(receiver->GetProgressInfo(info)); // read live while mirroring
    EXPECT_EQ(info.fSessionCount, 2);
    // The outer session moved to 7 after the first record was sent. A delta of the inner session
    // alone would have left the receiver's outer level at 0.
    EXPECT_EQ(info.fOuter.fValue, 7);

    // The same inner session, changed: only it travels.
    owner->Progress(3);
    ASSERT_TRUE(Carry(*owner, *receiver, sent, false));
    EXPECT_EQ(sent.fFlags & (kRemoteProgress_SessionStack | kRemoteProgress_Current), kRemoteProgress_Current);
    EXPECT_EQ(receiver->GetCurrentValue(), 3);
}
