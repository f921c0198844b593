/*
 * Opens, finds and closes the payment sessions, which are kept in one dispatcher that lives as
 * long as the runtime. Opening the main session checks that slot 0 is free, then has
 * createNewSession build the session and register it. Closing looks the session up and compares
 * its own id before removing it. Refusals come back as null or false, with a result code given to
 * runtimeErrorHandler beforehand, and exceptions thrown while opening or closing are caught here.
 */
#include "payvantor/app/AVantorRuntimeInstance.h"

#include "framework/logger/LogHelper.h"
#include "payvantor/app/EmvSessionFactory.h"

namespace vantor::app {

using basalt::logger::LogHelper;
using prot::sess::ASessObj;
using String = AVantorRuntimeInstance::String;

// The dispatcher is created here, so the methods below use m_pSessions without a null check.
AVantorRuntimeInstance::AVantorRuntimeInstance()
    : basalt::app::ARtInst(SUBJECT_TAG), m_pSessions(new prot::sess::SessionDispatcher()) {}

AVantorRuntimeInstance::~AVantorRuntimeInstance() = default;

int AVantorRuntimeInstance::getRtResultCode() {
    return basalt::app::ARtInst::getRtResultCode();
}

String AVantorRuntimeInstance::getRtResultText() {
    return getRtResult();
}

AVantorRuntimeInstance::Ref<ASessObj> AVantorRuntimeInstance::createNewSession(bool isMain) {
    LogHelper scope(getRtLogger(), "AVRTI::crNewS");
    Ref<ASessObj> sess;
    try {
        sess = vantor::impl::EmvSessionFactory::createMainSession(this);
        if (sess.isNull()) {
            runtimeErrorHandler(RC_SV_SYSTEM_ERROR, nullptr, false);
            scope.trace(6, "Error,RC_SV_SESS_IS_OPENED");
            return sess;
        }
        m_pSessions->addSession(sess, isMain);
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
        runtimeErrorHandler(RC_SV_SYSTEM_ERROR, nullptr, false);
        // If registering throws, the session already exists. Dropping the reference gives the
        // caller null instead of a session the dispatcher does not hold.
        sess.reset();
    }
    return sess;
}

ASessObj* AVantorRuntimeInstance::openMainSession() {
    LogHelper scope(getRtLogger(), "AVRTI::openMS");
    try {
        // Has to come before createNewSession(true), which would replace a main session that is
        // already registered.
        if (m_pSessions->getSession(0) != nullptr) {
            runtimeErrorHandler(RC_SV_SESS_IS_OPENED, nullptr, false);
            scope.trace(6, "Error,1,RC_SV_SESS_IS_OPENED");
            return nullptr;
        }
        Ref<ASessObj> sess = createNewSession(true);
        if (sess.isNull()) {
            // createNewSession has already reported 981 by now; this second report makes 976 the
            // last code passed to the handler.
            runtimeErrorHandler(RC_SV_SESS_IS_OPENED, nullptr, false);
            scope.trace(6, "Error,2,RC_SV_SESS_IS_OPENED");
            return nullptr;
        }
        // The dispatcher keeps the session.
        return sess.get();
    } catch (...) {
        // Only logged: unlike the two refusals above, this path does not call the error handler.
        scope.trace(7, "Unhandled exception!");
        return nullptr;
    }
}

ASessObj* AVantorRuntimeInstance::getMainSession() {
    LogHelper scope(getRtLogger(), "AVRTI::getMS", false, false);
    return m_pSessions->getSession(0);
}

ASessObj* AVantorRuntimeInstance::getSession(int32_t nId) {
    return m_pSessions->getSession(nId);
}

bool AVantorRuntimeInstance::closeMainSession(int32_t nId) {
    LogHelper scope(getRtLogger(), "AVRTI::closeMS");
    const String dashes(56, '-');
    try {
        scope.trace(4, "%s", dashes.c_str());
        scope.trace(3, "###Params:nId=%d", nId);
        ASessObj* sess = m_pSessions->getSession(nId);
        if (sess == nullptr) {
            runtimeErrorHandler(RC_SV_SESS_IS_CLOSED, nullptr, false);
            scope.trace(5, "Warning!There is no session with the id=%d!,return err=RC_SV_SESS_IS_CLOSED", nId);
            return false;
        }
        // Finding an entry is not enough, because the dispatcher answers 0 with the main session.
        // Comparing with the session's own id keeps that alias from closing it.
        if (sess->getSessId() != nId) {
            runtimeErrorHandler(RC_SV_SESS_IS_CLOSED, nullptr, false);
            scope.trace(6, "Error,2,RC_SV_SESS_IS_CLOSED");
            return false;
        }
        // sess is only borrowed from the dispatcher, and removal may release the last reference,
        // so it must not be used after this call.
        m_pSessions->removeSession(nId);
        scope.trace(4, "%s", dashes.c_str());
        return true;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

bool AVantorRuntimeInstance::closeSessionById(int32_t nId) {
    LogHelper scope(getRtLogger(), "AVRTI::closeSBId");
    try {
        scope.trace(3, "Session ID=%d", nId);
        // Lookup, id check and removal follow the same order as in closeMainSession, and the two
        // differ only in what they log. A change to one of them usually belongs in the other as
        // well.
        ASessObj* sess = m_pSessions->getSession(nId);
        if (sess == nullptr) {
            runtimeErrorHandler(RC_SV_SESS_IS_CLOSED, nullptr, false);
            scope.trace(3, "Error,1,RC_SV_SESS_IS_CLOSED");
            return false;
        }
        if (sess->getSessId() != nId) {
            runtimeErrorHandler(RC_SV_SESS_IS_CLOSED, nullptr, false);
            scope.trace(3, "Error,2,RC_SV_SESS_IS_CLOSED");
            return false;
        }
        m_pSessions->removeSession(nId);
        return true;
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
        return false;
    }
}

} // namespace vantor::app
