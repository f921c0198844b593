// Common base of the devices: error state, logger, transfer object and the
// parameters a device was opened with.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/io/ADevPar.h"
#include "framework/io/ATransfer.h"
#include "framework/io/IDevice.h"

namespace basalt::base {
class GErrorHandler;
}
namespace basalt::logger {
class ALogger;
class ILogger;
}

namespace basalt::io {

class ADevice : public basalt::base::GBaseObj, public IDevice {
public:
    static constexpr const char CLASS_NAME[] = "ADevice";
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    // Every device is created with a logger; it logs through it.
    explicit ADevice(const LoggerRef& logger);
    ~ADevice() override;

    ADevice(const ADevice&) = delete;
    ADevice& operator=(const ADevice&) = delete;

    const char* getClassName() const override;
    int32_t addRef() override;
    int32_t release() override;

    // True when the device is ready; each concrete device's constructor calls it once.
    virtual bool initInstance() = 0;

    // Error state: code and text.
    void clearError() override;
    int32_t setError(int32_t code, const char* name) override;
    int32_t getError() override;
    bool isError() override;

    // Defaults: false.
    bool Open(basalt::base::GRefPtr<ADevPar> par) override;
    bool OpenN(const char* text) override;
    bool ConnectN(const char* hostPort, int32_t tmout) override;
    // Default: does nothing.
    void PutBackByte(unsigned char byte) override;
    // The transfer object's interface, null when there is none.
    ITransfer* getTransfer() override;

    // Text of the stored error (empty when none was given).
    const char* getErrorText();

    basalt::logger::ILogger* getLog() const;
    const LoggerRef& getLoggerRef() const { return m_pLogger; }

protected:
    void setTransfer(const basalt::base::GRefPtr<ATransfer>& transfer);
    const basalt::base::GRefPtr<ATransfer>& getTransferObj() const { return m_pTransfer; }
    void setDevPar(const basalt::base::GRefPtr<ADevPar>& par) { m_pDevPar = par; }
    const basalt::base::GRefPtr<ADevPar>& getDevPar() const { return m_pDevPar; }

private:
    // Released in reverse order: parameters, transfer, logger, error state.
    basalt::base::GRefPtr<basalt::base::GErrorHandler> m_pError;
    LoggerRef m_pLogger;
    basalt::base::GRefPtr<ATransfer> m_pTransfer;
    basalt::base::GRefPtr<ADevPar> m_pDevPar;
};

} // namespace basalt::io
