// A Castles session on the runtime double with the Castles driver made by the
// pin-pad factory's Castles creator, the NLKSRV simulator's address in the
// host parameters and the journal in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "payvantor/sess/EmvSessCastles.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "prot/impl/pinpad/castles/KPrDezoMain.h"
#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "testing/castles_sim/CastlesSim.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TcpPeer.h"
#include "testing/support/TempFiles.h"

namespace castlestest {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::impl::pinpad::PrPinpadFactory;
using prot::impl::pinpad::castles::KPrDezoMain;

class CastlesDrv : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        rt.setProperty("basalt.cfg.filename", dir.at("payvantor.cfg").c_str());
        rt.setProperty("vantor.pinpad.type", "castles");
        rt.setProperty("prot.pp.journ", journal().c_str());
        rt.setProperty("host.timeout", "3000");
        rt.setProperty("prot.sess.tmout.total", "30000");
        s = new vantor::impl::emv::sess::EmvSessCastles(&rt);
        ASSERT_TRUE(s->initInstance());
        accept("1 10000 25");
        s->putSessData(prot::sess::SESS_KEY_ECR_PARAMS,
                       GRefPtr<GBaseObj>(new prot::impl::ecr::EcrDataParams("127.0.0.1", "1", 3000)));
        ASSERT_TRUE(PrPinpadFactory::setDriverClass<KPrDezoMain>(PrPinpadFactory::PROT_ID_CASTLES));
    }
    void TearDown() override { PrPinpadFactory::setDriverSlot(PrPinpadFactory::PROT_ID_CASTLES, nullptr); }

    void accept(const std::string& line) {
        GRefPtr<prot::base::APrEvent> ev(new prot::impl::ecr::EcrEventNewRequest(1, line.c_str()));
        s->acceptEvent(ev.get());
    }
    // The host parameters naming the server at the port.
    void serverAt(int port) {
        GRefPtr<prot::impl::host::svhyper::ProtHyperHostParams> host(new prot::impl::host::svhyper::ProtHyperHostParams());
        host->setAddressTcpip("127.0.0.1", port);
        s->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>(host.get()));
    }
    // The driver, made and bound by the factory's Castles creator.
    KPrDezoMain* driver() {
        if (drv.isNull())
            drv = PrPinpadFactory::getProtCastlesMain(s.get());
        return dynamic_cast<KPrDezoMain*>(drv.get());
    }
    std::string journal() const { return dir.at("journ.dat"); }
    std::string rtLine() { return rt.getRtResultText(); }
    // A port where nothing listens.
    static int closedPort() {
        pvtest::TcpPeer peer;
        const int port = peer.port();
        peer.stop();
        return port;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::TempDir dir{"pv_castles_drv"};
    pvtest::SessRuntimeDouble rt;
    GRefPtr<vantor::impl::emv::sess::EmvSessCastles> s;
    PrPinpadFactory::ProtRef drv;
};

} // namespace castlestest
