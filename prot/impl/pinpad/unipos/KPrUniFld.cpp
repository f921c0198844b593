#include "prot/impl/pinpad/unipos/KPrUniFld.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/base/StrictNumber.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "prot/impl/pinpad/unipos/UniFldMask.h"
#include "prot/impl/pinpad/unipos/UniposTables.h"

namespace prot::impl::pinpad::unipos {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;
using basalt::logger::LogHelper;

namespace {

GRefPtr<GCharBuffer> newValue(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0)
        return GRefPtr<GCharBuffer>(new GCharBuffer());
    return GRefPtr<GCharBuffer>(new GCharBuffer(bytes, length));
}

// The logger given, or the library's.
struct LoggerRef {
    explicit LoggerRef(ILogger* given) : logger(given) {
        if (logger == nullptr) {
            shared = basalt::logger::getLogger();
            logger = shared.get();
        }
    }
    ILogger* logger;
    GRefPtr<basalt::logger::ALogger> shared;
};

} // namespace

KPrUniFld::KPrUniFld() : id(-1), value(new GCharBuffer()) {}

KPrUniFld::KPrUniFld(int32_t fldId, const char* bytes, int length) : id(fldId), value(newValue(bytes, length)) {}

KPrUniFld::KPrUniFld(const KPrUniFld& other) : id(other.id), value(newValue(other.getBytes(), other.getLength())) {}

KPrUniFld& KPrUniFld::operator=(const KPrUniFld& other) {
    if (this != &other) {
        value = newValue(other.getBytes(), other.getLength());
        id = other.id;
    }
    return *this;
}

KPrUniFld::KPrUniFld(KPrUniFld&& other) noexcept : id(other.id), value(std::move(other.value)) {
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

bool KPrUniFld::appendUniFldRecord(GCharBuffer& out) const {
    const int n = getLength();
    if (n > MAX_VALUE_LEN)
        return false;
    const unsigned char head[RECORD_HEADER_LEN] = {static_cast<unsigned char>(id & 0xFF),
                                                   static_cast<unsigned char>(n & 0xFF),
                                                   static_cast<unsigned char>((n >> 8) & 0xFF)};
    out.append(head, RECORD_HEADER_LEN);
    if (n > 0)
        out.append(getBytes(), n);
    return true;
}

GRefPtr<GCharBuffer> KPrUniFld::createUniFldBuffer(ILogger* logger) const {
    GRefPtr<GCharBuffer> out(new GCharBuffer());
    try {
        if (!appendUniFldRecord(*out)) {
            LoggerRef log(logger);
            LogHelper lh(log.logger, "KUItem::createUniFldBuffer", false, true);
            lh.trace(6, "Error, field %d: value of %d bytes does not fit a record!", id, getLength());
            lh.setError(-1);
            out->resize(0);
        }
    } catch (...) {
        LoggerRef log(logger);
        LogHelper lh(log.logger, "KUItem::createUniFldBuffer", false, true);
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
    }
    return out;
}

int32_t KPrUniFld::parseUniFldFromBuffer(const GCharBuffer* buffer, ILogger* logger) {
    LoggerRef log(logger);
    LogHelper lh(log.logger, "KUItem::parseUniFldFromBuffer");
    try {
        if (buffer == nullptr || buffer->getSize() < RECORD_HEADER_LEN) {
            lh.trace(6, "Error, no record header!");
            lh.setError(-1);
            return -1;
        }
        const unsigned char* data = buffer->getData();
        const int size = buffer->getSize();
        lh.dumpLevel(2, "PARSE BUFLEN:", data + 1, 2, 0);
        const int stated = data[1] | (data[2] << 8);
        lh.trace(2, "nFldValLength==%d", stated);
        const int available = size - RECORD_HEADER_LEN;
        int n = stated;
        if (stated == MAX_VALUE_LEN) {
            n = available;
        } else if (stated > available) {
            lh.trace(6, "Error, stated length %d, %d bytes present!", stated, available);
            lh.setError(-2);
            return -1;
        }
        value = newValue(data + RECORD_HEADER_LEN, n);
        id = data[0];
        return id;
    } catch (...) {
        lh.trace(7, "Unhandled exception!");
        lh.setError(-3);
        return -1;
    }
}

int32_t KPrUniFld::parseUniFldFromRef(GRefPtr<GCharBuffer>& buffer) {
    buffer.reset();
    return -1;
}

int32_t KPrUniFld::getValueInt() const {
    const String text = getValueStr();
    return basalt::base::readStrictCount(std::string_view(text.data(), text.size())).value_or(-1);
}

KPrUniFld::String KPrUniFld::getValueStr() const {
    if (value.isNull() || value->getSize() <= 0)
        return String();
    return String(reinterpret_cast<const char*>(value->getData()));
}

void KPrUniFld::traceItemDop(ILogger* logger) const {
    if (logger == nullptr)
        return;
    try {
        const UniFldDescr* row = findUniFldRow(id);
        const int n = getLength();
        switch (id) {
        case enUniFldId70DataCryptogram: {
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
        case enUniFldId90PrintData:
            logger->trace(4, "Field90 Len=%d", n);
            logger->trace(4, "=>[%02d/0x%02X{%s},Len=%d", id, id & 0xFF, row->pszShortName, n);
            break;
        case enUniFldId10Pan: {
            const std::string shown = maskUniPan(getValueStr());
            logger->trace(4, "=>[%02d/0x%02X{%s}=%s", id, id & 0xFF, row->pszShortName, shown.c_str());
            break;
        }
        default: {
            const std::string shown = maskUniText(getValueStr());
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
