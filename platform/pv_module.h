// Load and unload hooks of a module (a shared library with its own copy of
// the framework). The module stores its handle when it loads and may set one
// unload hook; the framework's ELF destructor runs that hook first and only
// then releases the object registry, so the module's unload sees its objects
// alive whatever order the linker gave the two destructors.
#pragma once

namespace pv {

// An address inside the module, stored by its load code.
void setModuleHandle(void* handle);
void* getModuleHandle();

// Sets (or, with null, clears) the module's unload hook.
void setModuleUnloadHook(void (*hook)());
// Runs the hook once and clears it; nothing when none is set.
void runModuleUnloadHook();

}  // namespace pv
