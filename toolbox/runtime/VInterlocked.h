// VInterlocked.h - atomic operations on 32-bit integers and pointers.
//
// Every operation is a full memory barrier (sequentially consistent). The
// operands must be naturally aligned; they may be read and written by plain
// code only while no other thread uses them atomically.
#pragma once

#include <atomic>
#include <cstdint>

namespace qurn {

class VInterlocked {
public:
    VInterlocked() = delete;

    // Adds 1 / subtracts 1 / adds inValue; returns the new value (wrapping on overflow).
    static int32_t Increment(int32_t* ioValue);
    static int32_t Decrement(int32_t* ioValue);
    static int32_t AtomicAdd(int32_t* ioValue, int32_t inValue);

    // Stores inValue when *ioValue equals inExpected. Returns the value found,
    // which equals inExpected exactly when the store happened.
    static int32_t CompareExchange(int32_t* ioValue, int32_t inExpected, int32_t inValue);
    static void* CompareExchangePtr(void** ioValue, void* inExpected, void* inValue);

    // Stores inValue; returns the previous value.
    static int32_t Exchange(int32_t* ioValue, int32_t inValue);
    static void* ExchangeVoidPtr(void** ioValue, void* inValue);

    // Sets / clears bit number inBit (0 = least significant) of the 32-bit value
    // and returns whether it was set before. A bit number outside 0..31 changes
    // nothing and returns false.
    static bool TestAndSet(int32_t* ioValue, int32_t inBit);
    static bool TestAndClear(int32_t* ioValue, int32_t inBit);

private:
    static constexpr auto kOrder = std::memory_order_seq_cst;

    static constexpr uint32_t BitMask(int32_t inBit) { return uint32_t{1} << inBit; }
    static constexpr bool IsBitNumber(int32_t inBit) { return inBit >= 0 && inBit < 32; }
};

// The operations are inline: they sit on the fast path of every lock and
// reference count.

inline int32_t VInterlocked::Increment(int32_t* ioValue) { return AtomicAdd(ioValue, 1); }

inline int32_t VInterlocked::Decrement(int32_t* ioValue) { return AtomicAdd(ioValue, -1); }

inline int32_t VInterlocked::AtomicAdd(int32_t* ioValue, int32_t inValue)
{
    // Signed overflow wraps as two's complement; do the arithmetic unsigned.
    std::atomic_ref<uint32_t> ref(*reinterpret_cast<uint32_t*>(ioValue));
    uint32_t previous = ref.fetch_add(static_cast<uint32_t>(inValue), kOrder);
    return static_cast<int32_t>(previous + static_cast<uint32_t>(inValue));
}

inline int32_t VInterlocked::CompareExchange(int32_t* ioValue, int32_t inExpected, int32_t inValue)
{
    // The strong form never fails spuriously, so the value it reports is the one found.
    std::atomic_ref<int32_t> ref(*ioValue);
    int32_t found = inExpected;
    ref.compare_exchange_strong(found, inValue, kOrder, kOrder);
    return found;
}

inline void* VInterlocked::CompareExchangePtr(void** ioValue, void* inExpected, void* inValue)
{
    std::atomic_ref<void*> ref(*ioValue);
    void* found = inExpected;
    ref.compare_exchange_strong(found, inValue, kOrder, kOrder);
    return found;
}

inline int32_t VInterlocked::Exchange(int32_t* ioValue, int32_t inValue)
{
    return std::atomic_ref<int32_t>(*ioValue).exchange(inValue, kOrder);
}

inline void* VInterlocked::ExchangeVoidPtr(void** ioValue, void* inValue)
{
    return std::atomic_ref<void*>(*ioValue).exchange(inValue, kOrder);
}

inline bool VInterlocked::TestAndSet(int32_t* ioValue, int32_t inBit)
{
    if (!IsBitNumber(inBit))
        return false;
    std::atomic_ref<uint32_t> ref(*reinterpret_cast<uint32_t*>(ioValue));
    return (ref.fetch_or(BitMask(inBit), kOrder) & BitMask(inBit)) != 0;
}

inline bool VInterlocked::TestAndClear(int32_t* ioValue, int32_t inBit)
{
    if (!IsBitNumber(inBit))
        return false;
    std::atomic_ref<uint32_t> ref(*reinterpret_cast<uint32_t*>(ioValue));
    return (ref.fetch_and(~BitMask(inBit), kOrder) & BitMask(inBit)) != 0;
}

} // namespace qurn
