/*
 * Keeps a command's list of further commands; when the constructor's lookups throw, the list stays
 * null, and hasCommands and addCommand test for that before they use it.
 */
#include "prot/base/ACmdObj.h"

#include <cstring>

#include "framework/logger/LogManager.h"

namespace prot::base {

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::base::IGUnk;

ACmdObj::ACmdObj() {
    try {
        // The logger comes first, so a throw from its lookup leaves the list unmade too, and
        // addCommand then refuses every command.
        m_pLogger = basalt::logger::getLogger();
        m_pCommands = basalt::utils::createList();
    } catch (...) {
        // Without a list no command can be added.
    }
}

ACmdObj::~ACmdObj() = default;

IGUnk* ACmdObj::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return IGUnk::getInterface(name);
}

bool ACmdObj::hasCommands() {
    return !m_pCommands.isNull() && !m_pCommands->isEmpty();
}

bool ACmdObj::addCommand(ACmdObj* command) {
    if (command == nullptr || m_pCommands.isNull())
        return false;
    try {
        return m_pCommands->add(GRefPtr<GBaseObj>(command));
    } catch (...) {
        return false;
    }
}

} // namespace prot::base
