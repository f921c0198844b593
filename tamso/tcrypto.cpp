// Cryptographic steps over OpenSSL 3 (EVP interfaces, PKCS#1 v1.5 padding).
#include "tcrypto.h"

#include "tlog.h"
#include "tutil.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Longest password, in bytes, taken from the caller when a PKCS#12 file is opened; anything after
// that is cut off.
constexpr size_t kMaxPassword = 999;
constexpr long kMaxPkcs12File = 1L << 20;

// n characters give n/2 bytes; a last odd digit is ignored. False on a non-hex digit.
bool fromHex(const char* hex, std::vector<unsigned char>& out) {
  size_t n = strlen(hex) / 2;
  out.resize(n);
  // An empty text, or a single digit, succeeds with no bytes, so crypto_decode_pk tests for an
  // empty result separately.
  if (n == 0) return true;
  int got = hex2bin(hex, out.data(), static_cast<int>(n));
  return got == static_cast<int>(n);
}

std::string toHex(const unsigned char* p, size_t n) {
  return bin2hex(p, static_cast<int>(n));
}

// Reading the OpenSSL error also empties its queue, so a later failure does not report this one
// again.
void logError(const char* what) {
  outlog(0, "%s", what);
  std::string err = crypto_last_error();
  if (!err.empty()) outlog(0, "%s", err.c_str());
}

bool readFile(const char* path, std::vector<unsigned char>& data) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  data.clear();
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + n);
    // The test follows the insert, so data may end up to 4096 bytes over the limit, at most
    // 1052672 bytes. The result is still true; a PKCS#12 structure longer than what was read then
    // fails in d2i_PKCS12.
    if (data.size() > static_cast<size_t>(kMaxPkcs12File)) break;
  }
  fclose(f);
  return true;
}

// Cipher context for key with PKCS#1 v1.5 padding; decrypt selects decryption.
EVP_PKEY_CTX* rsaCtx(EVP_PKEY* key, bool decrypt) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (!ctx) return nullptr;
  // These calls report failure as 0 or a negative number, hence the tests against 0 rather than
  // for truth.
  int ok = decrypt ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx);
  if (ok > 0) ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
  // A bad padding must be reported, not answered with random bytes.
  if (ok > 0 && decrypt) {
    // With implicit rejection off, a wrong padding makes EVP_PKEY_decrypt fail, which
    // crypto_decode_pk turns into -1.
    unsigned int off = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &off),
        OSSL_PARAM_construct_end()};
    ok = EVP_PKEY_CTX_set_params(ctx, params);
  }
#endif
  if (ok <= 0) {
    EVP_PKEY_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

std::string crypto_last_error() {
  // Takes the newest entry; the clearing below drops the older ones with it.
  unsigned long e = ERR_peek_last_error();
  if (e == 0) return std::string();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

namespace {

// The providers crypto_open loaded; taken back by crypto_close.
std::atomic<OSSL_PROVIDER*> g_defaultProv{nullptr};
std::atomic<OSSL_PROVIDER*> g_legacyProv{nullptr};

// At process exit the providers go before OpenSSL's own clean-up, which frees
// what they hold: this object is made right after OpenSSL's start-up, so its
// destructor runs first. The library's unload releases them before (see
// tinit.cpp), and no atexit handler is used: a sanitizer runtime binds those
// to the process, so one would run after the library was unloaded.
struct ProvidersAtExit {
  ~ProvidersAtExit() { crypto_close(); }
};

}  // namespace

// Concurrent first callers wait until the loading is done. A provider that fails to load is logged
// and left null, and the result is still 1. The flag stays used after crypto_close, so a later
// call loads nothing again.
int crypto_open() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                            OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                        nullptr);
    static ProvidersAtExit atExit;
    // Loading any provider explicitly turns off OpenSSL's automatic fallback to the default one,
    // so it has to be loaded by hand beside the legacy one, which holds old ciphers such as the
    // RC2 found in older PKCS#12 files.
    OSSL_PROVIDER* defaultProv = OSSL_PROVIDER_load(nullptr, "default");
    if (!defaultProv) logError("default provider not loaded");
    g_defaultProv.store(defaultProv);
    OSSL_PROVIDER* legacyProv = OSSL_PROVIDER_load(nullptr, "legacy");
    if (!legacyProv) logError("legacy provider not loaded");
    g_legacyProv.store(legacyProv);
  });
  return 1;
}

void crypto_close() {
  // The exchange hands each pointer to one caller only, so the destructor at exit finds null after
  // an explicit close and nothing is unloaded twice.
  if (OSSL_PROVIDER* p = g_legacyProv.exchange(nullptr)) OSSL_PROVIDER_unload(p);
  if (OSSL_PROVIDER* p = g_defaultProv.exchange(nullptr)) OSSL_PROVIDER_unload(p);
}

