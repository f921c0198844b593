/*
 * Checks the session base class through a test double that runs on a recording runtime, then the
 * dispatcher that maps ids to sessions. Most tests make a session on the fixture's runtime, call
 * it, and read the effect back from the session, the captured log or the runtime's recorded calls.
 * Sessions are reference counted and counted process-wide, so the lifetime tests rely on no
 * session being left over from an earlier test. The dispatcher tests look at which id finds which
 * session and at who holds the last reference.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "framework/base/GThread.h"
#include "platform/pv_named_mutex.h"
#include "prot/base/AReceipt.h"
#include "prot/base/GAsynchState.h"
#include "prot/base/ProtOptions.h"
#include "prot/sess/ASessObj.h"
#include "prot/sess/SessionDispatcher.h"
#include "testing/sess_runtime/CaptureLoggerFirst.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using prot::sess::ASessObj;
using prot::sess::SessionDispatcher;
using pvtest::SessDouble;

namespace {

// The body's sessions are locals and go before the fixture does, so the runtime they point to
// outlives them.
class SessObj : public ::testing::Test {
protected:
    // Runs before the test body, so the capturing logger is in place before the body makes its
    // first session.
    void SetUp() override { log = pvtest::captureDefaultLogger(); }
    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::SessRuntimeDouble rt;
};

TEST_F(SessObj, IdsAreDistinctAndAboveTheReservedOnes) {
    GRefPtr<SessDouble> a(new SessDouble(&rt));
    GRefPtr<SessDouble> b(new SessDouble(&rt));
    EXPECT_NE(a->getSessId(), b->getSessId());
    // Id 0 can't be a session's own id: SessionDispatcher::getSession reads 0 as the main id.
    EXPECT_GE(a->getSessId(), 2);
    EXPECT_GE(b->getSessId(), 2);
    EXPECT_LT(b->getSessId(), 2147483647);
    EXPECT_EQ(ASessObj::getLiveCount(), 2);
    a.reset();
    EXPECT_EQ(ASessObj::getLiveCount(), 1);
    EXPECT_EQ(b->getSessName().substr(0, 4), "sess");
    EXPECT_EQ(b->getSessName().substr(b->getSessName().size() - 2), "-1");
}

TEST_F(SessObj, RuntimeParentAndInterface) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    EXPECT_EQ(s->getRtInst(), &rt);
    EXPECT_FALSE(s->hasParent());
    EXPECT_NE(s->getInterface("ASessObj"), nullptr);
    EXPECT_EQ(s->getInterface("NoSuchInterface"), nullptr);
    // The framework bases' names are not answered by a session.
    EXPECT_EQ(s->getInterface("AGSubjObs"), nullptr);
    EXPECT_EQ(s->getInterface("AGSubject"), nullptr);
    EXPECT_STREQ(s->getClassName(), "AGSubjObs");

    // A null runtime is replaced by the process-wide default, so getRtInst still has something to
    // return.
    GRefPtr<SessDouble> plain(new SessDouble(nullptr));
    EXPECT_EQ(plain->getRtInst(), prot::sess::getDefaultSessRuntime());
}

TEST_F(SessObj, TimeOuts) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    EXPECT_EQ(s->getTmOut(prot::sess::enSessTmOutPinPad, 777), 777);  // never set
    s->setTmOut(prot::sess::enSessTmOutPinPad, 0);
    EXPECT_EQ(s->getTmOut(prot::sess::enSessTmOutPinPad, 777), 777);  // set to 0
    // Larger than 32 bits can hold (4294967295), so a value narrowed on its way in or out would
    // not come back equal.
    s->setTmOut(prot::sess::enSessTmOutPinPad, 5000000000LL);
    EXPECT_EQ(s->getTmOut(prot::sess::enSessTmOutPinPad, 777), 5000000000LL);

    const prot::sess::StSessTmOutDescr* row = ASessObj::findTmOutDescr(prot::sess::enSessTmOutSess);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->sName, "enSessTmOutSess");
    EXPECT_EQ(row->nMs, 110000);
    EXPECT_EQ(ASessObj::findTmOutDescr(prot::sess::enSessTmStartSess)->nMs, 2000);
    // An id without a row gives null, so callers must check before reading the row.
    EXPECT_EQ(ASessObj::findTmOutDescr(11), nullptr);
}

TEST_F(SessObj, SessionTimer) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    EXPECT_EQ(s->getSessTmLeft(), 0u);  // never started

    auto start = s->startSessTimer(10000);
    EXPECT_TRUE(log->contains("Start new sess timeout = 10000"));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t before = s->getSessTmLeft();
    // After a sleep of at least 30 ms about 9970 of the 10000 ms are left; the bound of 9980
    // leaves 10 ms for rounding.
    EXPECT_LE(before, 9980u);
    // 0 keeps the running timer and answers the same start time.
    auto again = s->startSessTimer(0);
    EXPECT_EQ(again.get(), start.get());
    // A restarted timer would show close to 10000 again, above the value read before.
    EXPECT_LE(s->getSessTmLeft(), before);
    EXPECT_GE(s->getSessTmElapsed(), 30u);

    s->startSessTimer(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // About 60 ms have passed on a 20 ms timer. The result is unsigned, so a plain 20 - 60 would
    // wrap to a huge value; it has to stop at 0.
    EXPECT_EQ(s->getSessTmLeft(), 0u);
}

TEST_F(SessObj, DataMapReceiptAndOptions) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    GRefPtr<GBaseObj> first(new prot::base::AReceipt());
    GRefPtr<GBaseObj> second(new prot::base::AReceipt());
    EXPECT_EQ(s->putSessData("K", first).get(), nullptr);
    // Putting under a used key hands back the entry it displaces; the first put had none and gave
    // null.
    EXPECT_EQ(s->putSessData("K", second).get(), first.get());
    EXPECT_EQ(s->getSessData("K").get(), second.get());
    EXPECT_EQ(s->getSessData("never").get(), nullptr);

    GRefPtr<prot::base::AReceipt> rec(new prot::base::AReceipt());
    s->setSessReceipt(rec.get());
    EXPECT_EQ(s->getSessReceipt(), rec.get());
    // The receipt lives in the same data map, under a fixed key, so both ways of reading must give
    // the same object.
    EXPECT_EQ(s->getSessData("ECR_RECEIPT").get(), rec.get());

    EXPECT_EQ(s->getProtOptions(), nullptr);
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    s->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
    EXPECT_EQ(s->getProtOptions(), opts.get());
}

TEST_F(SessObj, FlagsAndStatusText) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    EXPECT_FALSE(s->isCancelRequest());
    s->setCancelRequest(true);
    EXPECT_TRUE(s->isCancelRequest());
    s->setSessMark(true);
    EXPECT_TRUE(s->getSessMark());
    s->setDlgEnabled(1);
    EXPECT_EQ(s->getDlgEnabled(), 1);
    s->setSessStateMsg("ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(s->getSessStateMsg(), "ВСТАВЬТЕ КАРТУ");
}

// The session's lock and the status queue's lock are named after the thread
// that makes them: private to the process, nothing of them in shared memory.
TEST_F(SessObj, ThreadNamedLocksStayInTheProcess) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    prot::base::GAsynchState state;
    char tid[24];
    // Pads to at least six upper-case hex digits; a longer id is written in full, and 16 digits
    // plus the terminator still fit the buffer.
    std::snprintf(tid, sizeof tid, "%06lX", static_cast<unsigned long>(basalt::base::getCurrentThreadId()));
    ASSERT_EQ(s->getSessName(), std::string("sess") + tid + "-1");
    for (const std::string& name : {std::string("sess") + tid + "-1", std::string("GAsState") + tid}) {
        struct stat st;
        // A non-zero stat means there is no file at the path a shared lock of this name would
        // have.
        EXPECT_NE(stat(pv::namedMutexPath(name.c_str()).c_str(), &st), 0) << name;
    }
    s->setSessStateMsg("M");
    EXPECT_EQ(s->getSessStateMsg(), "M");
    state.setAsynchState(1, 4, "X", nullptr);
    // The state already holds a text from its creation, which is read first; only the next read
    // gives the one set above.
    state.getAsynchState();  // the creation text
    EXPECT_EQ(state.getAsynchState(), "#04X");
}

TEST_F(SessObj, BaseSlotsAnswerTheirDefaults) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    ASessObj& b = *s;
    basalt::base::string_new<char> text = "x";
    // The qualified call skips virtual dispatch, so the base's own version runs even where the
    // double overrides it.
    EXPECT_EQ(b.ASessObj::createSessReceipt().get(), nullptr);
    EXPECT_TRUE(b.isUnLimitedOper(1));
    EXPECT_FALSE(b.sessUiOpen(true, false));
    EXPECT_EQ(b.sessUiMenu("m", 10), -1);
    EXPECT_EQ(b.sessUiYesNo("y", 10), -1);
    EXPECT_EQ(b.sessUiIsGetDlgRetCode(), 0);
    EXPECT_EQ(b.validateTelNmb("79005551188"), -1);
    EXPECT_EQ(b.sessErrHook(1, 2, 3), 0);
    EXPECT_FALSE(b.setAuthResult());
    b.sessUiShowState(text, 0);
    EXPECT_EQ(text, "x");
}

TEST_F(SessObj, ErrorHandlerLogsAndHandsTheCodeToTheRuntime) {
    GRefPtr<SessDouble> s(new SessDouble(&rt));
    // The extended code, not the first one, is returned and passed to the runtime; the first
    // appears only in the log line.
    EXPECT_EQ(s->sessErrHandler(901, 981, "t"), 981);
    EXPECT_TRUE(log->contains("ASessObj::sessErrHandler,nErr=901,nErrExt=981"));
    ASSERT_EQ(rt.calls().size(), 1u);
    EXPECT_EQ(rt.calls()[0].code, 981);
    EXPECT_EQ(rt.calls()[0].text, "t");
    EXPECT_FALSE(rt.calls()[0].initial);
    // Compared as hex, so a mismatch in the encoding of the Cyrillic text shows up byte by byte.
    EXPECT_EQ(pvtest::hexOf(rt.getRtResultText()), pvtest::hexOf("981 \"СИСТЕМНАЯ ОШИБКА:t\""));
    EXPECT_EQ(s->getRtResultCode(), 981);

    s->sessErrHandler(902, 7777, nullptr);
    EXPECT_EQ(rt.getRtResultText(), "7777 \"DESCR.NOT AVAILABLE!\"");
    rt.setRtResultText("");
    EXPECT_EQ(s->getRtResultCode(), -9999);
}

// ---- dispatcher

TEST_F(SessObj, DispatcherMainSessionAndRemoval) {
    SessionDispatcher d;
    // These references keep both sessions alive when the dispatcher drops its own, so the pointer
    // comparisons below stay valid.
    GRefPtr<ASessObj> a(new SessDouble(&rt));
    GRefPtr<ASessObj> b(new SessDouble(&rt));
    EXPECT_EQ(d.getSession(0), nullptr);

    EXPECT_TRUE(d.addSession(a, true));
    EXPECT_EQ(d.getSession(0), a.get());
    EXPECT_EQ(d.getSession(a->getSessId()), a.get());

    // A new main session drops the old one.
    EXPECT_TRUE(d.addSession(b, true));
    // addSession erased the entry under a's id before it took over b's id as main, hence one entry
    // and not two.
    EXPECT_EQ(d.getSession(0), b.get());
    EXPECT_EQ(d.getSession(a->getSessId()), nullptr);
    EXPECT_EQ(d.getSessCount(), 1);

    // A further session beside the main one.
    EXPECT_TRUE(d.addSession(a, false));
    EXPECT_EQ(d.getSessCount(), 2);
    EXPECT_EQ(d.getSession(0), b.get());

    // Removing the main session keeps the main id: 0 finds nothing.
    EXPECT_TRUE(d.removeSession(b->getSessId()));
    EXPECT_FALSE(d.removeSession(b->getSessId()));
    EXPECT_EQ(d.getSession(0), nullptr);
    EXPECT_EQ(d.getMainSession(), nullptr);
    EXPECT_EQ(d.getMainSessId(), b->getSessId());
    EXPECT_EQ(d.getSession(a->getSessId()), a.get());
    EXPECT_FALSE(d.addSession(GRefPtr<ASessObj>(), false));
}

TEST_F(SessObj, DispatcherHoldsAReferenceUntilRemoved) {
    SessionDispatcher d;
    int32_t id;
    {
        // The inner scope ends this reference, leaving the dispatcher's as the only one.
        GRefPtr<ASessObj> s(new SessDouble(&rt));
        id = s->getSessId();
        d.addSession(s, false);
    }
    EXPECT_EQ(ASessObj::getLiveCount(), 1);
    ASSERT_NE(d.getSession(id), nullptr);
    EXPECT_TRUE(d.removeSession(id));
    // removeSession let go of the last reference, so the session was destroyed before the call
    // returned.
    EXPECT_EQ(ASessObj::getLiveCount(), 0);
}

} // namespace
