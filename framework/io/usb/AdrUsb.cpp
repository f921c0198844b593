/*
 * Keeps a USB address as three texts and a time-out, set by the constructor or overwritten in
 * place by parse. trace and toString render the four values in the same layout, which is not the
 * comma-separated list that parse reads.
 */
#include "framework/io/usb/AdrUsb.h"

#include <cstring>
#include <vector>

#include "framework/io/AddrFields.h"
#include "framework/logger/ILogger.h"

namespace basalt::io::usb {

AdrUsb::AdrUsb(const char* vid, const char* pid, const char* serId, int32_t tmout)
    : m_vid(vid), m_pid(pid), m_serId(serId), m_tmout(tmout)
{
}

const char* AdrUsb::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* AdrUsb::getInterface(const char* name)
{
    if (name && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return nullptr;
}

void AdrUsb::trace(basalt::logger::ILogger* log)
{
    if (!log)
        return;
    // A failure while logging ends here and does not reach the caller.
    try {
        log->trace(3, "AdrUsb:vid=%s,pid=%s,serid=%s,tmout=%d", m_vid.c_str(), m_pid.c_str(), m_serId.c_str(),
                   m_tmout);
    } catch (...) {
    }
}

AdrUsb::String AdrUsb::toString()
{
    return String::format("vid=%s,pid=%s,serid=%s,tmout=%d", m_vid.c_str(), m_pid.c_str(), m_serId.c_str(),
                          m_tmout);
}

int AdrUsb::parse(const char* text, basalt::logger::ILogger* log)
{
    if (!text)
        return 0;
    std::vector<String> f = detail::splitAddrFields(text, log);
    const size_t n = f.size();
    // Each field is stored only if present: with two fields, the serial id and time-out keep their
    // earlier values.
    if (n > 0)
        m_vid = f[0];
    if (n > 1)
        m_pid = f[1];
    if (n > 2)
        m_serId = f[2];
    // Index 5 needs six fields; five leave the time-out unchanged.
    if (n > 5)
        m_tmout = String::toInt(f[5]);
    return 1;
}

} // namespace basalt::io::usb
