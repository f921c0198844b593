// The exports of the payment library the program is linked with.
#include "kassomat/VantorApi.h"
#include "payvantor/include/payvantor.h"

namespace kassomat {

// Fills the table by member name, so the order of the fields in VantorFunctions does not matter
// here; a field added there needs its own line to reach the library.
VantorFunctions linkedVantorFunctions()
{
    VantorFunctions f;
    // The leading :: picks the library's global function, not a kassomat name.
    f.initInstance = &::vaInitInstance;
    f.releaseInstance = &::vaReleaseInstance;
    f.getInfo = &::vaGetInfo;
    f.getLastError = &::vaGetLastError;
    f.getErrorDescription = &::vaGetErrorDescription;
    f.authRequest = &::vaAuthRequest;
    f.authRequestAsync = &::vaAuthRequestAsync;
    f.getOpStatus = &::vaGetOpStatus;
    f.getAuthReceipt = &::vaGetAuthReceipt;
    f.getAuthResult = &::vaGetAuthResult;
    f.getVersionDescription = &::vaGetVersionDescription;
    f.dlgGetRecNumber = &::vaDlgGetRecNumber;
    return f;
}

} // namespace kassomat
