/*
 * Holds the logger for a device listener, passes reference counting on to GBaseObj and answers
 * false to closing by default.
 */
#include "framework/io/ADevListener.h"

#include "framework/logger/ILogger.h"
#include "framework/logger/ALogger.h"

namespace basalt::io {

ADevListener::ADevListener(const LoggerRef& logger) : m_pLogger(logger) {}

ADevListener::~ADevListener() = default;

const char* ADevListener::getClassName() const
{
    return CLASS_NAME;
}

int32_t ADevListener::addRef()
{
    return GBaseObj::addRef();
}

int32_t ADevListener::release()
{
    return GBaseObj::release();
}

bool ADevListener::closeListener()
{
    return false;
}

basalt::logger::ILogger* ADevListener::getLog() const
{
    // The caller gets a plain pointer and no reference of its own.
    return m_pLogger.get();
}

} // namespace basalt::io
