/*
 * Routes the reference counting of the socket layers to GBaseObj, which keeps the count.
 */
#include "framework/io/tcpip/ASocketAL.h"

namespace basalt::impl::simple::io::tcpip {

const char* ASocketAL::getClassName() const
{
    return CLASS_NAME;
}

int32_t ASocketAL::addRef()
{
    return GBaseObj::addRef();
}

int32_t ASocketAL::release()
{
    return GBaseObj::release();
}

} // namespace basalt::impl::simple::io::tcpip
