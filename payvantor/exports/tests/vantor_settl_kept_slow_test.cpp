// A settlement that the pin pad does not approve keeps the day's records:
// two approved purchases, then a settlement that each family's pin pad
// declines, lets run out or hangs up on (the stand-in library: declines,
// fails, answers too late), then a cancel by receipt number, which still
// finds the purchase's record. The records are byte for byte those of the
// purchases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/orvena/PrOrvenaTerm.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/unipos_sim/UniposSim.h"
#include "vantor_answers_fixture.h"

namespace answerstest {
namespace {

using prot::impl::pinpad::PrPinpadFactory;

enum class Way { Declined, TimeOut, HangUp };
const Way kWays[] = {Way::Declined, Way::TimeOut, Way::HangUp};
const char* wayName(Way w) { return w == Way::Declined ? "declined" : w == Way::TimeOut ? "time-out" : "hang-up"; }

// How long a silent pin pad keeps its line: beyond the session's total.
constexpr int kHoldMs = kSessMs + 2000;

// The values 0 to 3 index Day::lines, so the order here must match the order of the request lines
// in every Day. The enum is unscoped so that a step converts to that index.
enum Step { Purchase25, Purchase26, Settlement, Cancel25 };

// The protocol number goes with all four requests, and the layout of the lines depends on it: the
// lines for 15 carry one more leading field than those for 1.
struct Day {
    int32_t protocol;
    // The request lines of the four steps.
    std::string lines[4];
};

// The day's four requests, each after its script is set.
void playDay(Library& lib, const Day& day, const std::function<void(Step)>& script,
             const std::function<void()>& afterSettlement = {}) {
    script(Purchase25);
    // A failed ASSERT leaves playDay only; the caller's loop goes on with its next way.
    ASSERT_EQ(0, lib.request(day.protocol, day.lines[Purchase25])) << lib.lastAnswer;
    script(Purchase26);
    ASSERT_EQ(0, lib.request(day.protocol, day.lines[Purchase26])) << lib.lastAnswer;
    // Taken after both purchases and before the settlement, as the reference for the byte
    // comparison below.
    const std::string records = lib.trans();
    // Guards against an empty comparison: without two approved records, unchanged text would prove
    // nothing.
    ASSERT_EQ(2u, lib.approved().size()) << records;

    script(Settlement);
    // EXPECT rather than ASSERT, so the cancel is still tried when the settlement gives a wrong
    // answer.
    EXPECT_NE(0, lib.request(day.protocol, day.lines[Settlement])) << lib.lastAnswer;
    EXPECT_EQ(records, lib.trans());
    // An empty std::function tests false, so families that pass no hook skip this.
    if (afterSettlement)
        afterSettlement();

    // Remembers where the log ends now, so that only text written from the cancel on is searched
    // and an earlier match cannot pass the test.
    const size_t logBefore = lib.logText().size();
    script(Cancel25);
    // The answer is ignored on purpose: the scripts hang up on the cancel or decline it, and only
    // the lookup of the record matters here.
    lib.request(day.protocol, day.lines[Cancel25]);
    const std::string cancelLog = lib.logText().substr(logBefore);
    EXPECT_NE(std::string::npos, cancelLog.find("was found!")) << "the cancel found no record";
}

// ---------------------------------------------------------------- Ingenico and Castles

// The Ingenico driver of the build in its slot while a test runs.
class IngenicoSlot {
public:
    // The initialiser saves the present maker before the body replaces it; the other way round the
    // old driver would be lost.
    IngenicoSlot() : m_saved(PrPinpadFactory::getDriverSlot(PrPinpadFactory::PROT_ID_IPP320)) {
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(PrPinpadFactory::PROT_ID_IPP320);
    }
    // Runs also when an ASSERT returns early from the test body, so later tests find the earlier
    // driver again.
    ~IngenicoSlot() { PrPinpadFactory::setDriverSlot(PrPinpadFactory::PROT_ID_IPP320, m_saved); }
    // A copy would put the saved driver back a second time, possibly over a newer one.
    IngenicoSlot(const IngenicoSlot&) = delete;
    IngenicoSlot& operator=(const IngenicoSlot&) = delete;

private:
    PrPinpadFactory::DriverMaker m_saved;
};

void ingenicoDay(const char* type) {
    using pvtest::IngenicoSim;
    using pvtest::IngScript;
    // Declared outside the loop, so the driver stays in its slot until the last Library of the
    // loop is gone.
    IngenicoSlot slot;
    // The last number is the receipt: the cancel repeats 25 and so must find the first purchase,
    // not 26.
    const Day day{1, {"1 10000 25", "1 10000 26", "4 0 27", "2 10000 25"}};
    for (Way way : kWays) {
        SCOPED_TRACE(std::string(type) + "/" + wayName(way));
        IngenicoSim sim(IngenicoSim::Line::Tcp, IngScript());
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start(std::string("vantor.pinpad.type = ") + type + "\r\n" + Library::tcpLine(sim.port()) +
                              "host.prot = alone\r\nvantor.pinpad.tmout.start = 2000\r\n"
                              "vantor.pinpad.op.void = ecrnmb\r\n"));
        playDay(lib, day, [&](Step step) {
            IngScript s;
            s.expectAny();
            // The cancel is tested before the way, so it is hung up on after BEGINTR in all three
            // rounds. The final else is left for the settlement that times out. STORERC:00
            // approves a purchase, STORERC:05 declines the settlement.
            if (step == Purchase25 || step == Purchase26)
                s.exchange("BEGINTR:", "OK").exchange("STORERC:00", "OK").exchange("ENDTR", "OK");
            else if (step == Cancel25 || way == Way::HangUp)
                s.exchange("BEGINTR:", "OK").close();
            else if (way == Way::Declined)
                s.exchange("BEGINTR:", "OK").exchange("STORERC:05", "OK").exchange("ENDTR", "OK");
            else
                s.silent(kHoldMs);
            sim.setScript(s);
        });
        sim.stop();
    }
}

TEST(SettlementKeepsRecords, Ingenico) { ingenicoDay("ipp320"); }
TEST(SettlementKeepsRecords, Castles) { ingenicoDay("castles"); }

// ---------------------------------------------------------------- Unipos

TEST(SettlementKeepsRecords, Unipos) {
    using pvtest::UniposSim;
    using pvtest::UniScript;
    PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(PrPinpadFactory::PROT_ID_UNIPOS);
    const Day day{1, {"1 10000 25", "1 10000 26", "4 0 27", "2 10000 25"}};
    for (Way way : kWays) {
        SCOPED_TRACE(wayName(way));
        UniposSim sim(UniposSim::Line::Tcp, UniScript());
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start("vantor.pinpad.type = unipos\r\n" + Library::tcpLine(sim.port()) + "host.adr = pp\r\n"));
        playDay(lib, day, [&](Step step) {
            UniScript s;
            if (step == Purchase25 || step == Purchase26) {
                // Each purchase gets its own RRN, so the number sent with the cancel shows which
                // record was found.
                const char* rrn = step == Purchase25 ? "406700000025" : "406700000026";
                s.take({{25, "1"}}).give({{25, "1"}, {39, "1"}, {15, "00"}, {13, "123456"}, {14, rrn}}).expectEot();
            } else if (step == Cancel25) {
                // The record found gives the cancel the purchase's RRN.
                s.take({{25, "4"}, {14, "406700000025"}}).close();
            } else {
                // All three ways first take the settlement request; they differ only in what
                // follows it.
                s.take({{25, "59"}});
                if (way == Way::Declined)
                    s.give({{25, "59"}, {39, "16"}, {15, "05"}}).expectEot();
                else if (way == Way::TimeOut)
                    s.silent(kHoldMs);
                else
                    s.close();
            }
            sim.setScript(s);
        });
        sim.stop();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    }
}

