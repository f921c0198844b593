#include "testing/unipos_sim/UniposSim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/support/PtyPeer.h"
#include "testing/support/TcpPeer.h"

namespace pvtest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char STX = 0x02;
constexpr char SOH = 0x01;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char EOT = 0x04;
constexpr int SLICE_MS = 50;
constexpr int TRAIL_WAIT_MS = 200;

int msLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string printable(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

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

class Link {
public:
    virtual ~Link() = default;
    virtual std::string read(size_t n, int timeoutMs) = 0;
    virtual bool write(const std::string& bytes) = 0;
    virtual void close() = 0;
    virtual bool ended() const = 0;
};

class TcpLink : public Link {
public:
    explicit TcpLink(TcpPeer::Conn& conn) : m_conn(conn) {}
    std::string read(size_t n, int timeoutMs) override { return m_conn.readExact(n, timeoutMs); }
    bool write(const std::string& bytes) override { return m_conn.write(bytes); }
    void close() override {
        m_conn.close();
        m_closed = true;
    }
    bool ended() const override { return m_closed || m_conn.stopping() || m_conn.clientClosed(); }

private:
    TcpPeer::Conn& m_conn;
    bool m_closed = false;
};

class PtyLink : public Link {
public:
    PtyLink(PtyPeer& pty, const std::atomic<bool>& stop) : m_pty(pty), m_stop(stop) {}
    std::string read(size_t n, int timeoutMs) override {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string out;
        while (out.size() < n && !ended()) {
            const int left = msLeft(end);
            if (left == 0)
                break;
            out += m_pty.read(n - out.size(), left < SLICE_MS ? left : SLICE_MS);
        }
        return out;
    }
    bool write(const std::string& bytes) override { return m_pty.send(bytes); }
    void close() override { m_closed = true; }
    bool ended() const override { return m_closed || m_stop.load(); }

private:
    PtyPeer& m_pty;
    const std::atomic<bool>& m_stop;
    bool m_closed = false;
};

std::string le16(size_t n) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(n & 0xFF);
    s[1] = static_cast<char>((n >> 8) & 0xFF);
    return s;
}

} // namespace

// ---------------------------------------------------------------- items

std::string UniItem::field(int id) const {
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
    while (i + 3 <= data.size()) {
        const int id = static_cast<unsigned char>(data[i]);
        const size_t n = static_cast<unsigned char>(data[i + 1]) | (static_cast<unsigned char>(data[i + 2]) << 8);
        i += 3;
        if (i + n > data.size())
            break;
        out.emplace_back(id, data.substr(i, n));
        i += n;
    }
    return out;
}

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
    const uint16_t c = crc(f);
    f += static_cast<char>(c >> 8);
    f += static_cast<char>(c & 0xFF);
    return f;
}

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
    const size_t step = (payload.size() + n - 1) / n;
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        const size_t len = i + 1 < n ? std::min(step, payload.size() - at) : payload.size() - at;
        out.push_back(block(payload.substr(at, len), i + 1, n - i - 1));
        at += len;
    }
    return out;
}

// ---------------------------------------------------------------- simulator

