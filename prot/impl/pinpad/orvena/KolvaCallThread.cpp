/*
 * Passes calls from a waiting caller to one detached worker through a queue of jobs. run queues a
 * job and sleeps on the condition variable, asking its bound between waits, while the worker takes
 * jobs in order and marks each done. One mutex guards the queue and the flags, and both sides own
 * the shared state, so either may go first. end queues the closing job that lets the worker leave
 * its loop.
 */
#include "prot/impl/pinpad/orvena/KolvaCallThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/pv_module.h"

namespace prot::impl::pinpad::orvena {

namespace {

// Given-up threads that still run (a plain atomic: nothing to destroy at exit,
// while such a thread may still be inside the library).
constinit std::atomic<int> g_nGivenUp{0};

} // namespace

struct KolvaCallThread::Shared {
    struct Job {
        Call call;
        // Set only for the closing job; the worker tells the two kinds of job apart by whether
        // this is empty.
        Task last;
        int rc = -1;
        bool done = false;
    };

    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Job>> jobs;
    bool ending = false;
    bool givenUp = false;

    static void loop(std::shared_ptr<Shared>* arg);
};

void KolvaCallThread::Shared::loop(std::shared_ptr<Shared>* arg) {
    // The payment library stays loaded while this thread may run in it; the
    // hold goes back last, after the shared state.
    const pv::ModuleHold hold;
    std::shared_ptr<Shared> s = std::move(*arg);
    delete arg;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(s->mu);
            s->cv.wait(lock, [&] { return !s->jobs.empty(); });
            job = s->jobs.front();
            s->jobs.pop_front();
        }
        const bool last = static_cast<bool>(job->last);
        // An exception leaving a detached thread would end the process, so a call that throws
        // reports -1 instead.
        try {
            if (last)
                job->last();
            else
                job->rc = job->call();
        } catch (...) {
            job->rc = -1;
        }
        {
            std::lock_guard<std::mutex> lock(s->mu);
            // The result is written before done is set under the lock, so a caller that sees done
            // also sees the finished result.
            job->done = true;
        }
        s->cv.notify_all();
        if (last)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(s->mu);
        // Balances the increment in run, and comes only after the closing task, so a given-up
        // thread counts until its library work is over.
        if (s->givenUp)
            g_nGivenUp.fetch_sub(1);
    }
    s.reset();
}

std::shared_ptr<KolvaCallThread> KolvaCallThread::start() {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // The worker frees this holder once it runs; it is deleted below only when no thread was
    // started.
    auto* arg = new std::shared_ptr<Shared>(shared);
    try {
        std::thread(&Shared::loop, arg).detach();
    } catch (...) {
        delete arg;
        return nullptr;
    }
    return std::shared_ptr<KolvaCallThread>(new KolvaCallThread(std::move(shared)));
}

KolvaCallThread::KolvaCallThread(std::shared_ptr<Shared> shared) : m_pShared(std::move(shared)) {}

KolvaCallThread::~KolvaCallThread() {
    bool ended = false;
    {
        // The lock is released before end is called, because end takes the same mutex.
        std::lock_guard<std::mutex> lock(m_pShared->mu);
        ended = m_pShared->ending;
    }
    // A thread nobody ended would wait for calls for ever.
    if (!ended)
        end([] {});
}

bool KolvaCallThread::run(const Call& call, const Bound& bound, int* rc) {
    Shared& s = *m_pShared;
    auto job = std::make_shared<Shared::Job>();
    job->call = call;
    std::unique_lock<std::mutex> lock(s.mu);
    // A job queued behind the closing one would never run.
    if (s.givenUp || s.ending)
        return false;
    s.jobs.push_back(job);
    s.cv.notify_all();
    while (!s.cv.wait_for(lock, std::chrono::milliseconds(BOUND_POLL_MS), [&] { return job->done; })) {
        // The bound is the caller's code, and the worker needs the mutex to mark the job done. A
        // call of 35 ms has its bound asked about three times.
        lock.unlock();
        const bool wait = !bound || bound();
        lock.lock();
        // The call may have ended while the bound was asked; its result is then taken, not given
        // up.
        if (!wait && !job->done) {
            s.givenUp = true;
            g_nGivenUp.fetch_add(1);
            return false;
        }
    }
    if (rc != nullptr)
        *rc = job->rc;
    return true;
}

void KolvaCallThread::end(const Task& last) {
    auto job = std::make_shared<Shared::Job>();
    // An empty task would make the worker take this job for a call and go on waiting for ever.
    job->last = last ? last : Task([] {});
    std::lock_guard<std::mutex> lock(m_pShared->mu);
    if (m_pShared->ending)
        return;
    m_pShared->ending = true;
    m_pShared->jobs.push_back(job);
    m_pShared->cv.notify_all();
}

bool KolvaCallThread::isGivenUp() const {
    std::lock_guard<std::mutex> lock(m_pShared->mu);
    return m_pShared->givenUp;
}

int KolvaCallThread::givenUpRunning() {
    return g_nGivenUp.load();
}

} // namespace prot::impl::pinpad::orvena
