// VInterlocked.h - atomic operations on 32-bit integers and pointers.
//
// Every operation is a full memory barrier (sequentially consistent). The
// operands must be naturally aligned; they may be read and written by plain
// code only while no other thread uses them atomically.
#pragma once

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
};

} // namespace qurn
