// The five entry points of an operator-display plug-in, exported by name,
// undecorated, with the standard Windows calling convention. Flags travel as
// 32-bit values holding 0 or 1; the three boolean results are one byte.
#pragma once

#include <cstdint>

#include "platform/pv_callconv.h"

extern "C" {
// Starts the dialog thread and waits until the dialog exists; 0 when a dialog
// thread exists already.
typedef uint8_t(PV_STDCALL* PFN_uinOpen)(int32_t bIsShow, int32_t bTopMost);
// 1 once the dialog exists, 0 without a dialog thread.
typedef uint8_t(PV_STDCALL* PFN_uinIsOpened)();
// Ends the dialog and its thread; 0 without a dialog thread.
typedef uint8_t(PV_STDCALL* PFN_uinClose)();
// Queues the command text (copied) and answers its request id, 0 without a
// dialog; the number is ignored.
typedef int32_t(PV_STDCALL* PFN_uinSend)(const char* text, int32_t n);
// The answer text of the id, or null; valid until the next uinSend.
typedef const char*(PV_STDCALL* PFN_uinReceive)(int32_t id, int32_t timeoutMs);
}

namespace basalt::ui {

// Names of the entry points in the order they are bound.
inline constexpr const char* UIN_ENTRY_NAMES[5] = {"uinOpen", "uinIsOpened", "uinClose", "uinSend",
                                                   "uinReceive"};

}  // namespace basalt::ui
