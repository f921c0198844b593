// An OpenSSL output object (BIO) that collects everything written to it in a
// text. The writer owns its BIO; the BIO is never handed to OpenSSL to free.
#pragma once

#include <string>

typedef struct bio_st BIO;

namespace basalt::impl::simple::utils::crypto {

class BIOStringWriter {
public:
    // Method table: type 1025 (source/sink, index 1), name "BIOStringWriter",
    // write and puts only.
    static constexpr int BIO_TYPE = 1025;
    static constexpr const char BIO_NAME[] = "BIOStringWriter";

    BIOStringWriter();
    virtual ~BIOStringWriter();
    BIOStringWriter(const BIOStringWriter&) = delete;
    BIOStringWriter& operator=(const BIOStringWriter&) = delete;

    // The BIO to print into; null when it could not be made.
    BIO* getBio() const { return m_bio; }
    // A copy of the collected text.
    std::string getString() const { return m_text; }

private:
    static int bioWrite(BIO* bio, const char* data, int length);
    static int bioPuts(BIO* bio, const char* text);

    BIO* m_bio;
    std::string m_text;
};

}  // namespace basalt::impl::simple::utils::crypto
