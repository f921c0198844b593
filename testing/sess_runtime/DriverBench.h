// What a pin-pad driver's test stands on: the process's default logger
// captured, the runtime double with the properties the test sets, a session
// that records what the driver reports (RecordingSess), and the session data
// a driver reads: the options taken from the properties, the request, the
// link to the pin pad and the family's receipt. A fixture of a family adds
// its pin pad (simulator or stand-in library) and its driver.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrDataParams.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace pvtest {

struct ErrCall {
    int group;
    int code;
    std::string text;
};

struct StatusCall {
    int level;
    std::string text;
};

// A session that records the error reports, the progress states and the
// texts shown on the operator display (with their flags).
class RecordingSess : public SessDouble {
public:
    using Level = std::pair<int, std::string>;

    explicit RecordingSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}

    // The session's total then runs on that timer (a test's clock).
    void useSessTimer(const basalt::base::GRefPtr<basalt::sys::ATimer>& timer) { setSessTimer(timer); }

    int sessErrHandler(int group, int code, const char* text) override {
        {
            std::lock_guard<std::mutex> g(m_recLock);
            m_errs.push_back({group, code, text != nullptr ? text : ""});
        }
        return SessDouble::sessErrHandler(group, code, text);
    }
    String setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                 const char* text) override {
        {
            std::lock_guard<std::mutex> g(m_recLock);
            m_status.push_back({static_cast<int>(level), text != nullptr ? text : ""});
        }
        return SessDouble::setAsynchSessNewState(prefix, level, text);
    }
    void sessUiShowState(String& text, int flag) override {
        std::lock_guard<std::mutex> g(m_recLock);
        m_shown.emplace_back(text.c_str());
        m_shownFlags.push_back(flag);
    }

    std::vector<ErrCall> errs() {
        std::lock_guard<std::mutex> g(m_recLock);
        return m_errs;
    }
    std::vector<StatusCall> statuses() {
        std::lock_guard<std::mutex> g(m_recLock);
        return m_status;
    }
    // The progress states as (level, text).
    std::vector<Level> reported() {
        std::vector<Level> out;
        for (const StatusCall& s : statuses())
            out.emplace_back(s.level, s.text);
        return out;
    }
    void clearReported() {
        std::lock_guard<std::mutex> g(m_recLock);
        m_status.clear();
    }
    std::vector<std::string> shown() {
        std::lock_guard<std::mutex> g(m_recLock);
        return m_shown;
    }
    std::vector<int> shownFlags() {
        std::lock_guard<std::mutex> g(m_recLock);
        return m_shownFlags;
    }
    // Codes reported with a group (all groups with -1).
    std::vector<int> codesOf(int group) {
        std::vector<int> out;
        for (const ErrCall& e : errs())
            if (group < 0 || e.group == group)
                out.push_back(e.code);
        return out;
    }
    bool hasErr(int code, const std::string& text) {
        for (const ErrCall& e : errs())
            if (e.code == code && e.text == text)
                return true;
        return false;
    }
    // The code of the last report (-1 without one).
    int lastCode() {
        const std::vector<ErrCall> e = errs();
        return e.empty() ? -1 : e.back().code;
    }

private:
    std::mutex m_recLock;
    std::vector<ErrCall> m_errs;
    std::vector<StatusCall> m_status;
    std::vector<std::string> m_shown;
    std::vector<int> m_shownFlags;
};

// Sess: a RecordingSess kind; Receipt: the family's receipt.
template <class Sess, class Receipt>
class DriverBench {
public:
    DriverBench() { log = captureDefaultLogger(); }
    ~DriverBench() {
        if (!sess.isNull())
            sess->setSessReceipt(nullptr);
    }
    DriverBench(const DriverBench&) = delete;
    DriverBench& operator=(const DriverBench&) = delete;

    void set(const char* key, const char* value) { rt.setProperty(key, value); }
    // The runtime's line as it stands during a request: its reset value 950.
    void resetRtLine() { rt.setRtResultText(SessRuntimeDouble::formatLine(950, nullptr).c_str()); }

    void newSession() { sess = new Sess(&rt); }
    // The options from the runtime's properties as they stand now.
    void takeOptions() {
        opts = new prot::base::ProtOptions();
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, basalt::base::GRefPtr<basalt::base::GBaseObj>(opts.get()));
    }
    // A request of the cash register 1 in that protocol: the operation, the
    // amount and the receipt number.
    void putRequest(int32_t protocol, int32_t oper, const char* amount, int32_t receiptNo) {
        request = new prot::impl::ecr::EcrDataRequest(protocol, 0);
        request->setReqEcrId(1);
        request->setReqType(oper);
        request->setAmount(amount);
        request->setReceiptId(receiptNo);
        sess->putSessData(prot::sess::SESS_KEY_REQUEST, basalt::base::GRefPtr<basalt::base::GBaseObj>(request.get()));
    }
    void putReceipt(Receipt* r) {
        receipt = r;
        sess->setSessReceipt(receipt.get());
    }
    // The link to the pin pad (none: the session has no link parameters).
    void putLink(basalt::base::GRefPtr<prot::impl::ecr::EcrDataParams> link) {
        params = link;
        if (!params.isNull())
            sess->putSessData(prot::sess::SESS_KEY_ECR_PARAMS,
                              basalt::base::GRefPtr<basalt::base::GBaseObj>(params.get()));
    }
    // TCP to 127.0.0.1 at the port, or the serial line at the path.
    void linkTcp(uint16_t port, int timeoutMs) {
        putLink(new prot::impl::ecr::EcrDataParams("127.0.0.1", std::to_string(port).c_str(), timeoutMs));
    }
    void linkSerial(const std::string& path, int timeoutMs) {
        putLink(new prot::impl::ecr::EcrDataParams(path.c_str(), 115200, timeoutMs));
    }

    std::string param(int32_t id) { return receipt->getParam(id).c_str(); }
    std::string code() { return param(prot::base::F_RESCOD); }
    std::string text() { return param(prot::base::F_VRESCODTBX); }
    bool logHas(const std::string& text) { return log->contains(text); }

    basalt::base::GRefPtr<CaptureLogger> log;
    SessRuntimeDouble rt;
    basalt::base::GRefPtr<Sess> sess;
    basalt::base::GRefPtr<prot::base::ProtOptions> opts;
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataRequest> request;
    basalt::base::GRefPtr<prot::impl::ecr::EcrDataParams> params;
    basalt::base::GRefPtr<Receipt> receipt;
};

} // namespace pvtest