EVP_PKEY* crypto_read_private_key_from_file(const char* path, const char* pass) {
  std::vector<unsigned char> der;
  if (!path || !readFile(path, der)) {
    outlog(0, "error open file: %s", path ? path : "");
    return nullptr;
  }
  // d2i_PKCS12 advances the pointer it is given, so it gets a copy and der keeps its start.
  const unsigned char* p = der.data();
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
  if (!p12) {
    logError("PKCS12_parse() failed");
    return nullptr;
  }
  std::string pw;
  const char* usePass = "";
  // PKCS#12 treats a null password and an empty one as different, so both are tried against the
  // MAC before the caller's. A file protected with "" therefore opens even when pass is "907";
  // pass is used only when neither fits.
  if (PKCS12_verify_mac(p12, nullptr, 0)) {
    usePass = nullptr;
  } else if (pass && *pass && !PKCS12_verify_mac(p12, "", 0)) {
    pw.assign(pass, strnlen(pass, kMaxPassword));
    usePass = pw.c_str();
  }
  // The failed MAC trials may have queued errors; without this, a parse failure could be logged
  // together with their leftovers.
  ERR_clear_error();
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  int ok = PKCS12_parse(p12, usePass, &key, &cert, &ca);
  // usePass may point into pw, so the wipe has to come after the parse.
  OPENSSL_cleanse(pw.data(), pw.size());
  PKCS12_free(p12);
  X509_free(cert);
  sk_X509_pop_free(ca, X509_free);
  // A file holding only certificates parses successfully but gives no key, so both are tested.
  if (!ok || !key) {
    EVP_PKEY_free(key);
    logError("PKCS12_parse() failed");
    return nullptr;
  }
  outlog(0, "PKCS12_parse success");
  return key;
}

std::string changeCerts(const char* pem) {
  static const char* const markers[] = {"-----BEGIN CERTIFICATE-----",
                                        "-----END CERTIFICATE-----"};
  std::string out;
  if (!pem) return out;
  size_t n = strlen(pem);
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    bool marker = false;
    for (const char* m : markers) {
      size_t ml = strlen(m);
      // The markers are copied whole because their own blank must survive: in "-----BEGIN
      // CERTIFICATE----- MIIB" the blank after BEGIN stays and the one before MIIB becomes a line
      // feed. Blanks in any other PEM label would be changed.
      if (strncmp(pem + i, m, ml) == 0) {
        out.append(m, ml);
        i += ml;
        marker = true;
        break;
      }
    }
    if (marker) continue;
    out += pem[i] == ' ' ? '\n' : pem[i];
    ++i;
  }
  return out;
}

EVP_PKEY* crypto_get_pub_key_from_certs(const char* pem) {
  const char* text = pem ? pem : "";
  outlog(0, "BIO_new");
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) {
    logError("Error read cert");
    return nullptr;
  }
  out_txt(0, text);
  std::string repaired = changeCerts(text);
  out_txt(0, repaired.c_str());
  outlog(0, "BIO_puts");
  BIO_puts(bio, repaired.c_str());
  outlog(0, "PEM_read_bio_X509");
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) {
    logError("Error read cert");
    return nullptr;
  }
  outlog(0, "X509_get_pubkey");
  // The key comes with its own reference, so it outlives the certificate freed next.
  EVP_PKEY* key = X509_get_pubkey(cert);
  X509_free(cert);
  if (!key) {
    logError("Error getting public key from certificate");
    return nullptr;
  }
  return key;
}

int crypto_get_sign(EVP_PKEY* key, const void* data, int len, std::string& out) {
  out.clear();
  // Null data is accepted with length 0, which signs the empty message.
  if (!key || len < 0 || (!data && len > 0)) return 0;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md) return 0;
  int rc = 0;
  size_t sigLen = 0;
  if (EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, key) > 0 &&
      EVP_DigestSign(md, nullptr, &sigLen, static_cast<const unsigned char*>(data),
                     static_cast<size_t>(len)) > 0) {
    // The first EVP_DigestSign call only gives the largest size; the second sets the real one. A
    // 2048-bit RSA key gives 256 bytes, so 512 hex digits.
    std::vector<unsigned char> sig(sigLen);
    if (EVP_DigestSign(md, sig.data(), &sigLen, static_cast<const unsigned char*>(data),
                       static_cast<size_t>(len)) > 0) {
      out = toHex(sig.data(), sigLen);
      rc = 1;
    }
  }
  if (!rc) logError("EVP_DigestSign() failed");
  EVP_MD_CTX_free(md);
  return rc;
}

