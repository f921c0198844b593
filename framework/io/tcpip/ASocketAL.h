// Abstract base of the socket layers.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/io/tcpip/ISocketAL.h"

namespace basalt::impl::simple::io::tcpip {

// Joins the object base with the socket interface and overrides addRef and release, so that socket
// classes derived from it are counted by GBaseObj.
class ASocketAL : public basalt::base::GBaseObj, public ISocketAL {
public:
    static constexpr const char CLASS_NAME[] = "ASocketAL";

    ASocketAL() = default;
    ~ASocketAL() override = default;

    // Copying is ruled out because a reference count belongs to one object.
    ASocketAL(const ASocketAL&) = delete;
    ASocketAL& operator=(const ASocketAL&) = delete;

    const char* getClassName() const override;
    int32_t addRef() override;
    int32_t release() override;
};

} // namespace basalt::impl::simple::io::tcpip
