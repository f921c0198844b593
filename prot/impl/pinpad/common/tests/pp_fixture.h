// A session on the runtime double with protocol options from settings, a
// minimal protocol object bound to it, and a session whose dialog answers
// are set by the test and whose calls are recorded.
#pragma once

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "prot/base/AProtObj.h"
#include "prot/base/ProtOptions.h"
#include "prot/sess/ASessObj.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace pptest {

using basalt::base::GRefPtr;

class TestProt : public prot::base::AProtObj {
public:
    TestProt() : AProtObj(212) {}
    bool execProtocol() override { return true; }
};

// Records the dialog calls; the dialog answers come from the test.
class DlgSess : public pvtest::SessDouble {
public:
    explicit DlgSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}

    bool sessUiOpen(bool show, bool topmost) override {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(std::string("open,") + (show ? "1" : "0") + (topmost ? "1" : "0"));
        shown.store(true);
        opened.store(true);
        return true;
    }
    bool sessUiIsOpened() override { return opened.load(); }
    bool sessUiClose() override {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back("close");
        shown.store(false);
        opened.store(false);
        return true;
    }
    bool sessUiShow(bool show) override {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(std::string("show,") + (show ? "1" : "0"));
        return true;
    }
    // Also records the CPU time that the querying thread has used so far.
    bool sessUiIsShow() override {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        const double ms = ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
        if (queries.fetch_add(1) == 0)
            firstCpuMs.store(ms);
        lastCpuMs.store(ms);
        return shown.load();
    }
    void sessUiShowState(String& text, int flag) override {
        std::lock_guard<std::mutex> g(lock);
        states.emplace_back(std::string(text), flag);
    }
    int sessUiIsGetDlgRetCode() override { return retCode.load(); }
    // Every operation is one without a limit unless the test says otherwise.
    bool isUnLimitedOper(int) override { return unlimited.load(); }

    std::vector<std::string> getCalls() {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
    std::vector<std::pair<std::string, int>> getStates() {
        std::lock_guard<std::mutex> g(lock);
        return states;
    }

    std::atomic<bool> shown{false};
    std::atomic<bool> opened{false};
    std::atomic<int> retCode{0};
    std::atomic<bool> unlimited{true};
    std::atomic<long> queries{0};
    std::atomic<double> firstCpuMs{0};
    std::atomic<double> lastCpuMs{0};

private:
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, int>> states;
};

// The settings first (setOpt), then start(): the session gets its options
// and the protocol object is bound to the session.
struct PpEnv {
    // The default logger is the process's: each environment starts with it empty.
    PpEnv() : log(pvtest::captureDefaultLogger()) { log->clear(); }
    ~PpEnv() {
        prot.reset();
        sess.reset();
    }
    void setOpt(const char* key, const char* value) { rt.setProperty(key, value); }
    void start() {
        sess = new DlgSess(&rt);
        GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
        opts->initInstance(rt.getRtProperties());
        sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<basalt::base::GBaseObj>(opts.get()));
        prot = new TestProt();
        prot->initInstance(sess.get());
    }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
    GRefPtr<DlgSess> sess;
    GRefPtr<TestProt> prot;
};

} // namespace pptest
