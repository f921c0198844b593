/*
 * Wraps pthreads behind a heap-allocated handle, with thread ids and sleeping beside it.
 * threadCreate hands entry and argument to the new thread in a separate block; the handle stays
 * with the caller until threadClose, with or without a threadJoin before it.
 */
#include "platform/pv_thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace pv {

struct Thread {
    pthread_t tid;
    bool joined = false;
};

namespace {

struct Start {
    ThreadEntry entry;
    void* arg;
};

void* trampoline(void* p) {
    // Copied and freed before entry runs, so the block is gone even if entry never returns.
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.entry(s.arg);
    return nullptr;
}

}  // namespace

Thread* threadCreate(ThreadEntry entry, void* arg) {
    Thread* t = new (std::nothrow) Thread;
    Start* s = new (std::nothrow) Start{entry, arg};
    if (t == nullptr || s == nullptr) {
        delete t;
        delete s;
        return nullptr;
    }
    if (pthread_create(&t->tid, nullptr, trampoline, s) != 0) {
        delete s;
        delete t;
        return nullptr;
    }
    return t;
}

bool threadJoin(Thread* t) {
    if (t == nullptr)
        return false;
    // A pthread may be joined only once, so later calls answer from the flag.
    if (t->joined)
        return true;
    if (pthread_join(t->tid, nullptr) != 0)
        return false;
    t->joined = true;
    return true;
}

void threadClose(Thread* t) {
    if (t == nullptr)
        return;
    if (!t->joined)
        pthread_detach(t->tid);
    delete t;
}

uint32_t currentThreadId() {
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

void sleepMs(uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // After a signal, ts holds the time still to sleep, so the loop doesn't start over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace pv
