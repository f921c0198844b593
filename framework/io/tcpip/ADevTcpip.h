// Base of the TCP devices: a TCP transfer object and a pushed-back byte.
#pragma once

#include <cstdint>

#include "framework/io/ADevice.h"

namespace basalt::io::tcpip {

class ADevTcpip : public basalt::io::ADevice {
public:
    static constexpr const char CLASS_NAME[] = "ADevTcpip";

    // Replaces the transfer object by a TransferTcpIp.
    explicit ADevTcpip(const LoggerRef& logger);
    ~ADevTcpip() override;

    const char* getClassName() const override;

protected:
    // Low byte: the pushed-back byte; -1 when none.
    int32_t getPutBack() const { return m_nPutBack; }
    void setPutBack(int32_t value) { m_nPutBack = value; }

private:
    int32_t m_nPutBack = -1;
};

} // namespace basalt::io::tcpip
