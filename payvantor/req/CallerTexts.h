// The texts that the exports hand out, kept per calling thread: a caller's
// text stays as it was until the same thread calls the same export again,
// whatever other threads call meanwhile. A thread's texts are freed when it
// ends, and all of them when the library unloads.
#pragma once

#include <cstddef>

#include "framework/base/string_new.h"

namespace vantor::req {

enum class CallerText : int {
    AuthAnswer,  // vaAuthRequest
    AsyncStart,  // vaAuthRequestAsync
    OpStatus,    // vaGetOpStatus
    AuthResult,  // vaGetAuthResult
    AuthReceipt, // vaGetAuthReceipt
    Info,        // vaGetInfo
    PropValue,   // vaGetPropValue
    ErrorDescr,  // vaGetErrorDescription
    RecNumber,   // vaDlgGetRecNumber
    COUNT
};

// Copies the text into the calling thread's slot and returns the copy.
const char* handOut(CallerText which, const char* data, size_t len);
const char* handOut(CallerText which, const basalt::base::string_new<char>& text);

// Frees every thread's texts (the last step of the library's unload).
void releaseCallerTexts();

} // namespace vantor::req
