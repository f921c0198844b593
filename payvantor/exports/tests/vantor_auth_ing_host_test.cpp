// A purchase through the exports whose pin pad reaches its host through the
// library: the scripted Ingenico pin pad sends CONNECT, WRITE, READ and
// DISCONNECT, the host simulator answers, the request is approved.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "payvantor/include/payvantor.h"
#include "testing/host_sim/HostSim.h"
#include "testing/ingenico_sim/IngenicoSim.h"
#include "platform/pv_process.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/Elapsed.h"
#include "testing/support/SpawnToFiles.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "testing/support/TestPki.h"
#include "testing/support/TlsPeer.h"
#include "vantor_instance_release.h"

namespace {

using pvtest::HostSim;
using pvtest::IngScript;

// Runs purchases through the exported calls with a scripted pin pad that reaches its host by way
// of the library. Each run starts its simulators first, because their ports go into the
// configuration file that is written before vaInitInstance. vaAuthRequest then sends the opening
// request, and the library serves the pin pad's CONNECT, WRITE, READ and DISCONNECT over a plain
// or TLS host connection until the pin pad ends the exchange. The tests check the answer and,
// depending on the case, the pin pad's script, the bytes at the host, the log and trans.dat.
// releaseMainSession ends a run before its files are scanned.
TEST(IngHostExports, ApprovedPurchaseThroughTheHostBridge) {
    pvtest::TempDir home{"pv_inghost_home"};
    pvtest::TempDir work{"pv_inghost_work"};
    // Locals are destroyed in reverse order, so the guard goes before the two directories. Keep it
    // declared after them: work has to exist for as long as it is the current directory.
    pvtest::CwdGuard cwd(work.path);
    setenv("VESPRAHOME", home.path.c_str(), 1);

    HostSim::Options ho;
    // The length is given because the text holds a zero byte: without it the string would end
    // after "0210". The pin pad script below uses the same string, so it also proves that the
    // bytes behind the zero come through.
    const std::string reply("0210\x00\x01 approved by host", 22);
    ho.replies = {HostSim::send(reply)};
    HostSim host(ho);
    const std::string port = std::to_string(host.port());
    // An authorisation request with the test card's track 2 (packed) and
    // PIN block in it.
    const std::string block("0200\x30\x20\x05\x80\x20\xC0\x10\x00\x13\x40\x00\x00\x12\x34\x56\x78\x99\xD2\x91"
                            "\x22\x01\x00\x00\x07\x31\x90\x46\x8F\x5A\x3C\x9E\x71\xB2\xD4\xF0\x86",
                            40);

    IngScript s;
    // The literals are split because a hex escape takes in every hex digit that follows: "\x1b1"
    // would be read as one escape, not as ESC and "1". The amount of the request "1 10000 7"
    // arrives here as "100.00", so 10000 counts hundredths. A change to the amount in
    // vaAuthRequest needs the same change in this frame.
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
        .exchange("WRITE:4:" + block, "OK")
        .exchange("READ:4:100", "4:" + reply)
        .exchange("DISCONNECT:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    pvtest::IngenicoSim pinpad(pvtest::IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(pinpad.ok());

    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    "vantor.pinpad.type = ipp320\r\n"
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
                    "\r\nlog.level = debug\r\n");
    ASSERT_GT(vaInitInstance(nullptr), 1);
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "0 \"OK\" ");
    // The wait is fatal, so the failures are read only once the script has run to its end.
    // Streaming failures().front() is fine with an empty list, as gtest evaluates the message only
    // when the check fails.
    ASSERT_TRUE(pinpad.waitScriptDone(30000));
    EXPECT_TRUE(pinpad.failures().empty()) << pinpad.failures().front();
    // The host got the pin pad's bytes unchanged.
    ASSERT_TRUE(host.waitRequests(1, 30000));
    // Compared as hex because the block holds zero bytes and others that are not text, which would
    // be hard to read in a failure message.
    EXPECT_EQ(pvtest::hexOf(host.requests()[0]), pvtest::hexOf(block));
    const std::string log = pvtest::getFile(work.at("payvantor.log"));
    EXPECT_NE(log.find("Host connection established!"), std::string::npos);
    authtest::releaseMainSession();
    pvtest::scanRunFiles(work.path);
    pinpad.stop();
}

