#include "payvantor/exports/VantorDllMain.h"

#include <atomic>
#include <mutex>

#include "framework/base/GObjManager.h"
#include "framework/base/string_new.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/req/AuthThread.h"
#include "payvantor/req/CallerTexts.h"
#include "platform/pv_module.h"

namespace vantor::exports {

namespace {

// Holds the library's short name; its end releases the object registry
// (and with it the runtime, its sessions, the properties and the system
// object), which is not created again in this process.
class VantorModule {
public:
    explicit VantorModule(const char* name) : m_sName(name) {}
    ~VantorModule() {
        try {
            basalt::base::GObjManager::releaseInstance();
        } catch (...) {
            // The unload goes on.
        }
    }
    VantorModule(const VantorModule&) = delete;
    VantorModule& operator=(const VantorModule&) = delete;

private:
    basalt::base::string_new<char> m_sName;
};

std::atomic<void*> g_hDllHandle{nullptr};
VantorModule* g_pModule = nullptr;

// The objects that live from load to unload, built in this order; they end
// in the reverse order with the library's static objects.
void buildLoadTimeObjects() {
    vantor::req::createApiMutexes();
    (void)libVersion();
    (void)vantor::impl::emv::app::VantorRtInstEmv::getTrDataPrev();
    (void)vantor::impl::emv::app::VantorRtInstEmv::getTrDataAct();
}

// The runtime when it exists; never creates it.
vantor::impl::emv::app::VantorRtInstEmv* findRuntime() {
    basalt::base::GObjManager* registry = basalt::base::GObjManager::getInstance();
    if (registry == nullptr)
        return nullptr;
    return dynamic_cast<vantor::impl::emv::app::VantorRtInstEmv*>(
        registry->getObject(vantor::impl::emv::app::VantorRtInstEmv::CLASS_NAME));
}

constinit std::mutex g_versionLock;
vantor::impl::emv::app::VantorVersionEmv* g_pLibVersion = nullptr;

// Run by the framework's unload before it releases the registry: ends the
// request thread while the runtime still lives, then the detach step (the
// registry goes), then the load-time objects in the reverse order of their
// making. They live on the heap: at process exit this runs after the static
// destructors.
void libraryUnload() {
    try {
        vantor::impl::emv::app::VantorRtInstEmv* rt = findRuntime();
        vantor::req::termAuthThread(rt != nullptr ? rt->getRtLogger() : nullptr);
    } catch (...) {
    }
    VantorDllMain(g_hDllHandle.load(), DLL_PROCESS_DETACH, nullptr);
    try {
        vantor::impl::emv::app::VantorRtInstEmv::releaseStatusObjects();
        {
            std::lock_guard<std::mutex> guard(g_versionLock);
            delete g_pLibVersion;
            g_pLibVersion = nullptr;
        }
        vantor::req::releaseApiMutexes();
        vantor::req::releaseCallerTexts();
    } catch (...) {
    }
}

// The one load entry of the library.
__attribute__((constructor)) void libraryLoad() {
    VantorDllMain(reinterpret_cast<void*>(&libraryLoad), DLL_PROCESS_ATTACH, nullptr);
}

}  // namespace

bool VantorDllMain(void* hModule, int32_t reason, void*) {
    try {
        g_hDllHandle.store(hModule);
        pv::setModuleHandle(hModule);
        switch (reason) {
        case DLL_PROCESS_ATTACH:
            if (g_pModule == nullptr) {
                g_pModule = new VantorModule("payvantor");
                buildLoadTimeObjects();
                pv::setModuleUnloadHook(&libraryUnload);
            }
            break;
        case DLL_PROCESS_DETACH: {
            VantorModule* module = g_pModule;
            g_pModule = nullptr;
            delete module;
            break;
        }
        default:
            break;
        }
    } catch (...) {
    }
    return true;
}

void* getDllHandle() {
    return g_hDllHandle.load();
}

bool isModuleAttached() {
    return g_pModule != nullptr;
}

const vantor::impl::emv::app::VantorVersionEmv& libVersion() {
    std::lock_guard<std::mutex> guard(g_versionLock);
    if (g_pLibVersion == nullptr)
        g_pLibVersion = new vantor::impl::emv::app::VantorVersionEmv();
    return *g_pLibVersion;
}

} // namespace vantor::exports
