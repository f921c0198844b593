#include "prot/sess/SessionDispatcher.h"

namespace prot::sess {

SessionDispatcher::SessionDispatcher() = default;

SessionDispatcher::~SessionDispatcher() {
    try {
        m_sessions.clear();
    } catch (...) {
    }
    m_pMain = nullptr;
    m_nMainId = 0;
}

bool SessionDispatcher::addSession(const basalt::base::GRefPtr<ASessObj>& session, bool isMain) {
    if (session.get() == nullptr)
        return false;
    // Keep the new session alive while an old entry is dropped.
    basalt::base::GRefPtr<ASessObj> keep(session);
    if (isMain) {
        m_sessions.erase(m_nMainId);
        m_pMain = keep.get();
        m_nMainId = keep->getSessId();
    }
    m_sessions[keep->getSessId()] = keep;
    return true;
}

ASessObj* SessionDispatcher::getSession(int32_t id) const {
    const int32_t key = id == 0 ? m_nMainId : id;
    auto it = m_sessions.find(key);
    return it != m_sessions.end() ? it->second.get() : nullptr;
}

bool SessionDispatcher::removeSession(int32_t id) {
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return false;
    // Release after the entry is gone: a dying session finds a consistent map.
    basalt::base::GRefPtr<ASessObj> dying = std::move(it->second);
    m_sessions.erase(it);
    dying.reset();
    return true;
}

} // namespace prot::sess
