/*
 * Answers interface lookups by comparing the text of the name, testing for null first because
 * strcmp needs a string.
 */
#include "framework/io/ADevPar.h"

#include <cstring>

namespace basalt::io {

const char* ADevPar::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* ADevPar::getInterface(const char* name)
{
    if (name && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return nullptr;
}

} // namespace basalt::io
