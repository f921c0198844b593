// Prints what the TLS configuration finds beside this program, one
// "name=value" line each; run by the configuration tests from a copy placed
// in a directory they lay out.
#include <cstdio>
#include <cstring>

#include "framework/config/ISSLConfig.h"
#include "framework/config/SSLConfigImpl.h"

int main()
{
    basalt::base::GRefPtr<basalt::config::ssl::ISSLConfig> cfg = basalt::config::ssl::getSslConfig();
    if (cfg.isNull())
        return 2;
    auto* impl = dynamic_cast<basalt::impl::simple::config::ssl::SSLConfigImpl*>(cfg.get());
    std::printf("found=%s\n", impl != nullptr ? impl->findFile("ssl.cfg").c_str() : "?");
    std::printf("version=%d\n", cfg->getVersion());
    std::printf("enabled=%d\n", cfg->isEnabled() ? 1 : 0);
    char buf[1024];
    std::memset(buf, 0, sizeof(buf));
    const int kf = cfg->getKeyFile(buf, sizeof(buf));
    std::printf("keyfile=%d:%s\n", kf, buf);
    std::printf("keyfile0=%d\n", cfg->getKeyFile(buf, 0));
    std::memset(buf, 0, sizeof(buf));
    const int cf = cfg->getCertFile(buf, sizeof(buf));
    std::printf("certfile=%d:%s\n", cf, buf);
    std::printf("certfile0=%d\n", cfg->getCertFile(buf, 0));
    return 0;
}
