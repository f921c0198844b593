/*
 * Supplies a start entry that ignores its arguments and just reports -1.
 */
#include "payvantor/app/VantorConfigManager.h"

namespace vantor::impl::emv::app {

VantorConfigManager::VantorConfigManager() = default;
VantorConfigManager::~VantorConfigManager() = default;

int VantorConfigManager::initInstance(int, char**, char**, char**) {
    return -1;
}

} // namespace vantor::impl::emv::app
