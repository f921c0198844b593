/*
 * Computes DES key check values and SHA-256 digests, and turns short texts into AES-256-CBC
 * hexadecimal text and back. encryptText and decryptText share one plaintext layout: a 16-byte
 * block of two clock readings, a 4-byte little-endian length, the text, then zeros up to a whole
 * block. Both fetch the key from the properties at each call, so a text decrypts only while the
 * setting still holds the key it was encrypted with. Keys and plaintext buffers are wiped after
 * use, and failures come back as an empty string or a negative code.
 */
#include "framework/utils/CryptoUtils.h"

#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "framework/config/AProperties.h"
#include "platform/pv_clock.h"
#include "platform/pv_thread.h"

namespace basalt::utils::crypto {

const char* ACryptoUtils::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::GRefPtr<ACryptoUtils> createCryptoUtils()
{
    return basalt::base::GRefPtr<ACryptoUtils>(new basalt::impl::simple::utils::crypto::CryptoUtilsImpl());
}

}  // namespace basalt::utils::crypto

namespace basalt::impl::simple::utils::crypto {

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const char kHexLower[] = "0123456789abcdef";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Value of a letter or digit; letters outside A-F count as 0.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

std::string toHex(const unsigned char* data, size_t len, const char* digits)
{
    std::string out;
    out.reserve(len * 2);
    for (size_t i = 0; i < len; ++i) {
        // The high half of the byte comes first: 0xA7 gives "A7" with the upper-case table.
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

void putLe32(unsigned char* p, uint32_t v)
{
    // Shifting out single bytes gives the same layout on any host: 300 (0x12C) is stored as 2C 01
    // 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putLe64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getLe32(const unsigned char* p)
{
    // Each byte is widened before the shift, because a plain int could overflow when the top byte
    // moves up by 24 bits.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t nowSeconds()
{
    int64_t sec = 0;
    int32_t micros = 0;
    // A clock that cannot be read counts as 0 and does not stop the encryption.
    if (!pv::wallClock(&sec, &micros))
        return 0;
    return static_cast<uint64_t>(sec);
}

// AES-256-CBC over whole blocks, zero initial vector, no padding.
bool aesCbc(bool encrypt, const unsigned char key[32], const unsigned char* in, size_t len,
            unsigned char* out)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return false;
    const unsigned char iv[16] = {0};
    // Padding is off so that the output is exactly as long as the input, which is how both callers
    // size their buffers. With padding on, encryption would write one more block past the end.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    int n1 = 0;
    int n2 = 0;
    if (ok)
        ok = EVP_CipherUpdate(ctx, out, &n1, in, static_cast<int>(len)) == 1;
    if (ok)
        ok = EVP_CipherFinal_ex(ctx, out + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok && static_cast<size_t>(n1 + n2) == len;
}

}  // namespace

// Creation may fail and leave null here; sha256Hex checks for it, and the free call in the
// destructor accepts null.
CryptoUtilsImpl::CryptoUtilsImpl() : m_shaCtx(EVP_MD_CTX_new()) {}

CryptoUtilsImpl::~CryptoUtilsImpl()
{
    EVP_MD_CTX_free(m_shaCtx);
}

const char* CryptoUtilsImpl::getClassName() const
{
    return CLASS_NAME;
}

int CryptoUtilsImpl::getKeyCheckValue(const unsigned char* key, unsigned char* out, int outLen)
{
    // The length is tested before the pointers, so a caller may pass nulls with length 0 to learn
    // the size of the check value.
    if (outLen == 0)
        return 3;
    if (key == nullptr)
        return -1;
    if (out == nullptr)
        return -2;
    if (outLen < 4)
        return -3;
    // Two-key triple DES (K1, K2, K1) in CBC mode over 16 zero bytes; the key
    // parity is not checked.
    unsigned char k3[24];
    std::memcpy(k3, key, 16);
    // Repeating the first 8 bytes as the third key builds the 24-byte key that the three-key
    // cipher expects from a 16-byte one.
    std::memcpy(k3 + 16, key, 8);
    const unsigned char iv[8] = {0};
    const unsigned char zeros[16] = {0};
    unsigned char res[32] = {0};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx != nullptr &&
              EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, k3, iv) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    int n = 0;
    if (ok)
        ok = EVP_EncryptUpdate(ctx, res, &n, zeros, 16) == 1 && n == 16;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(k3, sizeof(k3));
    if (!ok)
        return -4;
    // With a zero initial vector the first block is simply a zero block encrypted under the key.
    // The check value is its first 3 bytes, so the second block has no effect on it.
    std::memcpy(out, res, 3);
    return 0;
}

CryptoUtilsImpl::String CryptoUtilsImpl::getTextKeyCheckValue(const char* text)
{
    unsigned char key[16] = {0};
    if (text != nullptr) {
        // At most 16 bytes and never past the text's end.
        const size_t n = strnlen(text, 16);
        // DES ignores the lowest bit of each key byte, so the shift moves the 7 bits of an ASCII
        // character into the bits that count: '1' (0x31) becomes 0x62. Texts shorter than 16 bytes
        // leave the rest of the key zero.
        for (size_t i = 0; i < n; ++i)
            key[i] = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) << 1);
    }
    unsigned char out[4] = {0};
    const int rc = getKeyCheckValue(key, out, 4);
    OPENSSL_cleanse(key, sizeof(key));
    if (rc != 0)
        return String();
    return String(toHex(out, 3, kHexUpper));
}

bool CryptoUtilsImpl::keyFromText(const String& keyText, unsigned char key[32])
{
    // "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}"
    if (keyText.size() != 38 || keyText[0] != '{' || keyText[37] != '}')
        return false;
    // Counting the opening brace as position 0, the groups of 8, 4, 4 and 4 digits put the dashes
    // at 9, 14, 19 and 24.
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? keyText[i] != '-' : !isHexDigit(keyText[i]))
            return false;
    }
    // The key is the characters themselves, brace and dashes included, not the value of the
    // digits. Writing the same GUID in the other letter case therefore gives a different key. The
    // last six characters are checked for form but are not part of the key.
    std::memcpy(key, keyText.data(), 32);
    return true;
}

