#include "CurrentTaskIDStandIn.h"

#include "VInterlocked.h"

namespace qurn {

namespace {

int32_t sLastForeignNumber = 0;
thread_local int32_t tThreadNumber = 0;

} // namespace

int32_t CurrentTaskIDStandIn()
{
    int32_t number = tThreadNumber;
    if (number == 0) {
        // After 2^31 threads the counter would wrap through 0 and the positive
        // numbers of real tasks; skip anything that is not negative.
        do {
            number = VInterlocked::Decrement(&sLastForeignNumber);
        } while (number >= 0);
        tThreadNumber = number;
    }
    return number;
}

} // namespace qurn
