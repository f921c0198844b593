// Implementation object behind a console.
#pragma once

#include "framework/base/GBaseObj.h"

namespace basalt::io::cons {

class AConsImpl : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "AConsImpl";

    AConsImpl() = default;
    ~AConsImpl() override = default;
    const char* getClassName() const override { return CLASS_NAME; }

    virtual bool open(const char* title, bool removeClose) = 0;
    virtual void close() = 0;
    virtual bool reserved() = 0;
    // The number of characters written.
    virtual int write(const char* text) = 0;
};

} // namespace basalt::io::cons
