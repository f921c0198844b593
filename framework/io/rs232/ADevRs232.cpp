/*
 * Turns device-level open, connect, send and receive calls into calls on the serial implementation
 * held in m_pSerDev, which a derived class supplies through setSerDevice. A forwarded call runs in
 * three steps: clear the implementation's error, do the operation, then translate its error code
 * with takeImplError. Open touches no port and just sets a flag; the port itself is opened in
 * Connect. While no implementation is set, operations fail or do nothing and leave the error state
 * as it was.
 */
#include "framework/io/rs232/ADevRs232.h"

#include "framework/io/rs232/AddrRs232.h"
#include "framework/logger/ALogger.h"

namespace basalt::io::rs232 {

using basalt::base::GRefPtr;

ADevRs232::ADevRs232(const LoggerRef& logger) : ADevice(logger) {}

ADevRs232::~ADevRs232() = default;

const char* ADevRs232::getClassName() const
{
    return CLASS_NAME;
}

// Relies on the caller having cleared the implementation's error before the operation, so a code
// found here belongs to that operation. For enSerDevOk nothing is written, so an error already in
// the device stays there.
void ADevRs232::takeImplError()
{
    if (m_pSerDev.isNull())
        return;
    switch (m_pSerDev->getErrorCode()) {
    case enSerDevOk: break;
    case enSerDevErrOpen: setError(enDevErrOpen, "Error enDevErrOpen"); break;
    case enSerDevErrClose: setError(enDevErrCliClosed, "Error enDevErrCliClosed"); break;
    case enSerDevErrReceive: setError(enDevErrReceive, "Error enDevErrReceive"); break;
    case enSerDevErrRecvTimeout: setError(enDevErrTmOut, "Error enRetErrRecTmOut"); break;
    // A code with no case of its own, such as enSerDevErrSend, arrives here.
    default: setError(enDevErrSystem, "System error"); break;
    }
}

bool ADevRs232::Open(GRefPtr<basalt::io::ADevPar>)
{
    m_bOpened = true;
    return true;
}

void ADevRs232::Close()
{
    // Disconnect does not look at m_bOpened, so this also closes a port on a device whose Open was
    // never called.
    Disconnect();
    m_bOpened = false;
}

bool ADevRs232::isOpened()
{
    return m_bOpened;
}

bool ADevRs232::Connect(GRefPtr<basalt::io::AAddr> addr, int32_t)
{
    if (m_pSerDev.isNull())
        return false;
    AddrRs232* a = nullptr;
    // AddrRs232 answers getInterface just for its own class name, and that match is what makes the
    // downcast valid.
    if (!addr.isNull())
        a = static_cast<AddrRs232*>(addr->getInterface(AddrRs232::CLASS_NAME));
    if (!a) {
        if (basalt::logger::ILogger* lg = getLog())
            lg->trace(6, "ADevRs232::Connect(),not a serial address");
        return false;
    }
    m_pSerDev->clearError();
    // getPort returns a temporary string that lives until this statement ends, so the
    // implementation must copy the path if it needs it later.
    bool ok = m_pSerDev->Open(a->getPort().c_str(), a->getBaudRate(), a->getByteSize(), a->getParity(),
                              a->getStopBits(), a->getTimeOut());
    takeImplError();
    return ok;
}

void ADevRs232::Disconnect()
{
    if (m_pSerDev.isNull())
        return;
    m_pSerDev->clearError();
    m_pSerDev->Close();
    takeImplError();
}

bool ADevRs232::isConnected()
{
    return m_bOpened;
}

int32_t ADevRs232::Send(const unsigned char* buf, int32_t len, int32_t tmout)
{
    if (m_pSerDev.isNull())
        return -1;
    m_pSerDev->clearError();
    int32_t r = m_pSerDev->Send(reinterpret_cast<const char*>(buf), len, tmout);
    takeImplError();
    return r;
}

int32_t ADevRs232::Recv(unsigned char* buf, int32_t size, int32_t tmout)
{
    if (m_pSerDev.isNull())
        return -1;
    m_pSerDev->clearError();
    int32_t r = m_pSerDev->Recv(reinterpret_cast<char*>(buf), size, tmout);
    takeImplError();
    return r;
}

int32_t ADevRs232::SendByte(unsigned char byte, int32_t tmout)
{
    if (m_pSerDev.isNull())
        return -1;
    m_pSerDev->clearError();
    int32_t r = m_pSerDev->SendByte(byte, tmout);
    takeImplError();
    return r;
}

int32_t ADevRs232::RecvByte(int32_t tmout)
{
    if (m_pSerDev.isNull())
        return -1;
    m_pSerDev->clearError();
    int32_t r = m_pSerDev->RecvByte(tmout);
    takeImplError();
    return r;
}

void ADevRs232::PutBackByte(unsigned char byte)
{
    if (m_pSerDev.isNull())
        return;
    m_pSerDev->clearError();
    m_pSerDev->PutBackByte(byte);
    takeImplError();
}

basalt::io::ITransfer* ADevRs232::getTransfer()
{
    return nullptr;
}

} // namespace basalt::io::rs232
