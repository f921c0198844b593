// The TLS configuration: settings, "ssl.cfg" beside the program, default
// certificate files, the key password and filling TLS settings.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/base/GObjManager.h"
#include "framework/config/AProperties.h"
#include "framework/config/SSLConfigImpl.h"
#include "framework/io/tcpip/PlusSSL.h"
#include "platform/pv_clock.h"
#include "platform/pv_thread.h"
#include "testing/support/TempFiles.h"

// Tests the TLS configuration in two ways. The fixture tests work in this process on the one
// shared configuration object, steering it through the global properties and files in a temporary
// directory, and put the settings back afterwards. Files that are searched for beside the running
// program cannot be tested that way, so the last tests copy a small probe program into a directory
// they lay out, run it and compare the lines it prints.
extern char** environ;

using basalt::base::GRefPtr;
using basalt::config::ssl::getSslConfig;
using basalt::config::ssl::ISSLConfig;
using basalt::impl::simple::config::ssl::SSLConfigImpl;
namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one test and removes it with its contents at the end. The path stays
// empty if the directory could not be made.
class SslTempDir {
public:
    SslTempDir()
    {
        std::string tmpl = pvtest::tempBase() + "/pvsslcfg_XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so tmpl holds the real name
        // afterwards.
        if (mkdtemp(tmpl.data()) != nullptr)
            m_path = tmpl;
    }
    ~SslTempDir()
    {
        // The error code overload is used because an exception must not leave a destructor.
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void putSslFile(const std::string& path, const std::string& bytes)
{
    // Creates the parent directories first, so a path such as "res/ssl/ssl.cfg" can be written
    // directly.
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps zero bytes and CR LF as given, and truncation lets a test replace a file
    // it wrote before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The same text is used as a property value and as bytes in the key material, which is how a
// setting finds its piece.
const char kMarker1[] = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
const char kMarker2[] = "{11223344-5566-7788-99AA-BBCCDDEEFF00}";

std::string hexOf(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    // The unsigned type keeps the shift from giving a negative index for bytes from 0x80 up. 'P',
    // which is 0x50, becomes "50".
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// The result has the length of a, and bytes beyond the end of b stay unchanged: a 16-byte piece
// with a 4-byte mask differs in its first four bytes at most.
std::string xorOf(const std::string& a, const std::string& b)
{
    std::string out = a;
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ b[i]);
    return out;
}

std::string zero(const char* text)
{
    // The zero byte is appended as a counted string, because a literal would be cut off at it.
    return std::string(text) + std::string(1, '\0');
}

class SslConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        props = basalt::utils::prop::getGlobalProperties();
        ASSERT_NE(nullptr, props);
        cfg = getSslConfig();
        ASSERT_FALSE(cfg.isNull());
        // The concrete class is needed for calls that the interface does not offer, such as the
        // class name.
        impl = dynamic_cast<SSLConfigImpl*>(cfg.get());
        ASSERT_NE(nullptr, impl);
        ASSERT_FALSE(dir.path().empty());
    }
    // The store and the configuration outlive the test, so whatever is set here would leak into
    // the next one. An empty value acts like an unset one, and an empty material file brings back
    // the default.
    void TearDown() override
    {
        for (const char* k : {"ssl.index1", "ssl.index2", "ssl.index3", "ssl.enable", "ssl.version", "ssl.certfile",
                              "ssl.keyfile"})
            props->setProperty(k, "");
        cfg->setKeyMaterialFile("");
    }

    // Calls getKeyPassword with a buffer that carries the markers in and the password out. The
    // buffer is 1024 bytes whatever length is passed, so a test can claim a smaller size and see
    // what is left untouched.
    std::string password(int32_t length = 1024, int32_t* result = nullptr, const char* markers = "",
                         char separator = ',')
    {
        std::string buf(1024, '\0');
        // Copies at most 1023 bytes, so the last byte stays zero and the string is terminated.
        std::strncpy(&buf[0], markers, buf.size() - 1);
        const int32_t r = cfg->getKeyPassword(&buf[0], length, separator);
        if (result != nullptr)
            *result = r;
        return std::string(buf.c_str());
    }

    basalt::utils::prop::AProperties* props = nullptr;
    GRefPtr<ISSLConfig> cfg;
    // Points to the object that cfg holds and owns nothing.
    SSLConfigImpl* impl = nullptr;
    SslTempDir dir;
};

} // namespace

