// Cryptographic steps of the Tamso client library (OpenSSL 3).
// Hex output is upper case; RSA uses PKCS#1 v1.5 padding.
#pragma once

#include <openssl/evp.h>

#include <string>

// Loads the "default" and "legacy" providers and the error strings, once. 1.
// The providers are released at process exit, or by crypto_close.
int crypto_open();
// Releases the providers crypto_open loaded (the library's unload); later
// calls do nothing.
void crypto_close();

// Private key of a DER PKCS#12 file (empty password when its MAC verifies with it
// or pass is null/empty). nullptr on failure. The caller frees it (EVP_PKEY_free).
EVP_PKEY* crypto_read_private_key_from_file(const char* path, const char* pass);

// Restores the line breaks of a PEM text whose line breaks became blanks.
std::string changeCerts(const char* pem);

// Public key of the first certificate in the (repaired) PEM text; nullptr on failure.
// The caller frees it (EVP_PKEY_free).
EVP_PKEY* crypto_get_pub_key_from_certs(const char* pem);

// RSA/SHA-1 signature of data as upper-case hex in out. 1 success, 0 failure.
int crypto_get_sign(EVP_PKEY* key, const void* data, int len, std::string& out);

// Decrypts the hex cipher text with the private key into out (outSize bytes).
// Number of bytes decrypted; 0 or less on failure.
int crypto_decode_pk(EVP_PKEY* key, const char* hex, unsigned char* out, int outSize);

// Encrypts data with the public key; out receives the cipher text as hex.
// Number of cipher-text bytes; 0 or less on failure.
int crypto_encode_pub(EVP_PKEY* key, const void* data, int len, std::string& out);

// MD5 of data1 followed by data2, 32 upper-case hex digits in a buffer of the
// calling thread, overwritten by its next call.
const char* crypto_md5(const void* data1, int len1, const void* data2, int len2);

// Base64 with a line feed after every 64 characters and at the end.
std::string crypto_b64_encode(const void* data, int len);

// Decodes Base64 (blanks become line feeds first). strict: one line without breaks.
// Returns the number of bytes decoded (0 when nothing decodes); out gets the bytes.
int crypto_b64_decode(const char* text, std::string& out, bool strict);

// Text of the last queued OpenSSL error ("" when none).
std::string crypto_last_error();
