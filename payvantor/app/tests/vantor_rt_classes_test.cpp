// The version, error-handler, configuration and session-manager classes,
// the session factory's table and the driver-slot start-up step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/config/AProperties.h"
#include "framework/config/ISSLConfig.h"
#include "payvantor/app/EmvSessionFactory.h"
#include "payvantor/app/EmvSessionManager.h"
#include "payvantor/app/VantorConfigManager.h"
#include "payvantor/app/VantorDriverSlots.h"
#include "payvantor/app/VantorErrorHandlerEmv.h"
#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/app/VantorVersionEmv.h"
#include "testing/pinpad_script/PinpadScriptDriver.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/PropertiesKept.h"

namespace {

using namespace vantor::impl::emv::app;

// Exercises the small classes around the runtime as plain tests, without the fixture, so they
// share one process: its runtime, properties, default log and driver slots. The version,
// error-handler, configuration and session-manager objects are made on the stack and need no
// runtime. The session factory and the key password tests first obtain the runtime and hold a
// PropertiesKept, while the slot test saves and restores the slots by hand. The runtime stays
// registered after a test here, so a later getRtEmv may meet one that was made earlier.
TEST(VantorVersion, NumberPartsAndTexts) {
    const VantorVersionEmv v;
    // One byte per part: 04 08 02 07 is 4.8.2.7. The packed decimal gives each part two decimal
    // digits: 4*1000000 + 8*10000 + 2*100 + 7 = 4080207.
    EXPECT_EQ(v.getVersion(), 0x04080207u);
    EXPECT_EQ(v.getPackedDecimal(), 4080207);
    const int parts[] = {0, 4, 8, 2, 7, 0};
    // Parts count from 1 to 4; the numbers on either side, 0 and 5, answer 0.
    for (int n = 0; n <= 5; ++n)
        EXPECT_EQ(v.getVersionPart(n), parts[n]) << n;
    EXPECT_STREQ(v.getVersionStr(), "4.8.2.7d");
    EXPECT_STREQ(v.getVerPrefix(), "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,");
    EXPECT_STREQ(v.getDescription(), "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,");
    // The fixed text ends in a comma and the added text brings its own, hence two commas before
    // the x. A null argument adds nothing, not even the comma.
    EXPECT_STREQ(v.getDescription("x"), "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,,x");
    EXPECT_STREQ(v.getDescription(nullptr), v.getDescription());
    VantorVersionEmv copy(v);
    VantorVersionEmv assigned;
    assigned = copy;
    EXPECT_EQ(assigned.getVersion(), v.getVersion());
    // The letter has no place in the packed number, so equal numbers alone would not show that it
    // was copied.
    EXPECT_EQ(assigned.getSuffix(), 'd');
}

// The runtime must answer the same number and text as the version object above, so a new version
// changes the expectations in both tests.
TEST(VantorVersion, RuntimeAnswersItsVersionObject) {
    pvtest::captureDefaultLogger();
    VantorRtInstEmv* rt = vantor::impl::VantorRtFactory::getRtEmv();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->getVersion(), 0x04080207u);
    EXPECT_STREQ(rt->getVersionDescription(), "payvantor ver.4.8.2.7d vc8,stdcall,ssl+,rel,m0,x32,");
}

TEST(VantorErrorHandler, DescriptionsAndCopies) {
    VantorErrorHandlerEmv h;
    EXPECT_STREQ(h.getErrorDescr(981), "СИСТЕМНАЯ ОШИБКА");
    EXPECT_STREQ(h.getErrorExtDescr(981), "СИСТЕМНАЯ ОШИБКА");
    EXPECT_STREQ(h.getErrorDescr(7777), "DESCR.NOT AVAILABLE!");
    // Looking up descriptions leaves the handler's own code untouched, even for an unknown code.
    EXPECT_EQ(h.getErrorCode(), 0);
    basalt::base::GErrorHandler other;
    other.setError(5, "five", 6, "six");
    // Code, text, extended code and extended text are all taken over from the base-class handler.
    VantorErrorHandlerEmv taken(&other);
    EXPECT_EQ(taken.getErrorCode(), 5);
    EXPECT_STREQ(taken.getErrorText(), "five");
    EXPECT_EQ(taken.getExtErrorCode(), 6);
    EXPECT_STREQ(taken.getExtErrorText(), "six");
    VantorErrorHandlerEmv copy(taken);
    EXPECT_EQ(copy.getExtErrorCode(), 6);
    h = copy;
    EXPECT_STREQ(h.getErrorText(), "five");
    // A null source is accepted and gives a handler with code 0.
    VantorErrorHandlerEmv none(nullptr);
    EXPECT_EQ(none.getErrorCode(), 0);
}

