// Load and unload of the payment library. One ELF constructor runs the
// process-attach step; the unload step runs from the framework's own ELF
// destructor, through the platform's module unload hook, before the object
// registry is released, so the order does not hang on the link order.
#pragma once

#include <cstdint>

#include "payvantor/app/VantorVersionEmv.h"

namespace vantor::exports {

// Notification reasons of the library entry.
enum EnDllReason : int32_t {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
    DLL_THREAD_ATTACH = 2,
    DLL_THREAD_DETACH = 3,
};

// The library entry: stores the module handle; attach creates the module
// object "payvantor" (once) and builds the load-time objects; detach ends
// the request thread and destroys the module object, which releases the
// object registry. Always true.
bool VantorDllMain(void* hModule, int32_t reason, void* reserved);

// An address inside this library, stored at every notification.
void* getDllHandle();
// Whether the module object exists (between attach and detach).
bool isModuleAttached();

// The library's version object (vaGetVersion, vaGetVersionDescription,
// "basalt.app.version").
const vantor::impl::emv::app::VantorVersionEmv& libVersion();

} // namespace vantor::exports
