// A purchase through the exports whose scripted Ingenico pin pad asks for
// the transaction data (GETTAGS) and reports the card's (SETTAGS): the result
// parameters carry the masked card number and the authorisation code, and the
// log file shows the card number nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "payvantor/include/payvantor.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "vantor_instance_release.h"

namespace {

using pvtest::IngScript;

// Takes ints because a value such as 0x9F in a brace list of char would be a narrowing error where
// char is signed. The result keeps its zero bytes, at which a plain C string literal would be cut.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list)
        out.push_back(static_cast<char>(b));
    return out;
}

TEST(IngTagsExports, PurchaseWithGetTagsAndSetTags) {
    pvtest::TempDir home{"pv_ingtags_home"};
    pvtest::TempDir work{"pv_ingtags_work"};
    // Declared after both directories, so it is destroyed before them.
    pvtest::CwdGuard cwd(work.path);
    setenv("VESPRAHOME", home.path.c_str(), 1);

    // Tag 9F 02, length 6, then twelve packed digits: 000000010000 is 10000 minor units, the
    // 100.00 of the opening request and the 10000 of the call below.
    const std::string amountItem = bytes({0x9F, 0x02, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    // The card number, the test card's track 2 (packed: D for "=", F to
    // fill) and the authorisation code.
    const std::string setTags = bytes({0x5A, 0x08, 0x40, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x99}) +
                                bytes({0x57, 0x13, 0x40, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x99, 0xD2, 0x91,
                                       0x22, 0x01, 0x00, 0x00, 0x07, 0x31, 0x90, 0x46, 0x8F}) +
                                bytes({0x89, 0x06}) + "123456" + amountItem;
    IngScript s;
    // The literals are split after each \x1b because a hex escape takes every hex digit that
    // follows: "\x1b643" would be read as one escape. The GETTAGS answer is only searched for the
    // amount item, so other tags may stand around it.
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .send("GETTAGS:")
        .expectIf([amountItem](const std::string& body) { return body.find(amountItem) != std::string::npos; },
                  "an answer with 9F 02 of 100.00")
        .exchange("SETTAGS:" + setTags, "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    pvtest::IngenicoSim sim(pvtest::IngenicoSim::Line::Tcp, std::move(s));
    ASSERT_TRUE(sim.ok());

    std::filesystem::create_directories(home.at("res"));
    // Written after the simulator is up, since the port comes from it, and before the instance is
    // opened.
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    "vantor.pinpad.type = ipp320\r\n"
                    "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                    "vantor.pinpad.line.port = " +
                        std::to_string(sim.port()) +
                        "\r\n"
                        "vantor.pinpad.tmout.start = 3000\r\n"
                        "vantor.pinpad.recv.tmout = 1500\r\n"
                        "prot.sess.tmout.total = 20000\r\n"
                        "ui.dlg.pinpad = 0\r\n"
                        "prot.state.flag = 0\r\n"
                        "prot.db.dsn = " +
                        work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") + "\r\nlog.level = trace\r\n");
    ASSERT_GT(vaInitInstance(nullptr), 1);
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "0 \"OK\" ");
    // The failures are read only once the script has ended, so a mismatch as late as ENDTR still
    // counts.
    EXPECT_TRUE(sim.waitScriptDone(30000));
    EXPECT_TRUE(sim.failures().empty()) << sim.failures().front();

    const std::string result = vaGetAuthResult(0);
    // Six leading and four trailing digits of 4000001234567899 stay, with six stars between.
    EXPECT_NE(result.find("400000******7899"), std::string::npos) << result;
    EXPECT_NE(result.find("123456"), std::string::npos) << result;
    authtest::releaseMainSession();
    pvtest::scanRunFiles(work.path);
    sim.stop();

    const std::string log = pvtest::getFile(work.at("payvantor.log"));
    // Shows that the card number's tag was logged at all; without it the searches below would pass
    // on an empty log.
    EXPECT_NE(log.find("BerTid:=5A!"), std::string::npos);
    std::istringstream lines(log);
    // Searched line by line, so a failure prints just the line at fault: plain digits, then the
    // packed bytes parted by spaces or commas.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("4000001234567899"), std::string::npos) << line;
        EXPECT_EQ(line.find("40 00 00 12 34 56 78 99"), std::string::npos) << line;
        EXPECT_EQ(line.find("40,00,00,12,34,56,78,99"), std::string::npos) << line;
    }
}

} // namespace
