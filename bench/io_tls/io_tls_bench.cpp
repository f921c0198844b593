// TLS over loopback: TCP connect plus handshake through the TLS socket layer
// and from a minimal OpenSSL client that keeps its context, and 1 MiB echoed
// through a TLS device.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/io/tcpip/AddrTcpipSSL.h"
#include "framework/io/tcpip/DevParTcpipSSL.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "framework/io/tcpip/SSLSocketOverAL.h"
#include "framework/logger/GLoggerNull.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
using basalt::impl::simple::io::tcpip::ISocketAL;
using basalt::impl::simple::io::tcpip::SSLSocketOverAL;
using basalt::io::tcpip::AddrTcpip;
using basalt::io::tcpip::AddrTcpipSSL;

namespace {

// Holds what the TLS benchmarks share. The member order matters: pki comes before peer, so the
// certificate files are set up before the peer is given their paths, and pki is destroyed only
// after the peer.
struct Env {
    pvtest::TestPki pki;
    std::unique_ptr<pvtest::TlsPeer> peer;
    GRefPtr<basalt::logger::ALogger> log{new basalt::logger::GLoggerNull()};

    Env()
    {
        pvtest::TlsPeer::Options o;
        o.certFile = pki.serverCert();
        o.keyFile = pki.serverKey();
        o.caFile = pki.caCert();
        o.serveOnAcceptThread = true;
        peer = std::make_unique<pvtest::TlsPeer>(o);
        peer->start();
    }

    // ver: 13 TLS 1.2, 6 the highest common version (TLS 1.3 here).
    GRefPtr<AddrTcpipSSL> address(int32_t ver, bool clientCert) const
    {
        GRefPtr<AddrTcpipSSL> a(new AddrTcpipSSL("127.0.0.1", peer->port()));
        a->setSslCertFile(pki.caCert().c_str());
        // The client's key file and its password are set together or not at all; without them the
        // address carries only the CA file.
        if (clientCert) {
            a->setSslKeyFile(pki.clientPem().c_str());
            a->setSslPassword(pvtest::TestPki::clientPassword());
        }
        a->setSslVer(ver);
        return a;
    }
};

// Built on the first call and kept until the process ends, so all benchmarks use one set of
// certificates and one peer. Callers fetch it before their loop, which keeps the setup out of the
// timing.
Env& env()
{
    static Env e;
    return e;
}

// Arguments: protocol number, client certificate (encrypted key) 0/1.
void BM_TlsConnectHandshake(benchmark::State& state)
{
    Env& e = env();
    GRefPtr<AddrTcpipSSL> a = e.address(static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    // One socket object makes all the connections. Each iteration has to end with disc so that the
    // next conn starts a new connection; both calls are timed.
    GRefPtr<SSLSocketOverAL> sock(new SSLSocketOverAL(e.log));
    for (auto _ : state) {
        if (sock->conn(GRefPtr<AddrTcpip>(a.get()), 3000) != 0) {
            state.SkipWithError("connect failed");
            break;
        }
        sock->disc();
    }
    sock->close();
}
BENCHMARK(BM_TlsConnectHandshake)->Args({13, 0})->Args({6, 0})->Args({13, 1})->Unit(benchmark::kMillisecond);

// The minimal client: one SSL_CTX made before the loop (the CA file loaded
// once, the client key and certificate for argument 1), then per connection a
// blocking TCP connect with TCP_NODELAY, the address check, the handshake and
// a close_notify.
void BM_TlsConnectHandshakeBaseline(benchmark::State& state)
{
    Env& e = env();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // For argument 13 the lower and upper limits are both TLS 1.2. Otherwise the upper limit is 0,
    // which OpenSSL takes as the highest version it supports, so 6 can settle on TLS 1.3.
    const bool tls12 = state.range(0) == 13;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, tls12 ? TLS1_2_VERSION : 0);
    SSL_CTX_load_verify_locations(ctx, e.pki.caCert().c_str(), nullptr);
    // With SSL_VERIFY_PEER on a client, the handshake fails if the server's chain does not lead to
    // the CA loaded above.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (state.range(1) != 0) {
        // The password has to be in place before the key is loaded, because OpenSSL's default
        // callback reads it from this user data while decrypting. The certificate and the key come
        // from the same PEM file.
        SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<char*>(pvtest::TestPki::clientPassword()));
        SSL_CTX_use_certificate_file(ctx, e.pki.clientPem().c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, e.pki.clientPem().c_str(), SSL_FILETYPE_PEM);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(e.peer->port());
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            state.SkipWithError("connect failed");
            break;
        }
        SSL* ssl = SSL_new(ctx);
        // Set before SSL_connect because the address is compared while the certificate is being
        // verified, during the handshake.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        SSL_set_fd(ssl, fd);
        const int r = SSL_connect(ssl);
        // Only a completed handshake may be shut down. The single call sends close_notify and does
        // not wait for the peer's.
        if (r == 1)
            SSL_shutdown(ssl);
        // SSL_set_fd does not hand over ownership of the descriptor, so SSL_free leaves it open
        // and it is closed separately.
        SSL_free(ssl);
        ::close(fd);
        // Tested after the cleanup, so a failed handshake leaks neither the SSL object nor the
        // descriptor. Clearing the error queue keeps old entries from being taken for the result
        // of a later OpenSSL call on this thread.
        if (r != 1) {
            ERR_clear_error();
            state.SkipWithError("handshake failed");
            break;
        }
    }
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_TlsConnectHandshakeBaseline)->Args({13, 0})->Args({6, 0})->Args({13, 1})->Unit(benchmark::kMillisecond);

