// Exchange parameters, the new-request event, the answer object and the
// Unipos step tables.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/usb/AdrUsb.h"
#include "prot/impl/ecr/AEcrData.h"
#include "prot/impl/ecr/EcrDataAnswer.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/ecr/EcrUniSteps.h"
#include "prot/impl/ecr/simple/EcrDataRequest16.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"
#include "prot/impl/ecr/tests/EcrTestSupport.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using ecrtest::EcrTest;
using namespace prot::impl::ecr;

TEST_F(EcrTest, SerialParameters) {
    GRefPtr<EcrDataParams> p(new EcrDataParams("COM3", 9600, 30000));
    EXPECT_EQ(p->m_nLinkType, 1);
    EXPECT_EQ(p->m_nTmOutMsg, 30000);
    EXPECT_EQ(p->getTmOutMsg(), 30000);
    // The byte timeout is no constructor argument; 1000 is expected here and for the TCP and USB
    // forms below.
    EXPECT_EQ(p->m_nTmOutByte, 1000);
    EXPECT_FALSE(p->m_bFlag);
    EXPECT_EQ(p->getAddrTcpip(), nullptr);
    EXPECT_EQ(p->getAddrUsb(), nullptr);
    ASSERT_NE(p->getAddrRs232(), nullptr);
    // Only the port and the speed come from the caller; the remaining "8,N,1,200" must be filled
    // in by the object.
    EXPECT_EQ(p->getAddrRs232()->toString(), "COM3,9600,8,N,1,200");
    EXPECT_STREQ(p->getClassName(), "EcrDataParams");
    EXPECT_NE(p->getInterface("APrData"), nullptr);
    // The lookup answers for the base name but not for the class's own, unlike
    // EcrDataRequestSimple, which knows both.
    EXPECT_EQ(p->getInterface("EcrDataParams"), nullptr);
    EXPECT_FALSE(p->parse("x", 1, 0));
    EXPECT_EQ(p->toString(), "");

    pvtest::CaptureLogger log;
    p->trace(&log);
    const std::vector<pvtest::CapturedLine> lines = log.lines();
    // Stops the test before the fixed indexes below could run past the end of a short log.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().text, "EcrDataParams::trace(),enter");
    EXPECT_EQ(lines[1].text, "{m_nTmOutMsg=30000}");
    EXPECT_EQ(lines[1].level, 4);
    EXPECT_EQ(lines[2].text, "{m_nTmOutByte=1000}");
    // Checked through back() because the lines of the serial address stand between the timeouts
    // and the exit line, and their number is left open.
    EXPECT_EQ(lines.back().text, "EcrDataParams::trace(),exit");
    EXPECT_TRUE(log.contains("COM3"));
    // Has no expectation: the test passes if tracing without a logger returns normally.
    p->trace(nullptr);
}

TEST_F(EcrTest, TcpAndUsbParameters) {
    struct Case {
        const char* port;
        int32_t value;
    };
    // The port is read by its leading digits, so "7979x" gives 7979. Text without leading digits,
    // empty text, null and a negative number all give 0, and the object is still created.
    const Case cases[] = {{"7979x", 7979}, {"8080", 8080}, {"x", 0}, {"", 0}, {nullptr, 0}, {"-5", 0}};
    for (const Case& c : cases) {
        GRefPtr<EcrDataParams> p(new EcrDataParams("127.0.0.1", c.port, 5000));
        EXPECT_EQ(p->m_nLinkType, 3);
        ASSERT_NE(p->getAddrTcpip(), nullptr);
        EXPECT_EQ(p->getAddrTcpip()->getHost(), "127.0.0.1");
        // The label swaps null for a text, since streaming a null char pointer is undefined.
        EXPECT_EQ(p->getAddrTcpip()->getPort(), c.value) << (c.port ? c.port : "(null)");
        EXPECT_EQ(p->m_nTmOutByte, 1000);
        EXPECT_EQ(p->getTmOutMsg(), 5000);
        EXPECT_EQ(p->getAddrRs232(), nullptr);
    }

    GRefPtr<basalt::io::usb::AdrUsb> addr(new basalt::io::usb::AdrUsb("0B00", "0080", "S1", 100));
    GRefPtr<basalt::io::usb::DevParUsb> dev(new basalt::io::usb::DevParUsb(addr));
    GRefPtr<EcrDataParams> u(new EcrDataParams(dev, 30000));
    EXPECT_EQ(u->m_nLinkType, 2);
    EXPECT_EQ(u->getAddrUsb(), dev.get());
    EXPECT_EQ(u->getTmOutMsg(), 30000);
    EXPECT_EQ(u->m_nTmOutByte, 1000);
    EXPECT_EQ(u->getAddrRs232(), nullptr);
    EXPECT_EQ(u->getAddrTcpip(), nullptr);
    // One reference is held by dev in this test and one by the parameters, hence 2; dropping u
    // must bring it back to 1.
    EXPECT_EQ(dev->getRefCount(), 2) << "the parameters hold one reference";
    u.reset();
    EXPECT_EQ(dev->getRefCount(), 1) << "and release it";
}

