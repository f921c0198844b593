#include "platform/pv_module.h"

#include <atomic>

namespace pv {
namespace {
std::atomic<void*> g_handle{nullptr};
std::atomic<void (*)()> g_unloadHook{nullptr};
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
    void (*hook)() = g_unloadHook.exchange(nullptr, std::memory_order_acq_rel);
    if (hook != nullptr)
        hook();
}

}  // namespace pv
