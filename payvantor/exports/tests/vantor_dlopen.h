// The payment library as a cash-register program loads it: its path in the
// build tree and whether it is loaded in this process now.
#pragma once

#include <dlfcn.h>

#include <string>

namespace pvtest {

inline const std::string kVantorLib = std::string(PV_TEST_LIB_DIR) + "/payvantor_tls.so";

inline bool vantorLibLoaded() {
    void* h = dlopen(kVantorLib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    dlclose(h);
    return true;
}

}  // namespace pvtest
