/*
 * Counts references with atomic steps on a plain integer, for both the virtual and the non-virtual
 * base. Release decides from the value its own decrement returned, so one caller alone sees 0 and
 * disposes of the object.
 */
#include "IRefCountable.h"

#include "VInterlocked.h"

#include <atomic>
#include <new>

namespace qurn {

namespace {

int32_t LoadCount(const int32_t& inCount)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(inCount)).load(std::memory_order_seq_cst);
}

} // namespace

int32_t IRefCountable::Retain(const char*) const { return VInterlocked::Increment(&fRefCount); }

int32_t IRefCountable::Release(const char*) const
{
    int32_t count = VInterlocked::Decrement(&fRefCount);
    if (count == 0)
        const_cast<IRefCountable*>(this)->DoOnRefCountZero();
    return count;
}

int32_t IRefCountable::GetRefCount() const { return LoadCount(fRefCount); }

bool IRefCountable::RetainIfAlive() const
{
    int32_t count = LoadCount(fRefCount);
    // With a count of 2, the exchange stores 3 only if 2 is still there; otherwise the value found
    // is tried next. Once 0 is read the loop ends, so a dying object is not revived.
    while (count > 0) {
        int32_t found = VInterlocked::CompareExchange(&fRefCount, count, count + 1);
        if (found == count)
            return true;
        count = found;
    }
    return false;
}

void IRefCountable::DoOnRefCountZero() { delete this; }

int32_t INonVirtualRefCountable::Retain() const { return VInterlocked::Increment(&fRefCount); }

int32_t INonVirtualRefCountable::Release() const
{
    int32_t count = VInterlocked::Decrement(&fRefCount);
    if (count == 0)
        ::operator delete(const_cast<void*>(static_cast<const void*>(this)));
    return count;
}

int32_t INonVirtualRefCountable::GetRefCount() const { return LoadCount(fRefCount); }

} // namespace qurn
