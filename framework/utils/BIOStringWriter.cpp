/*
 * Collects what OpenSSL prints in a std::string by way of a custom BIO. One method table, made and
 * filled once per process, serves all writers, and each BIO points back to its writer so that the
 * callbacks find the text to append to. A failed step in construction leaves the BIO null, so
 * callers test getBio() first.
 */
#include "framework/utils/BIOStringWriter.h"

#include <cstring>

#include <openssl/bio.h>

namespace basalt::impl::simple::utils::crypto {

namespace {

// The method table, made once per process.
BIO_METHOD* writerMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIOStringWriter::BIO_TYPE, BIOStringWriter::BIO_NAME);
        return m;
    }();
    return method;
}

}  // namespace

BIOStringWriter::BIOStringWriter() : m_bio(nullptr)
{
    BIO_METHOD* method = writerMethod();
    if (method == nullptr)
        return;
    // Runs once; a failure is remembered and later writers get no BIO either.
    static const bool installed = [method] {
        return BIO_meth_set_write(method, &BIOStringWriter::bioWrite) == 1 &&
               BIO_meth_set_puts(method, &BIOStringWriter::bioPuts) == 1;
    }();
    if (!installed)
        return;
    m_bio = BIO_new(method);
    if (m_bio == nullptr)
        return;
    // The callbacks cast this address back, so the writer must stay where it is.
    BIO_set_data(m_bio, this);
    BIO_set_init(m_bio, 1);
    BIO_clear_flags(m_bio, ~0);
    BIO_set_flags(m_bio, BIO_FLAGS_WRITE);
}

BIOStringWriter::~BIOStringWriter()
{
    if (m_bio != nullptr) {
        BIO_set_data(m_bio, nullptr);
        BIO_free(m_bio);
        m_bio = nullptr;
    }
}

int BIOStringWriter::bioWrite(BIO* bio, const char* data, int length)
{
    // Exceptions must not unwind through OpenSSL's C code; a failed append reports 0 bytes.
    try {
        auto* self = static_cast<BIOStringWriter*>(BIO_get_data(bio));
        if (self == nullptr || data == nullptr || length <= 0)
            return 0;
        self->m_text.append(data, static_cast<size_t>(length));
        return length;
    } catch (...) {
        return 0;
    }
}

int BIOStringWriter::bioPuts(BIO* bio, const char* text)
{
    try {
        auto* self = static_cast<BIOStringWriter*>(BIO_get_data(bio));
        if (self == nullptr || text == nullptr)
            return 0;
        const size_t n = std::strlen(text);
        self->m_text.append(text, n);
        return static_cast<int>(n);
    } catch (...) {
        return 0;
    }
}

}  // namespace basalt::impl::simple::utils::crypto
