// Crypto steps: PKCS#12 loading, certificate repair, RSA round trips, MD5, Base64.
#include "tcrypto.h"
#include "tlog.h"

#include "tamso_keys.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tamsotest::KeyPair;
using tamsotest::P12Kind;
using tamsotest::TempDir;

// Google Test builds a new fixture object for each test, so dir is constructed afresh each time.
// It holds the log as well as the key containers, which lets log() judge a test by what was
// written into its own directory.
class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto_open();
    // The text before the underscore is only a prefix of the log file's name; the logger adds the
    // rest. For that reason log() looks for the .log extension and not for a fixed name.
    open_log((dir.path() + "/ovma_").c_str(), 5);
  }
  void TearDown() override { close_log(); }
  // Joins the text of every .log file in the order the directory iterator gives, which is
  // unspecified. Checks should therefore search for a message and not rely on its position. The
  // log is still open at this point, so a line counts only if it has already reached the file.
  std::string log() const {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().extension() == ".log") all += tamsotest::readFile(e.path());
    }
    return all;
  }
  // Every call uses the same name, k.pfx, so a path returned earlier then names the newest
  // container. Load the key before calling this again.
  std::string writeP12(const std::string& pass, P12Kind kind = P12Kind::Modern) {
    std::string path = dir.file("k.pfx");
    tamsotest::writeFile(path, tamsotest::clientKeys().pkcs12(pass, kind));
    return path;
  }

  TempDir dir;
};

