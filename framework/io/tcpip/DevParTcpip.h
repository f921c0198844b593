// Parameters of a TCP client device: an address (the device connects to the
// address given to Connect; callers pass a default-constructed object).
#pragma once

#include <cstdint>

#include "framework/io/AAddr.h"
#include "framework/io/ADevPar.h"

namespace basalt::io::tcpip {

class DevParTcpip : public basalt::io::ADevPar {
public:
    static constexpr const char CLASS_NAME[] = "DevParTcpip";

    DevParTcpip() = default;
    explicit DevParTcpip(const basalt::base::GRefPtr<basalt::io::AAddr>& addr) : m_pAddr(addr) {}
    ~DevParTcpip() override = default;

    const char* getClassName() const override;
    // Answers "DevParTcpip" and "ADevPar".
    basalt::base::IGUnk* getInterface(const char* name) override;

    const basalt::base::GRefPtr<basalt::io::AAddr>& getAddr() const { return m_pAddr; }
    void setAddr(const basalt::base::GRefPtr<basalt::io::AAddr>& addr) { m_pAddr = addr; }
    int32_t getValue() const { return m_nValue; }
    void setValue(int32_t v) { m_nValue = v; }

private:
    basalt::base::GRefPtr<basalt::io::AAddr> m_pAddr;
    int32_t m_nValue = 0;
};

} // namespace basalt::io::tcpip
