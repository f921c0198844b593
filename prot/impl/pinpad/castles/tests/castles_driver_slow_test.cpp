// Whole runs of the Castles driver through execProtocol (each ends with the
// driver's 2000 ms pause): a wrong pin-pad type, and a purchase against the
// NLKSRV simulator with a cancel event posted while the exchange waits.
#include <chrono>
#include <thread>

#include "prot/base/EvProtCancel.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/pinpad/castles/tests/castles_drv_fixture.h"
#include "testing/support/Elapsed.h"

namespace castlestest {
namespace {

using pvtest::CastlesSim;
using namespace prot::base;

TEST_F(CastlesDrv, OtherPinPadTypeEndsInProtError) {
    rt.setProperty("vantor.pinpad.type", "ipp320");
    serverAt(closedPort());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_NE(driver(), nullptr);
    driver()->execProtocol();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
    const std::vector<pvtest::RtErrorCall> calls = rt.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].code, 985);
    EXPECT_EQ(calls[calls.size() - 2].text, "KPrDezoMain::doGetParams,Get pinpad type!");
    EXPECT_EQ(calls.back().code, 981);
    EXPECT_EQ(calls.back().text, "KPrDezoMain::exeVA,Prot error!");
    EXPECT_EQ(rt.getRtResultCode(), 981);
}

// A refused request keeps its code to the end of the run: no "Prot error!"
// after it, and nothing reaches the server.
TEST_F(CastlesDrv, ZeroAmountPurchaseEndsWith985BeforeTheServer) {
    CastlesSim sim({CastlesSim::frame(0, "T1,M1,,R1")});
    serverAt(sim.port());
    accept("1 0 25");
    ASSERT_NE(driver(), nullptr);
    driver()->execProtocol();
    const std::vector<pvtest::RtErrorCall> calls = rt.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().code, 985);
    EXPECT_EQ(calls.back().text, "Error format! The amount is zero!");
    EXPECT_EQ(rt.getRtResultCode(), 985);
    EXPECT_EQ(sim.connections(), 0);
}

TEST_F(CastlesDrv, PurchaseRunsOnThroughACancelEvent) {
    std::string body = "20450002,7701234,,25,427612******9012,,10000";
    for (int id = F_TRANSACTIONFEE; id <= F_ECAMOUNT; ++id)
        body.append(",").append(id == F_RESCODTBX ? "000" : id == F_VRESCODTBX ? "ОДОБРЕНО" : id == F_RESCOD ? "000" : "");
    CastlesSim sim({CastlesSim::frame(1, "JOURNAL 1"), CastlesSim::pause(600), CastlesSim::frame(0, body)});
    serverAt(sim.port());
    ASSERT_NE(driver(), nullptr);
    // The cancel comes once the request is with the server.
    std::thread cancel([this, &sim] {
        pvtest::waitUntil([&] { return !sim.requests().empty(); }, 30000);
        GRefPtr<prot::base::EvProtCancel> ev(new prot::base::EvProtCancel(s->getSessId()));
        s->postEvent(GRefPtr<basalt::signals::GSubjEvent>(ev.get()), true);
    });
    driver()->execProtocol();
    cancel.join();
    EXPECT_EQ(pvtest::getFile(journal()), "JOURNAL 1\r\n");
    EXPECT_EQ(rt.getRtResultCode(), 0);
    EXPECT_EQ(s->getSessReceipt()->getParam(F_AUTHID), "");
    EXPECT_EQ(s->getSessReceipt()->getParam(F_AMOUNT), "10000");

    // The session's result: the receipt's code, the record stored.
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(rt.getRtResultCode(), 0);
    EXPECT_TRUE(pvtest::exists(dir.at("trans.dat")));
}

} // namespace
} // namespace castlestest
