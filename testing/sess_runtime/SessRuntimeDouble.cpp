/*
 * Stands in for the runtime and the session under protocol code and keeps what is reported in
 * memory for a test to read. An error report is added to the call list and also becomes the
 * current result line, from which the result code is parsed back; one mutex guards both. The
 * session double passes progress states and receipt images to the runtime's current GAsynchState.
 * Log lines go to one capture logger under the default log name, shared by the tests of a program
 * and emptied as each test starts.
 */
#include "testing/sess_runtime/SessRuntimeDouble.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/logger/LogManager.h"
#include "prot/base/ProtCodes.h"

namespace pvtest {

using String = SessRuntimeDouble::String;

SessRuntimeDouble::SessRuntimeDouble()
    : m_sResult(prot::base::formatResultLine(0, "Без ошибок!")),
      m_sVersion("payvantor test runtime"),
      m_props(basalt::utils::prop::createProperties()) {}

SessRuntimeDouble::~SessRuntimeDouble() = default;

// A text is joined to the description of the code with a colon; null and "" both leave the
// description alone.
String SessRuntimeDouble::formatLine(int code, const char* text) {
    String descr = prot::base::getRespCodeText(code);
    if (text != nullptr && *text != '\0') {
        descr += ":";
        descr += text;
    }
    return prot::base::formatResultLine(code, descr.c_str());
}

int SessRuntimeDouble::runtimeErrorHandler(int code, const char* text, bool bIsInitial) {
    std::lock_guard<std::mutex> g(m_lock);
    // Whether a text was given is stored apart from the text, so a test can tell null from "",
    // which look the same in the result line.
    m_calls.push_back({code, text != nullptr ? text : "", text != nullptr, bIsInitial});
    m_sResult = formatLine(code, text);
    return code;
}

int SessRuntimeDouble::getRtResultCode() {
    std::lock_guard<std::mutex> g(m_lock);
    // The code is the part before the first blank: a line starting with "950 " gives 950. A line
    // without a blank, the empty one included, gives -9999, and a first word that is not a number
    // gives 0 through atoi.
    const size_t blank = m_sResult.find(' ');
    if (m_sResult.empty() || blank == String::npos)
        return -9999;
    return std::atoi(m_sResult.substr(0, blank).c_str());
}

String SessRuntimeDouble::getRtResultText() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sResult;
}

void SessRuntimeDouble::setProperty(const char* key, const char* value) {
    m_props->setProperty(key ? key : "", value ? value : "");
}

// Replaces the line without adding to calls(). Null empties it, after which getRtResultCode()
// gives -9999.
void SessRuntimeDouble::setRtResultText(const char* line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_sResult = line != nullptr ? line : "";
}

std::vector<RtErrorCall> SessRuntimeDouble::calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

// Forgets the reports only; the result line of the last one stays.
void SessRuntimeDouble::clearCalls() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
}

// ---- SessDouble

SessDouble::SessDouble(prot::sess::ISessRuntime* runtime) : prot::sess::ASessObj(runtime) {}
SessDouble::~SessDouble() = default;

// Returns the text as it was given (null as ""), not the form the state object keeps. Without a
// current state object nothing is stored and the text is still returned.
String SessDouble::setAsynchSessNewState(prot::base::EnPrefAsynState prefix, prot::base::EnIngProtLevel level,
                                         const char* text) {
    if (prot::base::GAsynchState* st = getRtInst()->getAsynchStateAct())
        st->setAsynchState(prefix, level, text, getLoggerPtr());
    return String(text != nullptr ? text : "");
}

String SessDouble::setAsynchSessRecImage(const char* text) {
    if (prot::base::GAsynchState* st = getRtInst()->getAsynchStateAct())
        st->setRecImage(text, 1);
    return String(text != nullptr ? text : "");
}

basalt::base::GRefPtr<prot::base::AReceipt> SessDouble::createSessReceipt() {
    return basalt::base::GRefPtr<prot::base::AReceipt>(new prot::base::AReceipt());
}

namespace {

// The default capture logger outlives a test when a program runs many: each
// test starts with it empty, as it would in a process of its own.
class CaptureClearedAtTestStart : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        basalt::logger::LogManager* manager = basalt::logger::getLogManager();
        if (manager == nullptr)
            return;
        // Looked up anew for each test, since the capture logger may be registered only after this
        // listener. The cast passes over a default logger of another kind, which is left as it is.
        const basalt::base::string_new<char> name = basalt::logger::buildLogFileName(nullptr);
        if (auto* cap = dynamic_cast<CaptureLogger*>(manager->find(name.c_str())))
            cap->clear();
    }
};

// The initialiser runs before main, so linking this file is enough to have the listener in place;
// the bool only gives it something to initialise. Append hands the listener over to GoogleTest,
// which deletes it.
const bool g_captureClearedAtTestStart = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaptureClearedAtTestStart);
    return true;
}();

} // namespace

// Later calls get the same logger back, so earlier references go on seeing new lines. Call it
// before anything registers another logger under the default name: that one is not replaced here,
// and the manager keeps the first of a name, so the new capture would receive nothing through it.
basalt::base::GRefPtr<CaptureLogger> captureDefaultLogger() {
    const basalt::base::string_new<char> name = basalt::logger::buildLogFileName(nullptr);
    basalt::logger::LogManager* manager = basalt::logger::getLogManager();
    if (manager != nullptr) {
        if (basalt::logger::ALogger* found = manager->find(name.c_str())) {
            if (auto* cap = dynamic_cast<CaptureLogger*>(found))
                return basalt::base::GRefPtr<CaptureLogger>(cap);
        }
    }
    basalt::base::GRefPtr<CaptureLogger> cap = makeCaptureLogger(name.c_str());
    if (manager != nullptr)
        manager->add(basalt::base::GRefPtr<basalt::logger::ALogger>(cap.get()));
    return cap;
}

} // namespace pvtest
