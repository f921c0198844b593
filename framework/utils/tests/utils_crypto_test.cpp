// Key check values, AES-encrypted texts, SHA-256 and the string BIO.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "framework/config/AProperties.h"
#include "framework/utils/BIOStringWriter.h"
#include "framework/utils/CryptoUtils.h"
#include "platform/pv_thread.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::utils::crypto::ACryptoUtils;
using basalt::utils::crypto::createCryptoUtils;

namespace {

std::vector<unsigned char> fromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string kcv(const std::string& keyHex)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    std::vector<unsigned char> key = fromHex(keyHex);
    unsigned char out[4] = {0};
    EXPECT_EQ(0, cu->getKeyCheckValue(key.data(), out, 4));
    return toHex(out, 3);
}

// A cipher text made independently of encryptText: prefix, length, text,
// AES-256-CBC with the first 32 characters of the key text and a zero IV.
std::string referenceCipher(const std::string& text, const std::string& keyText)
{
    size_t blocks = (text.size() + 4) / 16 + 1;
    if ((text.size() + 4) % 16 != 0)
        ++blocks;
    std::vector<unsigned char> plain(blocks * 16, 0xA5);
    for (int i = 0; i < 16; ++i)
        plain[i] = static_cast<unsigned char>(i * 7);
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        plain[16 + i] = static_cast<unsigned char>(n >> (8 * i));
    std::memcpy(plain.data() + 20, text.data(), text.size());
    std::vector<unsigned char> out(plain.size());
    unsigned char iv[16] = {0};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(keyText.data()), iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &a, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    return toHex(out.data(), out.size());
}

} // namespace

TEST(CryptoKeyCheckValue, KnownKeys)
{
    // Equal halves: two-key triple DES reduces to single DES of the first half.
    EXPECT_EQ("D5D44F", kcv("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ("08D7B4", kcv("0123456789ABCDEFFEDCBA9876543210"));
    // Parity bits are not checked: the same key with every low bit flipped.
    EXPECT_EQ(kcv("0123456789ABCDEFFEDCBA9876543210"), kcv("0022446688AACCEEFFDDBB9977553311"));
}

TEST(CryptoKeyCheckValue, ArgumentChecksRunInOrder)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    unsigned char key[16] = {0};
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(3, cu->getKeyCheckValue(nullptr, nullptr, 0));
    EXPECT_EQ(3, cu->getKeyCheckValue(key, out, 0));
    EXPECT_EQ(0xEE, out[0]);
    EXPECT_EQ(-1, cu->getKeyCheckValue(nullptr, out, 4));
    EXPECT_EQ(-2, cu->getKeyCheckValue(key, nullptr, 4));
    EXPECT_EQ(-3, cu->getKeyCheckValue(key, out, 3));
    EXPECT_EQ(0xEE, out[0]);
}

TEST(CryptoKeyCheckValue, TextKeyShiftsEveryByte)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    // Each byte shifted left by one bit: "0123..." (0x30..) becomes 0x60..
    const std::string text = "0123456789ABCDEF";
    std::string shifted;
    for (char c : text)
        shifted += static_cast<char>(static_cast<unsigned char>(c) << 1);
    EXPECT_EQ(kcv(toHex(reinterpret_cast<const unsigned char*>(shifted.data()), 16)),
              std::string(cu->getTextKeyCheckValue(text.c_str())));
    // The top bits are shifted out: texts differing only there agree.
    std::string high = text;
    high[3] = static_cast<char>(high[3] | 0x80);
    high[15] = static_cast<char>(high[15] | 0x80);
    EXPECT_EQ(std::string(cu->getTextKeyCheckValue(text.c_str())), std::string(cu->getTextKeyCheckValue(high.c_str())));
    // Only the first 16 bytes count; a short text is read no further than its end.
    EXPECT_EQ(std::string(cu->getTextKeyCheckValue(text.c_str())),
              std::string(cu->getTextKeyCheckValue((text + "tail").c_str())));
    EXPECT_EQ(6u, cu->getTextKeyCheckValue("abc").size());
    EXPECT_EQ(6u, cu->getTextKeyCheckValue(nullptr).size());
}

TEST(CryptoText, RoundTripLengths)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    struct Case {
        std::string text;
        size_t digits;
    };
    const Case cases[] = {
        {std::string(), 64},
        {std::string(12, 'x'), 64},
        {std::string("a\0b\0c\0d\0e\0f\0g", 13), 96},
        {std::string(28, 'y'), 96},
        {std::string(29, 'z'), 128},
        {"Pw-Test-16chars!", 96},
    };
    for (const Case& c : cases) {
        const std::string hex = cu->encryptText(c.text);
        EXPECT_EQ(c.digits, hex.size()) << c.text.size();
        for (char h : hex)
            EXPECT_TRUE((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F')) << hex;
        // Length 0 is refused by the decryption.
        EXPECT_EQ(c.text, std::string(cu->decryptText(hex))) << c.text.size();
    }
}

TEST(CryptoText, DecryptsTheFormatMadeElsewhere)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    const std::string keyText = ACryptoUtils::DEFAULT_KEY_TEXT;
    const std::string text("secret\0with zero", 16);
    std::string hex = referenceCipher(text, keyText);
    EXPECT_EQ(text, std::string(cu->decryptText(hex)));
    // Lower-case digits read as well.
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(text, std::string(cu->decryptText(hex)));
}

