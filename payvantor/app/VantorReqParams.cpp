/*
 * Prepares a pin-pad operation: it stores line and host parameters in the session and completes
 * the request from the record of an earlier transaction. createSessParams builds the parameters
 * from the runtime's properties. The request methods get session and request through findCtx,
 * search the record by RRN or receipt id and change the request in place. paramsKindOf names the
 * kind of completion for a pin-pad type. createHostParams picks the host by the operation code of
 * the request, so the request has to be in the session before it runs.
 */
#include "payvantor/app/VantorReqParams.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/base/StrictNumber.h"
#include "framework/config/ISSLConfig.h"
#include "framework/io/tcpip/PlusSSL.h"
#include "framework/io/tcpip/SSLCTXAL.h"
#include "framework/io/usb/AdrUsb.h"
#include "framework/io/usb/DevParUsb.h"
#include "framework/logger/LogHelper.h"
#include "framework/logger/LogManager.h"
#include "framework/sys/IGSystem.h"
#include "framework/utils/CX509.h"
#include "framework/utils/CryptoUtils.h"
#include "payvantor/app/CCfg.h"
#include "prot/base/AReceipt.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/host/svhyper/ProtHyperHostParams.h"
#include "platform/pv_fs.h"
#include "platform/pv_process.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using basalt::logger::LogHelper;
using prot::base::AReceipt;
using prot::impl::ecr::EcrDataParams;
using prot::impl::ecr::EcrDataRequest;
using prot::impl::host::svhyper::ProtHyperHostParams;
using prot::sess::ASessObj;
namespace opt = prot::base;