// ---------------------------------------------------------------- nlk

TEST(SettlementKeepsRecords, Nlk) {
    using pvtest::NlkSim;
    // Here the operation is the second field: 1 for a purchase, 4 for the settlement, 2 for the
    // cancel.
    const Day day{15, {"1 1 10150 25", "1 1 10150 26", "1 4 0 27", "1 2 10150 25"}};
    for (Way way : kWays) {
        SCOPED_TRACE(wayName(way));
        NlkSim sim(NlkSim::Link::Tcp);
        ASSERT_TRUE(sim.ok());
        Library lib;
        ASSERT_TRUE(lib.start("vantor.pinpad.type = nlkbase\r\n" + Library::tcpLine(sim.port()) +
                              "host.connect.timeout = 2000\r\n"));
        playDay(lib, day, [&](Step step) {
            std::vector<NlkSim::Step> s;
            if (step == Purchase25 || step == Purchase26) {
                // The last digit is appended per purchase, giving 406700000025 for the first and
                // 406700000026 for the second.
                s = {NlkSim::expectFrame({"\"payment\""}),
                     NlkSim::sendFrame("{\"operation\":\"payment\",\"responseCode\":0,\"authCode\":\"A1B2C3\","
                                       "\"referenceNumber\":\"40670000002" +
                                       std::string(step == Purchase25 ? "5" : "6") + "\"}")};
            } else if (step == Cancel25) {
                s = {NlkSim::expectFrame({"\"reversal\""}), NlkSim::close()};
            } else {
                // A time-out adds no further step: the request is taken and no answer is scripted.
                s = {NlkSim::expectFrame({"\"reconciliation\""})};
                if (way == Way::Declined)
                    s.push_back(NlkSim::sendFrame("{\"operation\":\"reconciliation\",\"responseCode\":506}"));
                else if (way == Way::HangUp)
                    s.push_back(NlkSim::close());
            }
            sim.setScript(s);
        });
        sim.stop();
        EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();
    }
}

