// The request, result, receipt and information exports. No exception
// leaves any of them. A synchronous request keeps the library loaded while
// it runs (the hold is its first object, so it ends last).
#include "payvantor/include/payvantor.h"

#include "payvantor/req/VantorAuthApi.h"
#include "platform/pv_module.h"

extern "C" {

PV_VANTOR_API const char* PV_STDCALL vaAuthRequest(int32_t nIdInst, int32_t nProtId, const char* pszRequest) {
    const pv::ModuleHold hold;
    try {
        return vantor::req::exportAuthRequest(nIdInst, nProtId, pszRequest);
    } catch (...) {
        return "981 SYSTEM ERROR";
    }
}

PV_VANTOR_API int32_t PV_STDCALL vaAuthRequestFl(int32_t nIdInst, int32_t nProtId, const char* pszRequest) {
    const pv::ModuleHold hold;
    try {
        return vantor::req::exportAuthRequestFl(nIdInst, nProtId, pszRequest);
    } catch (...) {
        return 981;
    }
}

PV_VANTOR_API const char* PV_STDCALL vaAuthRequestAsync(int32_t nIdInst, int32_t nProtId, const char* pszRequest) {
    try {
        return vantor::req::exportAuthRequestAsync(nIdInst, nProtId, pszRequest);
    } catch (...) {
        return "&981 SYSTEM ERROR 1";
    }
}

PV_VANTOR_API const char* PV_STDCALL vaGetOpStatus(int32_t nIdInst, bool bCancel) {
    try {
        return vantor::req::exportGetOpStatus(nIdInst, bCancel);
    } catch (...) {
        return "&981 UNHANDLED EXCEPTION";
    }
}

PV_VANTOR_API const char* PV_STDCALL vaGetAuthResult(int32_t nIdInst) {
    try {
        return vantor::req::exportGetAuthResult(nIdInst);
    } catch (...) {
        return "";
    }
}

PV_VANTOR_API const char* PV_STDCALL vaGetAuthReceipt(int32_t nIdInst) {
    try {
        return vantor::req::exportGetAuthReceipt(nIdInst);
    } catch (...) {
        return "";
    }
}

PV_VANTOR_API const char* PV_STDCALL vaGetInfo(int32_t nIdInst) {
    try {
        return vantor::req::exportGetInfo(nIdInst);
    } catch (...) {
        return "";
    }
}

}  // extern "C"
