// The nlk driver run against the scripted pin pad: progress reports, the
// answer's members and image, the result table, failures, the request data.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nlk_run_fixture.h"
#include "testing/support/RefusedRequests.h"

namespace nlkrun {
namespace {

using namespace prot::base;
using Steps = std::vector<NlkSim::Step>;

// A port on 127.0.0.1 that nobody listens on.
uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

Steps purchaseScript(const std::string& answer = purchaseAnswer()) {
    return {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait), NlkSim::sendFrame(kStatusOnline),
            NlkSim::sendFrame(answer)};
}

class NlkRunLinks : public NlkRun, public ::testing::WithParamInterface<NlkSim::Link> {};

TEST_P(NlkRunLinks, PurchaseIsAnsweredAndReported) {
    NlkSim sim(GetParam(), purchaseScript());
    linkTo(sim);
    run();
    const std::vector<std::string> frames = sim.frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_NE(std::string::npos, frames[0].find("\"operation\":\"payment\"")) << frames[0];
    EXPECT_EQ("000", code());
    EXPECT_EQ("Все успешно", text());
    EXPECT_EQ("payment", param(F_OPER));
    EXPECT_EQ("A1B2C3", param(F_AUTHID));
    EXPECT_EQ("123456789012", param(F_RRN));
    EXPECT_EQ("10000001", param(F_TID));
    EXPECT_EQ("770000000001", param(F_MID));
    EXPECT_EQ("LINE ONE\r\nLINE TWO\r\nLINE THREE\r\n", std::string(receipt->getRecImage()));
    const std::vector<Level> want = {{0, "ОБРАБОТКА ЗАПРОСА"}, {4, "ВСТАВЬТЕ КАРТУ В ПИН-ПАД"},
                                     {10, "КАРТА ОБНАРУЖЕНА 3"}, {10, "СОЕДИНЕНИЕ"},
                                     {18, "АВТОРИЗАЦИЯ"},       {20, "КОД ОТВЕТА"}};
    EXPECT_EQ(want, sess->reported());
    EXPECT_TRUE(log->contains("### SA STEP = 4[RESULT]"));
}

INSTANTIATE_TEST_SUITE_P(TcpAndSerial, NlkRunLinks, ::testing::Values(NlkSim::Link::Tcp, NlkSim::Link::Pty),
                         [](const auto& info) { return info.param == NlkSim::Link::Tcp ? "Tcp" : "Pty"; });

TEST_F(NlkRun, RefundReportsOnlyTheEnd) {
    request->setReqType(3);
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame("{\"operation\":\"refund\",\"responseCode\":0}")});
    linkTo(sim);
    run();
    const std::vector<Level> want = {{0, "ОБРАБОТКА ЗАПРОСА"}, {18, "АВТОРИЗАЦИЯ"}, {20, "КОД ОТВЕТА"}};
    EXPECT_EQ(want, sess->reported());
    EXPECT_EQ("000", code());
}

TEST_F(NlkRun, ResultTable) {
    struct Case {
        std::string members;  // after "operation"
        std::string code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {",\"responseCode\":505", "106", "Карта заблокирована"},
        {",\"responseCode\":909", "101", "Истек срок действия карты"},
        {",\"responseCode\":910", "952", "Расходятся суммы при сверке  итогов"},
        {",\"responseCode\":1", "303", "Не открыта смена"},
        {",\"responseCode\":\"0\"", "000", "Все успешно"},
        {",\"responseCode\":999", "996", "Ошибка терминала, карты или ПО"},
        // A code that is no number of the member's form: an answer that
        // cannot be read.
        {",\"responseCode\":\"abc\"", "996", "Error,the answer cannot be read!"},
        {",\"responseCode\":true", "996", "Error,the answer cannot be read!"},
        {",\"responseCode\":\"12x\"", "996", "Error,the answer cannot be read!"},
        {",\"responseCode\":99999999999", "996", "Error,the answer cannot be read!"},
        {"", "950", "Error not def!"},
        // Which of two codes the pin pad meant cannot be told.
        {",\"responseCode\":506,\"responseCode\":0", "996", "Error,the answer cannot be read!"},
        {",\"operation\":\"refund\",\"responseCode\":0", "996", "Error,the answer cannot be read!"},
    };
    RunDriver* d = makeDriver();
    for (const Case& c : cases) {
        receipt->setResultCode(985, "Error format! The amount is zero!");
        GRefPtr<MsgNlkObj> msg(new MsgNlkObj());
        const std::string body = "{\"operation\":\"payment\"" + c.members + "}";
        msg->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(body.data()), static_cast<int32_t>(body.size()));
        ASSERT_EQ(2, msg->getMsgKind()) << body;
        d->setMsgIn(msg.get());
        d->doHndlResult();
        EXPECT_EQ(c.code, code()) << body;
        EXPECT_EQ(c.text, text()) << body;
    }
}