// ---------------------------------------------------------------- Orvena (stand-in library)

TEST(SettlementKeepsRecords, Orvena) {
    using prot::impl::pinpad::orvena::PrOrvenaTerm;
    const Day day{15, {"1 1 101 25", "1 1 101 26", "1 4 0 27", "1 2 101 25"}};
    for (Way way : kWays) {
        SCOPED_TRACE(wayName(way));
        // A new directory for each way, so no script or configuration of the previous round is
        // left to be read.
        pvtest::TempDir dir{"pv_settl_orv"};
        const std::string cfg = dir.at("orvena.cfg");
        pvtest::putFile(cfg, "x\n");
        Library lib;
        ASSERT_TRUE(lib.start("vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " +
                              std::string(PV_TEST_LIB_DIR) + "/kolva_standin.so\r\nprot.pinpad.orvena.cfg = " + cfg +
                              "\r\nvantor.pinpad.tid.0 = 12345678\r\n"));
        const auto script = [&](Step step) {
            // The library repeats the request's numbers, as the record keeps them.
            std::string s = "params=Approve=Y\nparams=ECRReceiptNumber=" +
                            std::string(step == Purchase26 ? "000000000026" : "000000000025") +
                            "\nparams=ECRnumber=001\nparams=ResponseCode=00\n";
            // The time-out carries response code 00 but comes a second after the session's total,
            // so its lateness is what is tested, not a decline.
            if (step == Settlement)
                s = way == Way::Declined  ? "params=Approve=N\nparams=ResponseCode=05\n"
                    : way == Way::HangUp ? "proc=-1\n"
                                         : "params=ResponseCode=00\nproc_delay=" + std::to_string(kSessMs + 1000) + "\n";
            else if (step == Cancel25)
                s = "params=Approve=N\nparams=ResponseCode=05\n";
            // This ASSERT returns from the lambda only; playDay would still send the request.
            ASSERT_TRUE(kolva_standin::writeScript(dir.path, s));
        };
        // The call given up returns before the cancel, which would else find
        // the library busy.
        playDay(lib, day, script, [] {
            // The delayed call lasts about kSessMs + 1000, so the limit of three session times
            // leaves room for it to finish.
            EXPECT_TRUE(kolva_standin::waitUntil([] { return !PrOrvenaTerm::isEarlierCallRunning(); }, 3 * kSessMs));
        });
    }
}

} // namespace
} // namespace answerstest
