// The pin pad's own turn is named by the peer the family's driver really
// talks to: registers on one pin pad share it, registers whose settings name
// no peer of ours (a library that owns its link, a port that cannot be
// connected to) do not meet on a made-up one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/config/GPropertiesSimple.h"
#include "payvantor/req/RequestGate.h"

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

} // namespace
