// A worker thread object: created suspended and resumed, runs InitInstance and
// then Run, and sets its ended event when Run has returned. The owner deletes
// the object after the thread has ended. A count of live thread objects is
// kept for the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "display/common/EvObj.h"

class CThreadBase {
public:
    CThreadBase();
    // Waits for the system thread when it still runs.
    virtual ~CThreadBase();
    CThreadBase(const CThreadBase&) = delete;
    CThreadBase& operator=(const CThreadBase&) = delete;

    // Starts the system thread, held before InitInstance until ResumeThread
    // when suspended. False when the system gives no thread.
    bool CreateThread(bool suspended);
    void ResumeThread();
    // Waits without limit for the system thread to end.
    void join();

    // Set once Run has returned (manual reset).
    EvObj& endedEvent() { return m_endedEvent; }
    // Whether the thread has ended, without waiting.
    bool hasEnded() const { return m_ended.load(); }

    static int liveCount();

protected:
    // Per-thread preparation; true to go on to Run.
    virtual bool InitInstance();
    virtual int Run() = 0;
    // Called on the thread after Run (or a refused InitInstance).
    virtual void onEnded() {}

private:
    void main();

    std::thread m_thread;
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_resumed = false;
    std::atomic<bool> m_ended{false};
    EvObj m_endedEvent{true, false};
};
