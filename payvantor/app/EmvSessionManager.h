// A message-keyed session registry that the library offers to other
// modules; the runtime does not use it.
#pragma once

#include "framework/base/ACollection.h"
#include "framework/base/GBaseObj.h"
#include "prot/base/AMsgObj.h"
#include "prot/sess/ASessObj.h"

namespace vantor::impl::emv::sess {

class EmvSessionManager : public basalt::base::GBaseObj {
public:
    static constexpr const char CLASS_NAME[] = "EmvSessionManager";
    const char* getClassName() const override { return CLASS_NAME; }

    // A new, empty collection.
    EmvSessionManager();
    // Copies share the other manager's collection.
    EmvSessionManager(const EmvSessionManager& other);
    EmvSessionManager& operator=(const EmvSessionManager& other);
    ~EmvSessionManager() override;

    // No session is made for a message: an empty reference.
    virtual basalt::base::GRefPtr<prot::sess::ASessObj> createNewSession(
        const basalt::base::GRefPtr<prot::base::AMsgObj>& msg);
    // When the collection holds sessions: the session createNewSession makes
    // for the message, added to the collection; otherwise an empty reference.
    basalt::base::GRefPtr<prot::sess::ASessObj> getSession(const basalt::base::GRefPtr<prot::base::AMsgObj>& msg);

    basalt::utils::ACollection* getSessions() const { return m_pSessions.get(); }

private:
    basalt::base::GRefPtr<basalt::utils::ACollection> m_pSessions;
};

} // namespace vantor::impl::emv::sess
