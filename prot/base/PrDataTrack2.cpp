/*
 * Splits a track 2 into card number and expiry and tells from the service code whether the card
 * has a chip. parse keeps the whole track, lets m_pan take the part before '=' and parseExpiry the
 * digits after it; isChipCard later reads the stored track again. Both parse and isChipCard write
 * the object's return code.
 */
#include "prot/base/PrDataTrack2.h"

#include <cstring>

namespace prot::base {

using basalt::base::IGUnk;
using basalt::logger::ILogger;

PrDataTrack2::PrDataTrack2() = default;

PrDataTrack2::PrDataTrack2(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger)
    : APrData(logger), m_pan(logger) {}

PrDataTrack2::~PrDataTrack2() = default;

IGUnk* PrDataTrack2::getInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<IGUnk*>(this);
    return APrData::getInterface(name);
}

PrDataTrack2::String PrDataTrack2::toString() {
    return String();
}

void PrDataTrack2::trace(ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        logger->trace(LEVEL_DEBUG, "PrDataTrack2::trace(),enter");
        // The number is logged masked, the expiry in plain form.
        logger->trace(LEVEL_DEBUG, "{m_sPan=%s}", getPan(true).c_str());
        logger->trace(LEVEL_DEBUG, "{m_sMMYY=%s}", m_sMMYY.c_str());
        logger->trace(LEVEL_DEBUG, "PrDataTrack2::trace(),exit");
    } catch (...) {
        logger->trace(LEVEL_DEBUG, "PrDataTrack2::trace,Unhandled exception!!!");
    }
}

bool PrDataTrack2::parse(const char* text, int, ILogger*) {
    try {
        m_sTrack = text != nullptr ? text : "";
        if (m_sTrack.empty())
            return setRetCode(enPrDataRetErrSystem);
        m_pan.setFromTrack2(m_sTrack.c_str());
        parseExpiry();
        // This replaces the code parseExpiry may have set, so a track without '=' still succeeds,
        // with an empty number and expiry "0000".
        return setRetCode(enPrDataRetOk);
    } catch (...) {
        setRetCode(enPrDataRetErrExcept);
        return false;
    }
}

bool PrDataTrack2::parse(const char* data, int length, int) {
    return parse(data, length, static_cast<ILogger*>(nullptr));
}

// The track's expiry is year then month after '='; kept as month then year.
void PrDataTrack2::parseExpiry() {
    // The default stands when there is no '=' or fewer than two characters follow it.
    m_sMMYY = "0000";
    const size_t eq = m_sTrack.find('=');
    if (eq == String::npos) {
        setRetCode(enPrDataRetErrParseLen);
        return;
    }
    const size_t yy = eq + 1;
    if (m_sTrack.size() < yy + 2)
        return;
    // After "=2512" the month "12" is taken first and the year "25" appended, giving "1225".
    m_sMMYY = m_sTrack.substr(yy + 2, 2);
    m_sMMYY += m_sTrack.substr(yy, 2);
}

PrDataTrack2::String PrDataTrack2::getMM() const {
    // Before any successful parse the text may be too short; "00" stands in for the missing part.
    return m_sMMYY.size() >= 2 ? m_sMMYY.substr(0, 2) : String("00");
}

PrDataTrack2::String PrDataTrack2::getYY() const {
    return m_sMMYY.size() >= 4 ? m_sMMYY.substr(2, 2) : String("00");
}

PrDataTrack2::String PrDataTrack2::getMMYY() const {
    return getMM() + getYY();
}

// Sets the return code on every path, also for a card without a chip, so read the code of parse
// before calling this.
bool PrDataTrack2::isChipCard() {
    try {
        const size_t eq = m_sTrack.find('=');
        if (m_sTrack.empty() || eq == String::npos) {
            setRetCode(enPrDataRetErrParseLen);
            return false;
        }
        // The service code follows the four expiry digits.
        const size_t pos = eq + 5;
        // A track ending within or right after the expiry has no service code to read.
        if (pos >= m_sTrack.size()) {
            setRetCode(enPrDataRetErrExcept);
            return false;
        }
        const char first = m_sTrack[pos];
        // In "4111111111111111=25122010" the '=' is at 16 and the service code starts at 21 with
        // '2'. A first digit of 2 or 6 marks a chip card in the ISO 7813 service code.
        if (first == '2' || first == '6')
            return setRetCode(enPrDataRetOk);
        setRetCode(enPrDataRetErrParseLen);
        return false;
    } catch (...) {
        setRetCode(enPrDataRetErrExcept);
        return false;
    }
}

} // namespace prot::base