struct UniposSim::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable cv;
    UniScript script;
    std::vector<UniItem> items;
    std::vector<std::string> failures;
    int runs = 0;
    int done = 0;
    std::atomic<bool> stop{false};

    std::unique_ptr<TcpPeer> tcp;
    std::unique_ptr<PtyPeer> pty;
    std::thread ptyThread;

    void record(const UniItem& item) {
        std::lock_guard<std::mutex> g(lock);
        items.push_back(item);
        cv.notify_all();
    }
    void fail(size_t step, const std::string& text) {
        std::lock_guard<std::mutex> g(lock);
        failures.push_back("step " + std::to_string(step) + ": " + text);
    }

    // One item within the wait; other bytes before it are dropped.
    bool readItem(Link& link, int waitMs, UniItem& item) {
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        char start = 0;
        for (;;) {
            if (link.ended())
                return false;
            const int left = msLeft(end);
            if (left == 0)
                return false;
            const std::string b = link.read(1, left < SLICE_MS ? left : SLICE_MS);
            if (b.size() != 1)
                continue;
            start = b[0];
            if (start == STX || start == ACK || start == NAK || start == EOT)
                break;
        }
        item = UniItem();
        if (start != STX) {
            item.kind = start == ACK ? UniItem::Kind::Ack : start == NAK ? UniItem::Kind::Nak : UniItem::Kind::Eot;
            record(item);
            return true;
        }
        const std::string len = link.read(2, std::max(msLeft(end), 1000));
        if (len.size() != 2)
            return false;
        const size_t n = static_cast<unsigned char>(len[0]) | (static_cast<unsigned char>(len[1]) << 8);
        const std::string rest = link.read(n + 2, std::max(msLeft(end), 2000));
        if (rest.size() != n + 2)
            return false;
        item.body = rest.substr(0, n);
        item.fields = parse(item.body);
        const std::string head = std::string(1, STX) + len + item.body;
        const uint16_t c = crc(head);
        const bool good = static_cast<unsigned char>(rest[n]) == (c >> 8) && static_cast<unsigned char>(rest[n + 1]) == (c & 0xFF);
        item.kind = good ? UniItem::Kind::Frame : UniItem::Kind::BadFrame;
        record(item);
        return true;
    }

    void pause(Link& link, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!link.ended() && Clock::now() < end) {
            const int left = msLeft(end);
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
        }
    }

    bool expectKind(Link& link, size_t index, int ms, UniItem::Kind want) {
        UniItem item;
        if (!readItem(link, ms, item)) {
            fail(index, std::string("no ") + kindName(want) + " within " + std::to_string(ms) + " ms");
            return false;
        }
        if (item.kind != want)
            fail(index, std::string("expected ") + kindName(want) + ", got " + kindName(item.kind) +
                            (item.kind == UniItem::Kind::Frame ? " \"" + printable(item.body) + "\"" : ""));
        return true;
    }

    void play(Link& link, const UniScript& s) {
        size_t index = 0;
        for (const UniStep& step : s.steps()) {
            ++index;
            if (link.ended())
                break;
            bool go = true;
            switch (step.kind) {
                case UniStep::Kind::Expect: {
                    UniItem item;
                    if (!readItem(link, step.ms, item)) {
                        fail(index, "no item within " + std::to_string(step.ms) + " ms");
                        go = false;
                        break;
                    }
                    if (item.kind != UniItem::Kind::Frame) {
                        fail(index, std::string("expected a frame, got ") + kindName(item.kind));
                        break;
                    }
                    for (const auto& f : step.fields) {
                        if (!item.has(f.first))
                            fail(index, "field " + std::to_string(f.first) + " missing in \"" + printable(item.body) + "\"");
                        else if (item.field(f.first) != f.second)
                            fail(index, "field " + std::to_string(f.first) + ": expected \"" + printable(f.second) +
                                            "\", got \"" + printable(item.field(f.first)) + "\"");
                    }
                    break;
                }
                case UniStep::Kind::ExpectAck:
                    go = expectKind(link, index, step.ms, UniItem::Kind::Ack);
                    break;
                case UniStep::Kind::ExpectNak:
                    go = expectKind(link, index, step.ms, UniItem::Kind::Nak);
                    break;
                case UniStep::Kind::ExpectEot:
                    go = expectKind(link, index, step.ms, UniItem::Kind::Eot);
                    break;
                case UniStep::Kind::Ack:
                    link.write(std::string(1, ACK));
                    break;
                case UniStep::Kind::Nak:
                    link.write(std::string(1, NAK));
                    break;
                case UniStep::Kind::Eot:
                    link.write(std::string(1, EOT));
                    break;
                case UniStep::Kind::Frame:
                    link.write(UniposSim::frame(UniposSim::body(step.fields)));
                    break;
                case UniStep::Kind::Blocks:
                    for (const std::string& b : UniposSim::blockFrames(UniposSim::body(step.fields), step.n)) {
                        link.write(b);
                        if (!expectKind(link, index, UniScript::EXPECT_WAIT_MS, UniItem::Kind::Ack)) {
                            go = false;
                            break;
                        }
                    }
                    break;
                case UniStep::Kind::BadCrc: {
                    std::string f = UniposSim::frame(UniposSim::body(step.fields));
                    f[f.size() - 1] = static_cast<char>(f[f.size() - 1] ^ 0x5A);
                    link.write(f);
                    break;
                }
                case UniStep::Kind::Raw:
                    link.write(step.bytes);
                    break;
                case UniStep::Kind::Half: {
                    const std::string f = UniposSim::frame(UniposSim::body(step.fields));
                    link.write(f.substr(0, f.size() / 2));
                    break;
                }
                case UniStep::Kind::Silent:
                    pause(link, step.ms);
                    break;
                case UniStep::Kind::Close:
                    link.close();
                    go = false;
                    break;
            }
            if (!go)
                break;
        }
        {
            std::lock_guard<std::mutex> g(lock);
            ++done;
            cv.notify_all();
        }
        UniItem item;
        while (!link.ended())
            readItem(link, TRAIL_WAIT_MS, item);
    }

    UniScript currentScript() {
        std::lock_guard<std::mutex> g(lock);
        ++runs;
        return script;
    }
};

