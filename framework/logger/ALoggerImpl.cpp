/*
 * Keeps a back end's name under a mutex and returns it by value, so one thread can rename while
 * another reads; the type is fixed at construction.
 */
#include "framework/logger/ALoggerImpl.h"

namespace basalt::logger {

ALoggerImpl::ALoggerImpl(int32_t type) : m_type(type) {}

ALoggerImpl::~ALoggerImpl() = default;

const char* ALoggerImpl::getClassName() const {
    return CLASS_NAME;
}

bool ALoggerImpl::reserved(void*) {
    return false;
}

basalt::base::string_new<char> ALoggerImpl::getName() const {
    std::lock_guard<std::mutex> guard(m_nameLock);
    return m_name;
}

// The result is copied under the same lock, so no other rename slips between.
basalt::base::string_new<char> ALoggerImpl::setName(const char* name) {
    std::lock_guard<std::mutex> guard(m_nameLock);
    m_name = name;
    return m_name;
}

} // namespace basalt::logger
