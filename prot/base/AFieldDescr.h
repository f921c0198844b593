// Format descriptor of a message field; every answer comes from the message
// family that derives from it.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"

namespace prot::base {

class AFieldDescr : public basalt::base::GBaseObj {
public:
    // Values are written as they stand (no fill is removed) under this code.
    static constexpr int32_t FMT_KEEP_FILL = 9;

    AFieldDescr() = default;
    ~AFieldDescr() override = default;

    virtual int32_t getFormatCode() const = 0;
    virtual int32_t getExtra1() const = 0;
    virtual int32_t getMinLength() const = 0;
    virtual int32_t getMaxLength() const = 0;
    virtual bool isFixedLength() const = 0;
    virtual int32_t getExtra2() const = 0;
    virtual unsigned char getFillByte() const = 0;
    virtual bool checkHook1() = 0;
    virtual bool checkHook2() = 0;
};

} // namespace prot::base
