/*
 * Checks which concrete classes the factory functions create for a type or kind number. The caller
 * receives interface references, so the tests identify a class by its name and cast down only
 * where they need parts of the implementation, such as the serial device or the socket layer.
 * Numbers without an entry give a null reference.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/io/DevFactory.h"
#include "framework/io/rs232/DevRs232Simple.h"
#include "framework/io/tcpip/DevTcpipCliImplNew.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::io::IDevice;

namespace {

GRefPtr<basalt::logger::ALogger> logger()
{
    // One logger is created on first use and shared by the tests here; each call hands out another
    // counted reference to it.
    static GRefPtr<pvtest::CaptureLogger> lg = pvtest::makeCaptureLogger("factory.log");
    return GRefPtr<basalt::logger::ALogger>(lg);
}

} // namespace

TEST(IoFactory, TypesGiveTheirDeviceClasses)
{
    struct Row {
        int type;
        const char* cls;
    };
    const Row rows[] = {
        {2, "DevRs232Simple"}, {3, "DevRs232Simple"},     {4, "DevUsbSimple"},
        {5, "DevTcpIp"},       {6, "DevTcpipCliImplNew"}, {7, "DevTcpipCliImplNew"},
    };
    for (const Row& r : rows) {
        GRefPtr<IDevice> dev = basalt::io::createDevice(logger(), r.type);
        // Stops the test here, since the next line would call through a null reference.
        ASSERT_FALSE(dev.isNull()) << "type " << r.type;
        EXPECT_STREQ(r.cls, dev->getClassName()) << "type " << r.type;
    }
}

TEST(IoFactory, SerialTypesChooseTheirImplementation)
{
    using basalt::impl::simple::io::rs232::DevRs232Simple;
    GRefPtr<IDevice> d2 = basalt::io::createDevice(logger(), 2);
    GRefPtr<IDevice> d3 = basalt::io::createDevice(logger(), 3);
    // static_cast checks nothing at run time; it holds because types 2 and 3 create a
    // DevRs232Simple, as the table above pins. d2 and d3 must stay alive while s2 and s3 are used.
    auto* s2 = static_cast<DevRs232Simple*>(d2.get());
    auto* s3 = static_cast<DevRs232Simple*>(d3.get());
    EXPECT_STREQ("GSerDeviceImplGx", s2->getSerDevice()->getClassName());
    EXPECT_STREQ("GSerDeviceImplGx1", s3->getSerDevice()->getClassName());
    EXPECT_EQ(nullptr, d2->getTransfer());
}

TEST(IoFactory, TcpClientsGetTheirOwnSocketLayers)
{
    using basalt::impl::simple::io::tcpip::DevTcpipCliImplNew;
    GRefPtr<IDevice> a = basalt::io::createDevice(logger(), 6);
    GRefPtr<IDevice> b = basalt::io::createDevice(logger(), 6);
    GRefPtr<IDevice> c = basalt::io::createDevice(logger(), 7);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    ASSERT_FALSE(c.isNull());
    EXPECT_FALSE(a->isOpened());
    EXPECT_FALSE(a->isConnected());
    auto* da = static_cast<DevTcpipCliImplNew*>(a.get());
    auto* db = static_cast<DevTcpipCliImplNew*>(b.get());
    auto* dc = static_cast<DevTcpipCliImplNew*>(c.get());
    ASSERT_FALSE(da->getSocketAL().isNull());
    // Two devices of the same type each need a socket layer of their own.
    EXPECT_NE(da->getSocketAL().get(), db->getSocketAL().get());
    EXPECT_STREQ("TcpSocketWrapper", da->getSocketAL()->getClassName());
    // Types 6 and 7 give the same device class and differ in this layer: TcpSocketWrapper for 6,
    // SSLSocketOverAL for 7.
    EXPECT_STREQ("SSLSocketOverAL", dc->getSocketAL()->getClassName());
}

TEST(IoFactory, TypesOutsideTheTableGiveNothing)
{
    // 1 and 8 lie directly beside the valid range 2 to 7.
    for (int type : {-1, 0, 1, 8, 100})
        EXPECT_TRUE(basalt::io::createDevice(logger(), type).isNull()) << "type " << type;
}

TEST(IoFactory, ListenerOfKindOneOnly)
{
    GRefPtr<basalt::io::IDevListener> l = basalt::io::createListener(logger(), 1);
    ASSERT_FALSE(l.isNull());
    EXPECT_STREQ("DevTcpIpListener", l->getClassName());
    for (int kind : {0, 2, -1})
        EXPECT_TRUE(basalt::io::createListener(logger(), kind).isNull()) << "kind " << kind;
}

TEST(IoFactory, ConsoleIsAGConsole)
{
    GRefPtr<basalt::io::cons::AConsole> c = basalt::io::createConsole(logger());
    ASSERT_FALSE(c.isNull());
    EXPECT_STREQ("GConsole", c->getClassName());
    // Nothing is open yet: the forwarded operations do nothing.
    EXPECT_EQ(0, c->write("x"));
    EXPECT_FALSE(c->reserved());
    c->close();
}
