/*
 * Performs sequentially consistent atomic operations on plain integers and pointers owned by the
 * caller, by wrapping them in std::atomic_ref for the length of one call. Increment and Decrement
 * go through AtomicAdd, and the bit operations share a range test and a mask. No state is kept
 * between calls.
 */
#include "VInterlocked.h"

#include <atomic>

namespace qurn {

namespace {

constexpr auto kOrder = std::memory_order_seq_cst;

inline uint32_t BitMask(int32_t inBit) { return uint32_t{1} << inBit; }

inline bool IsBitNumber(int32_t inBit) { return inBit >= 0 && inBit < 32; }

} // namespace

int32_t VInterlocked::Increment(int32_t* ioValue) { return AtomicAdd(ioValue, 1); }

int32_t VInterlocked::Decrement(int32_t* ioValue) { return AtomicAdd(ioValue, -1); }

int32_t VInterlocked::AtomicAdd(int32_t* ioValue, int32_t inValue)
{
    // Signed overflow wraps as two's complement; do the arithmetic unsigned.
    std::atomic_ref<uint32_t> ref(*reinterpret_cast<uint32_t*>(ioValue));
    uint32_t previous = ref.fetch_add(static_cast<uint32_t>(inValue), kOrder);
    // fetch_add gives the value before the addition, so the operand is added again for the result:
    // 2147483647 plus 1 returns -2147483648.
    return static_cast<int32_t>(previous + static_cast<uint32_t>(inValue));
}

int32_t VInterlocked::CompareExchange(int32_t* ioValue, int32_t inExpected, int32_t inValue)
{
    // The strong form never fails spuriously, so the value it reports is the one found.
    std::atomic_ref<int32_t> ref(*ioValue);
    // Overwritten only when the comparison fails, so on success it still holds inExpected.
    int32_t found = inExpected;
    ref.compare_exchange_strong(found, inValue, kOrder, kOrder);
    return found;
}

void* VInterlocked::CompareExchangePtr(void** ioValue, void* inExpected, void* inValue)
{
    std::atomic_ref<void*> ref(*ioValue);
    void* found = inExpected;
    ref.compare_exchange_strong(found, inValue, kOrder, kOrder);
    return found;
}

int32_t VInterlocked::Exchange(int32_t* ioValue, int32_t inValue)
{
    return std::atomic_ref<int32_t>(*ioValue).exchange(inValue, kOrder);
}

void* VInterlocked::ExchangeVoidPtr(void** ioValue, void* inValue)
{
    return std::atomic_ref<void*>(*ioValue).exchange(inValue, kOrder);
}

bool VInterlocked::TestAndSet(int32_t* ioValue, int32_t inBit)
{
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such bits are
    // refused first.
    if (!IsBitNumber(inBit))
        return false;
    std::atomic_ref<uint32_t> ref(*reinterpret_cast<uint32_t*>(ioValue));
    return (ref.fetch_or(BitMask(inBit), kOrder) & BitMask(inBit)) != 0;
}

bool VInterlocked::TestAndClear(int32_t* ioValue, int32_t inBit)
{
    if (!IsBitNumber(inBit))
        return false;
    std::atomic_ref<uint32_t> ref(*reinterpret_cast<uint32_t*>(ioValue));
    // Value 5 with bit 2 uses mask 4: it leaves 1 and returns true.
    return (ref.fetch_and(~BitMask(inBit), kOrder) & BitMask(inBit)) != 0;
}

} // namespace qurn
