/*
 * Formats the version text on request from the stored name and the base class's version number.
 */
#include "kassomat/VersionEcrs.h"

#include "framework/base/string_new.h"

namespace ecrs::base {

// A null name becomes empty text, since a std::string cannot be built from a null pointer.
VersionEcrs::VersionEcrs(const char* name)
    : basalt::base::Version(0x04080207, 'd'), m_name(name != nullptr ? name : "")
{
}

const char* VersionEcrs::getVerPrefix() const
{
    m_prefix = basalt::base::string_new<char>::format("%s Ver.%s VC9", m_name.c_str(), getVersionStr());
    return m_prefix.c_str();
}

} // namespace ecrs::base