TEST_F(SslConfigTest, OneRegisteredInstance)
{
    EXPECT_EQ(cfg.get(), getSslConfig().get());
    basalt::base::GBaseObj* reg = basalt::base::GObjManager::getInstance()->getObject("SSLConfigImpl");
    // Both sides are compared as base pointers, since a base part may lie at another address than
    // the whole object.
    EXPECT_EQ(static_cast<basalt::base::GBaseObj*>(impl), reg);
    EXPECT_STREQ("SSLConfigImpl", impl->getClassName());
}

TEST_F(SslConfigTest, SwitchAndVersion)
{
    // Just "1", "true" and "TRUE" switch on, besides the empty default. Spaces around the value do
    // not count, and the mixed form "True" means off.
    const std::map<std::string, bool> enable = {{"", true},     {"1", true},   {"true", true}, {"TRUE", true},
                                                {" 1 ", true},  {"True", false}, {"0", false}, {"yes", false},
                                                {"false", false}};
    for (const auto& [value, on] : enable) {
        props->setProperty("ssl.enable", value);
        EXPECT_EQ(on, cfg->isEnabled()) << "'" << value << "'";
    }
    // Names match without regard to case. "TLSv1.3" gives the same 13 as "TLSv1.2" and the empty
    // default, and an unknown name gives 0.
    const std::map<std::string, int> version = {{"", 13},       {"TLSv1.2", 13}, {"tlsv1.2", 13}, {"TLSv1.3", 13},
                                                {"SSLv23", 6},  {"tlsv1", 9},    {"TLSv1.1", 12}, {"\tDTLSv1 ", 14},
                                                {"SSLv2", 0}};
    for (const auto& [value, ver] : version) {
        props->setProperty("ssl.version", value);
        EXPECT_EQ(ver, cfg->getVersion()) << "'" << value << "'";
    }
}

TEST_F(SslConfigTest, ConfiguredFilesAndBufferConvention)
{
    const std::string ca = dir.path() + "/ca.pem";
    putSslFile(ca, "x");
    props->setProperty("ssl.certfile", ca);
    const int32_t n = static_cast<int32_t>(ca.size());
    char buf[512];
    // A null buffer and a negative length have codes of their own, so neither can be mistaken for
    // a path length.
    EXPECT_EQ(-1, cfg->getCertFile(nullptr, 10));
    EXPECT_EQ(-2, cfg->getCertFile(buf, -1));
    // A configured file that exists: its length, without the one.
    EXPECT_EQ(n, cfg->getCertFile(buf, 0));
    std::memset(buf, 'k', sizeof(buf));
    // A path of n characters needs n + 1 bytes with its zero. With n bytes the length is still
    // answered, but nothing is written, as the 'k' shows.
    EXPECT_EQ(n, cfg->getCertFile(buf, n));
    EXPECT_EQ('k', buf[0]);
    EXPECT_EQ(n, cfg->getCertFile(buf, sizeof(buf)));
    EXPECT_EQ(ca, std::string(buf));
    // A directory or a missing file falls back to the default search, which
    // finds nothing beside the test program.
    props->setProperty("ssl.certfile", dir.path());
    EXPECT_EQ(0, cfg->getCertFile(buf, sizeof(buf)));
    props->setProperty("ssl.keyfile", dir.path() + "/absent.pem");
    EXPECT_EQ(0, cfg->getKeyFile(buf, 0));
}

TEST_F(SslConfigTest, PasswordPlaceholderWithoutMarkers)
{
    int32_t r = 99;
    // The placeholder is as many asterisks as fit before the zero, 16 at most: length 10 gives 9,
    // 17 gives 16, 16 gives 15 and 1 gives none. The result 0 tells the caller that this is no
    // real password.
    EXPECT_EQ("*********", password(10, &r));
    EXPECT_EQ(0, r);
    EXPECT_EQ("****************", password(17, &r));
    EXPECT_EQ(0, r);
    EXPECT_EQ("***************", password(16, &r));
    EXPECT_EQ("", password(1, &r));
    EXPECT_EQ(0, r);
    char c = 'k';
    // With length 0 there is no room even for the zero, so the byte must stay as it was.
    EXPECT_EQ(0, cfg->getKeyPassword(&c, 0, ','));
    EXPECT_EQ('k', c);
    EXPECT_EQ(-1, cfg->getKeyPassword(nullptr, 10, ','));
    EXPECT_EQ(-2, cfg->getKeyPassword(&c, -1, ','));
}

