// The TLS configuration: "ssl.cfg" loaded into the process-wide properties,
// certificate files beside the program, protocol, switch and key password.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt::io::tcpip {
class PlusSSL;
}

namespace basalt::config::ssl {

// Text results: the caller passes a buffer and its length; a null buffer gives
// -1, a negative length -2.
class ISSLConfig {
public:
    // Finds "ssl.cfg" beside the program and loads it into the process-wide
    // store; not finding it is silent.
    virtual void load() = 0;
    // Loads the named file into the process-wide store; false on failure.
    virtual bool loadFile(const char* path) = 0;
    // The private-key password; never logged.
    virtual int32_t getKeyPassword(char* buffer, int32_t length, char separator) = 0;
    virtual int32_t getKeyFile(char* buffer, int32_t length) = 0;
    virtual int32_t getCertFile(char* buffer, int32_t length) = 0;
    // The protocol number of "ssl.version" (13 by default).
    virtual int32_t getVersion() = 0;
    // The switch "ssl.enable" (on by default).
    virtual bool isEnabled() = 0;
    // Fills the switch, password, key file and CA file of the TLS settings.
    virtual void applyTo(basalt::io::tcpip::PlusSSL* params, const char* path) = 0;
    // An address inside the loaded module (its base address, like a module
    // handle) whose file holds the key material; 0 means the program itself.
    virtual void setModuleHandle(uintptr_t handle) = 0;
    virtual void setKeyMaterialFile(const char* name) = 0;

    // The object's reference count (the configuration is held through GRefPtr).
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~ISSLConfig() = default;
};

class ASSLConfig : public basalt::base::GBaseObj, public ISSLConfig {
public:
    static constexpr const char CLASS_NAME[] = "ASSLConfig";
    const char* getClassName() const override;
    int32_t addRef() override;
    int32_t release() override;
};

// The one SSLConfigImpl of the process, registered under "SSLConfigImpl" on
// first use; empty once the object registry is released.
basalt::base::GRefPtr<ISSLConfig> getSslConfig();

}  // namespace basalt::config::ssl
