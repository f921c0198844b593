// The Ingenico driver with its protocol statuses recorded (level, text and
// extra text as the handlers send them), on the recording session of
// ing_drv_fixture.h, and a helper that hands it one command and returns the
// answer's body.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ing_drv_fixture.h"
#include "platform/pv_conkeys.h"
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"

namespace ingdrv {

struct SentStatus {
    int level;
    std::string text;
    std::string extra;
    bool hasExtra;
};

class RecDrv : public ProtIngNIpp320 {
public:
    RecDrv() : ProtIngNIpp320(212) {}
    void sendToSubjNewState(int32_t level, const char* text, const char* extra) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_sent.push_back({level, text != nullptr ? text : "", extra != nullptr ? extra : "", extra != nullptr});
        }
        ProtIngNIpp320::sendToSubjNewState(level, text, extra);
    }
    std::vector<SentStatus> sent() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sent;
    }
    void clearSent() {
        std::lock_guard<std::mutex> g(m_lock);
        m_sent.clear();
    }

private:
    std::mutex m_lock;
    std::vector<SentStatus> m_sent;
};

// Keys handed out one per poll, each once.
class QueueKeys : public pv::KeySource {
public:
    explicit QueueKeys(std::string keys) : m_keys(keys.begin(), keys.end()) {}
    int pollKey() override {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_polls;
        if (m_keys.empty())
            return -1;
        const int k = static_cast<unsigned char>(m_keys.front());
        m_keys.pop_front();
        return k;
    }
    size_t left() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_keys.size();
    }

private:
    std::mutex m_lock;
    std::deque<char> m_keys;
    int m_polls = 0;
};

class OpsEnv : public DrvEnv {
public:
    using DrvEnv::DrvEnv;

    // The session, receipt and request of prepare() with a recording driver
    // in place of the plain one, bound to the request as the main loop does.
    void prepareOps(int32_t oper = 1, pvtest::IngScript script = {}) {
        prepare(std::move(script), oper);
        rec = new RecDrv();
        ASSERT_TRUE(rec->initInstance(sess.get()));
        rec->setRequest(request.get());
        drv = GRefPtr<ProtIngNIpp320>(rec.get());
    }

    // Dispatches one command body and returns the answer's body.
    std::string cmd(const std::string& body) {
        const std::string f = pvtest::IngenicoSim::frame(body);
        GRefPtr<prot::impl::pinpad::ingenico::MsgIngFromPos> m(new prot::impl::pinpad::ingenico::MsgIngFromPos(
            GRefPtr<basalt::logger::ALogger>(log.get()), reinterpret_cast<const unsigned char*>(f.data()),
            static_cast<int>(f.size())));
        drv->setLastCmd(m);
        drv->dispatchCommand();
        basalt::base::GCharBuffer b = drv->getAnswer()->createBody();
        return std::string(reinterpret_cast<const char*>(b.getData()), static_cast<size_t>(b.getSize()));
    }
    int stateLevel() { return drv->getState()->getStateAct(); }

    GRefPtr<RecDrv> rec;
};

} // namespace ingdrv
