// Version object of the demonstration program: version 4.8.2.7d under the
// program's own name.
#pragma once

#include <string>

#include "framework/base/Version.h"

namespace ecrs::base {

class VersionEcrs : public basalt::base::Version {
public:
    explicit VersionEcrs(const char* name);

    const char* getName() const { return m_name.c_str(); }
    // "<name> Ver.<version text> VC9". The text stays valid until the next
    // call on the same object.
    const char* getVerPrefix() const override;

private:
    std::string m_name;
    mutable std::string m_prefix;
};

} // namespace ecrs::base
