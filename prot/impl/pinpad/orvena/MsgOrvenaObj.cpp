/*
 * Keeps the bytes of one message with its kind, a properties store and a logger, the last two
 * obtained at construction.
 */
#include "prot/impl/pinpad/orvena/MsgOrvenaObj.h"

#include <cstring>

#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/logger/LogLevels.h"

namespace prot::impl::pinpad::orvena {

namespace {
using namespace basalt::logger::levels;
} // namespace

MsgOrvenaObj::MsgOrvenaObj(int32_t kind)
    : m_nMsgKind(kind), m_pProps(basalt::utils::prop::createProperties()), m_pLogger(basalt::logger::getLogger()) {}

MsgOrvenaObj::~MsgOrvenaObj() = default;

basalt::base::IGUnk* MsgOrvenaObj::getInterface(const char* name) {
    // Null is ruled out first, since strcmp may not be given it.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return nullptr;
}

bool MsgOrvenaObj::assignMsgPpEcr(const unsigned char* data, int32_t size) {
    basalt::logger::LogHelper scope(m_pLogger.get(), "MsgOrvenaObj::assignMsgPpEcr", false, false);
    if (data == nullptr || size <= 0) {
        // Earlier bytes are dropped on bad input, so getMsgBuffer does not go on showing the
        // previous message.
        m_buffer.assign(nullptr, 0);
        scope.trace(LOG_ERROR, "Error 1");
        return false;
    }
    m_buffer.assign(data, size);
    scope.trace(LOG_INFO, "nSize = %d", static_cast<int>(size));
    return false;
}

} // namespace prot::impl::pinpad::orvena
