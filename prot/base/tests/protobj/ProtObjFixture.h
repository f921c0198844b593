// A session on the runtime double with protocol options in its data map, a
// capture logger as the default logger, and a minimal driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/signals/IGObserver.h"
#include "framework/signals/IGSubject.h"
#include "prot/base/AProtObj.h"
#include "prot/base/EvProtIngStatus.h"
#include "prot/base/ProtOptions.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace prottest {

using basalt::base::GRefPtr;

// Gives each test a session on a runtime double, with a ProtOptions object in the session's data
// map and the default logger captured. SetUp builds these; a test may then change the option
// fields and calls makeProt, whose initInstance ties a driver to the session. StatusCatcher
// collects status reports once it is attached to a driver, and countLines checks what was logged.
class FakeProt : public prot::base::AProtObj {
public:
    explicit FakeProt(int32_t id) : AProtObj(id) {}
    bool execProtocol() override { return true; }
    basalt::sys::ATimer* timerPinPad() const { return pTmPinPad.get(); }
    basalt::sys::ATimer* timerByte() const { return pTmByte.get(); }
    void replaceSystem(basalt::sys::AGSystem* system) { m_pSystem = system; }
};

// Takes every event of a subject it observes; keeps the status texts.
class StatusCatcher : public basalt::signals::IGObserver {
public:
    void update(basalt::signals::IGSubject* subject) override {
        GRefPtr<basalt::signals::GSubjEvent> ev;
        subject->getEvent(ev);
        // An event of another type is still taken from the subject, but leaves no trace here. The
        // three lists grow together, so one index describes one report.
        if (auto* st = dynamic_cast<prot::base::EvProtIngStatus*>(ev.get())) {
            texts.push_back(st->getStatus());
            extras.push_back(st->getExtra());
            sources.push_back(st->getSourceId());
        }
    }
    std::vector<std::string> texts;
    std::vector<std::string> extras;
    std::vector<int32_t> sources;
};

class ProtObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        rt = std::make_unique<pvtest::SessRuntimeDouble>();
        sess = new pvtest::SessDouble(rt.get());
        options = new prot::base::ProtOptions();
        sess->putSessData("ProtOptions", GRefPtr<basalt::base::GBaseObj>(options.get()));
    }
    void TearDown() override {
        // The driver is bound to the session and the session was given the runtime's raw pointer,
        // so references are dropped from the user down to what it uses.
        prot.reset();
        sess.reset();
        rt.reset();
    }
    // A bound driver with the id.
    FakeProt* makeProt(int32_t id = 212) {
        // The fixture keeps the owning reference; the caller gets a borrowed pointer, good until
        // TearDown or the next makeProt.
        prot = new FakeProt(id);
        prot->initInstance(sess.get());
        return prot.get();
    }
    int countLines(const std::string& fragment) const {
        int n = 0;
        // An entry counts once, even if the fragment occurs in it twice.
        for (const std::string& t : log->texts())
            if (t.find(fragment) != std::string::npos)
                ++n;
        return n;
    }

    GRefPtr<pvtest::CaptureLogger> log;
    std::unique_ptr<pvtest::SessRuntimeDouble> rt;
    GRefPtr<pvtest::SessDouble> sess;
    GRefPtr<prot::base::ProtOptions> options;
    GRefPtr<FakeProt> prot;
};

} // namespace prottest
