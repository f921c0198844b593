// The answers without the member or field that names their operation: the
// nlk and Unipos pin pads' messages that are no result, so the request waits
// for its result until the session's time is over, and never approves.
#include <gtest/gtest.h>

#include <string>

#include "payvantor/exports/tests/fields/vantor_answer_fields_fixture.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/nlk_sim/NlkSim.h"
#include "testing/unipos_sim/UniposSim.h"

namespace answerfieldsslow {
namespace {

using answerfields::expectOutcome;
using answerstest::Library;

TEST(AnswerFieldsWithoutOperation, Nlk) {
    using pvtest::NlkSim;
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::expectFrame({"\"operation\":\"payment\""}),
                                   NlkSim::sendFrame("{\"responseCode\":0,\"amount\":\"101.50\"}")});
    ASSERT_TRUE(sim.ok());
    Library lib;
    ASSERT_TRUE(lib.start("vantor.pinpad.type = nlkbase\r\nhost.connect.timeout = 2000\r\n" +
                          Library::tcpLine(sim.port())));
    expectOutcome(lib, lib.request(15, "1 1 10150 25"), -1);
    sim.stop();
}

TEST(AnswerFieldsWithoutOperation, Unipos) {
    using pvtest::UniposSim;
    prot::impl::pinpad::PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(
        prot::impl::pinpad::PrPinpadFactory::PROT_ID_UNIPOS);
    pvtest::UniScript s;
    s.take({{0, "10000"}, {25, "1"}}).give({{39, "1"}, {15, "00"}, {0, "10000"}, {14, "406712345678"}});
    UniposSim sim(UniposSim::Line::Tcp, s);
    ASSERT_TRUE(sim.ok());
    Library lib;
    ASSERT_TRUE(lib.start("vantor.pinpad.type = unipos\r\nhost.adr = pp\r\n" + Library::tcpLine(sim.port())));
    expectOutcome(lib, lib.request(1, "1 10000 7"), -1);
    sim.stop();
}

} // namespace
} // namespace answerfieldsslow