void BM_TlsEcho1MiB(benchmark::State& state)
{
    Env& e = env();
    GRefPtr<ISocketAL> sock(new SSLSocketOverAL(e.log));
    GRefPtr<DevTcpipCliImplNew> dev(new DevTcpipCliImplNew(sock, e.log));
    // The device is opened with the TLS parameters first, and then connected to a TLS address.
    dev->Open(GRefPtr<basalt::io::ADevPar>(new basalt::io::tcpip::DevParTcpipSSL()));
    if (!dev->Connect(e.address(static_cast<int32_t>(state.range(0)), false), 3000)) {
        state.SkipWithError("connect failed");
        return;
    }
    constexpr int32_t kTotal = 1 << 20;
    const int32_t chunk = static_cast<int32_t>(state.range(1));
    std::vector<unsigned char> out(static_cast<size_t>(chunk));
    // The cast keeps the low eight bits, so the pattern repeats every 256 bytes; index 20 gives
    // 260, stored as 4.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>(i * 13);
    std::vector<unsigned char> in(65536);
    for (auto _ : state) {
        int32_t echoed = 0;
        // Each chunk is echoed in full before the next is sent, so at most one chunk is under way.
        // 16384 bytes make 64 rounds, 65536 make 16.
        for (int32_t sent = 0; sent < kTotal; sent += chunk) {
            if (dev->Send(out.data(), chunk, 1000) != chunk) {
                state.SkipWithError("send failed");
                return;
            }
            int32_t got = 0;
            while (got < chunk) {
                // Every piece is written to the start of the buffer over the one before, since
                // only the number of bytes is checked, not their content.
                const int32_t n = dev->Recv(in.data(), static_cast<int32_t>(in.size()), 2000);
                if (n <= 0) {
                    state.SkipWithError("receive failed");
                    return;
                }
                got += n;
            }
            echoed += got;
        }
        benchmark::DoNotOptimize(echoed);
    }
    // The 1 MiB is counted once per iteration, although it travels both ways.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
    dev->Close();
}
BENCHMARK(BM_TlsEcho1MiB)->Args({13, 16384})->Args({6, 16384})->Args({13, 65536})->Unit(benchmark::kMillisecond);

} // namespace
