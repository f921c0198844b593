// Crypto utilities: key check values of double-length DES keys, short texts
// encrypted with AES-256-CBC into hexadecimal text, SHA-256 digests.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace basalt::utils::crypto {

class ICryptoUtils {
public:
    using String = basalt::base::string_new<char>;

    // Writes the 3-byte check value of the 16-byte key (K1 then K2) to out.
    // 3 when outLen is 0 (nothing written); -1 null key; -2 null out;
    // -3 outLen below 4; 0 on success.
    virtual int getKeyCheckValue(const unsigned char* key, unsigned char* out, int outLen) = 0;
    // Check value of the first 16 bytes of the text, each shifted left by one
    // bit, as 6 upper-case hexadecimal digits ("" when it cannot be made).
    virtual String getTextKeyCheckValue(const char* text) = 0;
    // The cipher text as upper-case hexadecimal digits ("" without a usable key).
    virtual String encryptText(const String& text) = 0;
    // The text, or "" when the input is no valid cipher text.
    virtual String decryptText(const String& hex) = 0;

protected:
    ~ICryptoUtils() = default;
};

class ACryptoUtils : public basalt::base::GBaseObj, public ICryptoUtils {
public:
    static constexpr const char CLASS_NAME[] = "ACryptoUtils";

    // Setting that holds the AES key text: a braced GUID of 38 characters whose
    // first 32 characters are the key. Read from the process-wide properties at
    // each use; the name ends in ".pwd" so that no trace shows its value.
    static constexpr const char KEY_SETTING[] = "basalt.crypto.aes.pwd";
    // The built-in key text, the setting's default.
    static constexpr const char DEFAULT_KEY_TEXT[] = "{5A3C9E71-0B2D-4F86-A7C4-19E2D05B8F63}";

    const char* getClassName() const override;

    // Two operations kept for the slot layout; they answer 0.
    virtual int reserved1(const unsigned char* in, int length, unsigned char* out) = 0;
    virtual int reserved2(const unsigned char* in, int length, unsigned char* out) = 0;
    // SHA-256 of the bytes of the text up to its terminating zero, as 64
    // lower-case hexadecimal digits.
    virtual String sha256Hex(const char* text) = 0;
};

// A new CryptoUtilsImpl.
basalt::base::GRefPtr<ACryptoUtils> createCryptoUtils();

}  // namespace basalt::utils::crypto

namespace basalt::impl::simple::utils::crypto {

class CryptoUtilsImpl : public basalt::utils::crypto::ACryptoUtils {
public:
    static constexpr const char CLASS_NAME[] = "CryptoUtilsImpl";

    CryptoUtilsImpl();
    ~CryptoUtilsImpl() override;
    CryptoUtilsImpl(const CryptoUtilsImpl&) = delete;
    CryptoUtilsImpl& operator=(const CryptoUtilsImpl&) = delete;

    const char* getClassName() const override;

    int getKeyCheckValue(const unsigned char* key, unsigned char* out, int outLen) override;
    String getTextKeyCheckValue(const char* text) override;
    String encryptText(const String& text) override;
    String decryptText(const String& hex) override;

    int reserved1(const unsigned char* in, int length, unsigned char* out) override;
    int reserved2(const unsigned char* in, int length, unsigned char* out) override;
    // Not for two threads at once: the digest context is a member.
    String sha256Hex(const char* text) override;

    // The 32 key bytes of a key text in braced GUID form; false for any other form.
    static bool keyFromText(const String& keyText, unsigned char key[32]);

private:
    // The key of the setting (or its default); false when it is unusable.
    static bool currentKey(unsigned char key[32]);

    EVP_MD_CTX* m_shaCtx;
};

}  // namespace basalt::impl::simple::utils::crypto