TEST_F(NlkRun, ImageFromMembers) {
    RunDriver* d = makeDriver();
    auto answer = [&](const std::string& body) {
        GRefPtr<MsgNlkObj> msg(new MsgNlkObj());
        msg->assignMsgPpEcr(reinterpret_cast<const unsigned char*>(body.data()), static_cast<int32_t>(body.size()));
        d->setMsgIn(msg.get());
        d->doHndlResult();
        return std::string(receipt->getRecImage());
    };
    // "slip" sorts after every image-line member, so it ends as the image.
    EXPECT_EQ("S1\r\nS2\r\n", answer("{\"operation\":\"payment\",\"checkRef1\":\"HDR\",\"ref_1\":\"R1\","
                                     "\"slip\":\"S1\\\\r\\\\nS2\"}"));
    EXPECT_EQ("HDR", param(F_HDRL1));
    // "checkRef1" comes before "ref_1", which clears the image first.
    EXPECT_EQ("R1\nR2\n", answer("{\"operation\":\"payment\",\"checkRef1\":\"HDR\",\"ref_1\":\"R1\",\"ref_2\":\"R2\"}"));
    EXPECT_EQ("===================\nC1\n", answer("{\"operation\":\"payment\",\"checkRef1\":\"C1\"}"));
    // Only the four escape characters split; an empty text is one empty line.
    d->parseResRec("");
    EXPECT_EQ("\r\n", std::string(receipt->getRecImage()));
    d->parseResRec("A\r\nB\\r\\n");
    EXPECT_EQ("A\r\nB\r\n\r\n", std::string(receipt->getRecImage()));
}

TEST_F(NlkRun, OtherPinpadTypeConnectsNowhere) {
    rt.setProperty("vantor.pinpad.type", "unipos");
    NlkSim sim(NlkSim::Link::Tcp, purchaseScript());
    linkTo(sim);
    run();
    EXPECT_EQ("985", code());
    EXPECT_EQ("Error,PNBM::doGetParams,Get pinpad type!", text());
    EXPECT_EQ(0, sim.connections());
    const std::vector<Level> want = {{0, "ОБРАБОТКА ЗАПРОСА"}};
    EXPECT_EQ(want, sess->reported());
}

TEST_F(NlkRun, LinkFailures) {
    linkTcp(closedPort());
    run();
    EXPECT_EQ("958", code());
    EXPECT_EQ("Error,2,Connet to PP!", text());

    linkSerial(dir.path + "/no-such-tty");
    run();
    EXPECT_EQ("970", code());
    EXPECT_EQ("Error,1,Connet to PP!", text());

    sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>());
    run();
    EXPECT_EQ("956", code());
    EXPECT_EQ("PNBM::doGetParams,Get EcrDataParams!", text());

    // A failed step while the runtime's line reads 0 is a protocol error.
    rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(0, nullptr).c_str());
    run();
    EXPECT_EQ("981", code());
    EXPECT_EQ("PNBM::exeVA,Prot error!", text());
}

// A request the driver cannot run ends before the line opens: 985 with the
// reason, nothing sent, and no later step puts another code over it.
TEST_F(NlkRun, RequestsItCannotRunEndBeforeTheLineOpens) {
    const std::vector<pvtest::DriverRefusal> rows = {
        {1, "0", pvtest::kRefusedZeroAmount},
        {1, "", pvtest::kRefusedZeroAmount},
        {3, "1000000000000", pvtest::kRefusedBigAmount},
        {0, "10000", pvtest::kRefusedNoOper},
        {99, "10000", pvtest::kRefusedNoOper},
        {11, "0", pvtest::kRefusedNoOper},
    };
    for (const pvtest::DriverRefusal& row : rows) {
        request->setReqType(row.op);
        request->setAmount(row.amount);
        NlkSim sim(NlkSim::Link::Tcp, purchaseScript());
        linkTo(sim);
        run();
        EXPECT_EQ(0, sim.connections()) << row.op << " " << row.amount;
        EXPECT_EQ("985", code()) << row.op << " " << row.amount;
        EXPECT_EQ(row.text, text()) << row.op << " " << row.amount;
    }
}

// Operations of the table that no message is written for end before the
// line opens, as an operation without a row does.
TEST_F(NlkRun, OperationsWithoutAMessageEndBeforeTheLineOpens) {
    for (int32_t op : {5, 6, 9, 10, 20, 27, 32, 33, 34, 35, 70, 71, 73, 74, 75, 76}) {
        request->setReqType(op);
        request->setAmount("10000");
        NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(1000)});
        linkTo(sim);
        run();
        EXPECT_EQ(0, sim.connections()) << op;
        EXPECT_EQ("985", code()) << op;
        EXPECT_EQ(pvtest::kRefusedNoOper, text()) << op;
    }
}

