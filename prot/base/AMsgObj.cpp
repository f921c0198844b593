/*
 * Gives messages their default behaviour and lets one message wrap another. The parse and build
 * slots just report failure, so a concrete message has to override those it needs. Fields join the
 * list through addField, and the wrapper's inner message may be null.
 */
#include "prot/base/AMsgObj.h"

#include <cstring>

#include "prot/base/AMsgDecor.h"
#include "prot/base/AMsgField.h"

namespace prot::base {

using basalt::base::GRefPtr;

// ---- AMsgObj

AMsgObj::AMsgObj() = default;

AMsgObj::~AMsgObj() {
    m_fields.clear();
}

basalt::base::IGUnk* AMsgObj::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return APrData::getInterface(name);
}

AMsgObj::String AMsgObj::toString() {
    return String();
}

void AMsgObj::trace(basalt::logger::ILogger*) {}

bool AMsgObj::parse(const char*, int, int) {
    // Callers read this back through getRetCode; parseNew and parseMsgNew return their -1 directly
    // and leave the stored code alone.
    setRetCode(-1);
    return false;
}

void AMsgObj::traceMsg(basalt::logger::ILogger*) {}

bool AMsgObj::createMsgBuffer() {
    return false;
}

int32_t AMsgObj::parseNew(const unsigned char*, int32_t) {
    return -1;
}

int32_t AMsgObj::parseMsgNew(const unsigned char*, int32_t) {
    return -1;
}

bool AMsgObj::createMsgBufferDop() {
    return false;
}

void AMsgObj::msgUpdate(int32_t, int32_t) {}

bool AMsgObj::addField(AMsgField* field) {
    if (field == nullptr)
        return false;
    // getFieldList takes no lock, so its readers must not overlap with appends, which can move the
    // vector's storage.
    std::lock_guard<std::mutex> guard(m_mtMsg);
    m_fields.emplace_back(field);
    return true;
}

// ---- AMsgDecor

AMsgDecor::AMsgDecor() = default;

AMsgDecor::AMsgDecor(AMsgObj* decorated) : m_pDecorated(decorated) {}

AMsgDecor::~AMsgDecor() = default;

bool AMsgDecor::hasDecorated() const {
    return !m_pDecorated.isNull();
}

AMsgObj* AMsgDecor::getDecorated() const {
    return m_pDecorated.get();
}

} // namespace prot::base
