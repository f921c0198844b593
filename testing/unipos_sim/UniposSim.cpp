/*
 * Plays one side of a framed protocol from a script and records what the other side sends.
 * UniScript collects the steps in order, and playStep carries out one at a time, either writing
 * bytes or reading an item and comparing it. Incoming items pass through readItem, which checks
 * the CRC, stores the item under the lock and signals the change, so a test can call items, frames
 * or waitItems while the script runs. A wrong item is reported and the steps go on, but a missing
 * one ends them.
 */
#include "testing/unipos_sim/UniposSim.h"

#include <algorithm>

namespace pvtest {

namespace {

constexpr char STX = 0x02;
constexpr char SOH = 0x01;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char EOT = 0x04;
// Longest wait of one read in closing, and so roughly how late it notices that the line has ended.
constexpr int TRAIL_WAIT_MS = 200;

const char* kindName(UniItem::Kind k) {
    switch (k) {
        case UniItem::Kind::Frame: return "frame";
        case UniItem::Kind::Ack: return "ACK";
        case UniItem::Kind::Nak: return "NAK";
        case UniItem::Kind::Eot: return "EOT";
        case UniItem::Kind::BadFrame: return "frame with a bad CRC";
    }
    return "?";
}

// Low byte first: 300 is 0x012C and becomes 2C 01. Sizes above 65535 keep only their low 16 bits.
std::string le16(size_t n) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(n & 0xFF);
    s[1] = static_cast<char>((n >> 8) & 0xFF);
    return s;
}

} // namespace

// ---------------------------------------------------------------- items

std::string UniItem::field(int id) const {
    // The first field wins when an id occurs twice. An absent field gives the same empty string as
    // an empty one; has tells them apart.
    for (const auto& f : fields)
        if (f.first == id)
            return f.second;
    return std::string();
}

bool UniItem::has(int id) const {
    for (const auto& f : fields)
        if (f.first == id)
            return true;
    return false;
}

// ---------------------------------------------------------------- script

UniScript& UniScript::add(UniStep step) {
    m_steps.push_back(std::move(step));
    return *this;
}

// Only the fields listed here are compared; further fields in the received frame are ignored.
UniScript& UniScript::expect(UniFields fields, int waitMs) {
    UniStep s;
    s.kind = UniStep::Kind::Expect;
    s.fields = std::move(fields);
    s.ms = waitMs;
    return add(std::move(s));
}

UniScript& UniScript::expectAck(int waitMs) {
    UniStep s;
    s.kind = UniStep::Kind::ExpectAck;
    s.ms = waitMs;
    return add(std::move(s));
}

UniScript& UniScript::expectNak(int waitMs) {
    UniStep s;
    s.kind = UniStep::Kind::ExpectNak;
    s.ms = waitMs;
    return add(std::move(s));
}

UniScript& UniScript::expectEot(int waitMs) {
    UniStep s;
    s.kind = UniStep::Kind::ExpectEot;
    s.ms = waitMs;
    return add(std::move(s));
}

UniScript& UniScript::ack() {
    UniStep s;
    s.kind = UniStep::Kind::Ack;
    return add(std::move(s));
}

UniScript& UniScript::nak() {
    UniStep s;
    s.kind = UniStep::Kind::Nak;
    return add(std::move(s));
}

UniScript& UniScript::eot() {
    UniStep s;
    s.kind = UniStep::Kind::Eot;
    return add(std::move(s));
}

UniScript& UniScript::frame(UniFields fields) {
    UniStep s;
    s.kind = UniStep::Kind::Frame;
    s.fields = std::move(fields);
    return add(std::move(s));
}

UniScript& UniScript::blocks(UniFields fields, int n) {
    UniStep s;
    s.kind = UniStep::Kind::Blocks;
    s.fields = std::move(fields);
    s.n = n;
    return add(std::move(s));
}

UniScript& UniScript::badCrc(UniFields fields) {
    UniStep s;
    s.kind = UniStep::Kind::BadCrc;
    s.fields = std::move(fields);
    return add(std::move(s));
}

UniScript& UniScript::raw(std::string bytes) {
    UniStep s;
    s.kind = UniStep::Kind::Raw;
    s.bytes = std::move(bytes);
    return add(std::move(s));
}

UniScript& UniScript::half(UniFields fields) {
    UniStep s;
    s.kind = UniStep::Kind::Half;
    s.fields = std::move(fields);
    return add(std::move(s));
}

UniScript& UniScript::silent(int ms) {
    UniStep s;
    s.kind = UniStep::Kind::Silent;
    s.ms = ms;
    return add(std::move(s));
}

