/*
 * Checks how runtime properties become the parameter records that a session carries for its
 * pin-pad link and its host. A test sets properties, calls createSessParams, createEcrParams or
 * createHostParams with a session id (0 for the main session) and fetches the stored record by its
 * name. Host parameters also depend on the op of the session's request, so that request is put in
 * place first. A record is fetched again after a further call, because the call stores a new one.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/io/usb/AdrUsb.h"
#include "payvantor/app/tests/params/ParamsFixture.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"

using prot::impl::ecr::EcrDataParams;
using prot::impl::host::svhyper::ProtHyperHostParams;

namespace {

class SessParams : public pvtest::ParamsFixture {};

TEST_F(SessParams, MainSessionAsZeroPassesTheChecksAndGetsAllParameters) {
    putRequest(mainSess.get(), 1);
    params->createSessParams(0);
    EXPECT_TRUE(codes().empty());
    EXPECT_NE(data<EcrDataParams>(mainSess.get(), "EcrDataParams"), nullptr);
    EXPECT_NE(data<ProtHyperHostParams>(mainSess.get(), "ProtHyperHostParams"), nullptr);
    // The id decides who gets the records: a call for the main session must leave the other one
    // empty.
    EXPECT_EQ(data<EcrDataParams>(other.get(), "EcrDataParams"), nullptr);

    params->createSessParams(other->getSessId());
    EXPECT_TRUE(codes().empty());
    EXPECT_NE(data<EcrDataParams>(other.get(), "EcrDataParams"), nullptr);
    EXPECT_TRUE(log->contains("VantorRtInstEmv::createGuiParams(),enter"));
}

TEST_F(SessParams, UnknownIdRecords984AndBuildsNothing) {
    // An id 1000 above an open session belongs to none. The call must stop there and not fall back
    // to the main session, whose records are checked to be absent.
    const int32_t unknown = other->getSessId() + 1000;
    params->createSessParams(unknown);
    EXPECT_EQ(codes(), std::vector<int>{984});
    EXPECT_TRUE(log->contains("###Error:Session not opened!"));
    EXPECT_EQ(data<EcrDataParams>(mainSess.get(), "EcrDataParams"), nullptr);
    EXPECT_EQ(data<ProtHyperHostParams>(mainSess.get(), "ProtHyperHostParams"), nullptr);
    EXPECT_FALSE(params->createEcrParams(unknown));
    EXPECT_TRUE(log->contains("VantorRtInstEmv::createEcrParams(),exit,false"));
}

// ---- link parameters

TEST_F(SessParams, SerialLinkByDefaultAndForAnyOtherType) {
    // The absent type has to come first, because a property once set stays in rt for the later
    // passes. The cast gives the list one element type, which a bare nullptr beside strings would
    // not. "IP" in capitals is not "ip" and ends up as serial like an unknown word.
    for (const char* type : {static_cast<const char*>(nullptr), "RS232", "IP", "serial"}) {
        SCOPED_TRACE(type ? type : "(absent)");
        if (type != nullptr)
            rt.setProperty("vantor.pinpad.line.type", type);
        ASSERT_TRUE(params->createEcrParams(0));
        EcrDataParams* p = data<EcrDataParams>(mainSess.get(), "EcrDataParams");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_nLinkType, EcrDataParams::enLinkRs232);
        ASSERT_NE(p->getAddrRs232(), nullptr);
        EXPECT_EQ(p->getAddrRs232()->getPort(), "999");
        EXPECT_EQ(p->getAddrRs232()->getBaudRate(), 9600);
        EXPECT_EQ(p->getTmOutMsg(), 30000);
    }
    rt.setProperty("vantor.pinpad.line.type", "rs232");
    rt.setProperty("vantor.pinpad.port", "/dev/ttyS3");
    // Text that is no number gives a rate of 0, not the default 9600, which applies when the
    // property is absent.
    rt.setProperty("vantor.pinpad.baudrate", "fast");
    rt.setProperty("vantor.pinpad.timeout", "1500");
    ASSERT_TRUE(params->createEcrParams(0));
    EcrDataParams* p = data<EcrDataParams>(mainSess.get(), "EcrDataParams");
    EXPECT_EQ(p->getAddrRs232()->getPort(), "/dev/ttyS3");
    EXPECT_EQ(p->getAddrRs232()->getBaudRate(), 0);
    EXPECT_EQ(p->getTmOutMsg(), 1500);
}

TEST_F(SessParams, TcpAndUsbLinksWithTheirDefaults) {
    rt.setProperty("vantor.pinpad.line.type", "ip");
    ASSERT_TRUE(params->createEcrParams(0));
    EcrDataParams* tcp = data<EcrDataParams>(mainSess.get(), "EcrDataParams");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->m_nLinkType, EcrDataParams::enLinkTcpip);
    ASSERT_NE(tcp->getAddrTcpip(), nullptr);
    EXPECT_EQ(tcp->getAddrTcpip()->getHost(), "127.0.0.1");
    EXPECT_EQ(tcp->getAddrTcpip()->getPort(), 7979);
    EXPECT_EQ(tcp->getTmOutMsg(), 30000);

    rt.setProperty("vantor.pinpad.line.type", "usb");
    ASSERT_TRUE(params->createEcrParams(0));
    // The session now holds another record, so from here on tcp is only compared and no longer
    // read.
    EcrDataParams* usb = data<EcrDataParams>(mainSess.get(), "EcrDataParams");
    ASSERT_NE(usb, nullptr);
    EXPECT_NE(usb, tcp);  // replaced
    EXPECT_EQ(usb->m_nLinkType, EcrDataParams::enLinkUsb);
    ASSERT_NE(usb->getAddrUsb(), nullptr);
    basalt::io::usb::AdrUsb* a = usb->getAddrUsb()->getAddr().get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getVid(), "1234");
    EXPECT_EQ(a->getPid(), "0101");
    EXPECT_EQ(a->getSerId(), "0");
    // The default time-out reaches the USB address itself as well, not just the parameter record.
    EXPECT_EQ(a->getTimeOut(), 30000);
}

// ---- host parameters, plain TCP

TEST_F(SessParams, PlainHostByOperation) {
    struct Case {
        int32_t op;
        const char* host;
        int32_t port;
    };
    rt.setProperty("host.ip", "10.1.1.1");
    rt.setProperty("host.tms.ip", "10.2.2.2");
    // No port is set, so the defaults show: 1430 with host.ip, 52000 with host.tms.ip. Ops 28, 29,
    // 35 and 36 go to the second host; 37 is the neighbour that must not.
    for (const Case& c : {Case{1, "10.1.1.1", 1430}, Case{2, "10.1.1.1", 1430}, Case{28, "10.2.2.2", 52000},
                          Case{29, "10.2.2.2", 52000}, Case{35, "10.2.2.2", 52000}, Case{36, "10.2.2.2", 52000},
                          Case{37, "10.1.1.1", 1430}}) {
        SCOPED_TRACE(c.op);
        putRequest(mainSess.get(), c.op);
        ASSERT_TRUE(params->createHostParams(0));
        ProtHyperHostParams* h = data<ProtHyperHostParams>(mainSess.get(), "ProtHyperHostParams");
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->getAddressTcpip(), nullptr);
        EXPECT_EQ(h->getAddressSsl(), nullptr);
        // The address is held through a base type; a null result of the cast would mean another
        // kind of address.
        auto* addr = dynamic_cast<basalt::io::tcpip::AddrTcpip*>(h->getAddressTcpip()->getAddr().get());
        ASSERT_NE(addr, nullptr);
        EXPECT_EQ(addr->getHost(), c.host);
        EXPECT_EQ(addr->getPort(), c.port);
        EXPECT_EQ(h->getTmOut(), 60000);
        EXPECT_EQ(h->m_nAddrSource, ProtHyperHostParams::enAddrSrcConfig);
    }
    EXPECT_TRUE(codes().empty());
}

TEST_F(SessParams, PlainHostDefaultsTimeOutAndPinpadAddress) {
    putRequest(mainSess.get(), 1);
    // The protocol "alone" gives a plain TCP address too, and without host.ip the host is the
    // local machine.
    rt.setProperty("host.prot", "alone");
    rt.setProperty("host.timeout", "45000");
    rt.setProperty("host.adr", "pp");
    ASSERT_TRUE(params->createHostParams(0));
    ProtHyperHostParams* h = data<ProtHyperHostParams>(mainSess.get(), "ProtHyperHostParams");
    ASSERT_NE(h, nullptr);
    auto* addr = dynamic_cast<basalt::io::tcpip::AddrTcpip*>(h->getAddressTcpip()->getAddr().get());
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->getHost(), "127.0.0.1");
    EXPECT_EQ(addr->getPort(), 1430);
    EXPECT_EQ(h->getTmOut(), 45000);
    EXPECT_EQ(h->m_nAddrSource, 2);
}

TEST_F(SessParams, UnknownHostProtocolStoresARecordWithoutAddress) {
    putRequest(mainSess.get(), 1);
    rt.setProperty("host.prot", "xyz");
    // The call fails without recording a code, and the record is still stored. A reader of it must
    // therefore expect a null address.
    EXPECT_FALSE(params->createHostParams(0));
    ProtHyperHostParams* h = data<ProtHyperHostParams>(mainSess.get(), "ProtHyperHostParams");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getAddress(), nullptr);
    EXPECT_TRUE(codes().empty());
}

} // namespace
