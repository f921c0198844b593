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
// Runs the hook once and clears it; nothing when none is set. Waits first
// for the holds that are on their way out (waitModuleHoldsLeft).
void runModuleUnloadHook();

// Keeps the module loaded while a call runs in it: one reference of the
// module's own, taken when the hold is made, so that a program that unloads
// the module meanwhile drops only its own reference. The end of the hold
// gives the reference back from a thread of its own that runs no code of the
// module: when that was the last reference, the unload happens there and the
// holder, still in the module's code, is not unmapped under it (the unload
// hook first waits until every holder that gave its reference back has left,
// see waitModuleHoldsLeft). Nothing is held when the module is linked into
// the program itself. A hold that cannot give its reference back keeps the
// module loaded.
class ModuleHold {
public:
    ModuleHold();
    ~ModuleHold();
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;

    // Whether a reference is held (false inside the program itself).
    bool holds() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;
};

// Waits until every hold that has given its reference back has finished its
// own end. The module's unload runs it before it tears anything down.
void waitModuleHoldsLeft();

}  // namespace pv
