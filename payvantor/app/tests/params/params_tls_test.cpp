/*
 * Checks which certificate and CA file are picked from directories, and how the host record for
 * TLS gets its files and its key password. The CertDirs tests fill temporary directories with
 * certificates of chosen validity and write times and ask CCfg directly, or through a helper
 * program that looks beside its own executable. The TlsHost tests set host properties, call
 * createHostParams and read the stored address. A password is used as it stands, decrypted or
 * fetched from key material according to its length, and failures must leave code 981 and no
 * address.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/config/AProperties.h"
#include "framework/config/ISSLConfig.h"
#include "framework/logger/GLoggerSimple.h"
#include "framework/utils/CryptoUtils.h"
#include "payvantor/app/CCfg.h"
#include "payvantor/app/tests/params/ParamsFixture.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "testing/sess_runtime/CaptureLoggerFirst.h"
#include "testing/support/TestPki.h"

using basalt::base::GRefPtr;
using payvantor::app::CCfg;
using prot::impl::host::svhyper::ProtHyperHostParams;

namespace {

// Validity periods (generalised time) around the present.
const char kLongFrom[] = "20200101000000Z";
const char kLongTo[] = "20990101000000Z";
// Earlier than kLongTo, so two certificates that are both valid now still differ in expiry, which
// is what decides between them.
const char kShortTo[] = "20400101000000Z";

// Gives a file a fixed write time, so that the order of files does not hang on how fast a test
// writes them. A failed ASSERT_EQ leaves this function but not the test that called it.
void setMtime(const std::string& path, time_t seconds) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = seconds;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// A terminal directory: the long-valid certificate written first, then a
// short-valid one, an expired one, a not-yet-valid one expiring last, a file
// that is no certificate and a directory.
void fillTermDir(const std::string& dir) {
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(dir + "/a_long.pem", "long", kLongFrom, kLongTo));
    // An old write time on the certificate that must win: a choice by newest file would take
    // another one.
    setMtime(dir + "/a_long.pem", 1600000000);
    ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(dir + "/b_short.pem", "short", kLongFrom, kShortTo));
    ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(dir + "/c_expired.pem", "expired", "20000101000000Z",
                                                 "20100101000000Z"));
    // Expires in 2150, after the 2099 of the long one, but starts in 2090. A choice by expiry
    // alone would take it.
    ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(dir + "/d_future.pem", "future", "20900101000000Z",
                                                 "21500101000000Z"));
    pvtest::putFile(dir + "/e_notes.txt", "no certificate\n");
    // A directory with a certificate's suffix, so the name alone must not make it a candidate.
    std::filesystem::create_directories(dir + "/f_dir.pem");
}

// A CA directory: three certificate files with known write times and a
// directory newer than all of them.
void fillCaDir(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (const char* name : {"old.pem", "newest.pem", "middle.pem"})
        ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(dir + "/" + name, name, kLongFrom, kLongTo));
    // The newest file is neither the first nor the last one written, so its time has to decide and
    // not the order of creation.
    setMtime(dir + "/old.pem", 1600000000);
    setMtime(dir + "/newest.pem", 1700000300);
    setMtime(dir + "/middle.pem", 1700000000);
    std::filesystem::create_directories(dir + "/zz_dir");
    setMtime(dir + "/zz_dir", 1800000000);
}

TEST(CertDirs, LatestExpiringValidCertificateWins) {
    pvtest::TempDir dir{"pv_term"};
    const std::string term = dir.at("term");
    fillTermDir(term);
    EXPECT_EQ(CCfg::LastCertInDir(term.c_str()), term + "/a_long.pem");
    EXPECT_EQ(CCfg::LastCertInDir((term + "/").c_str()), term + "/a_long.pem");
    // A trailing slash or backslash is accepted, and the result still has a single slash before
    // the file name.
    EXPECT_EQ(CCfg::LastCertInDir((term + "\\").c_str()), term + "/a_long.pem");

    std::filesystem::remove(term + "/a_long.pem");
    EXPECT_EQ(CCfg::LastCertInDir(term.c_str()), term + "/b_short.pem");
    // Equal expiry: the one enumerated later.
    ASSERT_TRUE(pvtest::TestPki::writeSelfSigned(term + "/b_short2.pem", "short2", kLongFrom, kShortTo));
    // In name order "b_short.pem" comes before "b_short2.pem", as '.' sorts before '2', so the
    // second wins the tie.
    EXPECT_EQ(CCfg::LastCertInDir(term.c_str()), term + "/b_short2.pem");

    // Only certificates that are not valid now: none.
    std::filesystem::remove(term + "/b_short.pem");
    std::filesystem::remove(term + "/b_short2.pem");
    EXPECT_EQ(CCfg::LastCertInDir(term.c_str()), "");
    EXPECT_EQ(CCfg::LastCertInDir(dir.at("absent").c_str()), "");
    EXPECT_EQ(CCfg::LastCertInDir((term + "/e_notes.txt").c_str()), "");
    EXPECT_EQ(CCfg::LastCertInDir(nullptr), "");
}

TEST(CertDirs, NewestFileWinsAndADirectoryNever) {
    pvtest::TempDir dir{"pv_ca"};
    const std::string ca = dir.at("ca");
    fillCaDir(ca);
    EXPECT_EQ(CCfg::LastFileInDir((ca + "/").c_str()), ca + "/newest.pem");
    // Equal times: the first one enumerated stays.
    pvtest::putFile(ca + "/a_same.pem", "x");
    // The same time as newest.pem under a name that sorts before it. A tie goes to the earlier
    // name here, the reverse of LastCertInDir, and the content "x" shows that the file need not be
    // a certificate.
    setMtime(ca + "/a_same.pem", 1700000300);
    EXPECT_EQ(CCfg::LastFileInDir(ca.c_str()), ca + "/a_same.pem");

    std::filesystem::create_directories(dir.at("only_dirs/sub"));
    EXPECT_EQ(CCfg::LastFileInDir(dir.at("only_dirs").c_str()), "");
    EXPECT_EQ(CCfg::LastFileInDir(dir.at("absent").c_str()), "");
}

// The helper run from a copy in a directory of its own with "cert/term/" and
// "cert/ca/" beside it; it prints what it found, one item a line.
std::vector<std::string> runHelper(const std::string& exe, const std::string& args) {
    std::vector<std::string> lines;
    // The command goes through the shell unquoted, so paths with blanks or shell characters would
    // break it. Error output is dropped, as the callers count the lines of standard output.
    FILE* p = ::popen((exe + " " + args + " 2>/dev/null").c_str(), "r");
    // An empty result makes the caller's check of the line count fail before it indexes into the
    // list.
    if (p == nullptr)
        return lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
        std::string l(buf);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        lines.push_back(l);
    }
    ::pclose(p);
    return lines;
}

TEST(CertDirs, DirectoriesBesideTheProgramAndExplicitFilesWin) {
    pvtest::TempDir dir{"pv_exe"};
    // The directories are looked up beside the executable, so the helper is copied next to a
    // "cert" tree that the test controls.
    const std::string exe = dir.at("ccfg_helper");
    std::filesystem::copy_file(std::string(PV_TEST_BIN_DIR) + "/ccfg_helper", exe);
    fillTermDir(dir.at("cert/term"));
    fillCaDir(dir.at("cert/ca"));

    // Module directory, terminal certificate, CA file, then the files the
    // host record got.
    std::vector<std::string> out = runHelper(exe, "");
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], dir.path + "/");
    EXPECT_EQ(out[1], dir.at("cert/term/a_long.pem"));
    EXPECT_EQ(out[2], dir.at("cert/ca/newest.pem"));
    EXPECT_EQ(out[3], "1");
    EXPECT_EQ(out[4], dir.at("cert/term/a_long.pem"));
    EXPECT_EQ(out[5], dir.at("cert/ca/newest.pem"));

    // Both files would lose the automatic choice, one by expiry and one by write time, so seeing
    // them in the record proves that given files win.
    const std::string key = dir.at("cert/term/b_short.pem");
    const std::string ca = dir.at("cert/ca/old.pem");
    out = runHelper(exe, key + " " + ca);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[3], "1");
    EXPECT_EQ(out[4], key);
    EXPECT_EQ(out[5], ca);
}

// ---- the host record over TLS

class TlsHost : public pvtest::ParamsFixture {
protected:
    void SetUp() override {
        // The base comes first: the main session and the runtime used further down are the
        // fixture's.
        ParamsFixture::SetUp();
        ASSERT_TRUE(pki.ok()) << pki.error();
        global = basalt::utils::prop::getGlobalProperties();
        ASSERT_NE(global, nullptr);
        ssl = basalt::config::ssl::getSslConfig();
        ASSERT_FALSE(ssl.isNull());
        putRequest(mainSess.get(), 1);
        rt.setProperty("host.prot", "ssl");
        rt.setProperty("host.ip", "127.0.0.1");
        rt.setProperty("host.port", "4433");
        rt.setProperty("host.ssl.keyfile", pki.clientPem().c_str());
        rt.setProperty("host.ssl.cafile", pki.caCert().c_str());
    }
    void TearDown() override {
        // These properties and the key material file belong to the whole process and outlast the
        // fixture, so a later test would inherit them.
        for (const char* k : {"ssl.index1", "ssl.index2", "basalt.crypto.aes.pwd"})
            global->setProperty(k, "");
        ssl->setKeyMaterialFile("");
    }

    ProtHyperHostParams* host() { return data<ProtHyperHostParams>(mainSess.get(), "ProtHyperHostParams"); }
    // Null when there is no record or it has no TLS address. The record is looked up on each call,
    // because createHostParams stores a new one.
    basalt::io::tcpip::AddrTcpipSSL* sslAddr() {
        ProtHyperHostParams* h = host();
        return h != nullptr && h->getAddressSsl() != nullptr ? h->getAddressSsl()->getAddrTcpipSsl() : nullptr;
    }
    // Every line the logger's daily file got.
    std::string logFiles() {
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(logDir.path))
            all += pvtest::getFile(e.path().string());
        return all;
    }
    GRefPtr<basalt::logger::ALogger> fileLogger() {
        GRefPtr<basalt::logger::ALogger> l(
            new basalt::impl::simple::logger::GLoggerSimple(3, logDir.at("pay.log").c_str()));
        GRefPtr<basalt::utils::prop::AProperties> props = basalt::utils::prop::createProperties();
        // With the level at "all", a password logged at a detailed level shows up as well.
        props->setProperty("log.level", "all");
        l->initInstance(props);
        return l;
    }

    pvtest::TestPki pki;
    pvtest::TempDir logDir{"pv_tlslog"};
    basalt::utils::prop::AProperties* global = nullptr;
    GRefPtr<basalt::config::ssl::ISSLConfig> ssl;
};

TEST_F(TlsHost, PlainAndEncryptedPasswordsOfSixteenCharactersAndNoneInTheLog) {
    const std::string pw = pvtest::TestPki::clientPassword();
    global->setProperty("basalt.crypto.aes.pwd", "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    GRefPtr<basalt::utils::crypto::ACryptoUtils> crypto = basalt::utils::crypto::createCryptoUtils();
    const std::string encrypted = crypto->encryptText(pw);
    // The length chooses the path: sixteen characters are taken as they stand, more are decrypted
    // and fewer lead to the key material. The encrypted form must therefore be longer than
    // sixteen.
    ASSERT_GT(encrypted.size(), 16u);

    GRefPtr<basalt::logger::ALogger> flog = fileLogger();
    payvantor::app::VantorReqParams b(&rt, disp.get(), flog.get());
    for (const std::string& given : {pw, encrypted}) {
        rt.setProperty("host.ssl.pwd", given.c_str());
        rt.setProperty("host.tms.ip", "10.9.9.9");
        ASSERT_TRUE(b.createHostParams(0));
        basalt::io::tcpip::AddrTcpipSSL* a = sslAddr();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(host()->getAddressTcpip(), nullptr);
        EXPECT_EQ(a->getHost(), "127.0.0.1");
        EXPECT_EQ(a->getPort(), 4433);
        EXPECT_EQ(a->getSslPassword(), pw);
        EXPECT_EQ(a->getSslKeyFile(), pki.clientPem());
        // The address keeps the CA file under getSslCertFile; the client's own certificate and key
        // share the key file.
        EXPECT_EQ(a->getSslCertFile(), pki.caCert());
        EXPECT_EQ(host()->getTmOut(), 60000);
    }
    EXPECT_TRUE(codes().empty());
    // A loading operation takes the terminal-management host and its key.
    rt.setProperty("host.ssl.tms.keyfile", pki.clientPlainPem().c_str());
    putRequest(mainSess.get(), 35);
    ASSERT_TRUE(b.createHostParams(0));
    ASSERT_NE(sslAddr(), nullptr);
    EXPECT_EQ(sslAddr()->getHost(), "10.9.9.9");
    EXPECT_EQ(sslAddr()->getPort(), 52000);
    EXPECT_EQ(sslAddr()->getSslKeyFile(), pki.clientPlainPem());

    const std::string text = logFiles();
    // These lines must be present first: they show that the set-up was logged, which gives the
    // missing password below its meaning.
    EXPECT_NE(text.find("setAddressSsl,2!"), std::string::npos);
    EXPECT_NE(text.find("cvalue: "), std::string::npos);
    EXPECT_NE(text.find("Certificate:" + pki.clientPem()), std::string::npos);
    EXPECT_EQ(text.find(pw), std::string::npos);
    EXPECT_EQ(text.find(encrypted), std::string::npos);
    EXPECT_EQ(log->joined().find(pw), std::string::npos);
}

TEST_F(TlsHost, BadPasswordsAndMissingFilesGive981) {
    global->setProperty("basalt.crypto.aes.pwd", "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    GRefPtr<basalt::utils::crypto::ACryptoUtils> crypto = basalt::utils::crypto::createCryptoUtils();
    struct Case {
        const char* name;
        std::string pwd;
        std::string keyFile;
        std::string caFile;
        // Null where the row checks no log text.
        const char* logged;
    };
    const std::string absentKey = dir.at("absent_key.pem");
    const std::string absentCa = dir.at("absent_ca.pem");
    const std::string garbage = dir.at("garbage.pem");
    pvtest::putFile(garbage, "not a PEM file\n");
    const std::string mismatched = dir.at("mismatched.pem");
    // Both parts are readable PEM, but the key does not belong to the certificate, so the failure
    // comes from comparing the two and not from reading them.
    pvtest::putFile(mismatched, pvtest::getFile(pki.wrongCert()) + pvtest::getFile(pki.serverKey()));
    // A password counts when it has exactly sixteen characters, if need be after decryption. The
    // first row decrypts to fifteen and is dropped; the second has seventeen, is taken for
    // encrypted text and fails to decrypt. A wrong one of sixteen passes this test and fails when
    // the key is opened.
    const Case cases[] = {
        {"decrypts to 15", crypto->encryptText("Pw-Test-15chars"), pki.clientPem(), pki.caCert(),
         "key password missing"},
        {"17 plain characters that do not decrypt", "Pw-Test-17chars!!", pki.clientPem(), pki.caCert(),
         "key password missing"},
        {"missing key file", pvtest::TestPki::clientPassword(), absentKey, pki.caCert(), nullptr},
        {"key file is a directory", pvtest::TestPki::clientPassword(), dir.path, pki.caCert(), nullptr},
        {"missing CA file", pvtest::TestPki::clientPassword(), pki.clientPem(), absentCa, nullptr},
        // Files that are there and do not load, the key with the password given.
        {"wrong password of sixteen characters", "Another-Secret-1", pki.clientPem(), pki.caCert(),
         "SSL_CTX_use_PrivateKey_file failed for "},
        {"wrong password in the encrypted form", crypto->encryptText("Another-Secret-1"), pki.clientPem(),
         pki.caCert(), "SSL_CTX_use_PrivateKey_file failed for "},
        {"key file that is no PEM", pvtest::TestPki::clientPassword(), garbage, pki.caCert(),
         "Couldn't read certificate file "},
        {"key of another certificate", pvtest::TestPki::clientPassword(), mismatched, pki.caCert(),
         "key values mismatch"},
        {"CA file that is no PEM", pvtest::TestPki::clientPassword(), pki.clientPem(), garbage,
         "SSL_CTX_load_verify_locations failed for "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Codes and log lines are cleared so that the checks see this row's call alone.
        rt.clearCalls();
        log->clear();
        rt.setProperty("host.ssl.pwd", c.pwd.c_str());
        rt.setProperty("host.ssl.keyfile", c.keyFile.c_str());
        rt.setProperty("host.ssl.cafile", c.caFile.c_str());
        EXPECT_FALSE(params->createHostParams(0));
        EXPECT_EQ(codes(), std::vector<int>{981});
        EXPECT_TRUE(params->isHostRefused());
        ASSERT_NE(host(), nullptr);
        EXPECT_EQ(host()->getAddress(), nullptr);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log->contains(c.logged)) << log->joined();
        }
    }
    EXPECT_FALSE(log->contains("Another-Secret-1"));
    // The control: the configured files and password set the host up.
    rt.clearCalls();
    rt.setProperty("host.ssl.pwd", pvtest::TestPki::clientPassword());
    rt.setProperty("host.ssl.keyfile", pki.clientPem().c_str());
    rt.setProperty("host.ssl.cafile", pki.caCert().c_str());
    EXPECT_TRUE(params->createHostParams(0));
    // The flag follows the latest call: it was set by the refused rows and must be down after a
    // success.
    EXPECT_FALSE(params->isHostRefused());
    EXPECT_TRUE(codes().empty());
    EXPECT_FALSE(log->contains(pvtest::TestPki::clientPassword()));
    rt.setProperty("host.ssl.keyfile", absentKey.c_str());
    rt.setProperty("host.ssl.cafile", pki.caCert().c_str());
    EXPECT_FALSE(params->createHostParams(0));
    EXPECT_TRUE(log->contains("sKeyFile=" + absentKey + " not exist"));
    rt.setProperty("host.ssl.keyfile", pki.clientPem().c_str());
    rt.setProperty("host.ssl.cafile", absentCa.c_str());
    EXPECT_FALSE(params->createHostParams(0));
    EXPECT_TRUE(log->contains("sCaFile=" + absentCa + " not exist"));
}

TEST_F(TlsHost, ShortPasswordComesFromTheKeyMaterial) {
    const char marker[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
    std::string hex;
    // Two hex digits for each byte, high half first: 'A' is 0x41 and gives "41". The unsigned type
    // keeps the shift from yielding a negative index for bytes above 127.
    for (unsigned char ch : std::string(pvtest::TestPki::clientPassword())) {
        static const char* d = "0123456789abcdef";
        hex += d[ch >> 4];
        hex += d[ch & 15];
    }
    // The password's hex text follows the marker and lies between two zero bytes. Those are added
    // as strings of length one, since a zero inside a literal would end the text there.
    const std::string material = "head" + std::string(marker) + std::string(1, '\0') + hex + std::string(1, '\0');
    pvtest::putFile(dir.at("material.bin"), material);
    ssl->setKeyMaterialFile(dir.at("material.bin").c_str());
    global->setProperty("ssl.index1", marker);
    // Five characters, below sixteen, so the password is fetched from the key material at the
    // marker named by ssl.index1.
    rt.setProperty("host.ssl.pwd", "short");
    ASSERT_TRUE(params->createHostParams(0));
    ASSERT_NE(sslAddr(), nullptr);
    EXPECT_EQ(sslAddr()->getSslPassword(), pvtest::TestPki::clientPassword());
    EXPECT_TRUE(log->contains("pwd in mem"));
    EXPECT_TRUE(log->contains("g_hDllHandle="));
    EXPECT_FALSE(log->contains(pvtest::TestPki::clientPassword()));
    EXPECT_FALSE(log->contains(marker));

    // A password of the key material that does not open the key is refused
    // as a configured one is.
    std::string wrongHex;
    for (unsigned char ch : std::string("Another-Secret-1")) {
        static const char* d = "0123456789abcdef";
        wrongHex += d[ch >> 4];
        wrongHex += d[ch & 15];
    }
    // The same path with new content: the next call must read the file again and not reuse the
    // password it found before.
    pvtest::putFile(dir.at("material.bin"),
                    "head" + std::string(marker) + std::string(1, '\0') + wrongHex + std::string(1, '\0'));
    rt.clearCalls();
    EXPECT_FALSE(params->createHostParams(0));
    EXPECT_EQ(codes(), std::vector<int>{981});
    EXPECT_TRUE(params->isHostRefused());
    EXPECT_TRUE(log->contains("SSL_CTX_use_PrivateKey_file failed for " + pki.clientPem()));
    EXPECT_FALSE(log->contains("Another-Secret-1"));

    // No markers: the service answers only a placeholder, which is no
    // password.
    global->setProperty("ssl.index1", "");
    rt.clearCalls();
    EXPECT_FALSE(params->createHostParams(0));
    EXPECT_EQ(codes(), std::vector<int>{981});
    // The refused call leaves a record without an address, so the one from the earlier success
    // cannot be used by mistake.
    EXPECT_EQ(host()->getAddress(), nullptr);
}

} // namespace
