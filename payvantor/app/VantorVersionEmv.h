// The library's version: 4.8.2.7 with the suffix 'd', and its texts.
#pragma once

#include <cstdint>

#include "framework/base/Version.h"

namespace vantor::impl::emv::app {

class VantorVersionEmv : public basalt::base::Version {
public:
    static constexpr uint32_t VERSION = 0x04080207;
    static constexpr char SUFFIX = 'd';
    // The build tags of the description.
    static constexpr const char BUILD_TAGS[] = "vc8,stdcall,ssl+,rel,m0,x32,";

    VantorVersionEmv();
    VantorVersionEmv(const VantorVersionEmv& other);
    VantorVersionEmv& operator=(const VantorVersionEmv& other);
    ~VantorVersionEmv() override;

    // "4.8.2.7d"
    const char* getVersionStr() const override;
    // "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,"
    const char* getVerPrefix() const override;
    const char* getDescription() const override;
    // "<prefix>,<extra>" (valid until the next call); as without argument
    // for null.
    const char* getDescription(const char* extra) const override;

    // major*1000000 + minor*10000 + build*100 + revision: 4080207.
    int32_t getPackedDecimal() const;
};

} // namespace vantor::impl::emv::app