// A stored code 00 alone must not count as an approval: the purchase needs the pin pad's ENDTR as
// well. The answer may still report the pin pad's own code, but neither it nor the transaction
// file may show the result 0.
TEST(IngHostExports, HostDroppedThenStoredApprovalAndCloseIsNoApproval) {
    // The host closes instead of answering; the pin pad still stores 00 and
    // then closes before ENDTR.
    pvtest::TempDir home{"pv_inghost_home"};
    pvtest::TempDir work{"pv_inghost_work"};
    pvtest::CwdGuard cwd(work.path);
    setenv("VESPRAHOME", home.path.c_str(), 1);

    HostSim::Options ho;
    ho.replies = {HostSim::close()};
    HostSim host(ho);
    const std::string port = std::to_string(host.port());
    const std::string block("0200\x00\x7F\xFF request to host", 22);

    // The READ is sent without a fixed answer: expectAny takes whatever frame the library returns
    // after the host has closed, so the test does not depend on how that error is worded. close()
    // stands where the approved script has PRINT and ENDTR.
    IngScript s;
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
        .exchange("WRITE:4:" + block, "OK")
        .send("READ:4:100")
        .expectAny()
        .exchange("STORERC:00", "OK")
        .close();
    pvtest::IngenicoSim pinpad(pvtest::IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(pinpad.ok());

    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    "vantor.pinpad.type = ipp320\r\n"
                    "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                    "vantor.pinpad.line.port = " + std::to_string(pinpad.port()) + "\r\n"
                    "host.prot = simple\r\nhost.ip = 127.0.0.1\r\nhost.port = " + port + "\r\n"
                    "host.timeout = 1000\r\nhost.connect.timeout = 1000\r\n"
                    "vantor.pinpad.tmout.start = 3000\r\n"
                    "vantor.pinpad.recv.tmout = 1500\r\n"
                    "prot.sess.tmout.total = 20000\r\n"
                    "ui.dlg.pinpad = 0\r\n"
                    "prot.state.flag = 0\r\n"
                    "prot.db.dsn = " + work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                    "\r\nlog.level = debug\r\n");
    ASSERT_GT(vaInitInstance(nullptr), 1);
    const std::string answer = vaAuthRequest(0, 1, "1 10000 7");
    // rfind with position 0 matches only at the very start, which makes it a "starts with" test. A
    // plain find would be wrong here: an answer such as "950 ..." contains "0 " at its third
    // character and would look like an approval.
    EXPECT_EQ(answer.rfind("0 ", 0), std::string::npos) << answer;
    // The pin pad's 00 shows up as 0 at the end of the quoted text, so the stored code was
    // received and the refusal does not come from a lost STORERC.
    EXPECT_NE(answer.find(":КОД ПИНПАДА=0\""), std::string::npos) << answer;
    const std::string trans = pvtest::getFile(work.at("trans.dat"));
    // The result is a field between commas, so an approval written to the file would show as
    // ",0,". If the file were missing, this check alone would not tell, which is why the answer is
    // checked as well.
    EXPECT_EQ(trans.find(",0,"), std::string::npos) << trans;
    authtest::releaseMainSession();
    pinpad.stop();
}