UniposSim::UniposSim(Line line, UniScript script) : m_line(line), m_shared(std::make_shared<Shared>()) {
    m_shared->script = std::move(script);
    if (line == Line::Tcp) {
        Shared* sh = m_shared.get();
        TcpPeer::Options opts;
        opts.mode = TcpPeer::Mode::Script;
        opts.keepData = false;
        opts.script = [sh](TcpPeer::Conn& conn) {
            TcpLink link(conn);
            const UniScript s = sh->currentScript();
            sh->play(link, s);
        };
        m_shared->tcp = std::make_unique<TcpPeer>(opts);
    } else {
        m_shared->pty = std::make_unique<PtyPeer>();
    }
}

UniposSim::~UniposSim() {
    stop();
}

void UniposSim::setScript(UniScript script) {
    std::lock_guard<std::mutex> g(m_shared->lock);
    m_shared->script = std::move(script);
}

void UniposSim::start() {
    if (m_line != Line::Pty || !m_shared->pty)
        return;
    if (m_shared->ptyThread.joinable())
        m_shared->ptyThread.join();
    Shared* sh = m_shared.get();
    m_shared->ptyThread = std::thread([sh]() {
        PtyLink link(*sh->pty, sh->stop);
        const UniScript s = sh->currentScript();
        sh->play(link, s);
    });
}

void UniposSim::stop() {
    m_shared->stop.store(true);
    if (m_shared->tcp)
        m_shared->tcp->stop();
    if (m_shared->ptyThread.joinable())
        m_shared->ptyThread.join();
    std::lock_guard<std::mutex> g(m_shared->lock);
    m_shared->cv.notify_all();
}

uint16_t UniposSim::port() const {
    return m_shared->tcp ? m_shared->tcp->port() : 0;
}

std::string UniposSim::ptyPath() const {
    return m_shared->pty ? m_shared->pty->linkPath() : std::string();
}

bool UniposSim::ok() const {
    if (m_line == Line::Tcp)
        return m_shared->tcp && m_shared->tcp->port() != 0;
    return m_shared->pty && m_shared->pty->ok();
}

std::vector<UniItem> UniposSim::items() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->items;
}

size_t UniposSim::itemCount() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->items.size();
}

std::vector<UniItem> UniposSim::frames() const {
    std::vector<UniItem> out;
    for (const UniItem& i : items())
        if (i.kind == UniItem::Kind::Frame)
            out.push_back(i);
    return out;
}

std::vector<std::string> UniposSim::failures() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->failures;
}

int UniposSim::runs() const {
    std::lock_guard<std::mutex> g(m_shared->lock);
    return m_shared->runs;
}

bool UniposSim::waitItems(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    return m_shared->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [this, n] { return m_shared->items.size() >= n || m_shared->stop.load(); }) &&
           m_shared->items.size() >= n;
}

bool UniposSim::waitScriptDone(int timeoutMs) const {
    std::unique_lock<std::mutex> g(m_shared->lock);
    auto pred = [this] { return m_shared->runs > 0 && m_shared->done >= m_shared->runs; };
    return m_shared->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [&] { return pred() || m_shared->stop.load(); }) &&
           pred();
}

} // namespace pvtest
