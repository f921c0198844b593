// Common base of the serial implementations: error state and logger.
#pragma once

#include "framework/base/GErrorHandler.h"
#include "framework/io/rs232/IGSerDevice.h"
#include "framework/logger/ILogger.h"

namespace basalt::io::rs232 {

// Error codes of a serial implementation.
enum enSerDevError : int {
    enSerDevOk = 0,
    enSerDevErrOpen = 1,
    enSerDevErrClose = 2,
    enSerDevErrSend = 3,
    enSerDevErrReceive = 4,
    enSerDevErrRecvTimeout = 5,
};

class AGSerDevice : public basalt::base::GErrorHandler, public IGSerDevice {
public:
    static constexpr const char CLASS_NAME[] = "AGSerDevice";
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    explicit AGSerDevice(const LoggerRef& logger);
    ~AGSerDevice() override;

    const char* getClassName() const override;

    // A new reference to the logger.
    LoggerRef getLogger() const { return m_pLogger; }
    basalt::logger::ILogger* getLog() const { return m_pLogger.get(); }

    // No descriptions here: null.
    const char* getErrorDescr(int32_t code) override;
    const char* getErrorExtDescr(int32_t code) override;

    // Text of an implementation error code ("Ok!", "Serial device error:Open!", ...).
    static const char* errorText(int code);

private:
    LoggerRef m_pLogger;
};

} // namespace basalt::io::rs232