UniScript& UniScript::close() {
    UniStep s;
    s.kind = UniStep::Kind::Close;
    return add(std::move(s));
}

// The ACK is also sent after a frame with wrong fields, since playStep goes on after a mismatch.
// Only when nothing arrives do the steps end before it.
UniScript& UniScript::take(UniFields fields, int waitMs) {
    expect(std::move(fields), waitMs);
    return ack();
}

UniScript& UniScript::give(UniFields fields, int waitMs) {
    frame(std::move(fields));
    return expectAck(waitMs);
}

// ---------------------------------------------------------------- codec

std::string UniposSim::body(const UniFields& fields) {
    // Each field is one id byte, a two-byte length and the value: id 4 with "10" becomes 04 02 00
    // 31 30.
    std::string out;
    for (const auto& f : fields) {
        out += static_cast<char>(f.first & 0xFF);
        out += le16(f.second.size());
        out += f.second;
    }
    return out;
}

UniFields UniposSim::parse(const std::string& data) {
    UniFields out;
    size_t i = 0;
    // Stops when fewer than the three header bytes are left, so stray bytes at the end are
    // dropped.
    while (i + 3 <= data.size()) {
        const int id = static_cast<unsigned char>(data[i]);
        const size_t n = static_cast<unsigned char>(data[i + 1]) | (static_cast<unsigned char>(data[i + 2]) << 8);
        i += 3;
        // A field that announces more bytes than remain ends the parse, and the fields before it
        // are kept. For 01 05 00 41 the result is empty: five bytes are announced and one is
        // there.
        if (i + n > data.size())
            break;
        out.emplace_back(id, data.substr(i, n));
        i += n;
    }
    return out;
}

// CRC-16 with polynomial 0x8005, highest bit first, starting at 0 and without a final XOR. For the
// single byte 01 the register starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth
// shifts the top bit out and leaves 0x8005.
uint16_t UniposSim::crc(const std::string& bytes) {
    uint16_t reg = 0;
    for (unsigned char b : bytes) {
        reg = static_cast<uint16_t>(reg ^ (b << 8));
        for (int i = 0; i < 8; ++i)
            reg = static_cast<uint16_t>((reg & 0x8000) != 0 ? (reg << 1) ^ 0x8005 : reg << 1);
    }
    return reg;
}

std::string UniposSim::frame(const std::string& data, bool block) {
    std::string f;
    f += block ? SOH : STX;
    f += le16(data.size());
    f += data;
    // The CRC covers the start byte and the length as well as the data. It goes out high byte
    // first, unlike the length; readItem checks it in the same order.
    const uint16_t c = crc(f);
    f += static_cast<char>(c >> 8);
    f += static_cast<char>(c & 0xFF);
    return f;
}

// The data of a block frame is a header length, the header and a piece of the payload. The header
// holds two fields in decimal text: the block's number from 1 and how many blocks follow. Block 1
// with 2 to follow has the header 01 01 00 31 02 01 00 32, preceded by its length 08 00.
std::string UniposSim::block(const std::string& payload, int number, int more) {
    const std::string d1 = std::to_string(number);
    const std::string d2 = std::to_string(more);
    std::string header;
    header += '\x01';
    header += le16(d1.size());
    header += d1;
    header += '\x02';
    header += le16(d2.size());
    header += d2;
    return frame(le16(header.size()) + header + payload, true);
}

std::vector<std::string> UniposSim::blockFrames(const std::string& payload, int n) {
    if (n < 1)
        n = 1;
    std::vector<std::string> out;
    // Rounded up, so the last block takes what is left: 10 bytes in 3 blocks give a step of 4 and
    // the sizes 4, 4 and 2.
    const size_t step = (payload.size() + n - 1) / n;
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        // The min keeps a short payload from being overrun: 5 bytes in 4 blocks give 2, 2, 1 and
        // an empty last block, so the number of frames is still n.
        const size_t len = i + 1 < n ? std::min(step, payload.size() - at) : payload.size() - at;
        out.push_back(block(payload.substr(at, len), i + 1, n - i - 1));
        at += len;
    }
    return out;
}

// ---------------------------------------------------------------- simulator

UniposSim::UniposSim(Line line, UniScript script) : ScriptedPeerOf(line, Options{false, true}) {
    // Set before open, so that a peer connecting at once already finds its script.
    setScript(std::move(script));
    open();
}

