// The process-wide properties are one store for the whole test program: a
// test that sets keys in it keeps the store as it found it.
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/config/AProperties.h"

namespace pvtest {

// Keeps the process-wide properties while it lives: what was set meanwhile
// goes, what was there comes back.
class PropertiesKept {
public:
    PropertiesKept() { m_saved->copyFrom(basalt::utils::prop::getGlobalProperties()); }
    ~PropertiesKept() {
        basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties();
        props->clear();
        props->copyFrom(m_saved.get());
    }
    PropertiesKept(const PropertiesKept&) = delete;
    PropertiesKept& operator=(const PropertiesKept&) = delete;

private:
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_saved = basalt::utils::prop::createProperties();
};

} // namespace pvtest
