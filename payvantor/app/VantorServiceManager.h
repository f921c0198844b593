// The library's service manager and service object: offered to other
// modules, without state or operations of their own.
#pragma once

#include "framework/base/GObjManager.h"

namespace vantor::impl::emv::app {

class VantorServiceManager : public basalt::svc::AServiceManager {
public:
    VantorServiceManager();
    VantorServiceManager(const VantorServiceManager& other);
    VantorServiceManager& operator=(const VantorServiceManager& other);
    ~VantorServiceManager() override;
};

class VantorServiceObj {
public:
    VantorServiceObj();
    VantorServiceObj(const VantorServiceObj& other);
    VantorServiceObj& operator=(const VantorServiceObj& other);
    virtual ~VantorServiceObj();
};

} // namespace vantor::impl::emv::app
