/*
 * Routes the socket layer's calls through a TLS connection that runs over a plain TCP socket
 * layer. Device parameters or a connect address that carry TLS settings choose the context; conn
 * then builds a fresh connection object on that context and the plain layer, and sending,
 * receiving and disconnecting go to that object. init and getSockDescriptor end in the plain
 * layer. A context has to exist before conn can succeed, so the settings must come from init or
 * from the address itself.
 */
#include "framework/io/tcpip/SSLSocketOverAL.h"

#include "framework/io/ADevPar.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/AddrTcpipSSL.h"
#include "framework/io/tcpip/DevParTcpipSSL.h"
#include "framework/io/tcpip/TcpSocketWrapper.h"
#include "framework/logger/ILogger.h"

namespace basalt::impl::simple::io::tcpip {

using basalt::base::GRefPtr;

SSLSocketOverAL::SSLSocketOverAL(const LoggerRef& logger)
    : m_tcp(new TcpSocketWrapper(logger)), m_pLogger(logger)
{
}

SSLSocketOverAL::~SSLSocketOverAL()
{
    // close runs while both objects still exist; the connection is then released before the
    // context it was built on.
    close();
    m_ssl.reset();
    m_ctx.reset();
}

const char* SSLSocketOverAL::getClassName() const
{
    return CLASS_NAME;
}

basalt::logger::ILogger* SSLSocketOverAL::log() const
{
    return m_pLogger.get();
}

void SSLSocketOverAL::openCTX(const basalt::io::tcpip::PlusSSL& params)
{
    if (log() != nullptr)
        log()->trace(3, "SSLSocketOverAL::openCTX");
    // One context for each configuration: the same settings keep the context
    // built for them (its files read once, its sessions kept).
    if (!m_ctx.isNull() && m_ctx->isSameParams(params))
        return;
    m_ctx = ASSLCTXAL::getSingleton(nextContextName().c_str(), params, m_pLogger);
}

int32_t SSLSocketOverAL::init(const GRefPtr<basalt::io::ADevPar>& par)
{
    if (!par.isNull()) {
        auto* tls = dynamic_cast<basalt::io::tcpip::DevParTcpipSSL*>(par->getInterface("DevParTcpipSSL"));
        if (tls != nullptr)
            openCTX(*tls);
    }
    return m_tcp->init(par);
}

int32_t SSLSocketOverAL::conn(const GRefPtr<basalt::io::tcpip::AddrTcpip>& addr, int32_t tmout)
{
    if (!addr.isNull()) {
        auto* tls = dynamic_cast<basalt::io::tcpip::AddrTcpipSSL*>(addr->getInterface("AddrTcpipSSL"));
        if (tls != nullptr)
            openCTX(*tls);
    }
    if (m_ctx.isNull())
        return -1;
    // Each attempt gets its own connection object; the reference to the earlier one is dropped
    // here, while the context and the TCP layer are carried over.
    m_ssl = new Openssl_ISSLAL_Impl(m_pLogger, m_tcp, m_ctx);
    return m_ssl->connSSL(addr, tmout);
}

bool SSLSocketOverAL::isConnected()
{
    return !m_ssl.isNull() && m_ssl->isConnSSL();
}

void SSLSocketOverAL::disc()
{
    if (!m_ssl.isNull())
        m_ssl->discSSL();
}

int32_t SSLSocketOverAL::snd(const unsigned char* data, int32_t len, int32_t tmout)
{
    if (m_ssl.isNull())
        return -1;
    return m_ssl->sndSSL(data, len, tmout);
}

int32_t SSLSocketOverAL::rcv(unsigned char* buf, int32_t size, int32_t tmout)
{
    if (m_ssl.isNull())
        return -1;
    return m_ssl->rcvSSL(buf, size, tmout);
}

int SSLSocketOverAL::getSockDescriptor()
{
    return m_tcp->getSockDescriptor();
}

bool SSLSocketOverAL::reserved1(int32_t)
{
    return false;
}

int32_t SSLSocketOverAL::reserved2(int32_t)
{
    return 0;
}

void SSLSocketOverAL::close()
{
    try {
        if (!m_ssl.isNull())
            m_ssl->discSSL();
        // The context object stays referenced, so a later conn with the same settings finds it
        // again through openCTX.
        if (!m_ctx.isNull())
            m_ctx->close();
    } catch (...) {
        if (log() != nullptr)
            log()->trace(6, "SSLSocketOverAL::close: unhanded exception");
    }
}

int SSLSocketOverAL::sockSelect(int flags, int32_t tmout)
{
    if (m_ssl.isNull())
        return 0;
    return m_tcp->sockSelect(flags, tmout);
}

}  // namespace basalt::impl::simple::io::tcpip
