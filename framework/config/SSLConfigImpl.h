// The process-wide TLS configuration service.
#pragma once

#include <mutex>
#include <string>

#include "framework/config/AProperties.h"
#include "framework/config/ISSLConfig.h"

namespace basalt::sys {
class AGSystem;
}

namespace basalt::impl::simple::config::ssl {

class SSLConfigImpl : public basalt::config::ssl::ASSLConfig {
public:
    static constexpr const char CLASS_NAME[] = "SSLConfigImpl";
    using String = basalt::base::string_new<char>;

    SSLConfigImpl();
    ~SSLConfigImpl() override;
    SSLConfigImpl(const SSLConfigImpl&) = delete;
    SSLConfigImpl& operator=(const SSLConfigImpl&) = delete;

    const char* getClassName() const override;

    void load() override;
    bool loadFile(const char* path) override;
    int32_t getKeyPassword(char* buffer, int32_t length, char separator) override;
    int32_t getKeyFile(char* buffer, int32_t length) override;
    int32_t getCertFile(char* buffer, int32_t length) override;
    int32_t getVersion() override;
    bool isEnabled() override;
    void applyTo(basalt::io::tcpip::PlusSSL* params, const char* path) override;
    void setModuleHandle(uintptr_t handle) override;
    void setKeyMaterialFile(const char* name) override;

    // The first of "<program>/<name>", "<program>/../res/<name>",
    // "<program>/../res/ssl/<name>" (resolved lexically) that is a regular
    // file; "" when none is.
    String findFile(const char* name);
    // The password pieces located by the markers in the mapped bytes, combined;
    // "" when a marker or a piece is missing.
    static std::string assemblePassword(const unsigned char* data, size_t size, const std::string& markers,
                                        char separator);

private:
    // The trimmed value of "ssl.<name>", loading the file first when needed.
    String setting(const char* name);
    int32_t fileSetting(const char* name, const char* const* defaults, char* buffer, int32_t length);
    // The file that holds the key material; "" when unknown.
    std::string keyMaterialPath();
    // The store the queries read, loading "ssl.cfg" first when there is none.
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> store();

    // Guards the three fields below against queries on other threads.
    std::mutex m_lock;
    basalt::sys::AGSystem* m_pSystem;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pProperties;
    uintptr_t m_moduleHandle;
    String m_keyMaterialFile;
};

}  // namespace basalt::impl::simple::config::ssl