TEST_F(SslConfigTest, PasswordFromKeyMaterial)
{
    const std::string pieceA = "Pw-Test-16chars!";  // first in the file
    const std::string pieceB = "mask";
    // A marker counts when a zero byte follows it directly, and its piece is the hex text up to
    // the next zero. The start holds two decoys: a cut-off marker, and the full second marker
    // followed by "X". The search has to go past both.
    const std::string material = "junk" + zero("{0F1E2D3C") + std::string(kMarker2) + "X" +  // no zero after it
                                 zero(kMarker2) + zero(hexOf(pieceA).c_str()) + "between" +
                                 zero(kMarker1) + zero(hexOf(pieceB).c_str()) + "tail";
    const std::string file = dir.path() + "/material.bin";
    putSslFile(file, material);
    cfg->setKeyMaterialFile(file.c_str());
    // The first setting names the piece that lies second in the file, so file order and setting
    // order differ.
    props->setProperty("ssl.index1", kMarker1);
    props->setProperty("ssl.index2", kMarker2);
    // Pieces in file order: the one of marker 2 first, so its length counts.
    const std::string expected = xorOf(pieceA, pieceB);
    int32_t r = 0;
    EXPECT_EQ(expected, password(1024, &r));
    // The 16 password bytes are reported as 17, with room for the zero.
    EXPECT_EQ(static_cast<int32_t>(expected.size()) + 1, r);
    // Length 0 asks for the size needed without writing anything.
    EXPECT_EQ("", password(0, &r));
    EXPECT_EQ(static_cast<int32_t>(expected.size()) + 1, r);
    // Not shorter than the length: the length, nothing copied.
    EXPECT_EQ("", password(static_cast<int32_t>(expected.size()), &r));
    EXPECT_EQ(static_cast<int32_t>(expected.size()), r);
    // Markers given in the buffer, with another separator, in either order.
    EXPECT_EQ(expected, password(1024, &r, (std::string(kMarker1) + ";" + kMarker2 + ";").c_str(), ';'));
    // A marker the file lacks, or an empty marker between two: no password.
    props->setProperty("ssl.index3", "{99999999-9999-9999-9999-999999999999}");
    EXPECT_EQ("", password(1024, &r));
    // An empty password still counts its zero, hence 1, which differs from the 0 of the
    // placeholder.
    EXPECT_EQ(1, r);
    EXPECT_EQ("", password(1024, &r, (std::string(kMarker1) + ",," + kMarker2).c_str()));
    // The default material file is the program itself, which carries none.
    props->setProperty("ssl.index3", "");
    cfg->setKeyMaterialFile("");
    EXPECT_EQ("", password(1024, &r));
    cfg->setKeyMaterialFile((dir.path() + "/absent.bin").c_str());
    EXPECT_EQ("", password(1024, &r));
}

