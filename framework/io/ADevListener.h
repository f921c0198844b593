// Base of the listening devices: holds the logger.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/io/IDevListener.h"

namespace basalt::logger {
class ALogger;
class ILogger;
}

namespace basalt::io {

// GBaseObj supplies the counted object and IDevListener the listening calls. IDevListener has a
// protected, non-virtual destructor, so a listener cannot be deleted through that interface.
class ADevListener : public basalt::base::GBaseObj, public IDevListener {
public:
    static constexpr const char CLASS_NAME[] = "ADevListener";
    using LoggerRef = basalt::base::GRefPtr<basalt::logger::ALogger>;

    explicit ADevListener(const LoggerRef& logger);
    ~ADevListener() override;

    ADevListener(const ADevListener&) = delete;
    ADevListener& operator=(const ADevListener&) = delete;

    const char* getClassName() const override;
    // IDevListener declares the counting calls pure and its sibling base does not implement them
    // for it, so they must be overridden here.
    int32_t addRef() override;
    int32_t release() override;

    // False here.
    bool closeListener() override;

    basalt::logger::ILogger* getLog() const;
    const LoggerRef& getLoggerRef() const { return m_pLogger; }

private:
    LoggerRef m_pLogger;
};

} // namespace basalt::io