TEST_F(NlkRun, RequestData) {
    request->setReqEcrId(98);
    request->setReceiptId(1234);
    linkTcp(1);
    RunDriver* d = makeDriver();
    // Bound, though its initialisation answers false in every case.
    EXPECT_FALSE(d->initInstance(sess.get()));
    EXPECT_EQ(receipt.get(), d->getReceipt());
    EXPECT_EQ(0, d->getExchangeCntIter());
    ASSERT_TRUE(d->doNlkBaseGetParams());
    EXPECT_TRUE(d->doNlkBaseInitial());
    EXPECT_NE("985", code());
    EXPECT_EQ("098", param(F_ECRID));
    EXPECT_EQ("000000001234", param(F_ECRRNMB));
    EXPECT_EQ("643", param(F_CURR));
    EXPECT_EQ("10150", param(F_AMOUNT));
    EXPECT_EQ("0", param(F_TRANSACTIONFEE));
    EXPECT_EQ("10150", param(F_TOTAL));
    EXPECT_EQ(std::string(prot::impl::ecr::getEcrOperName(1)), param(F_OPER));
    EXPECT_EQ("1", param(F_REQID));

    request->setReqType(11);
    EXPECT_FALSE(d->doNlkBaseInitial());
    EXPECT_EQ("0", param(F_AMOUNT));
    EXPECT_EQ("0", param(F_TOTAL));
    EXPECT_EQ("0", std::string(request->getAmount()));
    EXPECT_EQ("11", param(F_REQID));
    // The driver has no balance request of its own.
    EXPECT_EQ("985", code());
}

TEST_F(NlkRun, TerminalIdPerRegister) {
    struct Case {
        const char* tid0;
        int ecr;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"900000009", 5, "900000009"}, {"900000009", 10, "900000009"}, {"1234", 3, "33333333"},
        {"1234", 10, ""},              {"", 4, ""},
    };
    rt.setProperty("vantor.pinpad.tid.3", "33333333");
    rt.setProperty("vantor.pinpad.tid.4", "4444444");
    for (const Case& c : cases) {
        rt.setProperty("vantor.pinpad.tid.0", c.tid0);
        request->setTrmId("");
        request->setReqEcrId(c.ecr);
        linkTcp(1);
        ASSERT_TRUE(makeDriver()->doNlkBaseGetParams());
        EXPECT_EQ(c.want, std::string(request->getTrmId())) << c.tid0 << " ecr " << c.ecr;
    }
}

TEST_F(NlkRun, StatusThenFailedReadThenTheAnswer) {
    // The header after the status overruns its buffer, so the read ends with
    // the status message. The pin pad has the request: it is not sent again,
    // the run reads on and takes the answer.
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait),
                                   NlkSim::send(std::string(257, 'x')), NlkSim::sendFrame(purchaseAnswer("505"))});
    linkTo(sim);
    run();
    EXPECT_EQ(1u, sim.frames().size());
    EXPECT_EQ("106", code());
    EXPECT_TRUE(log->contains("### SA STEP = 3[REPEAT]"));
    EXPECT_TRUE(log->contains("The pin pad has the request: it is not sent again!"));
}

TEST_F(NlkRun, AnswerCutShortIsNotAReasonToSendAgain) {
    // A status, then an answer whose body stops short of its length: the
    // read ends with a message that is neither. The pin pad answered, so the
    // run reads on and takes the answer sent again; one request went out.
    const std::string answer = NlkSim::frame(purchaseAnswer());
    NlkSim sim(NlkSim::Link::Tcp, {NlkSim::awaitFrame(), NlkSim::sendFrame(kStatusWait),
                                   NlkSim::send(answer.substr(0, answer.size() - 10)), NlkSim::pause(1100),
                                   NlkSim::send(answer)});
    linkTo(sim);
    run();
    EXPECT_EQ(1u, sim.frames().size());
    EXPECT_EQ("000", code());
    EXPECT_TRUE(log->contains("No status and no operation: the request is not sent again!"));
}

TEST_F(NlkRun, RunDropsBothObserverLinks) {
    NlkSim sim(NlkSim::Link::Tcp, purchaseScript());
    linkTo(sim);
    RunDriver* d = run();
    EXPECT_FALSE(sess->detach(d));
    EXPECT_FALSE(d->detach(sess.get()));
    driver.reset();
    // A later event of the session reaches no released driver.
    sess->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new basalt::signals::GSubjEvent(1, 1)), true);
    EXPECT_EQ("000", code());
}

} // namespace
} // namespace nlkrun
