#include "payvantor/req/RequestGate.h"

#include <arpa/inet.h>
#include <iniparser.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/io/tcpip/Socket.h"
#include "framework/logger/ILogger.h"
#include "framework/sys/SysUtils.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "platform/pv_named_mutex.h"
#include "platform/pv_serial.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptTable.h"
#include "prot/impl/pinpad/yarus/ProtYarusP2100.h"

namespace vantor::req {

using String = basalt::base::string_new<char>;

namespace {

// The file system type of a devpts instance.
constexpr long kDevptsMagic = 0x1cd1;

std::atomic<bool> g_bTurnTaken{false};
// The machine-wide parts of the taken turn, the directory's and the pin
// pad's (holds of the process: the asynchronous request takes the turn on
// the caller's thread and gives it back on its own).
pv::NamedHold* g_pTurnHold = nullptr;
pv::NamedHold* g_pPadHold = nullptr;

void tellUnsharedNames(basalt::logger::ILogger* log) {
    for (const std::string& text : pv::namedMutexTakeReports()) {
        if (log != nullptr)
            log->trace(6, "%s", text.c_str());
    }
}

String answerLine(int32_t code) {
    return prot::base::formatResultLine(code, prot::base::getRespCodeText(code));
}

// The address and port the drivers connect to, through the device layer's
// own resolution (an IPv4 address, as every TCP device connects); the
// host's text in lower case with the port when it does not resolve.
std::string tcpPeerText(const String& host, int32_t port) {
    std::string text;
    try {
        sockaddr_in addr{};
        Socket::resolveAddress(host.c_str(), static_cast<uint16_t>(port), addr);
        char numeric[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &addr.sin_addr, numeric, sizeof numeric) != nullptr)
            text = numeric;
    } catch (...) {
        text.clear();
    }
    if (text.empty()) {
        for (const char c : host)
            text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return text + ":" + std::to_string(port);
}

// A port setting read as the drivers read it, or 0 when it names no port
// that can be connected to.
int32_t tcpPortNumber(basalt::utils::prop::IProperties* props, const char* key) {
    const int32_t port = prot::base::readOptionInt(props, key);
    return port > 0 && port <= 65535 ? port : 0;
}

// The turn of a TCP pin pad; empty without a host or a port (no peer then
// to keep a turn on).
String tcpTurnName(const String& host, int32_t port) {
    if (host.empty() || port == 0)
        return String();
    return String(("PinPadTurn:tcp:" + tcpPeerText(host, port)).c_str());
}

// The turn of a serial device: its device number names one device of the
// machine, whatever node reaches it; a pseudo-terminal's names one of its
// devpts instance only (a container with its own /dev/pts has ptys of the
// same numbers), so the instance (the node's file system) is part of its
// name. Empty for a path that names no device.
String serialTurnName(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return String();
    char text[80];
    struct statfs fs;
    if (statfs(path.c_str(), &fs) == 0 && fs.f_type == kDevptsMagic)
        std::snprintf(text, sizeof text, "PinPadTurn:dev:%llx:%llx", static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_rdev));
    else
        std::snprintf(text, sizeof text, "PinPadTurn:dev:%llx", static_cast<unsigned long long>(st.st_rdev));
    return String(text);
}

// The host and port of a terminal's URL as the Tamso client library's HTTP
// client reaches it ("scheme://[user@]host[:port][/...]", http without a
// scheme, its scheme's port without one); false when it names none.
bool urlPeer(const std::string& url, std::string& host, int32_t& port) {
    std::string rest = url;
    int32_t defPort = 80;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        std::string name = rest.substr(0, scheme);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "https")
            defPort = 443;
        else if (name != "http")
            return false;
        rest = rest.substr(scheme + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                return false;
            portText = rest.substr(close + 2);
        }
    } else {
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos)
            portText = rest.substr(colon + 1);
    }
    port = defPort;
    if (!portText.empty()) {
        long v = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9' || (v = v * 10 + (c - '0')) > 65535)
                return false;
        }
        port = static_cast<int32_t>(v);
    }
    return !host.empty() && port > 0;
}

// iniparser's complaints about a file that is not the library's are not ours.
int quietIni(const char*, ...) {
    return 0;
}

