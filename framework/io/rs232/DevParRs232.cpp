/*
 * Supplies the class name that tells serial parameters from other ADevPar types.
 */
#include "framework/io/rs232/DevParRs232.h"

namespace basalt::io::rs232 {

const char* DevParRs232::getClassName() const
{
    return CLASS_NAME;
}

} // namespace basalt::io::rs232