TEST_F(CryptoTest, Pkcs12Loading) {
  const KeyPair& keys = tamsotest::clientKeys();
  // filePass seals the container and givenPass is handed to the reader. They are kept apart
  // because a container with an empty password must load whatever password is given.
  struct Case {
    const char* filePass;
    P12Kind kind;
    const char* givenPass;
    bool loads;
  } cases[] = {
      // Passwords of letters only, long enough that no stamp, port or key
      // text of the log holds them by chance.
      {"QuietHarbourLantern", P12Kind::Modern, "QuietHarbourLantern", true},
      {"QuietHarbourLantern", P12Kind::Modern, "WrongHarbourLantern", false},
      {"QuietHarbourLantern", P12Kind::Modern, "", false},
      {"", P12Kind::Modern, "IgnoredSettingPassword", true},  // empty password wins over the setting
      {"", P12Kind::Modern, "", true},
      {"old", P12Kind::Legacy, "old", true},
      {"", P12Kind::Legacy, "x", true},
  };
  for (const Case& c : cases) {
    std::string path = writeP12(c.filePass, c.kind);
    EVP_PKEY* key = crypto_read_private_key_from_file(path.c_str(), c.givenPass);
    EXPECT_EQ(key != nullptr, c.loads) << "file pass '" << c.filePass << "' given '" << c.givenPass << "'";
    // The check above does not stop the test, so a failed load must be skipped here for the
    // remaining rows to run.
    if (key) {
      EXPECT_EQ(EVP_PKEY_eq(key, keys.key()), 1);
    }
    // EVP_PKEY_free accepts null, so rows that fail to load need no branch of their own.
    EVP_PKEY_free(key);
  }
  std::string text = log();
  EXPECT_NE(text.find("PKCS12_parse success"), std::string::npos);
  EXPECT_NE(text.find("PKCS12_parse() failed"), std::string::npos);
  // Passwords never reach the log.
  for (const char* secret : {"QuietHarbourLantern", "WrongHarbourLantern", "IgnoredSettingPassword"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// Both failures return null; only the log tells a file that could not be opened from one whose
// content could not be parsed.
TEST_F(CryptoTest, Pkcs12MissingOrDamaged) {
  std::string missing = dir.file("none.pfx");
  EXPECT_EQ(crypto_read_private_key_from_file(missing.c_str(), "907"), nullptr);
  EXPECT_NE(log().find("error open file: " + missing), std::string::npos);

  std::string garbage = dir.file("g.pfx");
  tamsotest::writeFile(garbage, "not a pkcs12 file");
  EXPECT_EQ(crypto_read_private_key_from_file(garbage.c_str(), "907"), nullptr);
  EXPECT_NE(log().find("PKCS12_parse() failed"), std::string::npos);
}

TEST_F(CryptoTest, RepairedCertificateYieldsSamePublicKey) {
  const KeyPair& keys = tamsotest::clientKeys();
  std::string pem = keys.certPem();
  std::string blanks = pem;
  // Puts the whole PEM text on one line, leaving blanks where the line feeds were.
  for (char& c : blanks)
    if (c == '\n') c = ' ';
  // Marker lines keep their inner blanks; every other blank becomes a line feed.
  std::string repaired = changeCerts(blanks.c_str());
  // Position 0 proves two things at once: the blank inside the BEGIN marker was kept and the one
  // after the marker became a line feed.
  EXPECT_EQ(repaired.find("-----BEGIN CERTIFICATE-----\n"), 0u);
  EXPECT_NE(repaired.find("\n-----END CERTIFICATE-----\n"), std::string::npos);
  // Text that already has its line feeds must come back unchanged, so the repair can be applied to
  // any certificate.
  EXPECT_EQ(changeCerts(pem.c_str()), pem);
  // The blank stands right after BEGIN and is still replaced, so the bare word without a marker
  // line around it protects nothing.
  EXPECT_EQ(changeCerts("ENDBEGIN xENDx"), "ENDBEGIN\nxENDx");

  // The flattened form is passed without calling changeCerts first, so the key reader has to cope
  // with it by itself.
  for (const std::string& text : {pem, blanks}) {
    EVP_PKEY* pub = crypto_get_pub_key_from_certs(text.c_str());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(pub, keys.key()), 1);
    EVP_PKEY_free(pub);
  }
  std::string text = log();
  for (const char* step : {"BIO_new", "BIO_puts", "PEM_read_bio_X509", "X509_get_pubkey"})
    EXPECT_NE(text.find(step), std::string::npos) << step;
}

TEST_F(CryptoTest, UnusableCertificateText) {
  EXPECT_EQ(crypto_get_pub_key_from_certs("garbage"), nullptr);
  EXPECT_EQ(crypto_get_pub_key_from_certs(""), nullptr);
  EXPECT_NE(log().find("Error read cert"), std::string::npos);
}

TEST_F(CryptoTest, EncryptDecryptAndSign) {
  const KeyPair& keys = tamsotest::clientKeys();
  std::string p12 = writeP12("907");
  EVP_PKEY* priv = crypto_read_private_key_from_file(p12.c_str(), "907");
  ASSERT_NE(priv, nullptr);
  EVP_PKEY* pub = crypto_get_pub_key_from_certs(keys.certPem().c_str());
  ASSERT_NE(pub, nullptr);

  unsigned char random[16];
  // Gives 3, 20, 37 and so on up to 241; the last value, 258, wraps to 2. No two bytes are equal,
  // so a shifted or swapped byte would show in the comparison.
  for (int i = 0; i < 16; ++i) random[i] = static_cast<unsigned char>(i * 17 + 3);
  std::string cipherHex;
  // The result is the cipher length in bytes: 256 for a 2048-bit RSA key, hence 512 hex digits.
  ASSERT_EQ(crypto_encode_pub(pub, random, 16, cipherHex), 256);
  ASSERT_EQ(cipherHex.size(), 512u);
  EXPECT_EQ(cipherHex.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  unsigned char plain[256];
  // The result is the length of the recovered text, 16, and not the size of the buffer or of the
  // RSA block.
  ASSERT_EQ(crypto_decode_pk(priv, cipherHex.c_str(), plain, sizeof plain), 16);
  EXPECT_EQ(memcmp(plain, random, 16), 0);
  // Lower-case hex is read as well.
  std::string lower = cipherHex;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  EXPECT_EQ(crypto_decode_pk(priv, lower.c_str(), plain, sizeof plain), 16);
  // Too small an output buffer, a damaged cipher text and non-hex input fail.
  EXPECT_LE(crypto_decode_pk(priv, cipherHex.c_str(), plain, 8), 0);
  std::string damaged = cipherHex;
  // Digit 10 is the high half of byte 5. Choosing between two letters makes sure that the digit
  // really changes.
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  EXPECT_LE(crypto_decode_pk(priv, damaged.c_str(), plain, sizeof plain), 0);
  EXPECT_LE(crypto_decode_pk(priv, "ZZ", plain, sizeof plain), 0);
  EXPECT_NE(log().find("RSA_private_decrypt() faled"), std::string::npos);

  // RSA/SHA-1 signature verifies with the certificate's key.
  std::string sigHex;
  // Unlike the encryption call, this one returns 1 for success and not a length.
  ASSERT_EQ(crypto_get_sign(priv, random, 16, sigHex), 1);
  ASSERT_EQ(sigHex.size(), 512u);
  std::vector<unsigned char> sig(256);
  // Byte i comes from digits 2i and 2i+1, so byte 1 is read from digits 2 and 3. The size check
  // above keeps substr within the text.
  for (size_t i = 0; i < 256; ++i) sig[i] = static_cast<unsigned char>(std::stoi(sigHex.substr(2 * i, 2), nullptr, 16));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, pub), 1);
  EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sig.size(), random, 16), 1);
  EVP_MD_CTX_free(md);
  // PKCS#1 v1.5 signatures are deterministic.
  std::string again;
  crypto_get_sign(priv, random, 16, again);
  EXPECT_EQ(again, sigHex);

  EVP_PKEY_free(pub);
  EVP_PKEY_free(priv);
}