// The turn of an Orvena terminal: its line or address, as the settings file
// of the library ("prot.pinpad.orvena.cfg") names it in the Tamso client
// library's form ([Terminal] Type and Url); empty where they cannot be read
// there (another library's own settings).
String orvenaTurnName(basalt::utils::prop::IProperties* props) {
    namespace opt = prot::base;
    const String cfg = opt::readOption(props, opt::OPT_PROT_PINPAD_ORVENA_CFG);
    struct stat st;
    if (cfg.empty() || stat(cfg.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return String();
    iniparser_set_error_callback(quietIni);
    dictionary* d = iniparser_load(cfg.c_str());
    iniparser_set_error_callback(nullptr);
    if (d == nullptr)
        return String();
    // Read as the library reads them: an empty value keeps the default,
    // values are cut to their fields.
    const char* typeText = iniparser_getstring(d, "terminal:type", nullptr);
    const char* urlText = iniparser_getstring(d, "terminal:url", nullptr);
    const std::string type = typeText != nullptr && *typeText != '\0' ? std::string(typeText).substr(0, 9) : "TCP";
    const std::string url = urlText != nullptr ? std::string(urlText).substr(0, 255) : std::string();
    iniparser_freedict(d);
    if (url.empty())
        return String();
    if (type == "COM")
        return serialTurnName(pv::serialDevicePath(url.c_str()));
    std::string host;
    int32_t port = 0;
    if (!urlPeer(url, host, port))
        return String();
    return tcpTurnName(String(host.c_str()), port);
}

// Takes a hold without waiting: true with the hold in hold (null for a
// null name); false with the refusal's answer line in refusal.
bool takeHold(const char* name, pv::NamedHold*& hold, basalt::logger::ILogger* log, String& refusal) {
    hold = nullptr;
    if (name == nullptr)
        return true;
    pv::HoldResult result = pv::HoldResult::NotShared;
    std::string why;
    try {
        hold = pv::namedHoldTry(name, result, why);
    } catch (...) {
        hold = nullptr;
    }
    tellUnsharedNames(log);
    if (hold == nullptr) {
        if (result == pv::HoldResult::Busy) {
            refusal = busyAnswerLine();
            if (log != nullptr)
                log->trace(5, "A request of another process runs on this pin pad!");
        } else {
            if (log != nullptr)
                log->trace(6, "The turn on the pin pad cannot be kept from other processes: the request is refused!");
            refusal = answerLine(prot::base::RC_SV_POS_SYSTEM_ERROR);
        }
        return false;
    }
    if (result == pv::HoldResult::Abandoned && log != nullptr)
        log->trace(5, "The last request on this pin pad ended with its process!");
    return true;
}

} // namespace

String requestTurnLockName() {
    const char* home = std::getenv("VESPRAHOME");
    const std::string dir = home != nullptr && *home != '\0' ? home : ".";
    String name("RequestTurn:");
    const std::string id = pv::namedMutexIdentity(dir.c_str());
    // A directory that cannot be read has no identity: its path stands for it.
    name += !id.empty() ? String(id.c_str()) : basalt::utils::getFullPathName(dir.c_str());
    return name;
}

String pinPadTurnLockName(basalt::utils::prop::IProperties* props) {
    namespace opt = prot::base;
    const String pinpad = opt::readOption(props, opt::OPT_VANTOR_PINPAD_TYPE);
    // The Orvena terminal's link belongs to its own library: its turn is the
    // line or address the library's settings name, where they can be read.
    if (pinpad == "orvena")
        return orvenaTurnName(props);
    if (pinpad == "YarusP2100") {
        // Its driver takes its own port setting, or its default port when
        // that is out of range.
        using prot::impl::pinpad::yarus::P2100::ProtYarusP2100;
        const int32_t port = tcpPortNumber(props, opt::OPT_PROT_PINPAD_YARUS_PORT);
        return tcpTurnName(opt::readOption(props, opt::OPT_PROT_PINPAD_YARUS_HOST),
                           port != 0 ? port : ProtYarusP2100::DEFAULT_PORT);
    }
    const String type = opt::readOption(props, opt::OPT_VANTOR_PINPAD_LINE_TYPE);
    if (type == "ip")
        return tcpTurnName(opt::readOption(props, opt::OPT_VANTOR_PINPAD_LINE_IP),
                           tcpPortNumber(props, opt::OPT_VANTOR_PINPAD_LINE_PORT));
    // The USB line's device opens nothing: no request on it reaches a pin
    // pad, so there is no peer to take turns on.
    if (type == "usb")
        return String();
    return serialTurnName(pv::serialDevicePath(opt::readOption(props, opt::OPT_VANTOR_PINPAD_PORT).c_str()));
}

std::unique_ptr<RequestTurn> RequestTurn::tryTake(basalt::logger::ILogger* log, String& refusal,
                                                  std::unique_ptr<RequestTurn>* ownPart) {
    if (ownPart != nullptr)
        ownPart->reset();
    // Refused past the process's flag: the flag goes to the caller who asked
    // for it, else it is given back.
    const auto refusedElsewhere = [ownPart]() -> std::unique_ptr<RequestTurn> {
        if (ownPart != nullptr)
            ownPart->reset(new RequestTurn());
        else
            g_bTurnTaken.store(false);
        return nullptr;
    };
    bool expected = false;
    if (!g_bTurnTaken.compare_exchange_strong(expected, true)) {
        refusal = busyAnswerLine();
        return nullptr;
    }
    String padName;
    try {
        vantor::impl::emv::app::VantorRtInstEmv* rt = vantor::impl::VantorRtFactory::getRtEmv();
        if (rt != nullptr)
            padName = pinPadTurnLockName(rt->getProperties());
    } catch (...) {
        padName.clear();
    }
    // The directory's turn first, then the pin pad's: two processes with one
    // directory, or two directories on one pin pad, never run at once.
    if (!takeHold(requestTurnLockName().c_str(), g_pTurnHold, log, refusal))
        return refusedElsewhere();
    if (!takeHold(padName.empty() ? nullptr : padName.c_str(), g_pPadHold, log, refusal)) {
        pv::namedHoldRelease(g_pTurnHold);
        g_pTurnHold = nullptr;
        return refusedElsewhere();
    }
    return std::unique_ptr<RequestTurn>(new RequestTurn());
}

RequestTurn::~RequestTurn() {
    pv::namedHoldRelease(g_pPadHold);
    g_pPadHold = nullptr;
    pv::namedHoldRelease(g_pTurnHold);
    g_pTurnHold = nullptr;
    g_bTurnTaken.store(false);
}

String busyAnswerLine() {
    return answerLine(prot::base::RC_SV_PINPAD_BUSY);
}

} // namespace vantor::req
