/*
 * Answers interface queries by class name and copies the transaction record's line. DbEmvTrans
 * tries its own name first and then asks its base, so it answers to both.
 */
#include "payvantor/db/ADbEmvData.h"

#include <cstring>

namespace vantor::impl::emv::db {

basalt::base::IGUnk* ADbEmvData::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return nullptr;
}

DbEmvTrans::DbEmvTrans(const char* line) : m_sLine(line != nullptr ? line : "") {}

// The base copy starts a fresh GBaseObj, so only the line carries over.
DbEmvTrans::DbEmvTrans(const DbEmvTrans& other) : ADbEmvData(other), m_sLine(other.m_sLine) {}

DbEmvTrans& DbEmvTrans::operator=(const DbEmvTrans& other) {
    ADbEmvData::operator=(other);
    m_sLine = other.m_sLine;
    return *this;
}

basalt::base::IGUnk* DbEmvTrans::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return this;
    return ADbEmvData::getInterface(name);
}

} // namespace vantor::impl::emv::db
