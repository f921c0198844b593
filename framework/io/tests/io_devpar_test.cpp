/*
 * Checks the parameter objects handed to a device on opening. Five kinds are asked for their
 * interface under a list of names, their own, the others' and invalid ones, and must answer with
 * themselves or null. The second test checks what the objects carry: a counted address or a raw
 * socket pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/io/ADevPar.h"
#include "framework/io/rs232/DevParRs232.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/tcpip/DevParTcpip.h"
#include "framework/io/tcpip/DevTcpIpParams.h"
#include "framework/io/usb/DevParUsb.h"

using basalt::base::GRefPtr;
using basalt::base::IGUnk;
using basalt::io::ADevPar;

namespace {

TEST(IoDevPar, InterfaceQueriesAnswerOwnAndBaseNames)
{
    GRefPtr<ADevPar> base(new ADevPar());
    GRefPtr<ADevPar> tcp(new basalt::io::tcpip::DevParTcpip());
    GRefPtr<ADevPar> rs(new basalt::io::rs232::DevParRs232());
    GRefPtr<ADevPar> usb(new basalt::io::usb::DevParUsb());
    GRefPtr<ADevPar> sock(new basalt::impl::simple::io::tcpip::DevTcpIpParams(nullptr));

    const char* names[] = {"ADevPar", "DevParTcpip", "DevParRs232", "DevParUsb", "DevTcpIpParams",
                           "DevParTcpipSSL", "adevpar", "", nullptr};
    const struct {
        ADevPar* obj;
        const char* className;
        // The names this object answers to, with null in an unused place. DevParRs232 and
        // DevTcpIpParams answer to the base name only, not to their own.
        const char* answers[2];
    } rows[] = {
        {base.get(), "ADevPar", {"ADevPar", nullptr}},
        {tcp.get(), "DevParTcpip", {"DevParTcpip", "ADevPar"}},
        {rs.get(), "DevParRs232", {"ADevPar", nullptr}},
        {usb.get(), "DevParUsb", {"DevParUsb", "ADevPar"}},
        {sock.get(), "DevTcpIpParams", {"ADevPar", nullptr}},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(r.className, r.obj->getClassName());
        for (const char* name : names) {
            bool answers = false;
            // Names are compared by content. Both null checks come first because a std::string
            // must not be built from or compared with a null pointer.
            for (const char* a : r.answers)
                answers = answers || (a && name && std::string(a) == name);
            IGUnk* expected = answers ? static_cast<IGUnk*>(r.obj) : nullptr;
            EXPECT_EQ(expected, r.obj->getInterface(name)) << r.className << " asked " << (name ? name : "null");
        }
    }
}

TEST(IoDevPar, Contents)
{
    basalt::io::tcpip::DevParTcpip plain;
    EXPECT_TRUE(plain.getAddr().isNull());
    EXPECT_EQ(0, plain.getValue());
    GRefPtr<basalt::io::AAddr> addr(new basalt::io::tcpip::AddrTcpip("h", 1u));
    {
        basalt::io::tcpip::DevParTcpip withAddr(addr);
        EXPECT_EQ(addr.get(), withAddr.getAddr().get());
        // One reference is addr's, the other the parameter object's, which gives it up at the end
        // of the block.
        EXPECT_EQ(2, addr->getRefCount());
    }
    EXPECT_EQ(1, addr->getRefCount());

    basalt::io::usb::DevParUsb usb;
    EXPECT_TRUE(usb.getAddr().isNull());
    EXPECT_EQ(0, usb.getValue());
    GRefPtr<basalt::io::usb::AdrUsb> u(new basalt::io::usb::AdrUsb("v", "p", "s", 1));
    usb.setAddr(u);
    EXPECT_EQ("v", usb.getAddr()->getVid());

    int dummy = 0;
    // Only the address matters. There is no socket behind it, so DevTcpIpParams must hand the
    // pointer back without using it.
    auto* sock = reinterpret_cast<basalt::impl::simple::io::tcpip::TcpSockImpl*>(&dummy);
    basalt::impl::simple::io::tcpip::DevTcpIpParams p(sock);
    EXPECT_EQ(sock, p.getSocket());
}

} // namespace