// A host over TLS whose client authentication is optional (it asks for a
// certificate and takes a connection without one). With the terminal's key,
// certificate and CA file loading, the purchase goes through it with the
// terminal's certificate; a configured file that does not load, or a key
// password that does not open the key, ends the request with 981 before the
// pin pad or the host sees anything, and the log at a shop's level names
// the file and the reason.
TEST(IngHostExports, TlsHostOnlyWithTheConfiguredCertificate) {
    pvtest::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error();
    pvtest::TlsPeer::Options to;
    to.certFile = pki.serverCert();
    to.keyFile = pki.serverKey();
    to.caFile = pki.caCert();
    pvtest::TlsPeer tlsHost(to);
    ASSERT_TRUE(tlsHost.start()) << tlsHost.error();
    const std::string port = std::to_string(tlsHost.port());
    const std::string block("0200\x00\x7F\xFF request to host", 22);
    const std::string absent = pki.dir() + "/absent.pem";
    // One configuration and its expected outcome. The field logged also selects the branch:
    // nullptr means a full pin pad script and an approval, a text means 981 and that text in the
    // log.
    struct Row {
        const char* name;
        std::string keyFile;
        std::string password;
        std::string caFile;
        const char* logged;  // nullptr: approved
    };
    // The approving row has to stay last. All rows share one tlsHost, and the failing ones expect
    // accepted() to be 0, which the two connections of an approved purchase would spoil. Each
    // failing row changes one setting only, so its log text points to that setting.
    const Row rows[] = {
        {"wrong key password", pki.clientPem(), "Another-Secret-1", pki.caCert(), "SSL_CTX_use_PrivateKey_file failed for "},
        {"missing key file", absent, pvtest::TestPki::clientPassword(), pki.caCert(), "sKeyFile=" },
        {"missing CA file", pki.clientPem(), pvtest::TestPki::clientPassword(), absent, "sCaFile="},
        {"the configured files", pki.clientPem(), pvtest::TestPki::clientPassword(), pki.caCert(), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Directories of its own for each row give it a fresh configuration and a fresh log, so a
        // text found in the log cannot come from the row before.
        pvtest::TempDir home{"pv_inghost_home"};
        pvtest::TempDir work{"pv_inghost_work"};
        pvtest::CwdGuard cwd(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
        IngScript s;
        // The failing rows leave the script empty, since no frame may reach the pin pad. In the
        // approving row the pin pad asks for channel 4, yet the answer to READ begins with "3:":
        // the library puts its own channel for the TLS host there, where the plain host of the
        // first test gives "4:".
        if (row.logged == nullptr) {
            // The host echoes the block: that is its answer.
            s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
                .exchange("BEGINTR:", "OK")
                .exchange("CONNECT:4:127.0.0.1:" + port, "OK")
                .exchange("WRITE:4:" + block, "OK")
                .exchange("READ:4:100", "3:" + block)
                .exchange("DISCONNECT:", "OK")
                .exchange("STORERC:00", "OK")
                .exchange("PRINT:SLIP-1", "OK")
                .exchange("ENDTR", "OK");
        }
        pvtest::IngenicoSim pinpad(pvtest::IngenicoSim::Line::Tcp, s);
        ASSERT_TRUE(pinpad.ok());
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = ipp320\r\n"
                        "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                        "vantor.pinpad.line.port = " + std::to_string(pinpad.port()) + "\r\n"
                        "host.prot = ssl\r\nhost.ip = 127.0.0.1\r\nhost.port = " + port + "\r\n"
                        "host.ssl.keyfile = " + row.keyFile + "\r\nhost.ssl.cafile = " + row.caFile +
                        "\r\nhost.ssl.pwd = " + row.password + "\r\n"
                        "host.timeout = 2000\r\nhost.connect.timeout = 2000\r\n"
                        "vantor.pinpad.tmout.start = 3000\r\nvantor.pinpad.recv.tmout = 1500\r\n"
                        "prot.sess.tmout.total = 20000\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"
                        "prot.db.dsn = " + work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                        "\r\nlog.level = info\r\n");
        ASSERT_GT(vaInitInstance(nullptr), 1);
        const std::string answer = vaAuthRequest(0, 1, "1 10000 7");
        const std::string result = vaGetAuthResult(0);
        authtest::releaseMainSession();
        const std::string log = pvtest::getFile(work.at("payvantor.log"));
        if (row.logged == nullptr) {
            EXPECT_EQ(answer, "0 \"OK\" ");
            ASSERT_TRUE(pinpad.waitScriptDone(30000));
            EXPECT_TRUE(pinpad.failures().empty()) << pinpad.failures().front();
            // The connection opened with the request and the pin pad's own.
            EXPECT_EQ(tlsHost.handshakesOk(), 2);
            // Checked apart from the handshakes, because this host also accepts a client without a
            // certificate: two good handshakes alone would not show that the configured one was
            // presented.
            EXPECT_TRUE(tlsHost.lastClientCertSeen());
        } else {
            EXPECT_EQ(answer.rfind("981 ", 0), 0u) << answer;
            // 981 must stand in the stored result too, as a whole field between commas, and not
            // just in the text returned by the request.
            EXPECT_NE(result.find(",981,"), std::string::npos) << pvtest::hexOf(result);
            EXPECT_NE(log.find(row.logged), std::string::npos) << log;
            EXPECT_EQ(pinpad.frameCount(), 0u) << "the pin pad got the request";
            EXPECT_EQ(tlsHost.accepted(), 0) << "the host saw a connection";
        }
        // Checked in every row, though only the first one uses this password: the message about
        // the key that cannot be opened must not carry the password along.
        EXPECT_EQ(log.find("Another-Secret-1"), std::string::npos);
        pvtest::scanRunFiles(work.path);
        pinpad.stop();
    }
}

TEST(IngHostExports, TlsApprovalThroughTheHostSimulatorProgram) {
    pvtest::TestPki pki;
    ASSERT_TRUE(pki.ok()) << pki.error();
    pvtest::TempDir home{"pv_inghost_home"};
    pvtest::TempDir work{"pv_inghost_work"};
    pvtest::CwdGuard cwd(work.path);
    setenv("VESPRAHOME", home.path.c_str(), 1);
    // host_sim as a TLS host: its certificate, its key and the CA of the
    // terminal's certificate; one answer.
    const std::string reply("0210\x00\x01 approved by host", 22);
    int error = 0;
    // The zero byte is passed as the written escape \\x00, because a program argument ends at its
    // first zero byte. The program has to turn the escapes back into bytes, or the pin pad's READ
    // would not match reply.
    const long pid = pvtest::spawnToFiles({std::string(PV_TEST_BIN_DIR) + "/host_sim", "--tls", pki.serverCert(),
                                           pki.serverKey(), pki.caCert(), "--reply", "0210\\x00\\x01 approved by host"},
                                          work.at("host.out"), work.at("host.err"), &error);
    ASSERT_GT(pid, 0) << error;
    // A failed ASSERT returns from the test at once, so this destructor is what ends and reaps the
    // host program on such a path. On the normal path the test does both itself and sets pid to 0,
    // which makes the destructor do nothing; otherwise it would signal a process id that may
    // already belong to another process.
    struct Stop {
        long pid;
        ~Stop() {
            if (pid > 0) {
                kill(static_cast<pid_t>(pid), SIGTERM);
                int code = 0;
                pv::waitProcess(pid, &code);
            }
        }
    } stop{pid};
    // The program prints its port as the first line. Waiting for the line end, and not just for
    // some output, keeps a half-written number from being taken as the port.
    ASSERT_TRUE(pvtest::waitUntil(
        [&] { return pvtest::getFile(work.at("host.out")).find('\n') != std::string::npos; }, 30000));
    const std::string port = pvtest::getFile(work.at("host.out")).substr(0, pvtest::getFile(work.at("host.out")).find('\n'));
    const std::string block("0200\x00\x7F\xFF request to host", 22);
    // Over TLS ("host.prot" "ssl") the host channel the library names is 3.
    IngScript s;
    // The 22 in READ equals the length given to reply. Keep the two in step: the program's text is
    // one byte longer once its escapes are resolved, so a larger limit would return more than the
    // script expects.
    s.expect("1\x1b" "1\x1b" "643\x1b" "100.00\x1b\x1b")
        .exchange("BEGINTR:", "OK")
        .exchange("CONNECT:3:127.0.0.1:" + port, "OK")
        .exchange("WRITE:3:" + block, "OK")
        .exchange("READ:3:22", "3:" + reply)
        .exchange("DISCONNECT:", "OK")
        .exchange("STORERC:00", "OK")
        .exchange("PRINT:SLIP-1", "OK")
        .exchange("ENDTR", "OK");
    pvtest::IngenicoSim pinpad(pvtest::IngenicoSim::Line::Tcp, s);
    ASSERT_TRUE(pinpad.ok());
    std::filesystem::create_directories(home.at("res"));
    pvtest::putFile(home.at("res/payvantor.cfg"),
                    "vantor.pinpad.type = ipp320\r\n"
                    "vantor.pinpad.line.type = ip\r\nvantor.pinpad.line.ip = 127.0.0.1\r\n"
                    "vantor.pinpad.line.port = " + std::to_string(pinpad.port()) + "\r\n"
                    "host.prot = ssl\r\nhost.ip = 127.0.0.1\r\nhost.port = " + port + "\r\n"
                    "host.ssl.keyfile = " + pki.clientPem() + "\r\nhost.ssl.cafile = " + pki.caCert() +
                    "\r\nhost.ssl.pwd = " + pvtest::TestPki::clientPassword() + "\r\n"
                    "host.timeout = 5000\r\nhost.connect.timeout = 5000\r\n"
                    "vantor.pinpad.tmout.start = 5000\r\nvantor.pinpad.recv.tmout = 5000\r\n"
                    "prot.sess.tmout.total = 30000\r\nui.dlg.pinpad = 0\r\nprot.state.flag = 0\r\n"
                    "prot.db.dsn = " + work.path + "/\r\nlog.file.name = " + work.at("payvantor.log") +
                    "\r\nlog.level = info\r\n");
    ASSERT_GT(vaInitInstance(nullptr), 1);
    EXPECT_STREQ(vaAuthRequest(0, 1, "1 10000 7"), "0 \"OK\" ");
    authtest::releaseMainSession();
    ASSERT_TRUE(pinpad.waitScriptDone(30000));
    EXPECT_TRUE(pinpad.failures().empty()) << pinpad.failures().front();
    pinpad.stop();
    // The host reports the block it got and both handshakes (the request's
    // connection and the pin pad's own).
    kill(static_cast<pid_t>(pid), SIGTERM);
    // The error file is read only after the process has ended, so that its closing count of
    // handshakes is in it. Exit code 0 also shows that the program handles SIGTERM itself, as a
    // process killed by the signal would have no normal exit code.
    int code = -1;
    ASSERT_TRUE(pv::waitProcess(pid, &code));
    stop.pid = 0;
    EXPECT_EQ(code, 0);
    const std::string err = pvtest::getFile(work.at("host.err"));
    std::string hex;
    // Builds the lower-case hex that the host prints: "0200" becomes "30323030" and the byte FF
    // becomes "ff". The loop variable is unsigned because FF in a signed char is negative and its
    // shift would give an index outside digits.
    for (unsigned char c : block) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_NE(err.find("host_sim: request of 22 bytes: " + hex), std::string::npos) << err;
    EXPECT_NE(err.find("TLS handshakes: 2 done, 0 failed"), std::string::npos) << err;
    pvtest::scanRunFiles(work.path);
}

} // namespace
