#include "prot/impl/host/sv8583/Sv8583Msg.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/io/GBitMap.h"
#include "prot/impl/host/sv8583/ASv8583ProtObj.h"

namespace prot::impl::host::sv8583 {

using basalt::base::GCharBuffer;
using basalt::base::GRefPtr;
using basalt::logger::ILogger;

namespace {

constexpr int32_t kBitMapBytes = 8;
constexpr int32_t kMsgTypeBytes = 4;
constexpr int32_t kRecBlockSize = 4096;

// Room for the fields of a usual message (the list grows past it as needed).
constexpr size_t kFieldsReserved = 16;

// The listed field as the codec's field class; the exact class is told by
// its type alone, a derived one takes the full cast.
Sv8582MsgField* asSvField(prot::base::AMsgField* f) {
    if (f == nullptr)
        return nullptr;
    if (typeid(*f) == typeid(Sv8582MsgField))
        return static_cast<Sv8582MsgField*>(f);
    return dynamic_cast<Sv8582MsgField*>(f);
}

// The protocol object as a source of field values (null when it offers
// none). The class of the last source found is kept, and a source of that
// class is taken without the full cast: a protocol object holds its
// protocol base once, so the cast's answer depends on the class alone.
ASv8583ProtObj* asFieldSource(prot::base::AProtObj* src) {
    static std::atomic<const std::type_info*> s_lastClass{nullptr};
    if (src == nullptr)
        return nullptr;
    const std::type_info* cls = &typeid(*src);
    if (cls == s_lastClass.load(std::memory_order_relaxed))
        return static_cast<ASv8583ProtObj*>(src);
    auto* source = dynamic_cast<ASv8583ProtObj*>(src);
    if (source != nullptr && static_cast<prot::base::AProtObj*>(source) == src)
        s_lastClass.store(cls, std::memory_order_relaxed);
    return source;
}

} // namespace

int32_t readSv8583LenHeader(const unsigned char* data, int32_t length) {
    if (data == nullptr || length <= 0)
        return 0;
    const int32_t n = length < 4 ? length : 4;
    return basalt::base::readStrictCount(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(n)))
        .value_or(0);
}

