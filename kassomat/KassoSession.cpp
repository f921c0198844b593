/*
 * Opens and closes the payment library's session and keeps its id for later calls. Opening
 * initialises the library with the configuration path, records the id, logs the session's
 * information and then derives the process-wide pin-pad family from the reported type. Exceptions
 * end as a false answer, so callers need only test the result.
 */
#include "kassomat/KassoSession.h"

#include "framework/base/string_new.h"
#include "kassomat/OperationTables.h"
#include "platform/dialog/pv_dlg_services.h"

namespace kassomat {

namespace {

using String = basalt::base::string_new<char>;

const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

} // namespace

bool KassoSession::create(bool releaseFirst, const std::string& configPath, COutCtl* log, pv::dlg::Window* owner)
{
    std::function<void(const std::string&)> write;
    // With no log control the function stays empty, and the other overload tests for that before
    // it formats the line.
    if (log != nullptr)
        write = [log](const std::string& text) { log->addText(text); };
    return create(releaseFirst, configPath, write, owner);
}

bool KassoSession::create(bool releaseFirst, const std::string& configPath,
                          const std::function<void(const std::string&)>& log, pv::dlg::Window* owner)
{
    try {
        if (releaseFirst)
            release();
        const int32_t id = m_api.vaInitInstance(configPath.c_str());
        if (id != 0) {
            // The id is stored before the log and type steps, so release() can still close the
            // session if one of them throws.
            m_id.store(id);
            if (log)
                log(String::format("INFO:%s\n", orEmpty(m_api.vaGetInfo(id))));
            const char* type = m_api.vaGetErrorDescription(VA_DESCR_PINPAD_TYPE);
            setPinpadFamily(pinpadFamilyOfType(type, getPinpadFamily()));
            return true;
        }
        const int32_t code = m_api.vaGetLastError(0);
        const String text(orEmpty(m_api.vaGetErrorDescription(code)));
        pv::dlg::messageBox(owner, String::format("Ошибка создания сессии = %d(%s)!", code, text.c_str()), "Kassomat",
                            pv::dlg::MB_OK | pv::dlg::MB_ICONWARNING);
        return false;
    } catch (...) {
        return false;
    }
}

bool KassoSession::release()
{
    try {
        const bool ok = m_api.vaReleaseInstance(m_id.load());
        // A refused release keeps the id, so the call can be repeated.
        if (ok)
            m_id.store(0);
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace kassomat