TEST(CryptoText, MalformedInputGivesEmpty)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    const std::string good = cu->encryptText("hello");
    ASSERT_EQ(64u, good.size());
    EXPECT_EQ("hello", std::string(cu->decryptText(good)));
    const std::string bad[] = {
        good.substr(0, 62),            // too short
        good + "0",                    // odd count
        good.substr(0, 30) + "-" + good.substr(31),  // not a letter or digit
        good + "0123456789ABCDEF",     // not whole blocks
        std::string(),
    };
    for (const std::string& b : bad)
        EXPECT_EQ("", std::string(cu->decryptText(b))) << b;
    // Letters beyond F count as 0: the text no longer decrypts to a valid length.
    // The pair changed is one of the last block's that is not "00" already
    // (the cipher text changes every second; "00" would stay as it was).
    std::string letters = good;
    size_t at = 40;
    while (at < 62 && letters.compare(at, 2, "00") == 0)
        at += 2;
    letters[at] = 'Z';
    letters[at + 1] = 'Z';
    EXPECT_NE("hello", std::string(cu->decryptText(letters)));
}

TEST(CryptoText, KeyComesFromTheSetting)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    const std::string byDefault = cu->encryptText("host password");
    auto* props = basalt::utils::prop::getGlobalProperties();
    ASSERT_NE(nullptr, props);
    props->setProperty(ACryptoUtils::KEY_SETTING, "{11111111-2222-3333-4444-555555555555}");
    const std::string byOther = cu->encryptText("host password");
    EXPECT_EQ("host password", std::string(cu->decryptText(byOther)));
    // A text stored under one key does not come out under another.
    EXPECT_EQ("", std::string(cu->decryptText(byDefault)));
    // A key text that is no braced GUID gives no key at all.
    props->setProperty(ACryptoUtils::KEY_SETTING, "not-a-guid");
    EXPECT_EQ("", std::string(cu->encryptText("x")));
    EXPECT_EQ("", std::string(cu->decryptText(byOther)));
    // The secret setting never shows in a trace of the store.
    auto log = pvtest::makeCaptureLogger();
    props->trace(log.get());
    EXPECT_FALSE(log->contains("not-a-guid"));
    props->setProperty(ACryptoUtils::KEY_SETTING, ACryptoUtils::DEFAULT_KEY_TEXT);
}

TEST(CryptoText, EncryptionsInDifferentSecondsDifferInEveryBlock)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    const std::string text(40, 'q');
    const std::string a = cu->encryptText(text);
    pv::sleepMs(1100);
    const std::string b = cu->encryptText(text);
    ASSERT_EQ(a.size(), b.size());
    for (size_t blk = 0; blk < a.size(); blk += 32)
        EXPECT_NE(a.substr(blk, 32), b.substr(blk, 32)) << blk;
    EXPECT_EQ(text, std::string(cu->decryptText(a)));
    EXPECT_EQ(text, std::string(cu->decryptText(b)));
}

TEST(CryptoSha256, StandardDigests)
{
    GRefPtr<ACryptoUtils> cu = createCryptoUtils();
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", std::string(cu->sha256Hex("")));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", std::string(cu->sha256Hex("abc")));
    // The context is reset at each call.
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", std::string(cu->sha256Hex("abc")));
    EXPECT_EQ(std::string(cu->sha256Hex("")), std::string(cu->sha256Hex(nullptr)));
    EXPECT_EQ(0, cu->reserved1(nullptr, 0, nullptr));
    EXPECT_EQ(0, cu->reserved2(nullptr, 0, nullptr));
}

TEST(BIOStringWriter, CollectsWritesAndPutsInOrder)
{
    basalt::impl::simple::utils::crypto::BIOStringWriter w;
    ASSERT_NE(nullptr, w.getBio());
    EXPECT_EQ(BIO_TYPE_SOURCE_SINK | 1, BIO_method_type(w.getBio()));
    EXPECT_EQ(5, BIO_write(w.getBio(), "first", 5));
    EXPECT_EQ(4, BIO_puts(w.getBio(), ",two"));
    EXPECT_EQ(3, BIO_write(w.getBio(), "3\0x", 3));
    BIO_printf(w.getBio(), "|%d|", 42);
    EXPECT_EQ(std::string("first,two3\0x|42|", 16), w.getString());
    // No read operation.
    char buf[4];
    EXPECT_LE(BIO_read(w.getBio(), buf, 4), 0);
}