UniposSim::~UniposSim() {
    // Stops the play while this class's part of the object, which the steps use, still exists. In
    // the base destructor it would already be gone.
    stop();
}

bool UniposSim::readItem(PeerLine& line, int waitMs, UniItem& item) {
    const auto end = SimClock::now() + std::chrono::milliseconds(waitMs);
    char start = 0;
    // An item can begin with any of these four bytes. SOH is not among them, as block frames are
    // only sent here, not read.
    const char starts[] = {STX, ACK, NAK, EOT};
    if (!line.skipTo(end, std::string_view(starts, sizeof starts), start))
        return false;
    item = UniItem();
    if (start == STX) {
        // Once a frame has begun, the length gets at least 1000 ms and the rest at least 2000 ms.
        // With 50 ms of waitMs left, a frame that starts late is thus still read whole, and the
        // call can take longer than waitMs.
        const std::string len = line.read(2, std::max(msUntil(end), 1000));
        if (len.size() != 2)
            return false;
        const size_t n = static_cast<unsigned char>(len[0]) | (static_cast<unsigned char>(len[1]) << 8);
        const std::string rest = line.read(n + 2, std::max(msUntil(end), 2000));
        // A frame cut short is not recorded, and the caller sees the same false as for a timeout.
        if (rest.size() != n + 2)
            return false;
        item.body = rest.substr(0, n);
        item.fields = parse(item.body);
        // The start byte and length were already taken off the line, so they are put back in front
        // for the CRC.
        const uint16_t c = crc(std::string(1, STX) + len + item.body);
        const bool good =
            static_cast<unsigned char>(rest[n]) == (c >> 8) && static_cast<unsigned char>(rest[n + 1]) == (c & 0xFF);
        // A frame with a wrong CRC still counts as an item: it is recorded and returned as
        // BadFrame, and the caller decides what that means.
        item.kind = good ? UniItem::Kind::Frame : UniItem::Kind::BadFrame;
    } else {
        item.kind = start == ACK ? UniItem::Kind::Ack : start == NAK ? UniItem::Kind::Nak : UniItem::Kind::Eot;
    }
    {
        // The inner scope releases the lock before changed is called.
        auto g = hold();
        m_items.push_back(item);
    }
    changed();
    return true;
}

bool UniposSim::expectKind(PeerLine& line, size_t index, int ms, UniItem::Kind want) {
    UniItem item;
    if (!readItem(line, ms, item)) {
        fail(index, std::string("no ") + kindName(want) + " within " + std::to_string(ms) + " ms");
        return false;
    }
    // A wrong kind is reported but still returns true, so the script continues. False means that
    // no complete item came.
    if (item.kind != want)
        fail(index, std::string("expected ") + kindName(want) + ", got " + kindName(item.kind) +
                        (item.kind == UniItem::Kind::Frame ? " \"" + printableBytes(item.body) + "\"" : ""));
    return true;
}

UniposSim::SharedStep UniposSim::sharedOf(const UniStep& step) const {
    // Silent and Close are handed over as shared steps, which is why playStep has no case of its
    // own for them.
    return SharedStep::byKind(step.kind, UniStep::Kind::Silent, UniStep::Kind::Close, step.ms);
}

