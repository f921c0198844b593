/*
 * Holds a reference-counted collection of sessions and adds to it what createNewSession returns.
 * That method is virtual and makes nothing here, so new sessions can come only from a derived
 * class.
 */
#include "payvantor/app/EmvSessionManager.h"

#include "framework/base/GCollectionImplSimple.h"

namespace vantor::impl::emv::sess {

using basalt::base::GRefPtr;

EmvSessionManager::EmvSessionManager()
    : m_pSessions(new basalt::impl::simple::utils::GCollectionImplSimple()) {}

// The base object is built afresh; only the collection reference is taken over, so an addition
// through one manager shows in both.
EmvSessionManager::EmvSessionManager(const EmvSessionManager& other)
    : basalt::base::GBaseObj(), m_pSessions(other.m_pSessions) {}

EmvSessionManager& EmvSessionManager::operator=(const EmvSessionManager& other) {
    if (this != &other)
        m_pSessions = other.m_pSessions;
    return *this;
}

EmvSessionManager::~EmvSessionManager() = default;

GRefPtr<prot::sess::ASessObj> EmvSessionManager::createNewSession(const GRefPtr<prot::base::AMsgObj>&) {
    return GRefPtr<prot::sess::ASessObj>();
}

GRefPtr<prot::sess::ASessObj> EmvSessionManager::getSession(const GRefPtr<prot::base::AMsgObj>& msg) {
    GRefPtr<prot::sess::ASessObj> sess;
    if (m_pSessions.isNull() || m_pSessions->isEmpty())
        return sess;
    sess = createNewSession(msg);
    // Keeps empty references out of the collection.
    if (!sess.isNull())
        m_pSessions->add(basalt::utils::ACollection::ObjRef(sess.get()));
    return sess;
}

} // namespace vantor::impl::emv::sess
