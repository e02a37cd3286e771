/*
 * Exercises intrusive reference counting through small subclasses that bump a counter owned by the
 * test when they are destroyed or when their zero hook runs. An object starts with one reference
 * held by its creator, Retain and Release answer the new count, and the drop to zero calls a hook
 * that by default deletes the object. The counter lives outside the object, so it can still be
 * read after the deletion.
 */
#include "IRefCountable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

// A copy takes over the counter pointer as well, so an original and its copy both bump the same
// counter.
class Counted : public IRefCountable {
public:
    explicit Counted(std::atomic<int>* ioDestroyed) : fDestroyed(ioDestroyed) {}
    ~Counted() override { ++*fDestroyed; }

private:
    std::atomic<int>* fDestroyed;
};

// A second polymorphic base first, as most toolbox classes are laid out.
class Other {
public:
    virtual ~Other() = default;
    int fPayload = 42;
};

// IRefCountable is the second base, so its address lies inside the object and not at its start. A
// delete at zero has to go through the virtual destructor to run ~Mixed and free the block from
// its real beginning.
class Mixed : public Other, public IRefCountable {
public:
    explicit Mixed(std::atomic<int>* ioDestroyed) : fDestroyed(ioDestroyed) {}
    ~Mixed() override { ++*fDestroyed; }

private:
    std::atomic<int>* fDestroyed;
};

class Recycled : public IRefCountable {
public:
    explicit Recycled(int* ioCalls) : fCalls(ioCalls) {}
    // Retain is unconditional: it lifts a count of zero back to 1, where RetainIfAlive would
    // refuse.
    void Revive() { Retain(); }

protected:
    // Overriding the zero hook keeps the object alive (e.g. returned to a pool).
    void DoOnRefCountZero() override { ++*fCalls; }

private:
    int* fCalls;
};

} // namespace

TEST(IRefCountable, CountsAndDestroysAtZero)
{
    std::atomic<int> destroyed = 0;
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->Retain("test"), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    // The object is gone once this returns, so from here on only the answer and the outside
    // counter may be looked at.
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(IRefCountable, SecondBaseDeletesWholeObject)
{
    std::atomic<int> destroyed = 0;
    IRefCountable* asCounted = new Mixed(&destroyed);
    asCounted->Retain();
    asCounted->Release();
    EXPECT_EQ(asCounted->Release(), 0);
    EXPECT_EQ(destroyed, 1); // AddressSanitizer checks that the right block was freed
}

TEST(IRefCountable, CopyStartsWithItsOwnReference)
{
    std::atomic<int> destroyed = 0;
    auto* a = new Counted(&destroyed);
    a->Retain();
    // The original stands at 2 here. Had the copy taken that count along, the single Release on b
    // would leave it at 1 and it would leak.
    auto* b = new Counted(*a);
    EXPECT_EQ(b->GetRefCount(), 1);
    b->Release();
    EXPECT_EQ(a->GetRefCount(), 2);
    a->Release();
    a->Release();
    EXPECT_EQ(destroyed, 2);
}

TEST(IRefCountable, ZeroHookCanBeOverridden)
{
    int calls = 0;
    // This object can live on the stack because the overridden hook does not delete it.
    Recycled object(&calls);
    EXPECT_EQ(object.Release(), 0);
    EXPECT_EQ(calls, 1);
    object.Revive();
    EXPECT_EQ(object.GetRefCount(), 1);
}

TEST(IRefCountable, RetainIfAliveRefusesAnObjectWhoseCountReachedZero)
{
    int calls = 0;
    Recycled object(&calls);
    EXPECT_TRUE(object.RetainIfAlive());
    EXPECT_EQ(object.GetRefCount(), 2);
    object.Release();
    object.Release();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(object.RetainIfAlive()); // going away: not revived
    EXPECT_EQ(object.GetRefCount(), 0);
}

TEST(IRefCountable, RetainReleaseFromManyThreadsDestroysOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 10000;
    std::atomic<int> destroyed = 0;
    auto* object = new Counted(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Taken before the thread starts, so the count cannot reach zero while a thread has yet to
        // begin.
        object->Retain(); // one reference per thread, dropped at its end
        threads.emplace_back([object] {
            for (int i = 0; i < kRounds; ++i) {
                object->Retain();
                object->Release();
            }
            object->Release();
        });
    }
    // The threads may still be running, so whichever Release comes last, here or in a thread,
    // destroys the object.
    object->Release(); // the creator's reference
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(destroyed, 1);
}

namespace {
struct PlainShared : INonVirtualRefCountable {
    int fValue = 7;
};
} // namespace

TEST(INonVirtualRefCountable, FreesStorageAtZero)
{
    auto* shared = new PlainShared;
    EXPECT_EQ(shared->GetRefCount(), 1);
    EXPECT_EQ(shared->Retain(), 2);
    EXPECT_EQ(shared->Release(), 1);
    // One reference is left, so the storage must still be intact.
    EXPECT_EQ(shared->fValue, 7);
    EXPECT_EQ(shared->Release(), 0); // AddressSanitizer reports a leak if the storage stays
}
