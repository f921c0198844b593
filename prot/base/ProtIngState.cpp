/*
 * Pairs each protocol level with its table name, hands both to the base state, and answers reads
 * from the level the base then holds.
 */
#include "prot/base/ProtIngState.h"

#include "framework/logger/LogHelper.h"
#include "prot/base/ProtCodes.h"

namespace prot::base {

using basalt::logger::LogHelper;

ProtIngState::ProtIngState(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger, const char* fileName)
    : AState(logger, fileName) {}

ProtIngState::~ProtIngState() = default;

int32_t ProtIngState::setState(int32_t level) {
    LogHelper scope(getLoggerPtr(), "ProtIngState::setState", false, false);
    try {
        // An unlisted level, say 5, is still stored as 5, but with the name from the enLevNotDef
        // row.
        const StIngPrLevelDescr* d = findIngPrLevelDescr(level);
        setStateText(level, d != nullptr ? d->sName : "");
    } catch (...) {
        scope.trace(7, "Unhandled exception!");
    }
    return m_nStateAct;
}

int32_t ProtIngState::getStateAct() {
    LogHelper scope(getLoggerPtr(), "ProtIngState::getStateAct", false, false);
    if (!isLoaded() && !loadState())
        setState(0);
    return m_nStateAct;
}

} // namespace prot::base
