// USB address: vendor, product and serial identifiers and a time-out.
#pragma once

#include <cstdint>

#include "framework/io/AAddr.h"

namespace basalt::io::usb {

class AdrUsb : public basalt::io::AAddr {
public:
    static constexpr const char CLASS_NAME[] = "AdrUsb";

    AdrUsb(const char* vid = nullptr, const char* pid = nullptr, const char* serId = nullptr, int32_t tmout = 0);
    ~AdrUsb() override = default;

    const char* getClassName() const override;
    // Answers this object for "AdrUsb" only.
    basalt::base::IGUnk* getInterface(const char* name) override;

    void trace(basalt::logger::ILogger* log) override;
    // "vid=%s,pid=%s,serid=%s,tmout=%d"
    String toString() override;
    // Six comma-separated values in the layout of the serial address: field 0
    // the vendor id, 1 the product id, 2 the serial id, 5 the time-out (3 and
    // 4 are ignored). 0 for a null text, else 1.
    int parse(const char* text, basalt::logger::ILogger* log) override;

    String getVid() const { return m_vid; }
    String getPid() const { return m_pid; }
    String getSerId() const { return m_serId; }
    int32_t getTimeOut() const { return m_tmout; }

private:
    String m_vid;
    String m_pid;
    String m_serId;
    int32_t m_tmout;
};

} // namespace basalt::io::usb
