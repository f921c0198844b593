/*
 * Gives address classes neutral defaults: without overrides they offer no interface, no text and
 * no parsing.
 */
#include "framework/io/AAddr.h"

namespace basalt::io {

const char* AAddr::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* AAddr::getInterface(const char*)
{
    return nullptr;
}

AAddr::String AAddr::toString()
{
    return String();
}

int AAddr::parse(const char*, basalt::logger::ILogger*)
{
    return -1;
}

} // namespace basalt::io
