// The library session of the main dialog: opened with the configuration
// file, it reports the pin-pad type, which selects the pin-pad family.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "kassomat/COutCtl.h"
#include "kassomat/VantorApi.h"
#include "platform/dialog/pv_dialog.h"

namespace kassomat {

class KassoSession {
public:
    explicit KassoSession(VantorApi& api) : m_api(api) {}

    // Opens a session with the configuration file (releasing the current one
    // first when asked). On success writes "INFO:<information>\n" to the log
    // and sets the pin-pad family from the reported type; on failure shows
    // "Ошибка создания сессии = <code>(<text>)!" and answers false.
    bool create(bool releaseFirst, const std::string& configPath, COutCtl* log, pv::dlg::Window* owner);
    // The same with the log line handed to a function (null: not written).
    bool create(bool releaseFirst, const std::string& configPath, const std::function<void(const std::string&)>& log,
                pv::dlg::Window* owner);
    // Releases the session; the id becomes 0 when the library agrees.
    bool release();

    int32_t id() const { return m_id.load(); }
    VantorApi& api() { return m_api; }

private:
    VantorApi& m_api;
    std::atomic<int32_t> m_id{0};
};

} // namespace kassomat
