// The live sessions of one runtime by id, and which one is the main session.
// No lock of its own: sessions are registered and removed only while the
// runtime starts, opens a session or shuts down.
#pragma once

#include <cstdint>
#include <map>

#include "framework/base/GBaseObj.h"
#include "prot/sess/ASessObj.h"

namespace prot::sess {

class SessionDispatcher : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "SessionDispatcher";
    const char* getClassName() const override { return CLASS_NAME; }

    SessionDispatcher();
    ~SessionDispatcher() override;
    SessionDispatcher(const SessionDispatcher&) = delete;
    SessionDispatcher& operator=(const SessionDispatcher&) = delete;

    // Registers the session under its id (an entry of that id is replaced).
    // As main session it first removes the entry of the current main id.
    // False only for an empty reference.
    bool addSession(const basalt::base::GRefPtr<ASessObj>& session, bool isMain);
    // Id 0 stands for the main id. Borrowed pointer, or null.
    ASessObj* getSession(int32_t id) const;
    // True when an entry was removed. The main id stays as it is.
    bool removeSession(int32_t id);
    int32_t getSessCount() const { return static_cast<int32_t>(m_sessions.size()); }
    int32_t getMainSessId() const { return m_nMainId; }
    // The session registered under the main id, or null.
    ASessObj* getMainSession() const { return getSession(0); }

private:
    ASessObj* m_pMain = nullptr;
    std::map<int32_t, basalt::base::GRefPtr<ASessObj>> m_sessions;
    int32_t m_nMainId = 0;
};

} // namespace prot::sess
