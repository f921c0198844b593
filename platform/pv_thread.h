// Operating-system threads, thread ids and sleeping.
#pragma once

#include <cstdint>

namespace pv {

struct Thread;  // opaque handle

using ThreadEntry = uint32_t (*)(void* arg);

// Starts a thread (default stack size) running entry(arg); null when the
// system refuses it.
Thread* threadCreate(ThreadEntry entry, void* arg);
// Waits without a limit for the thread's end; the handle stays open. False
// when the wait fails.
bool threadJoin(Thread* t);
// Closes the handle. A thread still running goes on, detached.
void threadClose(Thread* t);

// System-wide id of the calling thread.
uint32_t currentThreadId();
void sleepMs(uint32_t ms);

}  // namespace pv
