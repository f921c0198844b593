// Framework threads: a runnable with a run state, and a thread object whose run
// operation executes on an operating-system thread (start/join).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/base/GBaseObj.h"

namespace pv {
struct Thread;
}

namespace basalt {
namespace base {

class GRunnable : public GBaseObj {
public:
    enum : int32_t { STATE_NEW = 0, STATE_STARTED = 1, STATE_JOINING = 2, STATE_FINISHED = 3 };

    GRunnable() : m_iState(STATE_NEW) {}
    GRunnable(const GRunnable& other) : GBaseObj(other), m_iState(STATE_NEW) {}
    GRunnable& operator=(const GRunnable&) { return *this; }

    virtual void onFinish();
    virtual void run() = 0;

    // Stores a new state; returns the previous one.
    int32_t setState(int32_t state) { return m_iState.exchange(state); }
    int32_t getState() const { return m_iState.load(); }

private:
    std::atomic<int32_t> m_iState;
};

class GThread : public GRunnable {
public:
    GThread();
    // The target runs on the thread in place of this object; it is not owned.
    explicit GThread(GRunnable* target);
    // Closes the thread handle; neither waits for nor ends the thread.
    ~GThread() override;
    GThread(const GThread&) = delete;
    GThread& operator=(const GThread&) = delete;

    // Calls the target's run when there is one; then the state becomes 3.
    void run() override;

    // Starts the thread (GExceptionThread when it cannot be created, or when
    // this object's thread was started and not yet joined).
    void start();
    // Waits without a limit for the thread's end (GExceptionInterrupted when
    // the wait fails), closes the handle; the state becomes 3.
    void join();
    bool hasHandle() const { return m_hThread != nullptr; }

    // Entry of the operating-system thread: run, then onFinish; returns 0.
    static uint32_t threadEntry(GRunnable* runnable);

private:
    GRunnable* m_pTarget;
    pv::Thread* m_hThread;
};

// Id of the calling thread (system-wide thread id).
uint32_t getCurrentThreadId();
void sleepMs(uint32_t ms);

}  // namespace base
}  // namespace basalt
