// Parameters of a USB device: its address.
#pragma once

#include <cstdint>

#include "framework/io/ADevPar.h"
#include "framework/io/usb/AdrUsb.h"

namespace basalt::io::usb {

// Carries a USB address and an integer value in the parameter type that a device's Open accepts.
// The address is held by counted reference, so it is shared with whoever supplied it, not copied.
// getAddr returns a reference to the member itself, so a later setAddr changes what that reference
// shows.
class DevParUsb : public basalt::io::ADevPar {
public:
    static constexpr const char CLASS_NAME[] = "DevParUsb";

    DevParUsb() = default;
    explicit DevParUsb(const basalt::base::GRefPtr<AdrUsb>& addr) : m_pAddr(addr) {}
    ~DevParUsb() override = default;

    const char* getClassName() const override;
    // Answers "DevParUsb" and "ADevPar".
    basalt::base::IGUnk* getInterface(const char* name) override;

    const basalt::base::GRefPtr<AdrUsb>& getAddr() const { return m_pAddr; }
    void setAddr(const basalt::base::GRefPtr<AdrUsb>& addr) { m_pAddr = addr; }
    int32_t getValue() const { return m_nValue; }
    void setValue(int32_t v) { m_nValue = v; }

private:
    basalt::base::GRefPtr<AdrUsb> m_pAddr;
    int32_t m_nValue = 0;
};

} // namespace basalt::io::usb
