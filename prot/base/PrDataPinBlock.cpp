/*
 * Stores a PIN block as text and gives it out plain or masked. trace logs only its entry and exit
 * and toString is empty, so neither shows the value.
 */
#include "prot/base/PrDataPinBlock.h"

#include "prot/base/PrDataPan.h"

namespace prot::base {

using basalt::base::IGUnk;
using basalt::logger::ILogger;

PrDataPinBlock::PrDataPinBlock() = default;

// The flag records which constructor ran, not whether there is content: a null pointer sets it
// too.
PrDataPinBlock::PrDataPinBlock(const char* pinBlock)
    : m_bIsSet(true), m_sPinBlock(pinBlock != nullptr ? pinBlock : "") {}

PrDataPinBlock::~PrDataPinBlock() = default;

// Answers only for "APrData".
IGUnk* PrDataPinBlock::getInterface(const char* name) {
    return APrData::getInterface(name);
}

PrDataPinBlock::String PrDataPinBlock::toString() {
    return String();
}

void PrDataPinBlock::trace(ILogger* logger) {
    if (logger == nullptr)
        return;
    try {
        logger->trace(LEVEL_DEBUG, "PrDataPinBlock::trace(),enter");
        logger->trace(LEVEL_DEBUG, "PrDataPinBlock::trace(),exit");
    } catch (...) {
        logger->trace(LEVEL_DEBUG, "PrDataPinBlock::trace,Unhandled exception!!!");
    }
}

bool PrDataPinBlock::parse(const char* text, int, ILogger*) {
    try {
        // m_bIsSet is left alone, so a default-made object still reports false after parsing. The
        // length is ignored, and the text must be zero-terminated.
        m_sPinBlock = text != nullptr ? text : "";
        return setRetCode(enPrDataRetOk);
    } catch (...) {
        setRetCode(enPrDataRetErrExcept);
        return false;
    }
}

bool PrDataPinBlock::parse(const char* data, int length, int) {
    return parse(data, length, static_cast<ILogger*>(nullptr));
}

PrDataPinBlock::String PrDataPinBlock::getPinBlockMasked() const {
    // One character is kept: "ABCD" becomes "****D".
    return getMaskedCardText(m_sPinBlock.c_str(), PIN_BLOCK_MASK_KEEP);
}

} // namespace prot::base