// The two pieces are hashed as one run of bytes, so "a" followed by "bc" must equal "abc". A null
// second piece is allowed when its length is 0.
TEST(Crypto, Md5) {
  EXPECT_STREQ(crypto_md5("abc", 3, "", 0), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_STREQ(crypto_md5("a", 1, "bc", 2), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_STREQ(crypto_md5("", 0, nullptr, 0), "D41D8CD98F00B204E9800998ECF8427E");
}

// 48 bytes give exactly 64 characters, one full line, and the line feed makes 65. The 49th byte
// starts a second line, so the two sizes test both sides of the line break.
TEST(Crypto, Base64) {
  std::string d48(48, '\x5A'), d49(49, '\x5A');
  std::string e48 = crypto_b64_encode(d48.data(), 48);
  EXPECT_EQ(e48.size(), 65u);
  EXPECT_EQ(e48.back(), '\n');
  std::string e49 = crypto_b64_encode(d49.data(), 49);
  // substr drops the line feed of the 48-byte result, so the expected text spells out both line
  // breaks.
  EXPECT_EQ(e49, e48.substr(0, 64) + "\nWg==\n");
  EXPECT_EQ(crypto_b64_encode("abc", 3), "YWJj\n");

  std::string out;
  // Line-broken form, and the same with blanks for line breaks.
  EXPECT_EQ(crypto_b64_decode(e49.c_str(), out, false), 49);
  EXPECT_EQ(out, d49);
  std::string blanks = e49;
  for (char& c : blanks)
    if (c == '\n') c = ' ';
  EXPECT_EQ(crypto_b64_decode(blanks.c_str(), out, false), 49);
  EXPECT_EQ(out, d49);
  // Strict: one line without breaks.
  EXPECT_EQ(crypto_b64_decode("YWJjZA==", out, true), 4);
  EXPECT_EQ(out, "abcd");
  EXPECT_EQ(crypto_b64_decode("", out, true), 0);
  // Binary bytes survive.
  std::string bin("\x00\xFF\x10\x80", 4);
  std::string eb = crypto_b64_encode(bin.data(), 4);
  EXPECT_EQ(crypto_b64_decode(eb.c_str(), out, false), 4);
  EXPECT_EQ(out, bin);
}

}  // namespace
