// Protocol addresses: kinds, class names, text forms, set from text, traces.
#include <gtest/gtest.h>

#include "framework/io/rs232/AddrRs232.h"
#include "framework/io/tcpip/AddrTcpip.h"
#include "framework/io/usb/AdrUsb.h"
#include "prot/io/APrAddr.h"
#include "prot/io/rs232/PrAddrRs232.h"
#include "prot/io/tcpip/ProtAddrTcpip.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using prot::base::APrAddr;
using prot::base::PrAddrBase;
using prot::io::rs232::PrAddrRs232;
using prot::io::tcpip::ProtAddrTcpip;
using prot::io::tcpip::ProtAddrTcpipSsl;

namespace {

// Runs one table over every way of making an address. The TCP and TLS rows expect the name
// "APrAddr" because those classes do not override getClassName().
TEST(ProtAddr, KindsAndClassNames) {
    GRefPtr<APrAddr> tcp(new ProtAddrTcpip("127.0.0.1", 1430));
    GRefPtr<APrAddr> tls(new ProtAddrTcpipSsl());
    GRefPtr<APrAddr> ser(new PrAddrRs232());
    GRefPtr<basalt::io::usb::AdrUsb> usb(new basalt::io::usb::AdrUsb("0B00", "0080", "12345678", 100));
    // The same USB address gets kind 2 here and kind 3 in the next line: the argument's type picks
    // the constructor, and the constructor sets the kind.
    GRefPtr<APrAddr> fromPtr(new PrAddrBase(usb.get()));
    GRefPtr<APrAddr> fromRef(new PrAddrBase(GRefPtr<basalt::io::AAddr>(usb.get())));

    // The rows hold plain pointers; the counted references above keep the objects alive while the
    // table is used.
    struct Row {
        APrAddr* addr;
        int kind;
        const char* name;
    } rows[] = {
        {tcp.get(), 3, "APrAddr"},    {tls.get(), 4, "APrAddr"},       {ser.get(), 1, "PrAddrRs232"},
        {fromPtr.get(), 2, "PrAddrBase"}, {fromRef.get(), 3, "PrAddrBase"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.addr->getKind(), r.kind) << r.name;
        EXPECT_STREQ(r.addr->getClassName(), r.name);
        EXPECT_FALSE(r.addr->getAddr().isNull()) << r.name;
    }
    // Both device forms share the address given.
    EXPECT_EQ(fromPtr->getAddr().get(), usb.get());
    EXPECT_EQ(fromRef->getAddr().get(), usb.get());
    // Only the serial address has a text form; the others refuse text.
    EXPECT_EQ(tcp->toString(), "");
    EXPECT_EQ(tls->toString(), "");
    EXPECT_EQ(tcp->parse("h,1,"), -1);
    EXPECT_EQ(fromPtr->parse("x"), -1);
}

TEST(ProtAddr, TcpAddressHoldsHostAndPort) {
    ProtAddrTcpip tcp("pinpad.local", 2000);
    ASSERT_NE(tcp.getAddrTcpip(), nullptr);
    EXPECT_EQ(tcp.getAddrTcpip()->getHost(), "pinpad.local");
    EXPECT_EQ(tcp.getAddrTcpip()->getPort(), 2000);
    // A TLS address starts without a host, since its constructor takes no arguments.
    ProtAddrTcpipSsl tls;
    ASSERT_NE(tls.getAddrTcpipSsl(), nullptr);
    EXPECT_EQ(tls.getAddrTcpipSsl()->getHost(), "");
}

// The text lists port, baud rate, byte size, parity, stop bits and time-out, so the default reads
// "1,115200,8,N,1,200".
TEST(ProtAddr, SerialSetFromText) {
    PrAddrRs232 ser;
    EXPECT_EQ(ser.toString(), "1,115200,8,N,1,200");
    basalt::io::rs232::AddrRs232* before = ser.getAddrRs232();

    // A null text returns before a new address is made, so the held pointer and its settings both
    // stay the same.
    EXPECT_EQ(ser.parse(nullptr), -1);
    EXPECT_EQ(ser.getAddrRs232(), before);
    EXPECT_EQ(ser.toString(), "1,115200,8,N,1,200");

    // This replaces the held object. The wrapper had the only counted reference to the old one, so
    // the pointer saved in "before" must not be used from here on.
    EXPECT_EQ(ser.parse("2,9600,7,E,2,500"), 1);
    EXPECT_EQ(ser.toString(), "2,9600,7,E,2,500");
    // A short text starts again from the defaults, not from the old address.
    ser.parse("/dev/ttyS3");
    // Only the port was given. The baud rate is back at 115200 although the address held 9600 a
    // moment ago.
    EXPECT_EQ(ser.toString(), "/dev/ttyS3,115200,8,N,1,200");
}

// The argument's type decides: a value is copied into a new object, whereas a counted reference is
// taken over as it is, so both sides then see the same settings.
TEST(ProtAddr, SerialFromValueCopiesAndFromReferenceShares) {
    basalt::io::rs232::AddrRs232 value("/dev/ttyUSB0", 19200, 8, 'N', 1, 300);
    PrAddrRs232 copy(value);
    EXPECT_NE(copy.getAddrRs232(), &value);
    EXPECT_EQ(copy.toString(), "/dev/ttyUSB0,19200,8,N,1,300");

    GRefPtr<basalt::io::rs232::AddrRs232> shared(new basalt::io::rs232::AddrRs232());
    PrAddrRs232 wrap{GRefPtr<basalt::io::AAddr>(shared.get())};
    EXPECT_EQ(wrap.getAddrRs232(), shared.get());
    EXPECT_EQ(wrap.getAddr().get(), shared.get());
}

TEST(ProtAddr, TracesWrapTheFrameworkTrace) {
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    ProtAddrTcpip tcp("127.0.0.1", 5);
    ProtAddrTcpipSsl tls;
    // A text that can be recognised, to be searched for in the complete log further down.
    tls.getAddrTcpipSsl()->setSslPassword("Secret-Pw-123456");
    PrAddrRs232 ser;
    tcp.trace(log.get());
    tls.trace(log.get());
    ser.trace(log.get());
    const auto lines = log->texts();
    // Position of the first line equal to the text, or -1. Whole lines are compared, so a longer
    // line that merely contains the text does not count.
    auto indexOf = [&](const char* t) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == t)
                return static_cast<int>(i);
        return -1;
    };
    for (const char* cls : {"ProtAddrTcpip", "ProtAddrTcpipSsl", "PrAddrRs232"}) {
        const std::string enter = std::string(cls) + "::trace(),enter";
        const std::string exit = std::string(cls) + "::trace(),exit";
        const int e = indexOf(enter.c_str());
        const int x = indexOf(exit.c_str());
        ASSERT_GE(e, 0) << cls;
        // Needs at least one line between the two: enter at 0 and exit at 1 fails, exit at 2
        // passes.
        ASSERT_GT(x, e + 1) << cls;  // the framework address traced in between
    }
    EXPECT_FALSE(log->contains("Secret-Pw-123456"));

    // The device form has no lines of its own; no logger, no trace.
    log->clear();
    GRefPtr<basalt::io::tcpip::AddrTcpip> a(new basalt::io::tcpip::AddrTcpip("h", 1u));
    PrAddrBase base{GRefPtr<basalt::io::AAddr>(a.get())};
    base.trace(log.get());
    // This text is also the tail of the ProtAddrTcpip enter line traced earlier, which is why the
    // log had to be cleared before this part.
    EXPECT_TRUE(log->contains("AddrTcpip::trace(),enter"));
    EXPECT_FALSE(log->contains("PrAddrBase"));
    // Nothing to compare here: the calls only have to return without using the null logger.
    tcp.trace(nullptr);
    base.trace(nullptr);
}

} // namespace
