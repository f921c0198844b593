#include "framework/io/rs232/GSerCom.h"

#include <cstdarg>

#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"

namespace basalt::io::rs232 {

GSerCom::GSerCom(const LoggerRef& logger) : m_pLogger(logger) {}

GSerCom::~GSerCom() = default;

const char* GSerCom::errorText(int code)
{
    return code == 0 ? "Serial port exception: No errors reported" : "";
}

uint32_t GSerCom::handleValue() const
{
    switch (m_state) {
    case State::Empty: return 0;
    case State::Invalid: return 0xFFFFFFFFu;
    default: return static_cast<uint32_t>(m_port.handle());
    }
}

void GSerCom::log(int level, const char* format, ...)
{
    basalt::logger::ILogger* lg = m_pLogger.get();
    if (!lg)
        return;
    va_list ap;
    va_start(ap, format);
    basalt::base::string_new<char> text = basalt::base::string_new<char>::formatDop(format, ap);
    va_end(ap);
    lg->trace(level, "%s", text.c_str());
}

} // namespace basalt::io::rs232
