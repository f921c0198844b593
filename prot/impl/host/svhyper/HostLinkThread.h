// The worker of one host relay: runs the link's relay (doImplemetn) and
// keeps any exception inside, logging under the worker's class name.
#pragma once

#include "framework/base/GThread.h"
#include "framework/logger/ALogger.h"

namespace prot::impl::host::svhyper {

template <class Link>
class HostLinkThread : public basalt::base::GThread {
public:
    // The link is not owned; it outlives its worker.
    HostLinkThread(Link* link, const basalt::base::GRefPtr<basalt::logger::ALogger>& logger)
        : m_pLink(link), m_pLogger(logger) {}

    void run() override {
        basalt::logger::ALogger* l = m_pLogger.get();
        const char* name = getClassName();
        try {
            if (l != nullptr)
                l->trace(4, "%s::run(),enter", name);
            if (m_pLink != nullptr)
                m_pLink->doImplemetn();
            if (l != nullptr)
                l->trace(4, "%s::run(),exit,Ok!", name);
        } catch (...) {
            if (l != nullptr) {
                l->trace(3, "%s::run(),Unhandled exception!", name);
                l->trace(3, "%s::run(),exit,false", name);
            }
        }
    }

private:
    Link* m_pLink;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace prot::impl::host::svhyper
