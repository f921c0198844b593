// Receipt-number dialog library without a dialog, for tests of
// vaDlgGetRecNumber. Builds:
//   tallyask_stub.so          uinGetEcrNumber answers the text of the
//                             environment variable PV_TALLYASK_TEXT ("" when
//                             it is not set)
//   tallyask_stub_null.so     uinGetEcrNumber answers null
//   tallyask_stub_noexport.so no uinGetEcrNumber at all
#include <cstdlib>
#include <string>

#include "platform/pv_callconv.h"

namespace {
// Valid until the library is unloaded.
std::string g_text;
}  // namespace

#if !defined(TALLYASK_STUB_NO_EXPORT)
extern "C" PV_EXPORT const char* PV_STDCALL uinGetEcrNumber() {
#if defined(TALLYASK_STUB_NULL)
    return nullptr;
#else
    const char* env = std::getenv("PV_TALLYASK_TEXT");
    g_text = env != nullptr ? env : "";
    return g_text.c_str();
#endif
}
#endif

// Something to export in every variant.
extern "C" PV_EXPORT int PV_STDCALL uinTallyaskStubVersion() {
    return 1;
}
