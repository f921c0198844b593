// The abstract properties store with its lock, the process-wide store and the
// store factory.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/GMutex.h"
#include "framework/config/IProperties.h"

namespace basalt::utils::prop {

class AProperties : public basalt::base::GBaseObj, public IProperties {
public:
    static constexpr const char CLASS_NAME[] = "AProperties";
    // Every store of the process locks the mutex of this name.
    static constexpr const char LOCK_NAME[] = "AProperties";

    AProperties();
    ~AProperties() override;
    AProperties(const AProperties&) = delete;
    AProperties& operator=(const AProperties&) = delete;
    const char* getClassName() const override;

    // The store's lock (re-entrant): the mutex named LOCK_NAME of the process.
    basalt::base::GMutex& getLock() { return *m_pLock; }

private:
    basalt::base::GMutex* m_pLock;
};

// The process-wide store, registered under "GPropertiesSimple" on first use
// and owned by the object registry; null once the registry is released.
AProperties* getGlobalProperties();

// A new, unregistered store.
basalt::base::GRefPtr<AProperties> createProperties();

// True for keys whose values are secret and never logged: "host.ssl.pwd",
// "vantor.sa.wrkkey", "ssl.index1" to "ssl.index9", keys ending in ".pwd" and
// keys containing "password" (both compared without regard to ASCII case).
bool isSecretKey(const char* key);

// The value as a log may show it: "***" for a secret key, else the value.
const char* shownValue(const char* key, const char* value);

}  // namespace basalt::utils::prop
