/*
 * Keeps the error state that a device's operations share and gives default answers for calls a
 * concrete device need not offer. The code alone decides whether an error is pending; the text
 * only describes it. The transfer object reads the same code through the device to build its own
 * results.
 */
#include "framework/io/ADevice.h"

#include "framework/base/GErrorHandler.h"
#include "framework/logger/ILogger.h"
#include "framework/logger/ALogger.h"

namespace basalt::io {

using basalt::base::GErrorHandler;
using basalt::base::GRefPtr;

// The transfer only stores this pointer and must not call the device yet, since the derived part
// is not constructed.
ADevice::ADevice(const LoggerRef& logger)
    : m_pError(new GErrorHandler()), m_pLogger(logger), m_pTransfer(new ATransfer(this))
{
}

ADevice::~ADevice() = default;

const char* ADevice::getClassName() const
{
    return CLASS_NAME;
}

int32_t ADevice::addRef()
{
    return GBaseObj::addRef();
}

int32_t ADevice::release()
{
    return GBaseObj::release();
}

void ADevice::clearError()
{
    m_pError->setErrorCode(0);
    m_pError->setErrorText("");
}

int32_t ADevice::setError(int32_t code, const char* name)
{
    (void)m_pError->getErrorCode();
    m_pError->setError(code, name ? name : "");
    return m_pError->getErrorCode();
}

int32_t ADevice::getError()
{
    return m_pError->getErrorCode();
}

bool ADevice::isError()
{
    return m_pError->getErrorCode() != 0;
}

const char* ADevice::getErrorText()
{
    return m_pError->getErrorText();
}

bool ADevice::Open(GRefPtr<ADevPar>)
{
    return false;
}

bool ADevice::OpenN(const char*)
{
    return false;
}

bool ADevice::ConnectN(const char*, int32_t)
{
    return false;
}

void ADevice::PutBackByte(unsigned char) {}

ITransfer* ADevice::getTransfer()
{
    return m_pTransfer.get();
}

basalt::logger::ILogger* ADevice::getLog() const
{
    return m_pLogger.get();
}

// Drops this device's reference to the old transfer, so a pointer taken earlier from getTransfer
// may no longer be valid.
void ADevice::setTransfer(const GRefPtr<ATransfer>& transfer)
{
    m_pTransfer = transfer;
}

} // namespace basalt::io