std::string maskSv8583Bytes(const unsigned char* data, int32_t length) {
    if (data == nullptr || length <= 0)
        return std::string();
    std::string out(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    int32_t pos = kMsgTypeBytes;
    if (pos + kBitMapBytes > length)
        return out;
    const GCharBuffer bits(data + pos, kBitMapBytes);
    basalt::io::GBitMap map(kBitMapBytes);
    map.setBytes(&bits);
    pos += kBitMapBytes;
    if (map.isSet(1)) {
        // A secondary bit map: the fields cannot be told apart, so nothing
        // after the primary bit map stays readable.
        for (int32_t i = pos; i < length; ++i)
            out[static_cast<size_t>(i)] = '*';
        return out;
    }
    for (int32_t n = 2; n <= SV8583_FLD_LAST && pos < length; ++n) {
        if (!map.isSet(n))
            continue;
        const Sv8583FieldDescr* d = getSv8583FieldDescr(n);
        int32_t count = d->getReadCount();
        const int32_t head = d->getLenDigits();
        if (head > 0) {
            // The length digits stay readable; a length that is no number
            // hides the rest.
            count = 0;
            for (int32_t i = 0; i < head; ++i) {
                if (pos + i >= length || data[pos + i] < '0' || data[pos + i] > '9') {
                    count = length;
                    break;
                }
                count = count * 10 + (data[pos + i] - '0');
            }
            pos = pos + head < length ? pos + head : length;
        }
        const int32_t end = count < length - pos ? pos + count : length;
        if (isSv8583HiddenFld(n)) {
            for (int32_t i = pos; i < end; ++i)
                out[static_cast<size_t>(i)] = '*';
        }
        pos = end;
    }
    return out;
}

// ---------------------------------------------------------------- message

Sv8583Msg::Sv8583Msg(int32_t msgType) {
    setMsgType(msgType);
    m_fields.reserve(kFieldsReserved);
    appendNewField(SV8583_FLD_MSG_TYPE);
    appendNewField(SV8583_FLD_BITMAP);
    if (m_pMsgTypeDescr != nullptr && isSv8583ReqType(msgType)) {
        if (const StSv8583MsgTypeRow* row = m_pMsgTypeDescr->getRow()) {
            for (int32_t i = 0; i < SV8583_REQ_FLD_MAX && row->nReqFlds[i] != SV8583_FLD_END; ++i)
                appendNewField(row->nReqFlds[i]);
        }
    }
}

Sv8583Msg::Sv8583Msg(prot::base::AMsgObj* decorated) : AMsgDecor(decorated) {
    auto* msg = dynamic_cast<Sv8583Msg*>(decorated);
    setMsgType(msg != nullptr ? msg->getMsgType() : 0);
}

Sv8583Msg::~Sv8583Msg() {
    // The list lets go of every field first (for the fields in the room a
    // release counts nothing), then the fields in the room end here.
    m_fields.clear();
    auto* room = reinterpret_cast<Sv8582MsgField*>(m_fieldRoom);
    for (int32_t i = m_nFieldsInRoom; i > 0; --i)
        room[i - 1].Sv8582MsgField::~Sv8582MsgField();
}

Sv8582MsgField* Sv8583Msg::newField(int32_t fieldNumber) {
    if (m_nFieldsInRoom < kFieldRoom) {
        const int32_t n = fieldNumber >= 0 && fieldNumber <= SV8583_FLD_END ? fieldNumber : SV8583_FLD_END;
        void* at = m_fieldRoom + static_cast<size_t>(m_nFieldsInRoom) * sizeof(Sv8582MsgField);
        auto* f = new (at) Sv8582MsgField(Sv8582MsgField::InMsg{}, this, n, getSv8583FieldDescr(n));
        ++m_nFieldsInRoom;
        return f;
    }
    return new Sv8582MsgField(this, fieldNumber);
}

void Sv8583Msg::setMsgType(int32_t msgType) {
    m_nMsgType = msgType;
    m_pMsgTypeDescr = findMsgTypeDescr(msgType);
}

Sv8583Msg::String Sv8583Msg::toString() {
    return String();
}

void Sv8583Msg::trace(ILogger* logger) {
    traceMsg(logger);
}

bool Sv8583Msg::parse(const char*, int, int) {
    if (ILogger* l = log())
        l->trace(3, "Sv8583Msg::parseData(),enter");
    setRetCode(0);
    if (ILogger* l = log())
        l->trace(3, "Sv8583Msg::parseData(),exit,true");
    return true;
}

Sv8582MsgField* Sv8583Msg::svField(prot::base::AMsgField* f) const {
    return inRoom(f) ? static_cast<Sv8582MsgField*>(f) : asSvField(f);
}

Sv8582MsgField* Sv8583Msg::findField(int32_t fieldNumber) const {
    for (const auto& f : m_fields) {
        if (Sv8582MsgField* sf = svField(f.get()); sf != nullptr && sf->getNumber() == fieldNumber)
            return sf;
    }
    return nullptr;
}

Sv8582MsgField* Sv8583Msg::addNewField(int32_t fieldNumber) {
    return appendNewField(fieldNumber);
}

Sv8582MsgField* Sv8583Msg::appendNewField(int32_t fieldNumber) {
    Sv8582MsgField* f = newField(fieldNumber);
    if (inRoom(f)) {
        // A field in the room counts no references: listed as it is. Not
        // listed, it would still end with the message.
        m_fields.emplace_back(f, prot::base::AMsgObj::FieldList::value_type::Adopt{});
        return f;
    }
    // Not listed, a field on the heap, which nothing else holds, ends here.
    const GRefPtr<Sv8582MsgField> hold(f);
    m_fields.emplace_back(f);
    return f;
}

Sv8582MsgField* Sv8583Msg::appendReadField(int32_t fieldNumber, const unsigned char* data, int32_t size,
                                           int32_t& pos) {
    if (m_nFieldsInRoom >= kFieldRoom) {
        Sv8582MsgField* f = appendNewField(fieldNumber);
        f->parseBytes(data, size, pos);
        return f;
    }
    Sv8583FieldDescr* descr = getSv8583FieldDescr(fieldNumber);
    const Sv8582MsgField::WireSpan span = Sv8582MsgField::wireSpan(descr, data, size, pos);
    pos = span.next;
    void* at = m_fieldRoom + static_cast<size_t>(m_nFieldsInRoom) * sizeof(Sv8582MsgField);
    auto* f = new (at) Sv8582MsgField(Sv8582MsgField::InMsg{}, this, fieldNumber, descr, data + span.at, span.count);
    ++m_nFieldsInRoom;
    m_fields.emplace_back(f, prot::base::AMsgObj::FieldList::value_type::Adopt{});
    return f;
}

void Sv8583Msg::traceMsg(ILogger* logger) {
    ILogger* l = logger != nullptr ? logger : log();
    if (l == nullptr)
        return;
    try {
        l->trace(4, "Sv8583Msg::trace(),enter,nSize=%d,msgLength=%d", static_cast<int>(m_buffer.getSize()),
                 static_cast<int>(getMsgLength()));
        int32_t index = 0;
        for (const auto& f : m_fields) {
            if (f.get() != nullptr)
                f->trace(index, l);
            ++index;
        }
    } catch (...) {
        l->trace(7, "Sv8583Msg::trace(),Unhandled exception!");
    }
}

std::string Sv8583Msg::getMaskedBuffer() const {
    const int32_t size = m_buffer.getSize();
    if (size <= 0)
        return std::string();
    std::string out(reinterpret_cast<const char*>(m_buffer.getData()), static_cast<size_t>(size));
    WireFields wire;
    wireOrder(wire);
    int32_t pos = 0;
    for (Sv8582MsgField* sf : wire) {
        if (sf == nullptr)
            continue;
        const int32_t len = sf->value().getSize();
        pos += sf->getDescr()->getLenDigits();
        if (pos >= size)
            break;
        const int32_t end = pos + len < size ? pos + len : size;
        if (isSv8583HiddenFld(sf->getNumber())) {
            for (int32_t i = pos; i < end; ++i)
                out[static_cast<size_t>(i)] = '*';
        }
        pos = end;
        if (pos >= size)
            break;
    }
    return out;
}

void Sv8583Msg::wireOrder(WireFields& out) const {
    for (Sv8582MsgField*& f : out)
        f = nullptr;
    for (const auto& f : m_fields) {
        Sv8582MsgField* sf = svField(f.get());
        if (sf == nullptr)
            continue;
        const int32_t n = sf->getNumber();
        if (n >= 0 && n <= SV8583_FLD_LAST && out[n] == nullptr)
            out[n] = sf;
    }
}

int32_t Sv8583Msg::inWireOrder(Sv8582MsgField** out) const {
    // A list in ascending order (as a message usually builds it) is the wire
    // order itself; any other is sorted by number first.
    int32_t count = 0;
    int32_t last = -1;
    for (const auto& f : m_fields) {
        Sv8582MsgField* sf = svField(f.get());
        if (sf == nullptr)
            continue;
        const int32_t n = sf->getNumber();
        if (n <= last || n > SV8583_FLD_LAST) {
            count = -1;
            break;
        }
        last = n;
        out[count++] = sf;
    }
    if (count >= 0)
        return count;
    if (m_fields.size() <= static_cast<size_t>(SV8583_FLD_LAST + 1)) {
        // A short list: sorted in place by number, keeping the list order of
        // equal numbers, then only the first of each number kept.
        count = 0;
        for (const auto& f : m_fields) {
            Sv8582MsgField* sf = svField(f.get());
            if (sf == nullptr || sf->getNumber() > SV8583_FLD_LAST)
                continue;
            int32_t at = count++;
            for (; at > 0 && out[at - 1]->getNumber() > sf->getNumber(); --at)
                out[at] = out[at - 1];
            out[at] = sf;
        }
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (kept == 0 || out[kept - 1]->getNumber() != out[i]->getNumber())
                out[kept++] = out[i];
        }
        return kept;
    }
    WireFields wire;
    wireOrder(wire);
    count = 0;
    for (int32_t n = 0; n <= SV8583_FLD_LAST; ++n) {
        if (wire[n] != nullptr)
            out[count++] = wire[n];
    }
    return count;
}