int crypto_decode_pk(EVP_PKEY* key, const char* hex, unsigned char* out, int outSize) {
  std::vector<unsigned char> in;
  if (!key || !hex || !out || outSize <= 0 || !fromHex(hex, in) || in.empty()) {
    outlog(0, "RSA_private_decrypt() faled");
    return -1;
  }
  EVP_PKEY_CTX* ctx = rsaCtx(key, true);
  int rc = -1;
  if (ctx) {
    size_t n = 0;
    // This size is an upper bound, 256 for a 2048-bit key, so outSize is compared only after the
    // real decryption has set n. A 16-byte plain text thus fits a 16-byte buffer. No terminating
    // zero is added.
    if (EVP_PKEY_decrypt(ctx, nullptr, &n, in.data(), in.size()) > 0) {
      std::vector<unsigned char> plain(n);
      if (EVP_PKEY_decrypt(ctx, plain.data(), &n, in.data(), in.size()) > 0 &&
          n <= static_cast<size_t>(outSize)) {
        memcpy(out, plain.data(), n);
        rc = static_cast<int>(n);
      }
      // Wiped whether or not the decryption succeeded, as the buffer may hold secret plain text.
      OPENSSL_cleanse(plain.data(), plain.size());
    }
    EVP_PKEY_CTX_free(ctx);
  }
  if (rc < 0) logError("RSA_private_decrypt() faled");
  return rc;
}

int crypto_encode_pub(EVP_PKEY* key, const void* data, int len, std::string& out) {
  out.clear();
  EVP_PKEY_CTX* ctx = (key && len >= 0 && (data || len == 0)) ? rsaCtx(key, false) : nullptr;
  int rc = -1;
  if (ctx) {
    size_t n = 0;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // The padding takes at least 11 bytes, so a 2048-bit key encrypts at most 245; longer data
    // fails with -1.
    if (EVP_PKEY_encrypt(ctx, nullptr, &n, in, static_cast<size_t>(len)) > 0) {
      std::vector<unsigned char> cipher(n);
      if (EVP_PKEY_encrypt(ctx, cipher.data(), &n, in, static_cast<size_t>(len)) > 0) {
        out = toHex(cipher.data(), n);
        // Counts cipher bytes, not characters: 256 here means 512 hex digits in out.
        rc = static_cast<int>(n);
      }
    }
    EVP_PKEY_CTX_free(ctx);
  }
  if (rc < 0) logError("RSA_public_encrypt() failed");
  return rc;
}

const char* crypto_md5(const void* data1, int len1, const void* data2, int len2) {
  thread_local char result[33];
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  // Emptied first, so a failure returns "" and not the digest of an earlier call. A part that is
  // null or has no positive length is skipped.
  result[0] = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) > 0 &&
      (len1 <= 0 || !data1 || EVP_DigestUpdate(ctx, data1, static_cast<size_t>(len1)) > 0) &&
      (len2 <= 0 || !data2 || EVP_DigestUpdate(ctx, data2, static_cast<size_t>(len2)) > 0) &&
      EVP_DigestFinal_ex(ctx, md, &mdLen) > 0) {
    std::string hex = toHex(md, mdLen);
    snprintf(result, sizeof result, "%s", hex.c_str());
  }
  EVP_MD_CTX_free(ctx);
  return result;
}

std::string crypto_b64_encode(const void* data, int len) {
  std::string out;
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new(BIO_s_mem());
  if (!b64 || !mem) {
    // The two are not chained yet, so each is freed alone; BIO_free accepts null.
    BIO_free(b64);
    BIO_free(mem);
    return out;
  }
  BIO* chain = BIO_push(b64, mem);
  if (data && len > 0) BIO_write(chain, data, len);
  (void)BIO_flush(chain);
  char* p = nullptr;
  // The memory still belongs to the BIO and must be copied before the chain is freed. For 50 input
  // bytes it holds 70 characters: 64, a line feed, 4 and a line feed.
  long n = BIO_get_mem_data(mem, &p);
  if (p && n > 0) out.assign(p, static_cast<size_t>(n));
  BIO_free_all(chain);
  return out;
}

int crypto_b64_decode(const char* text, std::string& out, bool strict) {
  out.clear();
  if (!text || !*text) return 0;
  std::string in(text);
  for (char& c : in)
    if (c == ' ') c = '\n';
  // The BIO reads straight from in without copying, so in must stay unchanged until the chain is
  // freed.
  BIO* mem = BIO_new_mem_buf(in.data(), static_cast<int>(in.size()));
  BIO* b64 = BIO_new(BIO_f_base64());
  if (!mem || !b64) {
    BIO_free(mem);
    BIO_free(b64);
    return 0;
  }
  if (strict) BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  BIO* chain = BIO_push(b64, mem);
  char buf[4096];
  // An error ends the loop just as the end of the text does, and bytes decoded before it stay in
  // out and are counted.
  int n;
  while ((n = BIO_read(chain, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  BIO_free_all(chain);
  return static_cast<int>(out.size());
}
