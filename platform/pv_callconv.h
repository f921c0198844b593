// Calling convention and export marking of functions that other modules call
// by name (plug-in entry points, exported library functions).
#pragma once

// The standard Windows convention: the callee removes its arguments. It only
// exists on 32-bit x86; x86-64 has a single convention and the macro is empty.
#if defined(__i386__)
#define PV_STDCALL __attribute__((stdcall))
#else
#define PV_STDCALL
#endif

// A symbol the module exports (the tree is built with hidden visibility).
#define PV_EXPORT __attribute__((visibility("default")))
