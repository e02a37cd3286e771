// CurrentTaskIDStandIn.h - the calling thread's task number while no task
// manager runs.
//
// Locks are owned by task number, and 0 marks a free lock, so every thread
// must have a distinct, non-zero number from its very first call. A thread
// gets the next negative number (-1, -2, ...) on its first call, handed out in
// one atomic step, and keeps it for its whole life; numbers are never reused.
// The task manager answers this number for every thread that is not one of its
// tasks, so numbers given here stay valid when it starts.
#pragma once

#include <cstdint>

namespace qurn {

int32_t CurrentTaskIDStandIn();

} // namespace qurn
