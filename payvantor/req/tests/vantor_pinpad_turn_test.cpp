// The pin pad's own turn is named by the peer the family's driver really
// talks to: registers on one pin pad share it, registers whose settings name
// no peer of ours (a library that owns its link, a port that cannot be
// connected to) do not meet on a made-up one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/config/GPropertiesSimple.h"
#include "payvantor/req/RequestGate.h"
#include "testing/support/OwnMounts.h"
#include "testing/support/TempFiles.h"

namespace {

using basalt::base::GRefPtr;
using basalt::impl::simple::utils::prop::GPropertiesSimple;

struct TurnCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    const char* expected;
};

std::string turnOf(const std::vector<std::pair<const char*, const char*>>& settings) {
    GRefPtr<GPropertiesSimple> props(new GPropertiesSimple());
    for (const auto& s : settings)
        props->setProperty(s.first, s.second);
    return vantor::req::pinPadTurnLockName(props.get()).c_str();
}

TEST(PinPadTurn, NamedByThePeerTheDriverTalksTo) {
    const std::vector<TurnCase> cases = {
        {"TCP line",
         {{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.0.0.1"}, {"vantor.pinpad.line.port", "2000"}},
         "PinPadTurn:tcp:127.0.0.1:2000"},
        // The driver connects to the IPv4 address the device layer resolves:
        // the turn is that address, whatever form names it.
        {"TCP line, numeric form that is no dotted quad",
         {{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.1"}, {"vantor.pinpad.line.port", "2000"}},
         "PinPadTurn:tcp:127.0.0.1:2000"},
        {"TCP line, a name that does not resolve: its text",
         {{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "NoSuchPinPad.invalid"}, {"vantor.pinpad.line.port", "2000"}},
         "PinPadTurn:tcp:nosuchpinpad.invalid:2000"},
        {"TCP line, port with leading zeros",
         {{"vantor.pinpad.type", "unipos"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.0.0.1"}, {"vantor.pinpad.line.port", "02000"}},
         "PinPadTurn:tcp:127.0.0.1:2000"},
        {"TCP line, port 0",
         {{"vantor.pinpad.type", "nlkbase"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.0.0.1"}, {"vantor.pinpad.line.port", "0"}},
         ""},
        {"TCP line, port past 65535",
         {{"vantor.pinpad.type", "castles"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.0.0.1"}, {"vantor.pinpad.line.port", "65536"}},
         ""},
        {"TCP line, no host",
         {{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", ""}, {"vantor.pinpad.line.port", "2000"}},
         ""},
        // The Orvena terminal is reached by its own library, whatever the
        // line settings say.
        {"Orvena with line settings",
         {{"vantor.pinpad.type", "orvena"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.0.0.1"}, {"vantor.pinpad.line.port", "2000"}},
         ""},
        // The Yarus pin pad has settings of its own.
        {"Yarus",
         {{"vantor.pinpad.type", "YarusP2100"}, {"vantor.pinpad.line.type", "ip"},
          {"vantor.pinpad.line.ip", "127.0.0.1"}, {"vantor.pinpad.line.port", "0"},
          {"prot.pinpad.yarus.host", "127.0.0.1"}, {"prot.pinpad.yarus.port", "3000"}},
         "PinPadTurn:tcp:127.0.0.1:3000"},
        {"Yarus, port out of range: the driver's default port",
         {{"vantor.pinpad.type", "YarusP2100"}, {"prot.pinpad.yarus.host", "127.0.0.1"},
          {"prot.pinpad.yarus.port", "0"}},
         "PinPadTurn:tcp:127.0.0.1:62501"},
        {"USB line",
         {{"vantor.pinpad.type", "unipos"}, {"vantor.pinpad.line.type", "usb"}},
         ""},
        {"serial port that is no device",
         {{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "com"},
          {"vantor.pinpad.port", "/nonexistent/tty"}},
         ""},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(turnOf(c.settings), c.expected);
    }
}

std::string lineTurn(const char* ip) {
    return turnOf({{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "ip"},
                   {"vantor.pinpad.line.ip", ip}, {"vantor.pinpad.line.port", "2000"}});
}

std::string serialTurn(const std::string& port) {
    return turnOf({{"vantor.pinpad.type", "ipp320"}, {"vantor.pinpad.line.type", "com"},
                   {"vantor.pinpad.port", port.c_str()}});
}

// A pseudo-terminal of a devpts instance mounted at dir: its path, empty
// when none can be had (the master stays open for the process's life).
std::string ptyOf(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 || mount("devpts", dir.c_str(), "devpts", 0, "newinstance,ptmxmode=0666") != 0)
        return std::string();
    const int master = open((dir + "/ptmx").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int unlock = 0;
    unsigned int n = 0;
    if (master < 0 || ioctl(master, TIOCSPTLCK, &unlock) != 0 || ioctl(master, TIOCGPTN, &n) != 0)
        return std::string();
    return dir + "/" + std::to_string(n);
}

// Where /etc/hosts names "localhost" for IPv6 first (a default Debian
// system's), "localhost" and "127.0.0.1" are one pin pad: the driver
// connects over IPv4. The ptys of two devpts instances (a container with a
// /dev/pts of its own) bear the same numbers and are two devices: two
// turns; one pty reached through a link is one. In mounts of the test's own.
TEST(PinPadTurn, OnePeerOneTurnAndTwoDevicesTwo) {
    pvtest::TempDir scratch("pv_turn_mounts");
    pvtest::OwnMounts mounts;
    mounts.hosts = "::1 localhost\n127.0.0.1 localhost\n";
    mounts.scratch = scratch.path;
    const int rc = pvtest::inOwnMounts(mounts, [&] {
        if (lineTurn("localhost") != lineTurn("127.0.0.1"))
            return 10;
        const std::string first = ptyOf(scratch.at("pts1"));
        const std::string second = ptyOf(scratch.at("pts2"));
        if (first.empty() || second.empty())
            return 77;
        const std::string link = scratch.at("link");
        if (symlink(first.c_str(), link.c_str()) != 0)
            return 11;
        const std::string a = serialTurn(first);
        if (a.empty() || serialTurn(second).empty())
            return 12;
        if (a == serialTurn(second))
            return 13;
        return serialTurn(link) == a ? 0 : 14;
    });
    if (rc == 77)
        GTEST_SKIP() << "no mount namespace of the test's own with devpts instances (unshare -m or a mount refused)";
    EXPECT_EQ(rc, 0);
}

// An Orvena terminal's turn is the line or address that the library's own
// settings name, read as the Tamso client library reads them; settings of
// another form give no turn. A serial line is the turn of the device, as a
// pin pad on that device has it.
TEST(PinPadTurn, OrvenaTerminalByTheLibrarysSettings) {
    pvtest::TempDir dir("pv_turn_orvena");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pty = ptsname(master);
    struct Case {
        const char* name;
        std::string file;  // the settings file's text ("": no file)
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"serial line", "[Terminal]\nType = \"COM\"\nUrl = \"" + pty + "\"\n", serialTurn(pty)},
        {"HTTP with a port", "[Main]\nRcpWidth=32\n[terminal]\ntype=TCP\nurl=http://127.0.0.1:8080/pay\n",
         "PinPadTurn:tcp:127.0.0.1:8080"},
        {"HTTP without a type or a port", "[Terminal]\nUrl = 'http://127.1/'  ; the terminal\n",
         "PinPadTurn:tcp:127.0.0.1:80"},
        {"HTTPS without a port", "[Terminal]\nUrl=https://user@127.0.0.1\n", "PinPadTurn:tcp:127.0.0.1:443"},
        {"a scheme the library does not reach", "[Terminal]\nUrl=ftp://127.0.0.1/\n", ""},
        {"no URL", "[Terminal]\nType=COM\n", ""},
        {"a serial line that is no device", "[Terminal]\nType=COM\nUrl=/nonexistent/tty\n", ""},
        {"another library's settings", "port=COM1\nspeed=9600\n", ""},
        {"no file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cfg = dir.at("setup.txt");
        ::unlink(cfg.c_str());
        if (!c.file.empty())
            pvtest::putFile(cfg, c.file);
        EXPECT_EQ(turnOf({{"vantor.pinpad.type", "orvena"}, {"prot.pinpad.orvena.cfg", cfg.c_str()}}), c.expected);
    }
    ::close(master);
}

} // namespace
