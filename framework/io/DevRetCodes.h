// Return codes of the devices and their extended codes, with their names.
#pragma once

#include <cstdint>

namespace basalt::io {

// Result or recorded error of a device operation.
enum enDevRetCode : int32_t {
    enDevOk = 0,
    enDevErrNotDef = -1,
    enDevErrException = -2,
    enDevErrInternal = -3,
    enDevErrSystem = -4,
    enDevErrParams = -5,
    enDevErrOpen = -6,
    enDevErrNotOpened = -7,
    enDevErrCliClosed = -8,
    enDevErrConnection = -9,
    enDevErrSend = -10,
    enDevErrReceive = -11,
    enDevErrRecConnect = -12,
    enDevErrTmOut = -13,
    enDevErrMsgFormat = -14,
    // Bound of the table (the number of codes); not a code.
    enDevErrMax = 15
};

// Qualifies a return code, mainly enDevErrParams.
enum enDevExtRetCode : int32_t {
    enDevExtRetOk = 0,
    enDevExtErrBadParamPtr = -1,
    enDevExtErrBadAaddrPtr = -2,
    enDevExtErrBadBufPtr = -3,
    enDevExtErrBadBufSize = -4,
    enDevExtErrBadTimeOut = -5,
    enDevExtErrUnexpectedEx = -6,
    enDevExtErrNotConnected = -7,
    enDevExtErrNotOpen = -8,
    // Bound of the table (the number of codes); not a code.
    enDevExtErrMax = 9
};

// Name of a return code; "enDevOk" for a value that is not a code.
const char* getDevStatusName(int32_t code);
// Name of an extended code; "enDevExtRetOk" for a value that is not a code.
const char* getDevExtStatusName(int32_t code);

} // namespace basalt::io
