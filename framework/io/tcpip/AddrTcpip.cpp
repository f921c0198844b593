/*
 * Keeps a TCP address that can be filled from a host and port, from field text or from a URL. A
 * URL goes through splitUrl, which clears the derived parts, walks the text as a state machine and
 * stores the new parts only when the whole split succeeds. Field text replaces just the host and
 * port, so a scheme from an earlier URL stays and still supplies the default port in getPort.
 */
#include "framework/io/tcpip/AddrTcpip.h"

#include <cstring>
#include <vector>

#include "framework/io/AddrFields.h"
#include "framework/logger/ILogger.h"

namespace basalt::io::tcpip {

namespace {

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(unsigned char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSlash(unsigned char c)
{
    return c == '/' || c == '\\';
}

// Port text of a parsed field: its leading decimal digits; 0 when there are
// none or when they do not form a port number (0..65535).
int32_t portOfField(const std::string& s)
{
    int32_t v = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(static_cast<unsigned char>(s[i])); ++i) {
        v = v * 10 + (s[i] - '0');
        // Checking after each digit keeps v below 655360, so long digit runs cannot overflow. For
        // example, "70000" gives 0, while "1430x" stops at the x and gives 1430.
        if (v > 65535)
            return 0;
    }
    return v;
}

} // namespace

AddrTcpip::AddrTcpip() = default;

AddrTcpip::AddrTcpip(int32_t port) : port_(port) {}

AddrTcpip::AddrTcpip(const char* url) : url_(url)
{
    splitUrl();
}

// The scheme stays empty here, so a port of 0 finds no default in getPort.
AddrTcpip::AddrTcpip(const char* host, unsigned port) : port_(static_cast<int32_t>(port)), host_(host) {}

const char* AddrTcpip::getClassName() const
{
    return CLASS_NAME;
}

basalt::base::IGUnk* AddrTcpip::getInterface(const char* name)
{
    if (name && std::strcmp(name, CLASS_NAME) == 0)
        return static_cast<basalt::base::IGUnk*>(this);
    return nullptr;
}

// Writes the host and port only; the login, password and URL stay out of the log.
void AddrTcpip::trace(basalt::logger::ILogger* log)
{
    if (!log)
        return;
    try {
        log->trace(3, "AddrTcpip::trace(),enter");
        log->trace(4, "{port_=%d}", port_);
        log->trace(4, "{host_=%s}", host_.c_str());
        log->trace(3, "AddrTcpip::trace(),exit");
    } catch (...) {
        log->trace(3, "AddrTcpip::trace,Unhandled exception!!!");
    }
}

AddrTcpip::String AddrTcpip::toString()
{
    String s(host_);
    s += ",";
    s += String::setInt(port_);
    s += ",";
    return s;
}

int AddrTcpip::parse(const char* text, basalt::logger::ILogger* log)
{
    if (!text)
        return -1;
    std::vector<String> fields = detail::splitAddrFields(text, log);
    if (fields.size() > 0)
        host_ = fields[0];
    // A text with a single field keeps the previous port. A second field without leading digits
    // sets the port to 0, which getPort takes as not given.
    if (fields.size() > 1)
        port_ = portOfField(fields[1]);
    return 0;
}

int32_t AddrTcpip::getPort() const
{
    if (port_ != 0)
        return port_;
    if (scheme_ == "ftp")
        return 21;
    if (scheme_ == "http")
        return 80;
    if (scheme_ == "shttp")
        return 443;
    return 0;
}

void AddrTcpip::setUrl(const char* url)
{
    url_ = url;
    splitUrl();
}

bool AddrTcpip::isSecure() const
{
    return scheme_ == "https" || scheme_ == "sftp" || scheme_ == "ssh" || scheme_ == "ssl";
}

// Splits the URL text: scheme, "://" (either slash), then authority segments
// separated by ":". The last segment is the port when it is all digits, the
// one before it the host, and what stands before the host the credential
// (login "@" password). A failed split leaves every part empty.
void AddrTcpip::splitUrl()
{
    // The parts are cleared before the scan because each early return below relies on them being
    // empty already. The URL text itself is kept.
    port_ = 0;
    host_.clear();
    scheme_.clear();
    login_.clear();
    password_.clear();

    // Offset and length of one authority part within url_, without its separator.
    struct Segment {
        size_t start;
        size_t len;
    };
    enum class State { Leading, Scheme, AfterColon, Slashes, Authority };

    const std::string& t = url_;
    const size_t n = t.size();
    State st = State::Leading;
    size_t schemeStart = 0;
    size_t schemeEnd = 0;
    size_t segStart = 0;
    std::vector<Segment> segs;
    bool ended = false;

    for (size_t i = 0; i < n && !ended; ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        switch (st) {
        case State::Leading:
            if (isSpace(c))
                break;
            schemeStart = i;
            st = State::Scheme;
            // The first character that is not a space already belongs to the scheme, so it is
            // tested there too.
            [[fallthrough]];
        case State::Scheme:
            if (isAlnum(c))
                break;
            // The scheme must have at least one character, so "://h" is refused.
            if (c != ':' || i == schemeStart)
                return;
            schemeEnd = i;
            st = State::AfterColon;
            break;
        case State::AfterColon:
            // One slash after the colon is enough, and further ones are skipped in the next state.
            if (!isSlash(c))
                return;
            st = State::Slashes;
            break;
        case State::Slashes:
            if (isSlash(c))
                break;
            segStart = i;
            st = State::Authority;
            // The first character after the slashes can itself be a separator: a ":" here records
            // an empty segment.
            [[fallthrough]];
        case State::Authority:
            if (c == ':') {
                segs.push_back({segStart, i - segStart});
                segStart = i + 1;
            } else if (isSlash(c) || isSpace(c)) {
                segs.push_back({segStart, i - segStart});
                // The first slash or space ends the authority; a path behind it is ignored.
                ended = true;
            }
            break;
        }
    }
    if (st != State::Authority)
        return;
    if (!ended)
        segs.push_back({segStart, n - segStart});

    int32_t port = 0;
    if (segs.size() > 1) {
        const Segment& last = segs.back();
        bool digits = last.len > 0;
        for (size_t i = 0; digits && i < last.len; ++i)
            digits = isDigit(static_cast<unsigned char>(t[last.start + i]));
        if (digits) {
            // A number that is no port makes the whole address invalid.
            port = portOfField(t.substr(last.start, last.len));
            if (port < 1)
                return;
            segs.pop_back();
        }
    }

    // At least one segment is left: reaching Authority records one, and the port is removed only
    // when there are two or more.
    const Segment hostSeg = segs.back();
    segs.pop_back();
    String host(t.substr(hostSeg.start, hostSeg.len));
    if (host.empty())
        return;

    String login;
    String password;
    if (!segs.empty()) {
        const size_t credStart = segs.front().start;
        std::string cred = t.substr(credStart, hostSeg.start - 1 - credStart);
        // Splitting at the last "@" lets a login contain that character itself.
        const size_t at = cred.rfind('@');
        if (at != std::string::npos) {
            login = cred.substr(0, at);
            password = cred.substr(at + 1);
        } else {
            login = cred;
        }
    }

    // Members are written only from here on, after the checks, so a refused URL never leaves a
    // partial address.
    port_ = port;
    host_ = host;
    scheme_ = t.substr(schemeStart, schemeEnd - schemeStart);
    login_ = login;
    password_ = password;
}

} // namespace basalt::io::tcpip
