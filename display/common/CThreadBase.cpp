/*
 * Runs a worker on its own thread: main() waits at a gate until it is resumed, goes through
 * InitInstance, Run and onEnded, and then raises the ended flag and event.
 */
#include "display/common/CThreadBase.h"

namespace {

std::atomic<int>& liveThreads()
{
    static std::atomic<int> n{0};
    return n;
}

}  // namespace

CThreadBase::CThreadBase() { ++liveThreads(); }

CThreadBase::~CThreadBase()
{
    join();
    --liveThreads();
}

int CThreadBase::liveCount() { return liveThreads().load(); }

bool CThreadBase::CreateThread(bool suspended)
{
    if (m_thread.joinable())
        return false;
    m_resumed = !suspended;
    try {
        m_thread = std::thread([this] { main(); });
    } catch (...) {
        return false;
    }
    return true;
}

void CThreadBase::ResumeThread()
{
    {
        std::lock_guard<std::mutex> g(m_gateLock);
        m_resumed = true;
    }
    m_gate.notify_all();
}

void CThreadBase::join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

// Nothing needs preparing per thread here (no socket maps on this platform).
bool CThreadBase::InitInstance() { return true; }

void CThreadBase::main()
{
    {
        std::unique_lock<std::mutex> lk(m_gateLock);
        // The predicate covers a ResumeThread that came before this wait: m_resumed is already
        // true, so no wake-up is lost.
        m_gate.wait(lk, [this] { return m_resumed; });
    }
    try {
        if (InitInstance())
            Run();
    } catch (...) {
    }
    onEnded();
    // The flag goes up before the event, so whoever the event wakes finds hasEnded() true.
    m_ended.store(true);
    m_endedEvent.set();
}
