// Prints, one a line, the module directory, the terminal certificate and the
// CA file found beside this program, then the host record built over TLS
// (1 when it has an address) with its key and CA files. Optional arguments:
// the configured key file and CA file.
#include <cstdio>

#include "framework/base/GBaseObj.h"
#include "payvantor/app/CCfg.h"
#include "payvantor/app/VantorReqParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/sess/SessionDispatcher.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using payvantor::app::CCfg;

int main(int argc, char** argv) {
    std::printf("%s\n%s\n%s\n", CCfg::ModuleDir().c_str(), CCfg::TermCertFile().c_str(), CCfg::CaCertFile().c_str());
    int ok = 0;
    std::string key, ca;
    {
        pvtest::SessRuntimeDouble rt;
        rt.setProperty("host.prot", "ssl");
        rt.setProperty("host.ssl.pwd", "Pw-Test-16chars!");
        if (argc > 2) {
            rt.setProperty("host.ssl.keyfile", argv[1]);
            rt.setProperty("host.ssl.cafile", argv[2]);
        }
        GRefPtr<prot::sess::SessionDispatcher> disp(new prot::sess::SessionDispatcher());
        GRefPtr<pvtest::SessDouble> s(new pvtest::SessDouble(&rt));
        disp->addSession(GRefPtr<prot::sess::ASessObj>(s.get()), true);
        GRefPtr<prot::impl::ecr::EcrDataRequest> req(new prot::impl::ecr::EcrDataRequest(1, 0));
        req->setReqType(1);
        s->putSessData("EcrDataRequest", GRefPtr<GBaseObj>(req.get()));
        payvantor::app::VantorReqParams params(&rt, disp.get());
        ok = params.createHostParams(0) ? 1 : 0;
        GRefPtr<GBaseObj> obj = s->getSessData("ProtHyperHostParams");
        auto* host = dynamic_cast<prot::impl::host::svhyper::ProtHyperHostParams*>(obj.get());
        if (host != nullptr && host->getAddressSsl() != nullptr) {
            key = host->getAddressSsl()->getAddrTcpipSsl()->getSslKeyFile();
            ca = host->getAddressSsl()->getAddrTcpipSsl()->getSslCertFile();
        }
        disp->removeSession(s->getSessId());
    }
    std::printf("%d\n%s\n%s\n", ok, key.c_str(), ca.c_str());
    return 0;
}
