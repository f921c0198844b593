/*
 * Gives the service manager and the service object their special members out of line, nearly all
 * defaulted.
 */
#include "payvantor/app/VantorServiceManager.h"

namespace vantor::impl::emv::app {

VantorServiceManager::VantorServiceManager() = default;
// Builds the base afresh and takes nothing from the argument, whereas assignment passes it on to
// the base's assignment.
VantorServiceManager::VantorServiceManager(const VantorServiceManager&) : basalt::svc::AServiceManager() {}
VantorServiceManager& VantorServiceManager::operator=(const VantorServiceManager&) = default;
VantorServiceManager::~VantorServiceManager() = default;

VantorServiceObj::VantorServiceObj() = default;
VantorServiceObj::VantorServiceObj(const VantorServiceObj&) = default;
VantorServiceObj& VantorServiceObj::operator=(const VantorServiceObj&) = default;
VantorServiceObj::~VantorServiceObj() = default;

} // namespace vantor::impl::emv::app