UniposSim::Go UniposSim::playStep(PeerLine& line, size_t index, const UniStep& step) {
    switch (step.kind) {
        case UniStep::Kind::Expect: {
            UniItem item;
            if (!readItem(line, step.ms, item)) {
                fail(index, "no item within " + std::to_string(step.ms) + " ms");
                return Go::EndSteps;
            }
            if (item.kind != UniItem::Kind::Frame) {
                fail(index, std::string("expected a frame, got ") + kindName(item.kind));
                return Go::On;
            }
            // Each listed field is checked on its own, so one frame can produce several failures.
            for (const auto& f : step.fields) {
                if (!item.has(f.first))
                    fail(index, "field " + std::to_string(f.first) + " missing in \"" + printableBytes(item.body) + "\"");
                else if (item.field(f.first) != f.second)
                    fail(index, "field " + std::to_string(f.first) + ": expected \"" + printableBytes(f.second) +
                                    "\", got \"" + printableBytes(item.field(f.first)) + "\"");
            }
            return Go::On;
        }
        case UniStep::Kind::ExpectAck:
            return expectKind(line, index, step.ms, UniItem::Kind::Ack) ? Go::On : Go::EndSteps;
        case UniStep::Kind::ExpectNak:
            return expectKind(line, index, step.ms, UniItem::Kind::Nak) ? Go::On : Go::EndSteps;
        case UniStep::Kind::ExpectEot:
            return expectKind(line, index, step.ms, UniItem::Kind::Eot) ? Go::On : Go::EndSteps;
        case UniStep::Kind::Ack:
            line.write(std::string(1, ACK));
            return Go::On;
        case UniStep::Kind::Nak:
            line.write(std::string(1, NAK));
            return Go::On;
        case UniStep::Kind::Eot:
            line.write(std::string(1, EOT));
            return Go::On;
        case UniStep::Kind::Frame:
            line.write(frame(body(step.fields)));
            return Go::On;
        case UniStep::Kind::Blocks:
            // Every block must be answered before the next is written. Without an answer the
            // remaining blocks are not sent, while a wrong answer is reported and the next block
            // follows.
            for (const std::string& b : blockFrames(body(step.fields), step.n)) {
                line.write(b);
                if (!expectKind(line, index, UniScript::EXPECT_WAIT_MS, UniItem::Kind::Ack))
                    return Go::EndSteps;
            }
            return Go::On;
        case UniStep::Kind::BadCrc: {
            std::string f = frame(body(step.fields));
            // XOR with a non-zero value changes the low CRC byte whatever it was. The length stays
            // right, so the receiver can read the whole frame and reject it by its CRC alone.
            f[f.size() - 1] = static_cast<char>(f[f.size() - 1] ^ 0x5A);
            line.write(f);
            return Go::On;
        }
        case UniStep::Kind::Raw:
            line.write(step.bytes);
            return Go::On;
        case UniStep::Kind::Half: {
            const std::string f = frame(body(step.fields));
            // Half is rounded down: a 5-byte body makes a 10-byte frame, of which 5 bytes are
            // sent, so the length announces more than arrives.
            line.write(f.substr(0, f.size() / 2));
            return Go::On;
        }
        default:
            return Go::On;
    }
}

// Keeps recording what else arrives.
void UniposSim::closing(PeerLine& line) {
    UniItem item;
    // The result is not needed, because readItem has already stored whatever it read.
    while (!line.ended())
        readItem(line, TRAIL_WAIT_MS, item);
}

// A request chooses its script by the frame it opens with.
bool UniposSim::readFirst(PeerLine& line, const UniStep& first, std::string& request) {
    UniItem item;
    // The wait comes from the script's first step, and failures are reported under step number 1.
    // The opening frame is recorded in m_items like later ones.
    if (!readItem(line, first.ms, item)) {
        fail(1, "no item within " + std::to_string(first.ms) + " ms");
        return false;
    }
    if (item.kind != UniItem::Kind::Frame) {
        fail(1, std::string("expected a frame, got ") + kindName(item.kind));
        return false;
    }
    request = item.body;
    return true;
}

bool UniposSim::takes(const UniStep& first, const std::string& request, ScriptValues& values) const {
    // Only a script that begins with Expect can be chosen by a request. If that step lists no
    // fields, it takes any request.
    if (first.kind != UniStep::Kind::Expect)
        return false;
    UniItem item;
    item.fields = parse(request);
    // All listed fields have to match. has is asked first, because field would turn a missing
    // field into an empty value that might match.
    for (const auto& f : first.fields)
        if (!item.has(f.first) || !matchValues(f.second, item.field(f.first), values))
            return false;
    return true;
}

UniStep UniposSim::filled(const UniStep& step, const ScriptValues& values) const {
    // Filling works on a copy, so the script's own step keeps its placeholders. Field values and
    // raw bytes are filled; field ids stay as they are.
    UniStep out = step;
    for (auto& f : out.fields)
        f.second = fillValues(f.second, values);
    out.bytes = fillValues(step.bytes, values);
    return out;
}

std::vector<UniItem> UniposSim::items() const {
    auto g = hold();
    // The copy is made under the lock, so the caller can go through it while more items arrive.
    return m_items;
}

size_t UniposSim::itemCount() const {
    auto g = hold();
    return m_items.size();
}

std::vector<UniItem> UniposSim::frames() const {
    std::vector<UniItem> out;
    // Loops over the copy from items, so the lock is not held here. Frames with a bad CRC are left
    // out.
    for (const UniItem& i : items())
        if (i.kind == UniItem::Kind::Frame)
            out.push_back(i);
    return out;
}

bool UniposSim::waitItems(size_t n, int timeoutMs) const {
    // Counts items of every kind since the start, not just frames. The condition takes no lock
    // itself and relies on waitFor to hold it.
    return waitFor([this, n] { return m_items.size() >= n; }, timeoutMs);
}

} // namespace pvtest