namespace payvantor::app {

namespace {

// Log levels.
constexpr int L_TRACE = 2;
constexpr int L_DEBUG = 3;
constexpr int L_INFO = 4;
constexpr int L_ERROR = 6;
constexpr int L_FATAL = 7;

// Operation codes handled here.
constexpr int32_t OP_VOID = 2;
constexpr int32_t OP_REFUND = 3;
constexpr int32_t OP_COMPLETION = 10;
constexpr int32_t OP_TECH_VOID = 27;
constexpr int32_t OP_LOAD_PARAMS = 35;
constexpr int32_t OP_VOID_COMPLETION = 38;
constexpr int32_t OP_VOID_LAST = 59;
constexpr int32_t OP_VOID_BY_RRN = 60;
constexpr int32_t OP_FAST_PAY_REFUND = 71;

// simpleLookup writes this receipt number into the request when an RRN has no record, so the
// number that came with the line does not stay beside it.
constexpr int32_t RECEIPT_NOT_FOUND = 99999;
// Usually measured after leading zeros are cut: "000001234567" leaves 7 digits and is searched
// for, "000000123456" leaves 6 and is too short.
constexpr size_t RRN_LOOKUP_MIN = 7;
// Upper limit that only createReqParamsIngNew applies.
constexpr size_t RRN_LOOKUP_MAX_ING = 12;
// The length decides how createHostParams treats a key password: shorter ones are replaced from
// the SSL configuration, longer ones are decrypted, and the final one must have exactly this
// length.
constexpr size_t KEY_PASSWORD_LEN = 16;
constexpr int32_t KEY_PASSWORD_BUFFER = 1024;

// These sets name the operations that refer to an earlier record. Castles adds 38 to the base set;
// the Ing set has 71 in place of 60.
constexpr int32_t VOID_SET_BASE[] = {OP_VOID, OP_COMPLETION, OP_TECH_VOID, OP_VOID_LAST, OP_VOID_BY_RRN};
constexpr int32_t VOID_SET_CASTLES[] = {OP_VOID,         OP_COMPLETION,  OP_TECH_VOID, OP_VOID_COMPLETION,
                                        OP_VOID_LAST,    OP_VOID_BY_RRN};
constexpr int32_t VOID_SET_ING[] = {OP_VOID, OP_COMPLETION, OP_TECH_VOID, OP_VOID_LAST, OP_FAST_PAY_REFUND};
// The cancels that an RRN without a record runs as a refund. A completion
// of a pre-authorisation (a charge) and a technical cancel are never run as
// a refund: they go as themselves, or the driver refuses them.
constexpr int32_t CANCEL_AS_REFUND_SET[] = {OP_VOID, OP_VOID_LAST, OP_VOID_BY_RRN};

// The array is taken by reference, so its length comes from the set itself and cannot get out of
// step with it.
template <size_t N>
bool inSet(const int32_t (&set)[N], int32_t op) {
    for (int32_t v : set)
        if (v == op)
            return true;
    return false;
}

// The C library's decimal conversion kept within 32 bits.
int32_t toInt(const std::string& text) {
    errno = 0;
    // Reads up to the first character that does not fit: "120s" gives 120 and "abc" gives 0. A
    // number too big for 64 bits comes back as the 64-bit limit, which the checks below turn into
    // the 32-bit one.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// "0001200" becomes "1200". A text of zeros becomes empty, so such an RRN counts as none.
std::string trimLeadingZeros(const std::string& text) {
    const size_t at = text.find_first_not_of('0');
    return at == std::string::npos ? std::string() : text.substr(at);
}

// Cuts both ends: "0015000" becomes "15". The result is no longer the amount, and its one use is a
// log line.
std::string trimZeros(const std::string& text) {
    const size_t from = text.find_first_not_of('0');
    if (from == std::string::npos)
        return std::string();
    const size_t to = text.find_last_not_of('0');
    return text.substr(from, to - from + 1);
}

bool isEmptyOrZeros(const std::string& text) {
    // True for "" and "000", false for "0.00", where the point is found.
    return text.find_first_not_of('0') == std::string::npos;
}

// A number of the request taken from the record of an earlier transaction:
// only a number the record holds replaces the one of the line (a record
// without it, or with a value that is no number, leaves the line's).
void takeRecNumber(const AReceipt& rec, int32_t field, EcrDataRequest& req, void (EcrDataRequest::*set)(int32_t)) {
    const std::string text = rec.getParam(field);
    // set is the setter chosen by the caller, so one function serves the receipt number and the
    // ECR id.
    if (const std::optional<int32_t> value = basalt::base::readStrictInt(text))
        (req.*set)(*value);
}

// A text of the request (an amount, an RRN) taken from the record: only a
// value the record holds replaces the line's.
void takeRecText(const AReceipt& rec, int32_t field, EcrDataRequest& req,
                 basalt::base::string_new<char> (EcrDataRequest::*set)(const char*)) {
    const basalt::base::string_new<char> text = rec.getParam(field);
    if (!text.empty())
        (req.*set)(text.c_str());
}

// The record of the earlier transaction an operation refers to. A
// completion charges what a pre-authorisation approved: only a record whose
// code approves counts for it; any other operation takes any record.
GRefPtr<AReceipt> findRecord(prot::sess::ASessObj& sess, int32_t op, int32_t field, const char* value) {
    return op == OP_COMPLETION ? sess.getStApprovedReceipt(field, value) : sess.getStReceiptNew(field, value);
}

// Wipes a text that held a secret.
void wipe(std::string& text) {
    // OPENSSL_cleanse is used because a plain memset before the text is dropped may be optimised
    // away. It has to run before clear(), which sets the size to 0.
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Drive and directory of a file name: everything up to its last separator.
std::string dirOf(const std::string& path) {
    // Whichever separator comes last counts: "/etc/pos/basalt.cfg" gives "/etc/pos/", and a bare
    // "basalt.cfg" gives an empty text.
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// Anchor whose address lies inside this library's module.
const char g_moduleAnchor = 0;

} // namespace

// Filled by findCtx. sess and req are plain pointers, so the Ctx has to live as long as req is in
// use.
struct VantorReqParams::Ctx {
    ASessObj* sess = nullptr;
    EcrDataRequest* req = nullptr;
    GRefPtr<GBaseObj> reqRef;  // keeps the request alive while it is completed
};

// The runtime and the dispatcher may be null; the methods below test for that before they use
// them.
VantorReqParams::VantorReqParams(prot::sess::ISessRuntime* runtime, prot::sess::SessionDispatcher* sessions,
                                 basalt::logger::ALogger* logger)
    : m_pRt(runtime), m_pSessions(sessions), m_pLogger(logger) {}

VantorReqParams::~VantorReqParams() = default;

// Yields an address inside the library, not a handle from the system. createHostParams passes it
// to the SSL configuration before asking that for the key password.
uintptr_t VantorReqParams::getModuleHandle() {
    return reinterpret_cast<uintptr_t>(&g_moduleAnchor);
}

// The logger given at construction goes first, otherwise the global one is asked for at each call.
// The result can be null, so code that calls it directly has to test it.
basalt::logger::ALogger* VantorReqParams::log() const {
    if (m_pLogger.get() != nullptr)
        return m_pLogger.get();
    return basalt::logger::getLogger().get();
}

VantorReqParams::String VantorReqParams::prop(const char* key) {
    return opt::readOption(m_pRt != nullptr ? m_pRt->getRtProperties() : nullptr, key);
}

// For keys whose default the caller supplies; without properties that default is the answer.
VantorReqParams::String VantorReqParams::prop(const char* key, const char* defaultValue) {
    basalt::utils::prop::AProperties* props = m_pRt != nullptr ? m_pRt->getRtProperties() : nullptr;
    if (props == nullptr)
        return String(defaultValue);
    return props->getProperty(String(key), String(defaultValue));
}

// The runtime's handler may return another code than the one passed in. The callers here use the
// method for its effect and ignore the result.
int VantorReqParams::runtimeError(int code) {
    return m_pRt != nullptr ? m_pRt->runtimeErrorHandler(code, nullptr, false) : code;
}

bool VantorReqParams::findCtx(int32_t nIdInst, Ctx& ctx) {
    ctx.sess = m_pSessions != nullptr ? m_pSessions->getSession(nIdInst) : nullptr;
    if (ctx.sess == nullptr)
        return false;
    // The reference is stored before the cast so that the object stays alive while req points to
    // it. The cast gives null both for a missing request and for an object of another class, so
    // false covers either case; ctx.sess may be set even then.
    ctx.reqRef = ctx.sess->getSessData(prot::sess::SESS_KEY_REQUEST);
    ctx.req = dynamic_cast<EcrDataRequest*>(ctx.reqRef.get());
    return ctx.req != nullptr;
}

// ---------------------------------------------------------------------------
// Session parameters

void VantorReqParams::createSessParams(int32_t nIdInst) {
    LogHelper lh(log(), "VantorRtInstEmv::createSessParams");
    try {
        // Id 0 names the main session; the dispatcher resolves it, so a
        // request for the main session passes both checks.
        ASessObj* sess = m_pSessions != nullptr ? m_pSessions->getSession(nIdInst) : nullptr;
        if (sess == nullptr) {
            runtimeError(RC_SESS_NOT_OPENED);
            lh.trace(L_DEBUG, "###Error:Session not opened!");
            return;
        }
        // A mismatch is reported but, unlike the missing session above, does not end the call: the
        // three builders still run.
        if (nIdInst != 0 && sess->getSessId() != nIdInst) {
            runtimeError(RC_SESS_MISMATCH);
            lh.trace(L_DEBUG, "###Error:Session not opened!nRetCode != nIdInst");
        }
        // The results are not looked at, so a failed pin-pad line does not keep the host from
        // being set up. A refused host is signalled through m_bHostRefused instead.
        createGuiParams(nIdInst);
        createEcrParams(nIdInst);
        createHostParams(nIdInst);
    } catch (...) {
        lh.setError(-1);
        lh.trace(L_FATAL, "Unhandled exception!");
    }
}

bool VantorReqParams::createGuiParams(int32_t /*nIdInst*/) {
    if (basalt::logger::ALogger* l = log())
        l->trace(L_DEBUG, "VantorRtInstEmv::createGuiParams(),enter");
    return true;
}

// Builds the description of the pin-pad line from the options and stores it in the session. The
// line type is matched exactly: "usb" and "ip" have their own branches, and any other text, an
// empty one included, means a port with a baud rate.
bool VantorReqParams::createEcrParams(int32_t nIdInst) {
    LogHelper lh(log(), "createEcrParams");
    try {
        ASessObj* sess = m_pSessions != nullptr ? m_pSessions->getSession(nIdInst) : nullptr;
        if (sess == nullptr) {
            lh.trace(L_DEBUG, "VantorRtInstEmv::createEcrParams(),exit,false");
            return false;
        }
        basalt::utils::prop::AProperties* props = m_pRt != nullptr ? m_pRt->getRtProperties() : nullptr;
        const String type = opt::readOption(props, opt::OPT_VANTOR_PINPAD_LINE_TYPE);
        const int32_t tmOut = opt::readOptionInt(props, opt::OPT_VANTOR_PINPAD_TIMEOUT);
        GRefPtr<EcrDataParams> params;
        if (type == "usb") {
            const String vid = opt::readOption(props, opt::OPT_VANTOR_PINPAD_USB_VID);
            const String pid = opt::readOption(props, opt::OPT_VANTOR_PINPAD_USB_PID);
            const String serId = opt::readOption(props, opt::OPT_VANTOR_PINPAD_USB_SERID);
            // The timeout goes into the USB address as well as into the parameters below, so both
            // have the same limit.
            GRefPtr<basalt::io::usb::AdrUsb> addr(
                new basalt::io::usb::AdrUsb(vid.c_str(), pid.c_str(), serId.c_str(), tmOut));
            GRefPtr<basalt::io::usb::DevParUsb> dev(new basalt::io::usb::DevParUsb(addr));
            params = new EcrDataParams(dev, tmOut);
        } else if (type == "ip") {
            const String host = opt::readOption(props, opt::OPT_VANTOR_PINPAD_LINE_IP);
            const String port = opt::readOption(props, opt::OPT_VANTOR_PINPAD_LINE_PORT);
            params = new EcrDataParams(host.c_str(), port.c_str(), tmOut);
        } else {
            const String port = opt::readOption(props, opt::OPT_VANTOR_PINPAD_PORT);
            const int32_t baud = opt::readOptionInt(props, opt::OPT_VANTOR_PINPAD_BAUDRATE);
            params = new EcrDataParams(port.c_str(), baud, tmOut);
        }
        params->trace(log());
        // Stored only when complete: an exception while building leaves the session's earlier
        // entry untouched. createHostParams does it the other way round.
        sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS, GRefPtr<GBaseObj>(params.get()));
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(L_FATAL, "Unhandled exception!");
        return false;
    }
}

// Chooses the host by operation, then sets a plain address or checks key file, CA file and
// password before setting a TLS one. False comes in two forms: without a session or for an unknown
// protocol it just returns, while refuse() also raises a runtime error and sets m_bHostRefused. A
// caller that must tell them apart has to read that flag.
bool VantorReqParams::createHostParams(int32_t nIdInst) {
    basalt::logger::ALogger* l = log();
    LogHelper lh(l, "VantorRtInstEmv::createHostParams", false, false);
    // Declared outside the try, because refuse() wipes it and the catch block calls refuse() too.
    std::string password;
    // Cleared at each call, so that the refusal of an earlier request does not stick to this one.
    m_bHostRefused = false;
    // A TLS host that cannot be set up: its 981, and the request ends.
    const auto refuse = [&]() {
        wipe(password);
        m_bHostRefused = true;
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    };
    try {
        lh.trace(L_DEBUG, "VantorRtInstEmv::createHostParams(),enter");
        ASessObj* sess = m_pSessions != nullptr ? m_pSessions->getSession(nIdInst) : nullptr;
        if (sess == nullptr) {
            lh.trace(L_DEBUG, "VantorRtInstEmv::createHostParams(),exit,false!");
            return false;
        }
        // Stored first: the record exists even when a later step fails.
        GRefPtr<ProtHyperHostParams> host(new ProtHyperHostParams());
        sess->putSessData(prot::sess::SESS_KEY_HOST_PARAMS, GRefPtr<GBaseObj>(host.get()));

        const String prot = prop(opt::OPT_HOST_PROT);
        // Stays 0 when the session holds no request.
        int32_t op = 0;
        {
            GRefPtr<GBaseObj> reqRef = sess->getSessData(prot::sess::SESS_KEY_REQUEST);
            if (auto* req = dynamic_cast<EcrDataRequest*>(reqRef.get()))
                op = req->getReqType();
        }
        // TMS operations have their own address, port and key file; the CA file, password and
        // timeout options are the same for both kinds.
        const bool loading = EcrDataRequest::isTmsOper(op);
        const String hostIp = prop(loading ? opt::OPT_HOST_TMS_IP : opt::OPT_HOST_IP);
        const int32_t port = toInt(prop(loading ? opt::OPT_HOST_TMS_PORT : opt::OPT_HOST_PORT));

        if (prot == "simple" || prot == "alone") {
            host->setAddress(hostIp.c_str(), port);
        } else if (prot == "ssl") {
            // The one file has to serve for certificate and private key, since checkTlsFiles is
            // given no other. A configured name goes first; only an empty one starts the search
            // beside the program, which yields the valid certificate that expires last.
            String keyFile = prop(loading ? opt::OPT_HOST_SSL_TMS_KEYFILE : opt::OPT_HOST_SSL_KEYFILE);
            if (keyFile.empty())
                keyFile = CCfg::TermCertFile();
            String caFile = prop(opt::OPT_HOST_SSL_CAFILE);
            if (caFile.empty())
                caFile = CCfg::CaCertFile();

            GRefPtr<basalt::config::ssl::ISSLConfig> ssl = basalt::config::ssl::getSslConfig();
            if (ssl.get() != nullptr)
                lh.trace(L_INFO, "=== SSL VERSION=%s ===",
                         basalt::io::tcpip::sslVerToStr(ssl->getVersion()).c_str());
            lh.trace(L_INFO, "=== SSLeay version=%s ===", OpenSSL_version(OPENSSL_VERSION));

            password = prop(opt::OPT_HOST_SSL_PWD);
            // An empty or short option is replaced by the password of the SSL configuration. One
            // of exactly 16 characters is used as it is, and a longer one, from either source, is
            // decrypted further down.
            if (password.size() < KEY_PASSWORD_LEN) {
                wipe(password);
                lh.trace(L_DEBUG, "VantorRtInstEmv::createHostParams(), pwd in mem");
                // Needed for the log lines only; the password does not come from this path.
                const std::string cfgPath = dirOf(prop(opt::OPT_BASALT_CFG_FILENAME, "basalt.cfg"));
                lh.trace(L_DEBUG, "sBinPath=%s", CCfg::ModuleDir().c_str());
                lh.trace(L_DEBUG, "sCfgPath=%s", cfgPath.c_str());
                lh.trace(L_DEBUG, "sModFlName=%s", (cfgPath + "payvantor_tls.so").c_str());
                const uintptr_t handle = getModuleHandle();
                lh.trace(L_DEBUG, "g_hDllHandle=%ld", static_cast<long>(handle));
                if (ssl.get() != nullptr) {
                    ssl->setModuleHandle(handle);
                    // Filled with zeros, so that assign() from the char pointer finds an end for
                    // any n below the buffer size.
                    std::vector<char> buf(KEY_PASSWORD_BUFFER, 0);
                    const int32_t n = ssl->getKeyPassword(buf.data(), KEY_PASSWORD_BUFFER, ',');
                    // Only a password that was copied counts; a result of 0
                    // leaves a placeholder in the buffer.
                    if (n > 0 && n < KEY_PASSWORD_BUFFER)
                        password.assign(buf.data());
                    // Done whether or not the password was accepted, and before the vector gives
                    // its memory back.
                    OPENSSL_cleanse(buf.data(), buf.size());
                }
            }
            lh.trace(L_DEBUG, "sPathExe=%s", pv::executablePath().c_str());
            lh.trace(L_DEBUG, "sCurrDir=%s", pv::currentDir().c_str());
            lh.trace(L_DEBUG, "sWorkPath=%s", pv::currentDir().c_str());

            basalt::sys::AGSystem* sys = basalt::sys::getSystem();
            // A null sys is refused here, which is why the CA check below can use it without a
            // test.
            if (keyFile.empty() || sys == nullptr || !sys->isFile(keyFile.c_str())) {
                lh.trace(L_ERROR, "sKeyFile=%s not exist", keyFile.c_str());
                return refuse();
            }
            if (caFile.empty() || !sys->isFile(caFile.c_str())) {
                lh.trace(L_ERROR, "sCaFile=%s not exist", caFile.c_str());
                return refuse();
            }
            // Lower levels are more detailed, so this runs only for a log set below 4. The
            // certificates are loaded just to be logged; a failure is caught here and does not
            // refuse the host, as the deciding check comes later.
            if (l != nullptr && l->getLevel() < L_INFO) {
                try {
                    for (const String* file : {&keyFile, &caFile}) {
                        lh.trace(L_DEBUG, "Certificate:%s", file->c_str());
                        GRefPtr<basalt::utils::crypto::AX509> cert = basalt::utils::crypto::createX509();
                        if (cert.get() != nullptr)
                            cert->loadAndTrace(*file, l, L_INFO);
                    }
                } catch (...) {
                    lh.trace(L_ERROR,
                             "VantorRtInstEmv::createHostParams(),Unhandled exception while logging certificates!");
                }
            }
            GRefPtr<basalt::utils::crypto::ACryptoUtils> crypto = basalt::utils::crypto::createCryptoUtils();
            // When decryption gives nothing, the long text stays in password and the length check
            // below refuses it. The same happens without a crypto object.
            if (password.size() > KEY_PASSWORD_LEN && crypto.get() != nullptr) {
                String plain = crypto->decryptText(String(password));
                if (!plain.empty()) {
                    wipe(password);
                    password.assign(plain);
                }
                wipe(plain);
            }
            if (password.size() != KEY_PASSWORD_LEN) {
                lh.trace(L_ERROR, "VantorRtInstEmv::createHostParams(),private key password missing or invalid!");
                return refuse();
            }
            // The files must load as the link will load them, the key opened
            // with this password: never a link without its certificate.
            std::string why;
            // On failure why holds the reason, which goes to the log; the caller only sees the
            // refusal.
            if (!basalt::impl::simple::io::tcpip::checkTlsFiles(keyFile, password, caFile, why)) {
                lh.trace(L_ERROR, "VantorRtInstEmv::createHostParams(),%s", why.c_str());
                return refuse();
            }
            lh.trace(L_TRACE, "calculate cvalue!");
            if (l != nullptr && l->getLevel() < L_INFO && crypto.get() != nullptr)
                lh.trace(L_INFO, "cvalue: %s", crypto->getTextKeyCheckValue(password.c_str()).c_str());
            host->setAddressSsl(hostIp.c_str(), port, keyFile.c_str(), password.c_str(), caFile.c_str());
            wipe(password);
            lh.trace(L_TRACE, "setAddressSsl,2!");
        } else {
            // Any other protocol name: the host record stays in the session without an address,
            // and neither a runtime error nor m_bHostRefused is set.
            lh.trace(L_DEBUG, "VantorRtInstEmv::createHostParams(),exit,false!");
            return false;
        }

        // Common end of the plain and the TLS branch, reached only once an address has been set.
        host->setTmOut(toInt(prop(opt::OPT_HOST_TIMEOUT)));
        if (prop(opt::OPT_HOST_ADR) == "pp")
            host->m_nAddrSource = ProtHyperHostParams::enAddrSrcPinpad;
        lh.trace(L_DEBUG, "VantorRtInstEmv::createHostParams(),exit");
        return true;
    } catch (...) {
        // An exception counts as a refusal for a plain host too, not only for a TLS one.
        lh.trace(L_FATAL, "VantorRtInstEmv::createHostParams(),Unhandled exception!");
        return refuse();
    }
}

// ---------------------------------------------------------------------------
// Request completion

void VantorReqParams::tripleTotalTmOut() {
    // Changes the runtime's own properties, so the longer timeout holds for later readers of the
    // option and not just for this request: "60" becomes "180", and a second call makes it "540".
    basalt::utils::prop::AProperties* props = m_pRt != nullptr ? m_pRt->getRtProperties() : nullptr;
    if (props == nullptr)
        return;
    const String key(opt::OPT_PROT_SESS_TMOUT_TOTAL);
    // An option that is not set starts from its table default, and the tripled default is then
    // written as an explicit value.
    const String value = props->getProperty(key, String(opt::getOptDefault(opt::OPT_PROT_SESS_TMOUT_TOTAL)));
    // 64 bits and kept within the 32-bit range: it grows with every call
    // but never wraps.
    long long v = static_cast<long long>(toInt(value)) * 3;
    // 1000000000 times 3 is 3000000000 and is stored as 2147483647.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    props->setProperty(key, String(std::to_string(v)));
}

// The simple lookup shared by the Hypercom, Yarus, nlkvip and Castles
// families.
bool VantorReqParams::simpleLookup(Ctx& ctx, const int32_t* voidOps, int nOps, bool skip27, bool tripleOn35) {
    EcrDataRequest* req = ctx.req;
    const int32_t op = req->getReqType();
    bool inVoidSet = false;
    for (int i = 0; i < nOps; ++i)
        inVoidSet = inVoidSet || voidOps[i] == op;
    // skip27 leaves a technical cancel as it was sent, even though 27 is in the set passed in.
    if (inVoidSet && !(skip27 && op == OP_TECH_VOID)) {
        // Both the length test and the search use the RRN without its leading zeros; the request
        // keeps its own spelling.
        const std::string rrn = trimLeadingZeros(req->getRrn());
        GRefPtr<AReceipt> rec;
        if (rrn.size() >= RRN_LOOKUP_MIN) {
            rec = findRecord(*ctx.sess, op, opt::F_RRN, rrn.c_str());
            // A hit by RRN supplies the receipt number. A miss sets 99999, and the request then
            // goes on without amount or ECR id from a record.
            if (rec.get() != nullptr)
                takeRecNumber(*rec, opt::F_ECRRNMB, *req, &EcrDataRequest::setReceiptId);
            else
                req->setReceiptId(RECEIPT_NOT_FOUND);
        } else {
            // An RRN that is absent or too short leads here. A miss by receipt number leaves the
            // request unchanged.
            rec = findRecord(*ctx.sess, op, opt::F_ECRRNMB, req->getReceiptIdStr().c_str());
        }
        if (rec.get() != nullptr) {
            // An amount in the record replaces the one in the request, whatever that was;
            // createReqParamsIngNew, by contrast, keeps an amount that is not zero.
            takeRecText(*rec, opt::F_AMOUNT, *req, &EcrDataRequest::setAmount);
            takeRecNumber(*rec, opt::F_ECRID, *req, &EcrDataRequest::setReqEcrId);
        }
    }
    if (tripleOn35 && op == OP_LOAD_PARAMS)
        tripleTotalTmOut();
    // A record that was not found is no failure: the request goes on and the answer is still true.
    return true;
}

// Uses the base set, 27 included, and leaves the total timeout alone.
bool VantorReqParams::createReqParamsHypercom(int32_t nIdInst) {
    try {
        Ctx ctx;
        // Thrown so that a missing session or request takes the same way out as any other failure:
        // a log line, RC_SYSTEM_ERROR and false. The methods below do the same.
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        return simpleLookup(ctx, VOID_SET_BASE, static_cast<int>(std::size(VOID_SET_BASE)), false, false);
    } catch (...) {
        if (basalt::logger::ALogger* l = log())
            l->trace(L_DEBUG, "VantorRtInstEmv::createReqParamsHypercom,Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// Runs the lookup with the same arguments as the Hypercom method; only the log text differs.
bool VantorReqParams::createReqParamsYarus(int32_t nIdInst) {
    try {
        Ctx ctx;
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        return simpleLookup(ctx, VOID_SET_BASE, static_cast<int>(std::size(VOID_SET_BASE)), false, false);
    } catch (...) {
        if (basalt::logger::ALogger* l = log())
            l->trace(L_DEBUG, "VantorRtInstEmv::createReqParamsYarus,Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// Leaves a technical cancel (27) without a lookup and triples the total timeout when parameters
// are loaded (35).
bool VantorReqParams::createReqParamsNlkvip(int32_t nIdInst) {
    LogHelper lh(log(), "VantorRtInstEmv::createReqParamsNlkvip");
    try {
        Ctx ctx;
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        return simpleLookup(ctx, VOID_SET_BASE, static_cast<int>(std::size(VOID_SET_BASE)), true, true);
    } catch (...) {
        lh.setError(-1);
        lh.trace(L_FATAL, "Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// The set of its own makes 38 look for a record as well; 27 is looked up too, and 35 triples the
// total timeout.
bool VantorReqParams::createReqParamsCastles(int32_t nIdInst) {
    LogHelper lh(log(), "VantorRtInstEmv::createReqParamsCastles");
    try {
        Ctx ctx;
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        return simpleLookup(ctx, VOID_SET_CASTLES, static_cast<int>(std::size(VOID_SET_CASTLES)), false, true);
    } catch (...) {
        lh.setError(-1);
        lh.trace(L_FATAL, "Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// Has its own lookup instead of simpleLookup: a hit fills the original amount, a search by receipt
// number also fills in the RRN, and an RRN without a record can turn a cancel into a refund.
bool VantorReqParams::createReqParamsUnipos(int32_t nIdInst) {
    LogHelper lh(log(), "VantorRtInstEmv::cRPUnipos");
    try {
        Ctx ctx;
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        EcrDataRequest* req = ctx.req;
        const int32_t op = req->getReqType();
        if (inSet(VOID_SET_BASE, op)) {
            const std::string rrn = trimLeadingZeros(req->getRrn());
            if (rrn.size() >= RRN_LOOKUP_MIN) {
                lh.trace(L_INFO, ">>>>>>>>>>>>>>>>>>>******Find sRrn=%s", rrn.c_str());
                GRefPtr<AReceipt> rec = findRecord(*ctx.sess, op, opt::F_RRN, rrn.c_str());
                if (rec.get() != nullptr) {
                    takeRecNumber(*rec, opt::F_ECRRNMB, *req, &EcrDataRequest::setReceiptId);
                    // The record's amount goes in through setOrigAmount, where simpleLookup uses
                    // setAmount.
                    takeRecText(*rec, opt::F_AMOUNT, *req, &EcrDataRequest::setOrigAmount);
                } else if (inSet(CANCEL_AS_REFUND_SET, op) &&
                           toInt(prop(opt::OPT_VANTOR_PINPAD_OP_REFUND_AS_VOID)) != 1) {
                    // Only the option value 1 keeps the cancel. With any other value operation 60
                    // becomes 3 when its RRN has no record, while 10 and 27 are outside the refund
                    // set and stay as they are.
                    req->setReqType(OP_REFUND);
                }
            } else {
                const String recText = req->getReceiptIdStr();
                lh.trace(L_INFO, ">>>>>>>>>>>>>>>>>>>******Find sEcrRecNmb=%s", recText.c_str());
                GRefPtr<AReceipt> rec = findRecord(*ctx.sess, op, opt::F_ECRRNMB, recText.c_str());
                if (rec.get() != nullptr) {
                    const String ecrId = rec->getParam(opt::F_ECRID);
                    const String recRrn = rec->getParam(opt::F_RRN);
                    lh.trace(L_INFO, ">>>>>>>>>>>>>>>>>>>******Finded sEcrId=%s, sRrn=%s", ecrId.c_str(),
                             recRrn.c_str());
                    takeRecNumber(*rec, opt::F_ECRID, *req, &EcrDataRequest::setReqEcrId);
                    // Replaces a short RRN on the line as well: this branch is taken for anything
                    // under 7 digits.
                    takeRecText(*rec, opt::F_RRN, *req, &EcrDataRequest::setRrn);
                    takeRecText(*rec, opt::F_AMOUNT, *req, &EcrDataRequest::setOrigAmount);
                    lh.trace(L_INFO, ">>>>>>>>>>>>>>>>>>>******Find RRN START*****");
                    req->trace(log());
                    lh.trace(L_INFO, ">>>>>>>>>>>>>>>>>>>******Find RRN STOP******");
                }
            }
        }
        if (op == OP_LOAD_PARAMS)
            tripleTotalTmOut();
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(L_FATAL, "Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// Completes cancels and completions with rules that depend on the pin-pad type, which is read
// again from the options here. "orvena" and "nlkbase" have exceptions of their own; other types
// follow the general path.
bool VantorReqParams::addAdditionalParametersToRequest(int32_t nIdInst) {
    LogHelper lh(log(), "VantorRtInstEmv::addAdditionalParametersToRequest");
    try {
        Ctx ctx;
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        EcrDataRequest* req = ctx.req;
        const int32_t op = req->getReqType();
        if (inSet(VOID_SET_BASE, op)) {
            const String type = prop(opt::OPT_VANTOR_PINPAD_TYPE);
            // Orvena's RRN keeps its leading zeros for the length test and the search.
            // "000000123456" counts as 12 characters there and is searched for as RRN; for other
            // types it shrinks to 6 and the receipt number is used.
            const std::string rrn = type == "orvena" ? std::string(req->getRrn()) : trimLeadingZeros(req->getRrn());
            if (rrn.size() >= RRN_LOOKUP_MIN) {
                GRefPtr<AReceipt> rec = findRecord(*ctx.sess, op, opt::F_RRN, rrn.c_str());
                // On a miss the type decides: nlkbase leaves the request alone, orvena turns only
                // 2 into a refund, and other types turn 2, 59 and 60 into one.
                if (rec.get() != nullptr) {
                    takeRecNumber(*rec, opt::F_ECRRNMB, *req, &EcrDataRequest::setReceiptId);
                    takeRecText(*rec, opt::F_AMOUNT, *req, &EcrDataRequest::setOrigAmount);
                } else if (type != "nlkbase" &&
                           (type == "orvena" ? op == OP_VOID : inSet(CANCEL_AS_REFUND_SET, op))) {
                    // Orvena runs one cancel, 2: its check of the operations
                    // it has sees 59 and 60 as they were sent, not as the
                    // refund they would become.
                    req->setReqType(OP_REFUND);
                }
            } else {
                GRefPtr<AReceipt> rec = findRecord(*ctx.sess, op, opt::F_ECRRNMB, req->getReceiptIdStr().c_str());
                if (rec.get() != nullptr) {
                    // This branch takes no amount from the record, unlike the search by RRN above.
                    takeRecNumber(*rec, opt::F_ECRID, *req, &EcrDataRequest::setReqEcrId);
                    // A cancel by receipt number names the original by the
                    // RRN its record keeps, where the line gives none.
                    if (std::string(req->getRrn()).empty())
                        takeRecText(*rec, opt::F_RRN, *req, &EcrDataRequest::setRrn);
                }
            }
        }
        // op still holds the code the request came with, even if the type was changed to a refund
        // above.
        if (op == OP_LOAD_PARAMS)
            tripleTotalTmOut();
        return true;
    } catch (...) {
        lh.setError(-1);
        lh.trace(L_FATAL, "Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// Completes a request in three steps: find the record by the key the options name, take numbers
// and a missing amount from it, and finally turn a cancel into a refund if the session's options
// ask for that. The last step does not depend on a record being found.
bool VantorReqParams::createReqParamsIngNew(int32_t nIdInst) {
    basalt::logger::ALogger* l = log();
    // Tests the logger once, so that the steps below can log without a check of their own.
    const auto info = [l](const char* format, const char* a = nullptr, const char* b = nullptr) {
        if (l != nullptr)
            l->trace(L_INFO, format, a, b);
    };
    try {
        Ctx ctx;
        if (!findCtx(nIdInst, ctx))
            throw std::runtime_error("no session or request");
        EcrDataRequest* req = ctx.req;
        const int32_t op = req->getReqType();
        // Operations outside the set leave untouched and count as a success.
        if (!inSet(VOID_SET_ING, op))
            return true;

        // "ecrnmb" and "rrn" are matched exactly; any other value searches F_INVNMB. The receipt
        // id of the request is the search text both there and for "ecrnmb", so its meaning depends
        // on this option.
        const String mode = prop(opt::OPT_VANTOR_PINPAD_OP_VOID);
        const String recText = req->getReceiptIdStr();
        GRefPtr<AReceipt> rec;
        if (mode == "ecrnmb") {
            info("VantorRtInstEmv::createReqParamsIngNew,<ecrnmb>!");
            rec = findRecord(*ctx.sess, op, opt::F_ECRRNMB, recText.c_str());
        } else if (mode == "rrn") {
            info("VantorRtInstEmv::createReqParamsIngNew,<rrn>!");
            const std::string rrn = trimLeadingZeros(req->getRrn());
            // Outside 7 to 12 digits nothing is searched for, and this mode does not fall back to
            // the receipt number.
            if (rrn.size() >= RRN_LOOKUP_MIN && rrn.size() <= RRN_LOOKUP_MAX_ING)
                rec = findRecord(*ctx.sess, op, opt::F_RRN, rrn.c_str());
        } else {
            info("VantorRtInstEmv::createReqParamsIngNew,<invnmb>!");
            rec = findRecord(*ctx.sess, op, opt::F_INVNMB, recText.c_str());
        }

        if (rec.get() != nullptr) {
            info("VantorRtInstEmv::createReqParamsIngNew,1!");
            // The request goes on with the record's F_INVNMB, whichever key found it: in "ecrnmb"
            // mode a request with 15 that finds a record with F_INVNMB 42 leaves with 42.
            takeRecNumber(*rec, opt::F_INVNMB, *req, &EcrDataRequest::setReceiptId);
            const String recAmount = rec->getParam(opt::F_AMOUNT);
            const std::string reqAmount = req->getAmount();
            if (op == OP_COMPLETION) {
                info("VantorRtInstEmv::createReqParamsIngNew,2!");
                // A completion keeps its own amount and takes the record's only when it has none.
                if (isEmptyOrZeros(reqAmount))
                    req->setAmount(recAmount.c_str());
            } else {
                info("VantorRtInstEmv::createReqParamsIngNew,3!");
                info("Amount(Req)=%s,Amount(Jrn)=%s", trimZeros(reqAmount).c_str(), recAmount.c_str());
                // Here the record's amount must also be above zero. A request for "500" against a
                // record of "1500" stays at 500; with "000" it becomes 1500.
                if (isEmptyOrZeros(reqAmount) && std::strtoll(recAmount.c_str(), nullptr, 10) > 0) {
                    info("Set Req Amount=%s", recAmount.c_str());
                    req->setAmount(recAmount.c_str());
                }
            }
            takeRecNumber(*rec, opt::F_ECRID, *req, &EcrDataRequest::setReqEcrId);
            if (prop(opt::OPT_VANTOR_PINPAD_PROG) == "kym") {
                const std::string track2 = req->getTrack2();
                // Guards the look at the first character below; an empty track 2 is left empty.
                if (!track2.empty()) {
                    const String cryptogram = rec->getParam(opt::F_CRYPTOGRAM);
                    // The first character selects the new prefix: a text starting with 'n' becomes
                    // 'q' plus the record's cryptogram, and another one becomes 'n' plus the
                    // cryptogram if the option is "getcr". The old text is replaced as a whole.
                    if (track2[0] == 'n') {
                        info("VantorRtInstEmv::createReqParamsIngNew,4!");
                        req->setTrack2(("q" + cryptogram).c_str());
                    } else if (prop(opt::OPT_VANTOR_PINPAD_OP_VOID_KYM) == "getcr") {
                        info("VantorRtInstEmv::createReqParamsIngNew,4!");
                        req->setTrack2(("n" + cryptogram).c_str());
                    }
                }
            }
        } else if (l != nullptr) {
            // Only logged: the request goes on with the values it came with.
            l->trace(L_ERROR, "VantorRtInstEmv::createReqParamsIngNew,Oper not finded!");
        }

        // Covers code 2 alone, not 59 or the other members of the set. It comes last, so the
        // search and the amount rules above have worked with the original code.
        if (op == OP_VOID) {
            prot::base::ProtOptions* opts = ctx.sess->getProtOptions();
            // Without options the text is empty, and the cancel stays a cancel.
            const std::string voidAsRefund = opts != nullptr ? std::string(opts->m_sVoidAsRefund) : std::string();
            if (!voidAsRefund.empty() && toInt(voidAsRefund) == 1) {
                info("VantorRtInstEmv::createReqParamsIngNew,=======>Substitution of the CANCELLATION operation "
                     "for a REFUND");
                req->setReqType(OP_REFUND);
            }
        }
        return true;
    } catch (...) {
        if (l != nullptr)
            l->trace(L_FATAL, "VantorRtInstEmv::createReqParamsIngNew,Unhandled exception!");
        runtimeError(RC_SYSTEM_ERROR);
        return false;
    }
}

// ---------------------------------------------------------------------------
// Builder by pin-pad type

ParamsKind paramsKindOf(const basalt::base::string_new<char>& type) {
    // The comparisons are exact and case-sensitive, as in EmvSessionFactory::findType.
    if (type == "hypercom")
        return ParamsKind::Hypercom;
    // castles shares the kind of ipp320, just as both get the same session class from
    // EmvSessionFactory.
    if (type == "ipp320" || type == "castles")
        return ParamsKind::IngNew;
    if (type == "YarusP2100")
        return ParamsKind::Yarus;
    if (type == "unipos")
        return ParamsKind::Unipos;
    if (type == "nlkvip")
        return ParamsKind::Nlkvip;
    if (type == "nlkbase" || type == "orvena")
        return ParamsKind::Additional;
    // An unknown type has no kind, although EmvSessionFactory still makes a session for it.
    return ParamsKind::None;
}

} // namespace payvantor::app
