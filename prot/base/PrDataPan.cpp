/*
 * Keeps a card number taken from plain text or from a track 2, and makes the masked form used for
 * logging. Both ways of filling it clear the old number first, so a refused input leaves an empty
 * one. trace goes through getPan(true), so the full number is not logged.
 */
#include "prot/base/PrDataPan.h"

#include <cstring>

#include "framework/base/GCardMask.h"

namespace prot::base {

using basalt::base::IGUnk;
using basalt::logger::ILogger;
using String = basalt::base::string_new<char>;

String getMaskedCardText(const char* text, int keep) {
    // A blank, then the text: one position wider than the text.
    String field = " ";
    field.append(text != nullptr ? text : "");
    // A negative keep counts as 0, since the cast to size_t would otherwise make it huge.
    basalt::base::starCardField(field.data(), field.size(), 0, keep > 0 ? static_cast<size_t>(keep) : 0);
    return field;
}

PrDataPan::PrDataPan() = default;

PrDataPan::PrDataPan(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger) : APrData(logger) {}

PrDataPan::~PrDataPan() = default;

// Answers only for "APrData".
IGUnk* PrDataPan::getInterface(const char* name) {
    return APrData::getInterface(name);
}

String PrDataPan::toString() {
    return String();
}

void PrDataPan::trace(ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        logger->trace(LEVEL_DEBUG, "PrDataPan::trace(),enter");
        logger->trace(LEVEL_DEBUG, "{m_sPan=%s}", getPan(true).c_str());
        logger->trace(LEVEL_DEBUG, "PrDataPan::trace(),exit");
    } catch (...) {
        logger->trace(LEVEL_DEBUG, "PrDataPan::trace,Unhandled exception!!!");
    }
}

bool PrDataPan::parse(const char* text, int, ILogger*) {
    try {
        m_sPan.clear();
        if (text == nullptr)
            return setRetCode(enPrDataRetErrSystem);
        // The length argument is ignored: copying ends at the terminator or after 19 characters,
        // so 25 digits keep the first 19.
        m_sPan.assign(text, strnlen(text, PAN_MAX_LEN));
        return setRetCode(enPrDataRetOk);
    } catch (...) {
        setRetCode(enPrDataRetErrExcept);
        return false;
    }
}

bool PrDataPan::parse(const char* data, int length, int) {
    // The typed null picks the logger overload; a plain 0 would pick this method again and recurse
    // without end.
    return parse(data, length, static_cast<ILogger*>(nullptr));
}

bool PrDataPan::setFromTrack2(const char* track) {
    try {
        m_sPan.clear();
        if (track == nullptr)
            return false;
        const char* eq = std::strchr(track, '=');
        if (eq == nullptr)
            return false;
        // "4111111111111111=2512" gives the 16 digits. A track starting with '=' gives an empty
        // number and still true.
        m_sPan.assign(track, static_cast<size_t>(eq - track));
        return true;
    } catch (...) {
        return false;
    }
}

String PrDataPan::getPan(bool masked) const {
    return masked ? getMaskedCardText(m_sPan.c_str(), PAN_MASK_KEEP) : m_sPan;
}

} // namespace prot::base
