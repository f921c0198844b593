/*
 * Gives a Unipos field its ownership rules and its log lines. A copy makes a new value buffer,
 * while a move hands the buffer over and leaves the source with id -1. Tracing chooses by field id
 * how much of a value is shown: asterisks, a length only, or masked text.
 */
#include "prot/impl/pinpad/unipos/KPrUniFld.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/logger/LogHelper.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;

KPrUniFld::KPrUniFld() : PpFieldRecord(-1, BufRef(new GCharBuffer())) {}

KPrUniFld::KPrUniFld(int32_t fldId, const char* bytes, int length) : PpFieldRecord(fldId, newValue(bytes, length)) {}

KPrUniFld::KPrUniFld(const KPrUniFld& other)
    : PpFieldRecord(other.id, newValue(other.getBytes(), other.getLength())) {}

KPrUniFld& KPrUniFld::operator=(const KPrUniFld& other) {
    if (this != &other) {
        // The new value is made before the id changes, so a failed allocation leaves this field as
        // it was.
        value = newValue(other.getBytes(), other.getLength());
        id = other.id;
    }
    return *this;
}

// The buffer reference changes hands and no bytes are copied. The source then has id -1 and no
// longer holds the value, so assign to it before using it again.
KPrUniFld::KPrUniFld(KPrUniFld&& other) noexcept : PpFieldRecord(other.id, std::move(other.value)) {
    other.id = -1;
}

KPrUniFld& KPrUniFld::operator=(KPrUniFld&& other) noexcept {
    if (this != &other) {
        id = other.id;
        value = std::move(other.value);
        other.id = -1;
    }
    return *this;
}

KPrUniFld::~KPrUniFld() = default;

int32_t KPrUniFld::parseUniFldFromRef(GRefPtr<GCharBuffer>& buffer) {
    buffer.reset();
    return -1;
}

void traceUniFld(ILogger* logger, int32_t id, const unsigned char* bytes, int length) {
    if (logger == nullptr)
        return;
    try {
        const UniFldDescr* row = findUniFldRow(id);
        const int n = length;
        // The default branch masks the value as general text. A new field whose whole content must
        // stay out of the log needs its own case, like 70 and 86.
        switch (id) {
        case enUniFldId70DataCryptogram: {
            // The full length is logged here because the dump below stops at 24 asterisks: 300
            // bytes give Len=300 and 24 asterisks.
            logger->trace(4, "Field70 Len=%d", n);
            // The dump shows the length of the first bytes only, never their values.
            const std::string shown(static_cast<size_t>(std::min(n, 24)), '*');
            logger->dumpMaskedRange(4, "Field70   :", shown.data(), static_cast<int>(shown.size()), nullptr, -1, -1);
            logger->trace(4, "--------------");
            break;
        }
        case enUniFldId86DopTrData: {
            logger->trace(4, "Field86 Len=%d", n);
            const std::string shown(static_cast<size_t>(n), '*');
            logger->dumpMaskedRange(4, "Field86      :", shown.data(), n, nullptr, -1, -1);
            break;
        }
        // Only the length of the print data is logged, not the text.
        case enUniFldId90PrintData:
            logger->trace(4, "Field90 Len=%d", n);
            // The id appears in decimal and as a hex byte, so field 90 reads 90/0x5A.
            logger->trace(4, "=>[%02d/0x%02X{%s},Len=%d", id, id & 0xFF, row->pszShortName, n);
            break;
        case enUniFldId10Pan: {
            // The card number has its own masking rule, apart from the one for general text.
            const std::string shown = maskUniPan(KPrUniFld::valueText(bytes, length));
            logger->trace(4, "=>[%02d/0x%02X{%s}=%s", id, id & 0xFF, row->pszShortName, shown.c_str());
            break;
        }
        default: {
            const std::string shown = maskUniText(KPrUniFld::valueText(bytes, length));
            logger->trace(4, "=>[%02d/0x%02X{%s}=%s", id, id & 0xFF, row->pszShortName, shown.c_str());
            break;
        }
        }
    } catch (...) {
        LogHelper lh(logger, "KUItem::traceItemDop", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
}

} // namespace prot::impl::pinpad::unipos
