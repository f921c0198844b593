#include "platform/pv_module.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pv {
namespace {
std::atomic<void*> g_handle{nullptr};
std::atomic<void (*)()> g_unloadHook{nullptr};
// Holds between the start of their hand-back and the end of their own end.
std::atomic<int> g_holdsLeaving{0};
// Whether any hold gave its reference back to a thread of its own.
std::atomic<bool> g_handedBack{false};

// Set once the module was found to be the program itself, which it stays:
// later holds skip the look-up (a path open and a loader search each).
std::atomic<bool> g_isProgram{false};

// An address inside this module (each module has its own copy of this file).
void moduleAnchor() {}

// The module's own handle, one reference more; null when the module is the
// program itself or cannot be found.
void* openSelf() {
    if (g_isProgram.load(std::memory_order_relaxed))
        return nullptr;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        return nullptr;
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (self == nullptr)
        return nullptr;
    void* program = dlopen(nullptr, RTLD_NOW);
    if (program != nullptr)
        dlclose(program);
    if (self == program) {
        g_isProgram.store(true, std::memory_order_relaxed);
        dlclose(self);
        return nullptr;
    }
    return self;
}

// The entry of the hand-back thread: the C library's dlclose itself, so that
// no code of the module runs on that thread.
using ThreadEntry = void* (*)(void*);
ThreadEntry handBackEntry() {
    return reinterpret_cast<ThreadEntry>(reinterpret_cast<void (*)()>(&dlclose));
}

}  // namespace

void setModuleHandle(void* handle) {
    g_handle.store(handle, std::memory_order_release);
}

void* getModuleHandle() {
    return g_handle.load(std::memory_order_acquire);
}

void setModuleUnloadHook(void (*hook)()) {
    g_unloadHook.store(hook, std::memory_order_release);
}

void runModuleUnloadHook() {
    waitModuleHoldsLeft();
    void (*hook)() = g_unloadHook.exchange(nullptr, std::memory_order_acq_rel);
    if (hook != nullptr)
        hook();
}

ModuleHold::ModuleHold() : m_handle(openSelf()) {}

ModuleHold::~ModuleHold() {
    if (m_handle == nullptr)
        return;
    g_holdsLeaving.fetch_add(1);
    pthread_attr_t attr;
    bool handed = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        g_handedBack.store(true);
        handed = pthread_create(&thread, &attr, handBackEntry(), m_handle) == 0;
        pthread_attr_destroy(&attr);
    }
    // Not handed back: the reference stays and the module with it.
    (void)handed;
    g_holdsLeaving.fetch_sub(1);
}

void waitModuleHoldsLeft() {
    while (g_holdsLeaving.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A holder that has just given its reference back is still on its way
    // out of the module: a few instructions, given a moment here.
    if (g_handedBack.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace pv
