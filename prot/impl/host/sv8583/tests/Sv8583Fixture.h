// A session on the runtime double with a capture logger as the default
// logger, and a protocol object that fills in fields from a table while a
// message is built and records the fields it is handed after a parse.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "prot/impl/host/sv8583/ASv8583ProtObj.h"
#include "prot/impl/host/sv8583/Sv8582MsgField.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

namespace sv8583test {

using basalt::base::GRefPtr;
using prot::impl::host::sv8583::Sv8582MsgField;

// A session whose run can be stopped from another thread.
class StopSess : public pvtest::SessDouble {
public:
    explicit StopSess(prot::sess::ISessRuntime* rt) : SessDouble(rt) {}
    bool isContinue() override { return go.load(); }
    std::atomic<bool> go{true};
};

struct Handed {
    int32_t msgType;
    int32_t field;
    bool flag;
    bool send;
    std::string value;
};

class TestProt : public prot::impl::host::sv8583::ASv8583ProtObj {
public:
    TestProt() : ASv8583ProtObj(211) {}
    bool execProtocol() override { return true; }
    bool updateMsgField(int32_t msgType, Sv8582MsgField* field, bool flag, bool send) override {
        if (send) {
            auto it = values.find(field->getNumber());
            if (it != values.end())
                field->createFieldStr(std::string_view(it->second));
        }
        handed.push_back({msgType, field->getNumber(), flag, send, std::string(field->getValueStr())});
        return true;
    }
    std::map<int32_t, std::string> values;
    std::vector<Handed> handed;
};

class Sv8583Test : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        log->clear();
        rt = std::make_unique<pvtest::SessRuntimeDouble>();
        sess = new StopSess(rt.get());
        prot = new TestProt();
        prot->initInstance(sess.get());
    }
    void TearDown() override {
        prot.reset();
        sess.reset();
        rt.reset();
    }
    int countLines(const std::string& fragment) const {
        int n = 0;
        for (const std::string& t : log->texts())
            if (t.find(fragment) != std::string::npos)
                ++n;
        return n;
    }
    static std::string bytes(const basalt::base::GCharBuffer& b) {
        return std::string(reinterpret_cast<const char*>(b.getData()), static_cast<size_t>(b.getSize()));
    }

    GRefPtr<pvtest::CaptureLogger> log;
    std::unique_ptr<pvtest::SessRuntimeDouble> rt;
    GRefPtr<StopSess> sess;
    GRefPtr<TestProt> prot;
};

} // namespace sv8583test
