/*
 * Adds response-code texts to the framework's error holder. The codes and texts live in the base
 * class: the constructor from an interface fills them through setError, and copies go through the
 * base class. Both description methods use one lookup, so main and extended codes share their
 * texts.
 */
#include "payvantor/app/VantorErrorHandlerEmv.h"

#include "prot/base/ProtCodes.h"

namespace vantor::impl::emv::app {

VantorErrorHandlerEmv::VantorErrorHandlerEmv() = default;

VantorErrorHandlerEmv::VantorErrorHandlerEmv(const basalt::base::IGErrorHandler* other) {
    if (other == nullptr)
        return;
    setError(other->getErrorCode(), other->getErrorText(), other->getExtErrorCode(), other->getExtErrorText());
}

VantorErrorHandlerEmv::VantorErrorHandlerEmv(const VantorErrorHandlerEmv& other) : basalt::base::GErrorHandler(other) {}

VantorErrorHandlerEmv& VantorErrorHandlerEmv::operator=(const VantorErrorHandlerEmv& other) {
    basalt::base::GErrorHandler::operator=(other);
    return *this;
}

VantorErrorHandlerEmv::~VantorErrorHandlerEmv() = default;

const char* VantorErrorHandlerEmv::getErrorDescr(int32_t code) {
    return prot::base::getRespCodeText(code);
}

const char* VantorErrorHandlerEmv::getErrorExtDescr(int32_t code) {
    return prot::base::getRespCodeText(code);
}

} // namespace vantor::impl::emv::app