bool CryptoUtilsImpl::currentKey(unsigned char key[32])
{
    String text(basalt::utils::crypto::ACryptoUtils::DEFAULT_KEY_TEXT);
    // The built-in text stays in use when there are no global properties, and is otherwise passed
    // along as the default.
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        text = props->getProperty(KEY_SETTING, text);
    const bool ok = keyFromText(text, key);
    OPENSSL_cleanse(text.data(), text.size());
    return ok;
}

CryptoUtilsImpl::String CryptoUtilsImpl::encryptText(const String& text)
{
    unsigned char key[32];
    if (!currentKey(key))
        return String();
    const size_t n = text.size();
    if (n > 0x7FFFFFF0u) {
        OPENSSL_cleanse(key, sizeof(key));
        return String();
    }
    // One block for the clock readings, plus the length field and text rounded up to whole blocks.
    // 12 characters give 16 / 16 + 1 = 2 blocks; 13 give 17 / 16 + 1 = 2 and one more for the
    // remainder, so 3. An empty text still takes 2.
    size_t blocks = (n + 4) / 16 + 1;
    if ((n + 4) % 16 != 0)
        ++blocks;
    std::vector<unsigned char> plain(blocks * 16, 0);
    // decryptText never reads this block. Through the CBC chaining it changes all later blocks, so
    // the same text encrypts differently once the second has changed.
    putLe64(plain.data(), nowSeconds());
    pv::sleepMs(10);
    putLe64(plain.data() + 8, nowSeconds());
    putLe32(plain.data() + 16, static_cast<uint32_t>(n));
    if (n > 0)
        std::memcpy(plain.data() + 20, text.data(), n);
    std::vector<unsigned char> cipher(plain.size());
    const bool ok = aesCbc(true, key, plain.data(), plain.size(), cipher.data());
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok)
        return String();
    return String(toHex(cipher.data(), cipher.size(), kHexUpper));
}

CryptoUtilsImpl::String CryptoUtilsImpl::decryptText(const String& hex)
{
    const size_t digits = hex.size();
    const size_t m = digits / 2;
    // Two blocks, or 64 digits, are the least that encryptText produces. This also keeps m - 20
    // below from wrapping around.
    if (m < 32 || digits % 2 != 0)
        return String();
    for (char c : hex) {
        if (!isAsciiLetterOrDigit(c))
            return String();
    }
    // Only whole blocks are a cipher text.
    if (m % 16 != 0)
        return String();
    std::vector<unsigned char> cipher(m);
    // Two digits make one byte: "4F" gives 4 << 4 | 15 = 0x4F.
    for (size_t i = 0; i < m; ++i)
        cipher[i] = static_cast<unsigned char>((digitValue(hex[2 * i]) << 4) | digitValue(hex[2 * i + 1]));
    unsigned char key[32];
    if (!currentKey(key))
        return String();
    std::vector<unsigned char> plain(m);
    const bool ok = aesCbc(false, key, cipher.data(), m, plain.data());
    OPENSSL_cleanse(key, sizeof(key));
    if (!ok)
        return String();
    const int32_t len = static_cast<int32_t>(getLe32(plain.data() + 16));
    String out;
    // Under a different key the length can be any number, negative ones included, so it must fit
    // behind the 20 header bytes: for m = 32, from 1 to 12. An encrypted empty text has length 0
    // and gives the same "" as a failure.
    if (len >= 1 && static_cast<size_t>(len) <= m - 20)
        out.assign(reinterpret_cast<const char*>(plain.data() + 20), static_cast<size_t>(len));
    OPENSSL_cleanse(plain.data(), plain.size());
    return out;
}

int CryptoUtilsImpl::reserved1(const unsigned char*, int, unsigned char*)
{
    return 0;
}

int CryptoUtilsImpl::reserved2(const unsigned char*, int, unsigned char*)
{
    return 0;
}

CryptoUtilsImpl::String CryptoUtilsImpl::sha256Hex(const char* text)
{
    const char* p = text != nullptr ? text : "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The init call resets the reused context, so an earlier call that broke off halfway leaves no
    // trace in this digest.
    if (m_shaCtx == nullptr || EVP_DigestInit_ex(m_shaCtx, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(m_shaCtx, p, std::strlen(p)) != 1 ||
        EVP_DigestFinal_ex(m_shaCtx, digest, &len) != 1 || len != 32)
        return String();
    return String(toHex(digest, len, kHexLower));
}

}  // namespace basalt::impl::simple::utils::crypto