bool Sv8583Msg::createMsgBuffer() {
    try {
        // Fields go out by ascending number, as the bit map announces them;
        // a number listed twice goes out once, with its first field.
        // The fields present, in wire order.
        Sv8582MsgField* present[SV8583_FLD_LAST + 1];
        const int32_t count = inWireOrder(present);
        Sv8582MsgField* bitMap = nullptr;
        // Bit n of the map (from 1) is bit 64 - n of the number.
        uint64_t bits = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t n = present[i]->getNumber();
            if (n == SV8583_FLD_BITMAP)
                bitMap = present[i];
            else if (n >= 2)
                bits |= uint64_t(1) << (64 - n);
        }
        if (bitMap != nullptr) {
            unsigned char map[kBitMapBytes];
            for (int32_t i = 0; i < kBitMapBytes; ++i)
                map[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
            bitMap->setValue(map, kBitMapBytes);
        }
        int32_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            Sv8582MsgField* sf = present[i];
            // A variable field's length digits cannot announce more than its maximum.
            const int32_t max = sf->getDescr()->getMaxBytes();
            if (sf->getDescr()->getLenDigits() > 0 && max >= 0 && sf->value().getSize() > max) {
                m_buffer.assign(nullptr, 0);
                if (ILogger* l = log())
                    l->trace(6, "Sv8583Msg::createMsgBuffer(),field %d: %d bytes, more than its maximum %d",
                             static_cast<int>(sf->getNumber()), static_cast<int>(sf->value().getSize()),
                             static_cast<int>(max));
                return false;
            }
            total += sf->getWireSize();
        }
        m_buffer.assign(nullptr, total);
        unsigned char* out = m_buffer.getData();
        for (int32_t i = 0; i < count; ++i)
            out = present[i]->writeWire(out);
        if (logs(2)) {
            const std::string masked = getMaskedBuffer();
            log()->dumpMaskedLevel(2, "CMB:", masked.data(), static_cast<int>(masked.size()), 0);
        }
        return true;
    } catch (...) {
        if (ILogger* l = log())
            l->trace(7, "Sv8583Msg::createMsgBuffer(),Unhandled exception!");
        return false;
    }
}

