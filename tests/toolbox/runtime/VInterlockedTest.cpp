/*
 * Checks the atomic operations on 32-bit integers and pointers, first for their return values on
 * one thread, then for lost updates under contention. Arithmetic gives back the new value, while
 * the exchange and bit operations give back the earlier state, which callers need to tell whether
 * they changed anything.
 */
#include "VInterlocked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using namespace qurn;

TEST(VInterlocked, ArithmeticReturnsNewValueAndWraps)
{
    int32_t v = 5;
    EXPECT_EQ(VInterlocked::Increment(&v), 6);
    EXPECT_EQ(VInterlocked::Decrement(&v), 5);
    EXPECT_EQ(VInterlocked::AtomicAdd(&v, -10), -5);
    EXPECT_EQ(v, -5);

    int32_t top = INT32_MAX;
    EXPECT_EQ(VInterlocked::Increment(&top), INT32_MIN);
}

TEST(VInterlocked, CompareExchangeStoresOnlyOnMatch)
{
    int32_t v = 5;
    // The arguments are target, expected value, new value. The result is the value found, so the
    // exchange took place exactly when it equals the expected one.
    EXPECT_EQ(VInterlocked::CompareExchange(&v, 5, 7), 5);
    EXPECT_EQ(v, 7);
    v = 6;
    EXPECT_EQ(VInterlocked::CompareExchange(&v, 5, 7), 6);
    EXPECT_EQ(v, 6);

    int a = 0, b = 0;
    void* p = &a;
    EXPECT_EQ(VInterlocked::CompareExchangePtr(&p, &b, nullptr), &a);
    EXPECT_EQ(p, &a);
    EXPECT_EQ(VInterlocked::CompareExchangePtr(&p, &a, &b), &a);
    EXPECT_EQ(p, &b);
}

TEST(VInterlocked, ExchangeReturnsPrevious)
{
    int32_t v = 3;
    EXPECT_EQ(VInterlocked::Exchange(&v, 9), 3);
    EXPECT_EQ(v, 9);
    int a = 0;
    void* p = nullptr;
    EXPECT_EQ(VInterlocked::ExchangeVoidPtr(&p, &a), nullptr);
    EXPECT_EQ(VInterlocked::ExchangeVoidPtr(&p, nullptr), &a);
    EXPECT_EQ(p, nullptr);
}

TEST(VInterlocked, BitOperations)
{
    int32_t v = 0;
    // The result is the bit's state before the call. Bit 31 is the sign bit, hence the comparison
    // as unsigned.
    EXPECT_FALSE(VInterlocked::TestAndSet(&v, 31));
    EXPECT_EQ(static_cast<uint32_t>(v), 0x80000000u);
    EXPECT_TRUE(VInterlocked::TestAndSet(&v, 31));
    EXPECT_FALSE(VInterlocked::TestAndSet(&v, 0));
    EXPECT_EQ(static_cast<uint32_t>(v), 0x80000001u);
    EXPECT_TRUE(VInterlocked::TestAndClear(&v, 31));
    EXPECT_FALSE(VInterlocked::TestAndClear(&v, 31));
    EXPECT_EQ(v, 1);

    // Bit numbers outside the word change nothing.
    for (int32_t bit : {-1, 32, 1000}) {
        EXPECT_FALSE(VInterlocked::TestAndSet(&v, bit));
        EXPECT_FALSE(VInterlocked::TestAndClear(&v, bit));
    }
    EXPECT_EQ(v, 1);
}

TEST(VInterlocked, ConcurrentUpdatesLoseNothing)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    int32_t counter = 0;
    int32_t casCounter = 0;
    int32_t bits = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                VInterlocked::Increment(&counter);
                VInterlocked::AtomicAdd(&counter, 2);
                VInterlocked::Decrement(&counter);
                int32_t seen = casCounter;
                while (true) {
                    int32_t found = VInterlocked::CompareExchange(&casCounter, seen, seen + 1);
                    if (found == seen)
                        break;
                    // Another thread changed the counter first. The value just found becomes the
                    // next expected one, so each round adds exactly 1 however often it retries.
                    seen = found;
                }
            }
            // Each thread owns one bit; the others' set/clear must not disturb it.
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_FALSE(VInterlocked::TestAndSet(&bits, t));
                EXPECT_TRUE(VInterlocked::TestAndClear(&bits, t));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Each round adds 1 + 2 - 1 = 2, so 8 threads with 20000 rounds give 320000; the
    // compare-exchange counter gets 1 per round, 160000.
    EXPECT_EQ(counter, 2 * kThreads * kRounds);
    EXPECT_EQ(casCounter, kThreads * kRounds);
    EXPECT_EQ(bits, 0);
}
