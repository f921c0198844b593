/*
 * Stores track 1 as given and searches it for one scheme marker. Neither trace nor toString gives
 * out the content. Parsing checks no format, so an empty track is accepted as well.
 */
#include "prot/base/PrDataTrack1.h"

#include <cstring>

namespace prot::base {

using basalt::base::IGUnk;
using basalt::logger::ILogger;

PrDataTrack1::PrDataTrack1() = default;

PrDataTrack1::PrDataTrack1(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger) : APrData(logger) {}

PrDataTrack1::~PrDataTrack1() = default;

IGUnk* PrDataTrack1::getInterface(const char* name) {
    // The null test must come first, because strcmp may not be given a null pointer.
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

PrDataTrack1::String PrDataTrack1::toString() {
    return String();
}

void PrDataTrack1::trace(ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        logger->trace(LEVEL_DEBUG, "PrDataTrack1::trace(),enter");
        logger->trace(LEVEL_DEBUG, "PrDataTrack1::trace(),exit");
    } catch (...) {
        logger->trace(LEVEL_DEBUG, "PrDataTrack1::trace,Unhandled exception!!!");
    }
}

bool PrDataTrack1::parse(const char* text, int, ILogger*) {
    try {
        // The whole zero-terminated text is taken; the length argument has no effect.
        m_sTrack = text != nullptr ? text : "";
        return setRetCode(enPrDataRetOk);
    } catch (...) {
        setRetCode(enPrDataRetErrExcept);
        return false;
    }
}

bool PrDataTrack1::parse(const char* data, int length, int) {
    return parse(data, length, static_cast<ILogger*>(nullptr));
}

bool PrDataTrack1::isAccumDc() const {
    // The marker may stand anywhere in the track, even at its start, but must be in capitals. An
    // empty track gives false.
    return m_sTrack.find("ACCUMDC") != String::npos;
}

} // namespace prot::base
