/*
 * Builds the answer object from a request by keeping the result of the request's createEmpty, not
 * the request itself. An exception during that step leaves the object without a request, as a null
 * request does.
 */
#include "prot/impl/ecr/EcrDataAnswer.h"

#include <cstring>

namespace prot::impl::ecr {

EcrDataAnswer::EcrDataAnswer(EcrDataRequest* request) {
    try {
        if (request != nullptr) {
            // The base createEmpty returns a null reference, so getRequest can give null even when
            // the constructor got a request.
            m_pRequest = request->createEmpty();
        }
    } catch (...) {
    }
}

EcrDataAnswer::~EcrDataAnswer() = default;

basalt::base::IGUnk* EcrDataAnswer::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, AEcrData::CLASS_NAME) == 0) {
        return this;
    }
    // Goes straight to APrData.
    return APrData::getInterface(name);
}

EcrDataAnswer::String EcrDataAnswer::toString() {
    return String();
}

void EcrDataAnswer::trace(basalt::logger::ILogger* logger) {
    if (logger == nullptr) {
        return;
    }
    try {
        AEcrData::trace(logger);
        logger->trace(3, "EcrDataAnswer::trace(),enter");
        logger->trace(3, "EcrDataAnswer::trace(),exit");
    } catch (...) {
        try {
            logger->trace(3, "EcrDataAnswer::sendAnswerToEcr(),Unhandled exception!");
        } catch (...) {
        }
    }
}

bool EcrDataAnswer::sendAnswerToEcr(const char* /*answer*/) {
    return false;
}

} // namespace prot::impl::ecr
