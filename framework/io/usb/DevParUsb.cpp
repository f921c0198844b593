/*
 * Answers an interface query for its own name first and passes other names, null included, to
 * ADevPar.
 */
#include "framework/io/usb/DevParUsb.h"

#include <cstring>

namespace basalt::io::usb {

const char* DevParUsb::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* DevParUsb::getInterface(const char* name)
{
    if (name && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return ADevPar::getInterface(name);
}

} // namespace basalt::io::usb
