/*
 * Checks how serial port and USB addresses are read from comma-separated text, written back,
 * traced to a logger and queried by interface name. Several tests call parse repeatedly on one
 * object, and since fields missing from the text keep their values, later expectations depend on
 * the earlier calls and their order. Objects are local to each test, so the tests themselves can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/io/rs232/AddrRs232.h"
#include "framework/io/usb/AdrUsb.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::io::rs232::AddrRs232;
using basalt::io::usb::AdrUsb;

namespace {

// Compares all six serial fields. EXPECT is used rather than ASSERT, so one call reports every
// field that differs, though the failure points at a line in here and not at the caller.
void expectRs232(const AddrRs232& a, const char* port, int baud, int bytes, char parity, int stop, int tmout)
{
    EXPECT_EQ(port, a.getPort());
    EXPECT_EQ(baud, a.getBaudRate());
    EXPECT_EQ(bytes, a.getByteSize());
    EXPECT_EQ(parity, a.getParity());
    EXPECT_EQ(stop, a.getStopBits());
    EXPECT_EQ(tmout, a.getTimeOut());
}

TEST(IoAddrRs232, DefaultsAndText)
{
    AddrRs232 a;
    expectRs232(a, "1", 115200, 8, 'N', 1, 200);
    EXPECT_EQ("1,115200,8,N,1,200", a.toString());
    AddrRs232 b("COM2", 9600, 7, 'E', 2, 500);
    EXPECT_EQ("COM2,9600,7,E,2,500", b.toString());
}

TEST(IoAddrRs232, Parse)
{
    AddrRs232 a;
    // Null text is refused with 0 and leaves the fields as they were; the defaults are checked
    // again right after.
    EXPECT_EQ(0, a.parse(nullptr, nullptr));
    expectRs232(a, "1", 115200, 8, 'N', 1, 200);

    EXPECT_EQ(1, a.parse("COM3,9600,7,E,2,500", nullptr));
    expectRs232(a, "COM3", 9600, 7, 'E', 2, 500);

    // Only the fields given change; surplus fields are ignored.
    AddrRs232 b;
    EXPECT_EQ(1, b.parse("COM3", nullptr));
    expectRs232(b, "COM3", 115200, 8, 'N', 1, 200);
    // Only the first character of the parity field is kept, with its case unchanged, so "odd"
    // gives 'o' and not 'O'. The seventh and eighth fields, x and y, have no effect.
    EXPECT_EQ(1, b.parse("/dev/ttyUSB0,19200,8,odd,1,300,x,y", nullptr));
    expectRs232(b, "/dev/ttyUSB0", 19200, 8, 'o', 1, 300);
    // Bad numbers become 0.
    EXPECT_EQ(1, b.parse("COM1,fast", nullptr));
    EXPECT_EQ(0, b.getBaudRate());

    // An empty parity field gives the character 0, written back as an empty
    // field, so the text reads back unchanged.
    AddrRs232 c;
    EXPECT_EQ(1, c.parse("COM4,4800,8,,1,250", nullptr));
    EXPECT_EQ('\0', c.getParity());
    EXPECT_EQ("COM4,4800,8,,1,250", c.toString());
    AddrRs232 d;
    // The second object starts with parity 'N' and time-out 200, so finding 0 and 250 afterwards
    // proves both came from the text.
    d.parse(c.toString().c_str(), nullptr);
    expectRs232(d, "COM4", 4800, 8, '\0', 1, 250);

    // A trailing empty field counts: the sixth value becomes 0.
    AddrRs232 e("COM2", 9600, 7, 'E', 2, 500);
    EXPECT_EQ(1, e.parse("COM7,1200,8,N,1,", nullptr));
    expectRs232(e, "COM7", 1200, 8, 'N', 1, 0);
    AddrRs232 f("COM2", 9600, 7, 'E', 2, 500);
    // The comma makes a second, empty field, so the baud rate goes from 9600 to 0, while fields
    // three to six keep their constructor values. "COM3" without a comma left the rate alone
    // above.
    EXPECT_EQ(1, f.parse("COM7,", nullptr));
    expectRs232(f, "COM7", 0, 7, 'E', 2, 500);
}

TEST(IoAddrRs232, TraceAndTokens)
{
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    AddrRs232 a("COM3", 9600, 7, 'E', 2, 500);
    a.trace(nullptr);
    a.trace(log.get());
    ASSERT_EQ(1u, log->lines().size());
    // The traced text omits the time-out of 500, unlike toString, which ends with it.
    EXPECT_EQ("{sPort=COM3,nBaudRate=9600,nByteSize=7,cParity=E,nStopBits=2}", log->lines()[0].text);
    EXPECT_EQ(3, log->lines()[0].level);

    // Emptied so that the token lines start at index 0 again.
    log->clear();
    // Given a logger, parse writes one line per field, numbered from 0; the two fields here give
    // exactly two lines.
    a.parse("COM5,1200", log.get());
    ASSERT_EQ(2u, log->texts().size());
    EXPECT_EQ("token[0]=COM5", log->texts()[0]);
    EXPECT_EQ("token[1]=1200", log->texts()[1]);
}

TEST(IoAdrUsb, ParseTextAndTrace)
{
    AdrUsb a("0x1234", "0x5678", "SN1", 300);
    EXPECT_EQ("vid=0x1234,pid=0x5678,serid=SN1,tmout=300", a.toString());
    EXPECT_EQ(0, a.parse(nullptr, nullptr));
    EXPECT_EQ("0x1234", a.getVid());

    // Fields four and five are skipped for USB addresses: x and y show up nowhere, and the
    // time-out is taken from the sixth field.
    EXPECT_EQ(1, a.parse("a,b,c,x,y,700", nullptr));
    EXPECT_EQ("a", a.getVid());
    EXPECT_EQ("b", a.getPid());
    EXPECT_EQ("c", a.getSerId());
    EXPECT_EQ(700, a.getTimeOut());
    // Without a sixth field the time-out stays.
    EXPECT_EQ(1, a.parse("v2,p2", nullptr));
    EXPECT_EQ("v2", a.getVid());
    EXPECT_EQ("p2", a.getPid());
    // Still "c" from the previous parse, because this text has only two fields.
    EXPECT_EQ("c", a.getSerId());
    EXPECT_EQ(700, a.getTimeOut());
    // A trailing empty field counts: the serial id becomes empty.
    EXPECT_EQ(1, a.parse("v2,p2,", nullptr));
    EXPECT_EQ("", a.getSerId());
    EXPECT_EQ(1, a.parse("v2,p2,c,x,y,", nullptr));
    EXPECT_EQ(0, a.getTimeOut());
    // Restores the serial id and a non-zero time-out, which the trace check below expects.
    a.parse("v2,p2,c,x,y,700", nullptr);

    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    a.trace(nullptr);
    a.trace(log.get());
    ASSERT_EQ(1u, log->lines().size());
    EXPECT_EQ("AdrUsb:vid=v2,pid=p2,serid=c,tmout=700", log->lines()[0].text);
    EXPECT_EQ(3, log->lines()[0].level);

    AdrUsb empty;
    // The time-out defaults to 0 here, whereas the serial address starts with 200.
    EXPECT_EQ("vid=,pid=,serid=,tmout=0", empty.toString());
}

TEST(IoAddr, InterfaceQueries)
{
    GRefPtr<AddrRs232> r(new AddrRs232());
    GRefPtr<AdrUsb> u(new AdrUsb());
    EXPECT_EQ(r.get(), static_cast<AddrRs232*>(r->getInterface("AddrRs232")));
    EXPECT_EQ(nullptr, r->getInterface("AddrTcpip"));
    // A name other than the object's own class gives null, as does a null name below, so callers
    // must check the result before using it.
    EXPECT_EQ(nullptr, r->getInterface("AAddr"));
    EXPECT_EQ(u.get(), static_cast<AdrUsb*>(u->getInterface("AdrUsb")));
    EXPECT_EQ(nullptr, u->getInterface("AddrRs232"));
    EXPECT_EQ(nullptr, u->getInterface(nullptr));
    EXPECT_STREQ("AddrRs232", r->getClassName());
    EXPECT_STREQ("AdrUsb", u->getClassName());
}

} // namespace
