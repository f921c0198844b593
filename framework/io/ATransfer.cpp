/*
 * Forwards transfer calls to the device and turns its answers into transfer codes. The sign of the
 * device's result decides between success and failure. On failure the device's recorded error
 * selects the code, so that error must still be set when the device call returns.
 */
#include "framework/io/ATransfer.h"

#include "framework/io/IDevice.h"

namespace basalt::io {

ATransfer::ATransfer(IDevice* dev) : m_pDev(dev) {}

const char* ATransfer::getClassName() const
{
    return CLASS_NAME;
}

int32_t ATransfer::sendResult(int32_t n)
{
    int32_t r = mapError(n);
    // With the mapError below, a send of 10 bytes gives 0, not 10.
    if (n >= 0)
        return r < 0 ? 0 : r;
    return r < 0 ? r : -1;
}

int32_t ATransfer::recvResult(int32_t n)
{
    if (n >= 0)
        return n;
    // Uses the device without a null test, so callers check it first.
    int32_t r = mapError(m_pDev->getError());
    return r < 0 ? r : -1;
}

int32_t ATransfer::Recv(unsigned char* buf, int32_t size, int32_t tmout)
{
    if (!m_pDev)
        return -1;
    return recvResult(m_pDev->Recv(buf, size, tmout));
}

int32_t ATransfer::Send(const unsigned char* buf, int32_t len, int32_t tmout)
{
    if (!m_pDev)
        return -1;
    return sendResult(m_pDev->Send(buf, len, tmout));
}

int32_t ATransfer::SendByte(unsigned char byte, int32_t tmout)
{
    if (!m_pDev)
        return -1;
    return sendResult(m_pDev->SendByte(byte, tmout));
}

int32_t ATransfer::RecvByte(int32_t tmout)
{
    if (!m_pDev)
        return -1;
    return recvResult(m_pDev->RecvByte(tmout));
}

int32_t ATransfer::mapError(int32_t)
{
    if (!m_pDev || !m_pDev->isError())
        return 0;
    // Most detail is lost here: enDevErrTmOut (-13) becomes -1, while enDevErrSystem (-4) becomes
    // -2.
    switch (m_pDev->getError()) {
    case enDevErrException:
        return -3;
    case enDevErrSystem:
        return -2;
    default:
        return -1;
    }
}

} // namespace basalt::io