// Feeds malformed or oversized pieces behind one valid marker. With a single marker no second
// piece is mixed in, so the result shows the decoding directly.
TEST_F(SslConfigTest, PieceDecodingAndBounds)
{
    struct Case {
        const char* name;
        std::string material;
        std::string expected;
    };
    const std::string m1 = zero(kMarker1);
    const Case cases[] = {
        // Letters beyond F count as 0, other characters are skipped, an odd last digit is dropped.
        {"loose hex", m1 + zero("4G-41 4"), std::string("\x40\x41")},
        // The password ends at its first zero byte.
        {"zero byte", m1 + zero("414200434445"), "AB"},
        {"terminator within 4096", m1 + std::string(4094, '-') + "41" + std::string(1, '\0'), ""},
        {"terminator far", m1 + std::string(4100, '-') + std::string(1, '\0'), ""},
        {"no terminator", m1 + "4142", ""},
        {"marker at the end", m1, ""},
    };
    const std::string file = dir.path() + "/m.bin";
    cfg->setKeyMaterialFile(file.c_str());
    props->setProperty("ssl.index1", kMarker1);
    for (const Case& c : cases) {
        // The file is rewritten under the same path and must be read anew by the next query. The
        // text in front keeps the marker away from offset 0.
        putSslFile(file, "head" + c.material);
        EXPECT_EQ(c.expected, password()) << c.name;
    }
    // Exactly 4095 bytes before the zero still counts.
    putSslFile(file, m1 + "41" + std::string(4093, '-') + std::string(1, '\0'));
    // The dashes are skipped but count towards the limit: 2 + 4093 is 4095 bytes, while the 2 +
    // 4094 of the case above is one too many.
    EXPECT_EQ("A", password());
}

TEST_F(SslConfigTest, ApplyToFillsTheSettings)
{
    const std::string ca = dir.path() + "/ca.pem";
    const std::string key = dir.path() + "/ck.pem";
    putSslFile(ca, "ca");
    putSslFile(key, "key");
    const std::string material = dir.path() + "/material.bin";
    // One marker means one piece, so the password is that piece as written.
    putSslFile(material, zero(kMarker1) + zero(hexOf("Pw-Test-16chars!").c_str()));
    cfg->setKeyMaterialFile(material.c_str());
    const std::string cfgFile = dir.path() + "/ssl.cfg";
    // Mixes CR LF and LF ends; a CR left in the value would make the certificate path name no
    // existing file.
    putSslFile(cfgFile, "ssl.certfile = " + ca + "\r\nssl.keyfile=" + key + "\nssl.index1=" + kMarker1 +
                         "\nssl.version=SSLv23\n");
    basalt::io::tcpip::PlusSSL p;
    // The given file is loaded first, so its settings already decide what is filled in.
    cfg->applyTo(&p, cfgFile.c_str());
    EXPECT_EQ(1, p.isSslEnabled());
    EXPECT_EQ(ca, std::string(p.getSslCertFile()));
    EXPECT_EQ(key, std::string(p.getSslKeyFile()));
    EXPECT_EQ("Pw-Test-16chars!", std::string(p.getSslPassword()));
    // The protocol is not copied.
    EXPECT_EQ(13, p.getSslVer());
    EXPECT_EQ(6, cfg->getVersion());

    // Without markers the placeholder never becomes the password.
    props->setProperty("ssl.index1", "");
    basalt::io::tcpip::PlusSSL q;
    cfg->applyTo(&q, nullptr);
    EXPECT_EQ("", std::string(q.getSslPassword()));

    // Switched off: only the switch is set.
    props->setProperty("ssl.enable", "off");
    // Starts switched on with a certificate name set, so a change to either can be seen.
    basalt::io::tcpip::PlusSSL off(1);
    off.setSslCertFile("keep");
    cfg->applyTo(&off, nullptr);
    EXPECT_EQ(0, off.isSslEnabled());
    EXPECT_EQ("keep", std::string(off.getSslCertFile()));
    // A null target is accepted and ignored.
    cfg->applyTo(nullptr, nullptr);

    // A file that cannot be loaded answers false; the next query loads again.
    EXPECT_FALSE(cfg->loadFile((dir.path() + "/absent.cfg").c_str()));
    EXPECT_TRUE(cfg->loadFile(cfgFile.c_str()));
}

// ---- "ssl.cfg" and the default files beside the program ----

