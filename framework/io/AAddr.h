// Root of the address objects: the peer of a device.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace basalt::io {

class AAddr : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    using String = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "AAddr";

    AAddr() = default;
    ~AAddr() override = default;

    const char* getClassName() const override;
    // Each address class answers for exactly its own class name.
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Writes the address to the logger (nothing for a null logger).
    virtual void trace(basalt::logger::ILogger* log) = 0;
    // The address as one line of text; empty here.
    virtual String toString();
    // Reads the address from a line of text; -1 here.
    virtual int parse(const char* text, basalt::logger::ILogger* log);
};

} // namespace basalt::io