TEST(VantorConfig, InitDoesNothing) {
    VantorConfigManager m;
    char arg[] = "x";
    char* argv[] = {arg, nullptr};
    // The answer is -1 for real arguments and for nulls alike, so it does not tell a caller that
    // the arguments were bad.
    EXPECT_EQ(m.initInstance(1, argv, argv, argv), -1);
    EXPECT_EQ(m.initInstance(0, nullptr, nullptr, nullptr), -1);
    EXPECT_STREQ(IEmvConst::PAYVANTOR_PRVALUE_CFG_FILE_NAME_DEF, "payvantor.cfg");
    EXPECT_STREQ(IEmvConst::PAYVANTOR_PRVALUE_LOG_FILE_NAME_DEF, "payvantor.log");
}

TEST(EmvSessionManagerTest, NeverMakesASession) {
    vantor::impl::emv::sess::EmvSessionManager m;
    EXPECT_TRUE(m.getSession(basalt::base::GRefPtr<prot::base::AMsgObj>()).isNull());
    // A copy shares the collection.
    vantor::impl::emv::sess::EmvSessionManager c(m);
    EXPECT_EQ(c.getSessions(), m.getSessions());
    vantor::impl::emv::sess::EmvSessionManager d;
    // Assignment shares too: d gives up the collection it started with.
    d = m;
    EXPECT_EQ(d.getSessions(), m.getSessions());
}

TEST(EmvSessionFactoryTest, SessionClassByPinPadType) {
    // Must come before the runtime and the loop, because both change the properties and the last
    // row empties them.
    const pvtest::PropertiesKept props;
    pvtest::captureDefaultLogger();
    VantorRtInstEmv* rt = vantor::impl::VantorRtFactory::getRtEmv();
    ASSERT_NE(rt, nullptr);
    struct Case {
        const char* type;  // null: not configured
        const char* sessClass;
    } cases[] = {
        {"ipp320", "EmvSessIng"},     {"castles", "EmvSessIng"},     {"YarusP2100", "EmvSessYarus"},
        {"unipos", "EmvSessUnipos"},  {"nlkbase", "EmvSessBase"},    {"orvena", "EmvSessBase"},
        {"YARUSP2100", "EmvSessIng"}, {"nlkvip", "EmvSessIng"},      {"emul", "EmvSessIng"},
        {"hypercom", "EmvSessIng"},   {"verifone", "EmvSessIng"},    {"", "EmvSessIng"},
        {nullptr, "EmvSessIng"},
    };
    for (const Case& c : cases) {
        // Serves the failure messages only; the null row and the empty row print alike.
        const char* type = c.type != nullptr ? c.type : "";
        if (c.type != nullptr)
            rt->getProperties()->setProperty("vantor.pinpad.type", c.type);
        else
            rt->getProperties()->clear();
        // The type is matched with its case: "YarusP2100" gives EmvSessYarus, but "YARUSP2100"
        // falls through to EmvSessIng, as do an empty and an absent type.
        basalt::base::GRefPtr<prot::sess::ASessObj> s = vantor::impl::EmvSessionFactory::createMainSession(rt);
        ASSERT_FALSE(s.isNull()) << type;
        EXPECT_STREQ(s->getClassName(), c.sessClass) << type;
        EXPECT_EQ(s->getRtInst(), static_cast<prot::sess::ISessRuntime*>(rt));
        // Neither initialised nor registered.
        EXPECT_EQ(s->getProtOptions(), nullptr);
        EXPECT_EQ(rt->getSession(s->getSessId()), nullptr);
    }
    // Without a runtime the factory answers a null reference.
    EXPECT_TRUE(vantor::impl::EmvSessionFactory::createMainSession(nullptr).isNull());
}