namespace {

// Runs the probe copied into <dir>/app and answers its "name=value" lines.
std::map<std::string, std::string> probe(const std::string& appDir)
{
    std::map<std::string, std::string> out;
    const std::string exe = appDir + "/probe";
    std::error_code ec;
    // The program is copied because the configuration searches beside the running executable,
    // which must therefore lie in the prepared directory.
    fs::copy_file(std::string(PV_TEST_BIN_DIR) + "/config_ssl_probe_helper", exe,
                  fs::copy_options::overwrite_existing, ec);
    // Failing to copy, open a pipe or start the program leaves the map empty, which the caller can
    // tell from a probe that ran.
    if (ec)
        return out;
    int fds[2];
    if (pipe(fds) != 0)
        return out;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // In the child, standard output goes to the pipe and the read end is closed.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to close its write end, otherwise read would never report the end of the
    // output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return out;
    }
    // A blocking read could hang on a stuck child and never get back to the deadline check.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    const int64_t deadline = pv::monotonicMillis() + 20000;
    int status = 0;
    bool ended = false;
    while (pv::monotonicMillis() < deadline) {
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        // Drains what is there before looking at the child again.
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            continue;
        }
        // waitpid must not be repeated once the child is reaped, hence the flag.
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        // Leaves the loop when the child has ended and the pipe is at its end, so output written
        // just before the exit is not lost.
        if (ended && n == 0)
            break;
        pv::sleepMs(5);
    }
    // After 20 seconds the child is killed and then waited for, so it does not remain as a zombie.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', so a value may itself contain one.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

} // namespace

TEST(SslConfigFiles, SslCfgBesideTheProgram)
{
    SslTempDir d;
    const std::string app = d.path() + "/app";
    fs::create_directories(app);
    const std::string res = app + "/res";

    // Nothing beside the program: every default.
    auto r = probe(app);
    ASSERT_FALSE(r.empty()) << "probe did not run";
    // The probe prints what it found even when that is nothing, so these are real defaults and not
    // absent lines.
    EXPECT_EQ("", r["found"]);
    EXPECT_EQ("13", r["version"]);
    EXPECT_EQ("1", r["enabled"]);
    EXPECT_EQ("0:", r["keyfile"]);
    EXPECT_EQ("0:", r["certfile"]);

    // "res/ssl/ssl.cfg" is found.
    putSslFile(res + "/ssl/ssl.cfg", "ssl.version = tlsv1\nssl.enable = TRUE\n");
    r = probe(app);
    EXPECT_EQ(res + "/ssl/ssl.cfg", r["found"]);
    EXPECT_EQ("9", r["version"]);
    EXPECT_EQ("1", r["enabled"]);

    // "res/ssl.cfg" comes first.
    putSslFile(res + "/ssl.cfg", "ssl.version=TLSv1.3\nssl.enable=True\n");
    r = probe(app);
    EXPECT_EQ(res + "/ssl.cfg", r["found"]);
    EXPECT_EQ("13", r["version"]);
    EXPECT_EQ("0", r["enabled"]);
}

TEST(SslConfigFiles, DefaultCertificateFiles)
{
    SslTempDir d;
    const std::string app = d.path() + "/app";
    const std::string res = app + "/res";
    fs::create_directories(app);
    // A configured key file that is missing gives way to "ck.pem" beside the program.
    putSslFile(res + "/ssl.cfg", "ssl.keyfile=" + d.path() + "/absent.pem\n");
    putSslFile(res + "/ck.pem", "key");
    // A second key name lies in the subdirectory, so the result shows that "ck.pem" is preferred.
    putSslFile(res + "/ssl/srv.pem", "key2");
    putSslFile(res + "/ssl/ca2_cert.pem", "ca");
    auto r = probe(app);
    const std::string ck = res + "/ck.pem";
    EXPECT_EQ(std::to_string(ck.size()) + ":" + ck, r["keyfile"]);
    // Length 0: the default path's length plus one.
    EXPECT_EQ(std::to_string(ck.size() + 1), r["keyfile0"]);
    const std::string ca2 = res + "/ssl/ca2_cert.pem";
    EXPECT_EQ(std::to_string(ca2.size()) + ":" + ca2, r["certfile"]);

    // The second default name, and a configured file that exists (its length, without the one).
    fs::remove(res + "/ck.pem");
    // This rewrite also drops the ssl.keyfile line, so the key file now comes from the default
    // search alone.
    putSslFile(res + "/ssl.cfg", "ssl.certfile=" + ca2 + "\n");
    r = probe(app);
    const std::string srv = res + "/ssl/srv.pem";
    EXPECT_EQ(std::to_string(srv.size()) + ":" + srv, r["keyfile"]);
    EXPECT_EQ(std::to_string(ca2.size()), r["certfile0"]);
}
