/*
 * Follows the reference count of a small counted object through the ways a VRefPtr can gain, pass
 * on or lose it. The object adds to an outside counter when destroyed, so both a lost reference
 * and an early deletion show up.
 */
#include "VRefPtr.h"

#include "IRefCountable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace qurn;

namespace {

class Shared : public IRefCountable {
public:
    explicit Shared(int* ioDestroyed) : fDestroyed(ioDestroyed) {}
    ~Shared() override { ++*fDestroyed; }

private:
    int* fDestroyed;
};

} // namespace

TEST(VRefPtr, CopyRetainsAndDestructionReleases)
{
    int destroyed = 0;
    {
        auto ptr = VRefPtr<Shared>::Adopt(new Shared(&destroyed));
        EXPECT_EQ(ptr->GetRefCount(), 1);
        {
            VRefPtr<Shared> copy = ptr;
            EXPECT_EQ(ptr->GetRefCount(), 2);
            EXPECT_EQ(copy, ptr);
            // The three elements add one reference each to those of ptr and copy: 2 + 3 = 5.
            std::vector<VRefPtr<Shared>> many(3, ptr);
            EXPECT_EQ(ptr->GetRefCount(), 5);
        }
        EXPECT_EQ(ptr->GetRefCount(), 1);
        VRefPtr<Shared> moved = std::move(ptr);
        EXPECT_FALSE(ptr);
        EXPECT_EQ(moved->GetRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(VRefPtr, SetAdoptForgetAndSelfAssignment)
{
    int destroyed = 0;
    auto* raw = new Shared(&destroyed);
    {
        VRefPtr<Shared> ptr(raw); // retains: count 2
        EXPECT_EQ(raw->GetRefCount(), 2);
        ptr = ptr;                // self-assignment must not drop the object
        ptr = std::move(ptr);
        EXPECT_EQ(raw->GetRefCount(), 2);
        ptr.Set(raw);
        EXPECT_EQ(raw->GetRefCount(), 2);
        Shared* handedOut = ptr.Retain();
        EXPECT_EQ(raw->GetRefCount(), 3);
        handedOut->Release();
        EXPECT_EQ(ptr.Forget(), raw);
        EXPECT_EQ(ptr, nullptr);
        // Forget empties the pointer without releasing, so the count stays at 2. Adopted then
        // takes that same reference back without retaining, and assigning null lowers the count to
        // 1.
        EXPECT_EQ(raw->GetRefCount(), 2);
        ptr.Adopted(raw);
        ptr = nullptr;
        EXPECT_EQ(raw->GetRefCount(), 1);
    }
    EXPECT_EQ(destroyed, 0);
    raw->Release();
    EXPECT_EQ(destroyed, 1);
}