TEST(RtFactoryMarkers, KeyPasswordFromTheModuleFile) {
    pvtest::captureDefaultLogger();
    const pvtest::PropertiesKept props;
    ASSERT_NE(vantor::impl::VantorRtFactory::getRtEmv(), nullptr);
    // A runtime made earlier set its markers into properties that may since
    // have been put back without them: they are set here, as a start does.
    vantor::impl::VantorRtFactory::setSslMarkers();
    basalt::base::GRefPtr<basalt::config::ssl::ISSLConfig> cfg = basalt::config::ssl::getSslConfig();
    ASSERT_FALSE(cfg.isNull());
    // This program carries the runtime's code, and with it the key material;
    // the process-wide configuration gets back its default (the program itself).
    struct ModuleKept {
        basalt::config::ssl::ISSLConfig* c;
        // The raw pointer is still valid here: locals go in reverse order, so kept is destroyed
        // before cfg.
        ~ModuleKept() { c->setModuleHandle(0); }
    } kept{cfg.get()};
    cfg->setKeyMaterialFile("");
    cfg->setModuleHandle(reinterpret_cast<uintptr_t>(&vantor::impl::VantorRtFactory::getRtEmv));
    // Zero-filled, so a call that writes nothing leaves an empty string for the comparison.
    char buf[64] = {0};
    const int32_t r = cfg->getKeyPassword(buf, sizeof buf, ',');
    EXPECT_STREQ(buf, "vantor-tls-key16");
    // One more than the 16 characters of the text, so the answer must not be used as a string
    // length.
    EXPECT_EQ(r, 17);
}

TEST(DriverSlots, FillsOnlyEmptySlots) {
    using prot::impl::pinpad::PrPinpadFactory;
    size_t n = 99;
    const vantor::impl::DriverSlotRow* build = vantor::impl::VantorDriverSlots::getBuildDrivers(&n);
    // The slots are the process's: those this test uses start empty, as in a
    // process where no runtime was made yet, and get back what they held.
    std::vector<std::pair<int32_t, PrPinpadFactory::DriverMaker>> found;
    for (int32_t pid : {212, 300, 330})
        found.emplace_back(pid, PrPinpadFactory::getDriverSlot(pid));
    // A build row may repeat an id from the list above; both entries then hold the same maker,
    // since no slot has changed yet.
    for (size_t i = 0; i < n; ++i)
        found.emplace_back(build[i].nProtId, PrPinpadFactory::getDriverSlot(build[i].nProtId));
    for (int32_t pid : {300, 330})
        PrPinpadFactory::setDriverSlot(pid, nullptr);
    // Captures nothing, so it converts to the plain DriverMaker pointer that the rows hold and
    // that is compared below.
    auto other = [](int32_t id) { return PrPinpadFactory::ProtRef(new pvtest::PinpadScriptDriver(id)); };
    ASSERT_TRUE(PrPinpadFactory::setDriverClass<pvtest::PinpadScriptDriver>(212));
    PrPinpadFactory::DriverMaker kept = PrPinpadFactory::getDriverSlot(212);
    const vantor::impl::DriverSlotRow rows[] = {{212, other}, {300, other}, {999, other}, {330, nullptr}};
    // Only 300 counts: 212 is already taken, 999 takes no driver and 330 brings no maker.
    EXPECT_EQ(vantor::impl::VantorDriverSlots::fill(rows, 4), 1);
    EXPECT_EQ(PrPinpadFactory::getDriverSlot(212), kept);
    EXPECT_EQ(PrPinpadFactory::getDriverSlot(300), static_cast<PrPinpadFactory::DriverMaker>(other));
    EXPECT_EQ(PrPinpadFactory::getDriverSlot(330), nullptr);
    // The build's rows fill their slots once those are empty.
    for (size_t i = 0; i < n; ++i)
        PrPinpadFactory::setDriverSlot(build[i].nProtId, nullptr);
    // Each build row must count, so their ids must differ: a repeated id would find its slot
    // already filled and lower the result.
    EXPECT_EQ(vantor::impl::VantorDriverSlots::fillBuildDrivers(), static_cast<int>(n));
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        PrPinpadFactory::setDriverSlot(it->first, it->second);
}

} // namespace