void Sv8583Msg::msgUpdate(prot::base::AProtObj* src, bool send) {
    ILogger* l = log();
    if (logs(3))
        l->trace(3, "Sv8583Msg::msgUpdate(),enter!");
    try {
        if (m_fields.empty()) {
            if (l)
                l->trace(5, "Sv8583Msg::msgUpdate(),Список полей сообщени пуст!");
            return;
        }
        if (ASv8583ProtObj* source = asFieldSource(src)) {
            // The fields listed now: the source may add fields while it is
            // called (the list only grows, so each listed field stays held).
            const size_t listed = m_fields.size();
            for (size_t i = 0; i < listed; ++i) {
                if (Sv8582MsgField* sf = svField(m_fields[i].get()))
                    source->updateMsgField(m_nMsgType, sf, false, send);
            }
        } else if (l) {
            l->trace(5, "Sv8583Msg::msgUpdate(),the source offers no updateMsgField");
        }
        if (send)
            createMsgBuffer();
    } catch (...) {
        if (l)
            l->trace(7, "Sv8583Msg::msgUpdate(),Unhandled exception!");
        return;
    }
    if (logs(3))
        l->trace(3, "ProtSv8583MsgHelper::msgUpdate(),exit,Ok!");
}

int32_t Sv8583Msg::parseNew(const unsigned char* data, int32_t length) {
    ILogger* l = log();
    try {
        // The bytes become the buffer and are read in place; the buffer keeps
        // what the message took.
        m_buffer.assign(data != nullptr && length > 0 ? data : nullptr, data != nullptr && length > 0 ? length : 0);
        int32_t pos = 0;
        if (!parseFields(m_buffer.getData(), m_buffer.getSize(), pos))
            return refusedParse();
        if (pos < m_buffer.getSize())
            m_buffer.resize(pos);
    } catch (...) {
        if (l)
            l->trace(7, "Sv8583Msg::parseNew(),Unhandled exception!");
    }
    if (logs(3))
        l->trace(3, "Sv8583Msg::parseNew(),exit,true");
    return 1;
}

int32_t Sv8583Msg::parseNew(GCharBuffer& buf) {
    ILogger* l = log();
    try {
        const int32_t start = buf.getSize() - buf.remaining();
        int32_t pos = start;
        if (!parseFields(buf.getData(), buf.getSize(), pos))
            return refusedParse();
        buf.skip(pos - start);
        m_buffer.assign(pos > start ? buf.getData() + start : nullptr, pos > start ? pos - start : 0);
    } catch (...) {
        if (l)
            l->trace(7, "Sv8583Msg::parseNew(),Unhandled exception!");
    }
    if (logs(3))
        l->trace(3, "Sv8583Msg::parseNew(),exit,true");
    return 1;
}

