// A purchase of a Castles pin pad (type "castles", which runs on the Ingenico
// driver) through the exports with the test card everywhere the family
// carries it: track 2 and the PIN block in the cash register's request (so
// track 2 in the opening request), track 2 and the card number in the pin
// pad's SETTAGS, track 2 and the PIN block in the block the pin pad relays to
// its host, the card number on the printed receipt. The result carries the masked number; no file of
// the run holds card data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "testing/host_sim/HostSim.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace {

using pvtest::HostSim;
using pvtest::IngScript;

std::string bytesOfHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The test card's track 2 packed as the pin pad sends it: digits as nibbles,
// D for "=", F to fill the last byte.
std::string packedTrack2() {
    std::string nibbles;
    for (const char* c = pvtest::kTestTrack2; *c != '\0'; ++c)
        nibbles += *c == '=' ? 'D' : *c;
    if (nibbles.size() % 2 != 0)
        nibbles += 'F';
    return bytesOfHex(nibbles);
}

std::string tlv(const std::string& tag, const std::string& value) {
    return bytesOfHex(tag) + static_cast<char>(value.size()) + value;
}

using prot::impl::pinpad::PrPinpadFactory;

// The Ingenico driver of the build in its slot while a test runs (other tests
// of the program put a scripted driver there); the slot is put back after.
class IngenicoSlot {
public:
    IngenicoSlot() : m_saved(PrPinpadFactory::getDriverSlot(PrPinpadFactory::PROT_ID_IPP320)) {
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(
            PrPinpadFactory::PROT_ID_IPP320);
    }
    ~IngenicoSlot() { PrPinpadFactory::setDriverSlot(PrPinpadFactory::PROT_ID_IPP320, m_saved); }
    IngenicoSlot(const IngenicoSlot&) = delete;
    IngenicoSlot& operator=(const IngenicoSlot&) = delete;

private:
    PrPinpadFactory::DriverMaker m_saved;
};

TEST(CastlesExports, PurchaseWithTheTestCardLeavesNoCardDataInTheFiles) {
    IngenicoSlot slot;
    pvtest::TempDir home{"pv_castles_home"};
    pvtest::TempDir work{"pv_castles_work"};
    pvtest::CwdGuard cwd(work.path);
    setenv("VESPRAHOME", home.path.c_str(), 1);

    HostSim::Options ho;
    const std::string reply("0210\x00\x01 approved by host", 22);
    ho.replies = {HostSim::send(reply)};
    HostSim host(ho);
    const std::string port = std::to_string(host.port());
    // An authorisation request: its track 2 (packed) and PIN block fields.
    const std::string block = std::string("0200\x30\x20\x05\x80\x20\xC0\x10\x00", 12) + packedTrack2() +
                              bytesOfHex(pvtest::kTestPinBlock);

    IngScript s;
    s.expect(std::string("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b") + pvtest::kTestTrack2)
        .exchange("BEGINTR:", "OK")
        .exchange("SETTAGS:" + tlv("57", packedTrack2()) + tlv("5A", bytesOfHex("4000001234567899")) +
                      tlv("89", "123456"),
                  "OK")
        .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
        .exchange("WRITE:4:" + block, "OK")
        .exchange("READ:4:100", "4:" + reply)
        .exchange("DISCONNECT:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:ОПЛАТА", "OK")
        .exchange(std::string("PRINT:КАРТА ") + pvtest::kTestPan, "OK");
    // Print lines that carry the test card's data in every form a pin pad's
    // text writes it in.
    for (const std::string& text : pvtest::cardFormTexts())
        s.exchange("PRINT:" + text, "OK");
    s.exchange("PRINT:ОДОБРЕНО", "OK").exchange("ENDTR", "OK");
    pvtest::IngenicoSim pinpad(pvtest::IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(pinpad.ok());

    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    "vantor.pinpad.type = castles\r\n"
                    "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                    "vantor.pinpad.line.port = " + std::to_string(pinpad.port()) + "\r\n"
                    "host.prot = simple\r\nhost.ip = 127.0.0.1\r\nhost.port = " + port + "\r\n"
                    "host.timeout = 2000\r\nhost.connect.timeout = 2000\r\n"
                    "vantor.pinpad.tmout.start = 3000\r\n"
                    "vantor.pinpad.recv.tmout = 1500\r\n"
                    "prot.sess.tmout.total = 20000\r\n"
                    "ui.dlg.pinpad = 0\r\n"
                    "prot.state.flag = 0\r\n"
                    "prot.db.dsn = " + work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                    "\r\nlog.level = trace\r\n");
    const int32_t id = vaInitInstance(nullptr);
    ASSERT_GT(id, 1);
    // Protocol 16: the cash register passes the card's track 2 and PIN block.
    const std::string line = std::string("1 1 10000 25 643 ") + pvtest::kTestTrack2 + " " + pvtest::kTestPinBlock;
    EXPECT_STREQ(vaAuthRequest(id, 16, line.c_str()), "0 \"OK\"");
    EXPECT_TRUE(pinpad.waitScriptDone(30000));
    EXPECT_TRUE(pinpad.failures().empty()) << pinpad.failures().front();
    EXPECT_TRUE(host.waitRequests(1, 30000));
    if (!host.requests().empty()) {
        EXPECT_EQ(host.requests()[0], block);
    }

    const std::string result = vaGetAuthResult(0);
    EXPECT_NE(result.find("400000******7899"), std::string::npos) << result;
    EXPECT_NE(result.find("123456"), std::string::npos) << result;
    // The receipt handed to the caller keeps what the pin pad printed.
    EXPECT_NE(std::string(vaGetAuthReceipt(0)).find(pvtest::kTestPan), std::string::npos);
    EXPECT_TRUE(vaReleaseInstance(id));
    pinpad.stop();
    pvtest::scanRunFiles(work.path);
}

} // namespace
