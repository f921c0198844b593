/*
 * Runs a GRunnable on an operating-system thread and tracks its state from new to finished. start
 * hands the thread either the target or the object itself; join waits, closes the handle and so
 * allows another start. The runnable handed over must outlive its run, since the thread uses a
 * plain pointer to it.
 */
#include "framework/base/GThread.h"

#include "framework/base/GException.h"
#include "platform/pv_thread.h"

namespace basalt {
namespace base {

void GRunnable::onFinish() {
    setState(STATE_FINISHED);
}

GThread::GThread() : m_pTarget(nullptr), m_hThread(nullptr) {}

GThread::GThread(GRunnable* target) : m_pTarget(target), m_hThread(nullptr) {}

GThread::~GThread() {
    if (m_hThread != nullptr) {
        pv::threadClose(m_hThread);
        m_hThread = nullptr;
    }
}

void GThread::run() {
    if (m_pTarget != nullptr)
        m_pTarget->run();
    setState(STATE_FINISHED);
}

namespace {
uint32_t entryTrampoline(void* arg) {
    return GThread::threadEntry(static_cast<GRunnable*>(arg));
}
}  // namespace

uint32_t GThread::threadEntry(GRunnable* runnable) {
    if (runnable != nullptr) {
        runnable->run();
        runnable->onFinish();
    }
    return 0;
}

void GThread::start() {
    if (m_hThread != nullptr)
        throw GExceptionThread();
    // With a target, the thread calls the target's run and onFinish directly, so this object's own
    // state stays started until join.
    GRunnable* r = m_pTarget != nullptr ? m_pTarget : this;
    // Started before the thread exists, so a quick run's "finished" is not
    // overwritten afterwards.
    setState(STATE_STARTED);
    pv::Thread* t = pv::threadCreate(entryTrampoline, r);
    if (t == nullptr) {
        // No thread: the object counts as never started.
        setState(STATE_NEW);
        throw GExceptionThread();
    }
    m_hThread = t;
}

void GThread::join() {
    setState(STATE_JOINING);
    // Without a handle there is nothing to wait for, and only the state changes.
    if (m_hThread != nullptr) {
        if (!pv::threadJoin(m_hThread))
            throw GExceptionInterrupted();
        pv::threadClose(m_hThread);
        m_hThread = nullptr;
    }
    setState(STATE_FINISHED);
}

uint32_t getCurrentThreadId() {
    return pv::currentThreadId();
}

void sleepMs(uint32_t ms) {
    pv::sleepMs(ms);
}

}  // namespace base
}  // namespace basalt