int32_t Sv8583Msg::refusedParse() {
    if (ILogger* l = log()) {
        l->trace(6, "Sv8583Msg::parseNew(),error,a secondary bit map (bit 1) is not read");
        l->trace(6, "Sv8583Msg::parseNew(),exit,false");
    }
    return PARSE_REFUSED;
}

bool Sv8583Msg::parseFields(const unsigned char* data, int32_t size, int32_t& pos) {
    ILogger* l = log();
    // The fields stand by ascending number: the type id, the bit map, then
    // every announced field; a listed field of the number reads itself, any
    // other number gets a new field. Listed fields that the bit map does not
    // announce keep their values.
    Sv8582MsgField* listed[SV8583_FLD_LAST + 1];
    const int32_t count = inWireOrder(listed);
    // The listed field of the number, walking the list along the ascending
    // numbers.
    int32_t next = 0;
    auto listedAs = [&](int32_t n) -> Sv8582MsgField* {
        while (next < count && listed[next]->getNumber() < n)
            ++next;
        return next < count && listed[next]->getNumber() == n ? listed[next] : nullptr;
    };
    if (Sv8582MsgField* type = listedAs(SV8583_FLD_MSG_TYPE))
        type->parseBytes(data, size, pos);
    uint64_t map = 0;
    if (Sv8582MsgField* bmp = listedAs(SV8583_FLD_BITMAP)) {
        bmp->parseBytes(data, size, pos);
        const GCharBuffer& bits = bmp->value();
        for (int32_t i = 0; i < kBitMapBytes && i < bits.getSize(); ++i)
            map |= static_cast<uint64_t>(bits.getData()[i]) << (56 - 8 * i);
        if (logs(2))
            l->dumpLevel(2, "BMP:", bits.getData(), bits.getSize(), 0);
    }
    // The first bit announces a secondary bit map, which this host's messages
    // do not have: the fields after it cannot be read.
    if ((map & (uint64_t(1) << 63)) != 0)
        return false;
    const bool traceFields = logs(3);
    while (map != 0) {
        const int32_t n = std::countl_zero(map) + 1;
        map &= ~(uint64_t(1) << (64 - n));
        if (Sv8582MsgField* f = listedAs(n)) {
            f->parseBytes(data, size, pos);
            continue;
        }
        Sv8582MsgField* f = appendReadField(n, data, size, pos);
        if (traceFields)
            l->trace(3, "Add field[%d]=%s", static_cast<int>(n), f->getName());
    }
    if (traceFields) {
        for (const auto& f : m_fields) {
            if (Sv8582MsgField* sf = svField(f.get()))
                l->trace(3, "MsgFld[%d]=%s", static_cast<int>(sf->getNumber()), sf->getValueText().c_str());
        }
    }
    return true;
}

int32_t Sv8583Msg::parseMsgNew(const unsigned char* data, int32_t length) {
    ILogger* l = log();
    if (data == nullptr || length <= 0) {
        if (l)
            l->trace(6, "Sv8583Msg::parseMsgNew(),exit,error,enMsgRetErrDataToParse");
        return 3;
    }
    try {
        setBuffer(data, length);
        GCharBuffer buf(data, length);
        const FieldList listed = m_fields;
        for (const auto& f : listed) {
            if (Sv8582MsgField* sf = svField(f.get()))
                sf->parseField(buf);
        }
    } catch (...) {
        if (l)
            l->trace(7, "Sv8583Msg::parseMsgNew(),Unhandled exception!");
    }
    if (l)
        l->trace(3, "Sv8583Msg::parseMsgNew(),exit,error,enMsgRetErrExcept");
    return 1;
}

int32_t Sv8583Msg::getMsgLength() {
    if (m_buffer.getSize() < 3)
        return 0;
    const unsigned char* p = m_buffer.getData();
    return readSv8583BcdPair(p + 1);
}

GRefPtr<GCharBuffer> Sv8583Msg::getMsgBody() {
    return GRefPtr<GCharBuffer>(new GCharBuffer(m_buffer));
}

bool Sv8583Msg::recMsgBlock(GRefPtr<GCharBuffer>& out, prot::base::AProtObj*, int32_t) {
    if (ILogger* l = log())
        l->trace(3, "Sv8583Msg::recMsgBlock(),enter");
    out = new GCharBuffer(kRecBlockSize, 0);
    if (ILogger* l = log())
        l->trace(3, "Sv8583Msg::recMsgBlock(),exit,true");
    return true;
}

} // namespace prot::impl::host::sv8583