TEST_F(EcrTest, NewRequestEvent) {
    GRefPtr<EcrEventNewRequest> e(new EcrEventNewRequest(17, nullptr));
    EXPECT_EQ(e->getProtId(), 17);
    // A null text is stored as an empty one, so getRequest can be compared without a null check.
    EXPECT_EQ(e->getRequest(), "");
    EXPECT_STREQ(e->getClassName(), "EcrEventNewRequest");
    GRefPtr<EcrEventNewRequest> f(new EcrEventNewRequest(1, "2 1500 7 805566778899"));
    EXPECT_EQ(f->getRequest(), "2 1500 7 805566778899");
    EXPECT_NE(f->getTime(), nullptr);
}

TEST_F(EcrTest, AnswerObject) {
    GRefPtr<simple::EcrDataRequest16> request(new simple::EcrDataRequest16(5, 1, 25, "643", "100"));
    GRefPtr<EcrDataAnswer> a(new EcrDataAnswer(request.get()));
    ASSERT_NE(a->getRequest(), nullptr);
    // The answer makes its own request of the same class instead of keeping the caller's. That is
    // why the register number is 0 and not the 5 given above.
    EXPECT_NE(a->getRequest(), request.get());
    EXPECT_STREQ(a->getRequest()->getClassName(), "EcrDataRequest16");
    EXPECT_EQ(a->getRequest()->getReqEcrId(), 0) << "a new, empty request";
    EXPECT_FALSE(a->sendAnswerToEcr("0 \"OK\""));
    EXPECT_STREQ(a->getClassName(), "EcrDataAnswer");
    EXPECT_NE(a->getInterface("AEcrData"), nullptr);
    EXPECT_NE(a->getInterface("APrData"), nullptr);
    EXPECT_EQ(a->getInterface("EcrDataAnswer"), nullptr);
    EXPECT_EQ(a->toString(), "");
    EXPECT_FALSE(a->parseDop("x", 1, 0));
    // The code before any answer has been read; 0 would look like success.
    EXPECT_EQ(a->getRetCode(), -1);

    pvtest::CaptureLogger log;
    a->trace(&log);
    // The whole log is compared, so order counts: the base class traces its two flags completely
    // before the derived class writes its enter line.
    const std::vector<std::string> expected = {"AEcrData::trace(),enter", "{m_bIsVerifType=true}",
                                               "{m_bIsVerifCrc=true}", "AEcrData::trace(),exit",
                                               "EcrDataAnswer::trace(),enter", "EcrDataAnswer::trace(),exit"};
    EXPECT_EQ(log.texts(), expected);

    // Without a request there is no class to copy, and the answer must cope with holding none.
    GRefPtr<EcrDataAnswer> none(new EcrDataAnswer(nullptr));
    EXPECT_EQ(none->getRequest(), nullptr);
}

TEST_F(EcrTest, ProtocolIdNames) {
    EXPECT_STREQ(getEcrProtIdName(1), "PROT_ECR_ID_SIMPLE_FILE");
    EXPECT_STREQ(getEcrProtIdName(12), "PROT_ECR_ID_FULL_SMEM");
    EXPECT_STREQ(getEcrProtIdName(17), "PROT_ECR_ID_17_NORDAX");
    // 7 and 0 lie outside the table and share the fallback name, so callers get a printable text
    // and never have to test for null here.
    EXPECT_STREQ(getEcrProtIdName(7), "PROT_ECR_ID_NOTDEF");
    EXPECT_STREQ(getEcrProtIdName(0), "PROT_ECR_ID_NOTDEF");
}

TEST_F(EcrTest, UniposStepTables) {
    const StPrUniStepDescr* dlg = getUniStepDescr(7);
    ASSERT_NE(dlg, nullptr);
    EXPECT_STREQ(dlg->sText, "DLG CASH");
    EXPECT_STREQ(dlg->sName, "enPrUniStepDlgCash");
    // Subtracting the pointers shows that both rows sit in one array and that it is not sorted by
    // code, so a code cannot serve as an index.
    EXPECT_EQ(dlg - getUniStepDescr(8), 1) << "the row of 7 stands after the row of 8";
    // 16 and -2 are just past the two ends of the known codes, -1 to 15, and give null rather than
    // a fallback row.
    EXPECT_EQ(getUniStepDescr(16), nullptr);
    EXPECT_EQ(getUniStepDescr(-2), nullptr);
    ASSERT_NE(getUniStepDescr(-1), nullptr);
    EXPECT_STREQ(getUniStepDescr(15)->sText, "ST.NOTDEF");
    EXPECT_STREQ(getUniStepDescr(1)->sText, "HOST CONNNECT");

    // The text is padded with blanks: 13 characters plus 11 make 24, the length of
    // "EXCHST.HANDL_MSG_FROM_PP", so the names line up.
    EXPECT_EQ(std::string(getExchStepDescr(5)->sText), std::string("EXCHST.NOTDEF").append(11, ' '));
    // Unlike the table above, an unknown code here falls back to the row of 0, so the same pointer
    // comes back and not null.
    EXPECT_EQ(getExchStepDescr(5), getExchStepDescr(0));
    EXPECT_STREQ(getExchStepDescr(6)->sText, "EXCHST.MAX");
    EXPECT_EQ(std::string(getExchStepDescr(4)->sText), "EXCHST.HANDL_MSG_FROM_PP");
    EXPECT_EQ(std::string(getExchStepDescr(1)->sText).size(), 24u);
}
