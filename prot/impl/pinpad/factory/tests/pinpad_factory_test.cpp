// Pin-pad factory with fake drivers in its slots.
#include <gtest/gtest.h>

#include <map>

#include "prot/base/ProtOptions.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/sess/ASessObj.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/support/TempFiles.h"

namespace {

using basalt::base::GRefPtr;
using prot::impl::pinpad::PrPinpadFactory;

// initInstance calls per protocol id.
std::map<int32_t, int>& inits() {
    // The map is shared by the whole test binary, so SetUp clears it before each test. Indexing an
    // absent id inserts a zero, which is why an emptiness check has to come before any read of a
    // count.
    static std::map<int32_t, int> m;
    return m;
}

// Stands in for a real driver: it counts its own initialisations under the id it was built with.
// The base initInstance is called because the tests check the bound session through getSess.
class FakeDriver : public prot::base::AProtObj {
public:
    explicit FakeDriver(int32_t id) : AProtObj(id) {}
    bool initInstance(prot::sess::ASessObj* sess) override {
        AProtObj::initInstance(sess);
        ++inits()[getProtId()];
        return true;
    }
    bool execProtocol() override { return true; }
};

// Ids of the slots that SetUp replaces with the fake; TearDown restores what was saved for them.
const int32_t kIds[] = {212, 223, 300, 320, 330, 340, 341};

class FactoryTest : public ::testing::Test {
protected:
    // The runtime is built before the session, which takes a raw pointer to it. Each slot is read
    // before it is overwritten, otherwise the fake itself would be saved. The fixture keeps its
    // own reference to the options object it puts into the session, so a test can change an option
    // later and the session sees the change.
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        rt = std::make_unique<pvtest::SessRuntimeDouble>();
        sess = new pvtest::SessDouble(rt.get());
        options = new prot::base::ProtOptions();
        sess->putSessData("ProtOptions", GRefPtr<basalt::base::GBaseObj>(options.get()));
        inits().clear();
        for (int32_t id : kIds) {
            savedSlots[id] = PrPinpadFactory::getDriverSlot(id);
            EXPECT_TRUE(PrPinpadFactory::setDriverClass<FakeDriver>(id));
        }
    }
    // The session goes first because it was built on a raw pointer to the runtime.
    void TearDown() override {
        sess.reset();
        rt.reset();
        // The slots are the process's: the drivers they held before come back.
        for (const auto& [id, maker] : savedSlots)
            PrPinpadFactory::setDriverSlot(id, maker);
    }
    // Sets the type on the options object held by the session, then lets the factory read it back
    // from there.
    PrPinpadFactory::ProtRef byType(const char* type) {
        options->m_sPosType = type;
        return PrPinpadFactory::createByType(sess.get());
    }

    GRefPtr<pvtest::CaptureLogger> log;
    std::unique_ptr<pvtest::SessRuntimeDouble> rt;
    GRefPtr<pvtest::SessDouble> sess;
    GRefPtr<prot::base::ProtOptions> options;
    pvtest::TempDir dir{"pv_factory"};
    std::map<int32_t, PrPinpadFactory::DriverMaker> savedSlots;
};

// The type "castles" leads to driver 212, not to 320. Two types pass through the loop, so 212 is
// initialised twice and 320 stays at zero.
TEST_F(FactoryTest, IngenicoAndCastlesTypesRunTheIngenicoDriver) {
    for (const char* type : {"ipp320", "castles"}) {
        PrPinpadFactory::ProtRef p = byType(type);
        ASSERT_FALSE(p.isNull()) << type;
        EXPECT_EQ(p->getProtId(), 212);
        EXPECT_EQ(p->getSess(), sess.get());
    }
    EXPECT_EQ(inits()[212], 2);
    EXPECT_EQ(inits()[320], 0);
}

TEST_F(FactoryTest, EachTypeAndCreatorUsesItsProtocolId) {
    const struct {
        const char* type;
        int32_t id;
    } rows[] = {{"YarusP2100", 223}, {"unipos", 300}, {"nlkbase", 330}};
    for (const auto& r : rows) {
        PrPinpadFactory::ProtRef p = byType(r.type);
        ASSERT_FALSE(p.isNull()) << r.type;
        EXPECT_EQ(p->getProtId(), r.id);
        EXPECT_EQ(inits()[r.id], 1);
    }
    // No type in these tests leads to id 320, so its creator is called directly.
    PrPinpadFactory::ProtRef castles = PrPinpadFactory::getProtCastlesMain(sess.get());
    ASSERT_FALSE(castles.isNull());
    EXPECT_EQ(castles->getProtId(), 320);
    EXPECT_EQ(inits()[320], 1);
}

TEST_F(FactoryTest, TypesWithoutCreatorAndEmptySlotsMakeNothing) {
    // "IPP320" differs from the served "ipp320" in case alone, which pins down the case-sensitive
    // comparison.
    for (const char* type : {"hypercom", "verifone", "emul", "nlkvip", "", "IPP320"}) {
        EXPECT_TRUE(byType(type).isNull()) << type;
        EXPECT_EQ(PrPinpadFactory::findCreator(type), nullptr) << type;
    }
    EXPECT_TRUE(inits().empty());

    // The creator for "ipp320" is still found here; the emptied slot is what leaves the reference
    // empty and writes the log line.
    EXPECT_TRUE(PrPinpadFactory::setDriverSlot(212, nullptr));
    EXPECT_TRUE(byType("ipp320").isNull());
    EXPECT_TRUE(log->contains("No driver for the protocol id 212!"));
    EXPECT_FALSE(PrPinpadFactory::setDriverSlot(999, nullptr));
    EXPECT_EQ(PrPinpadFactory::getDriverSlot(999), nullptr);
    EXPECT_TRUE(PrPinpadFactory::createByType(nullptr).isNull());
}

TEST_F(FactoryTest, OrvenaWithoutLibraryKeyRunsSelfTest) {
    options->m_sOrvenaPathDll = "";
    options->m_sOrvenaPathCfg = "";
    PrPinpadFactory::ProtRef p = byType("orvena");
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p->getProtId(), 340);
    EXPECT_EQ(inits()[340], 1);
    // The result text holds the code and then the quoted message with a prefix, while the recorded
    // calls keep the bare message that the later tests compare.
    EXPECT_EQ(rt->getRtResultText(),
              std::string("981 \"СИСТЕМНАЯ ОШИБКА:Error! The parameter prot.pinpad.orvena.dll is not defined!\""));
    ASSERT_EQ(rt->calls().size(), 1u);  // the configuration file is not checked
    EXPECT_EQ(rt->calls()[0].code, 981);
}

// A directory at the library path counts as a missing file. The recorded calls are cleared on each
// pass, so exactly one report belongs to each path.
TEST_F(FactoryTest, OrvenaWithMissingLibraryOrDirectoryRunsSelfTest) {
    for (const std::string& path : {dir.at("kolva.so"), dir.path}) {
        rt->clearCalls();
        options->m_sOrvenaPathDll = path;
        PrPinpadFactory::ProtRef p = byType("orvena");
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p->getProtId(), 340);
        ASSERT_EQ(rt->calls().size(), 1u);
        EXPECT_EQ(rt->calls()[0].code, 981);
        EXPECT_EQ(rt->calls()[0].text, "Error! The file " + path + " does not exist!");
    }
}

// Walks through three states of the configuration file: not named, named but absent, present. The
// first two are reported, yet 341 is made each time, so its count ends at 3 and 340 stays at 0.
TEST_F(FactoryTest, OrvenaWithLibraryChecksItsConfigFile) {
    const std::string lib = dir.at("kolva.so"), cfg = dir.at("kolva.cfg");
    pvtest::putFile(lib, "lib");
    options->m_sOrvenaPathDll = lib;

    options->m_sOrvenaPathCfg = "";
    PrPinpadFactory::ProtRef p = byType("orvena");
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p->getProtId(), 341);
    ASSERT_EQ(rt->calls().size(), 1u);
    EXPECT_EQ(rt->calls()[0].text, "Error! The parameter prot.pinpad.orvena.cfg is not defined!");

    rt->clearCalls();
    options->m_sOrvenaPathCfg = cfg;
    p = byType("orvena");
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p->getProtId(), 341);
    ASSERT_EQ(rt->calls().size(), 1u);
    EXPECT_EQ(rt->calls()[0].text, "Error! The config file " + cfg + " does not exist!");

    rt->clearCalls();
    pvtest::putFile(cfg, "cfg");
    p = byType("orvena");
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p->getProtId(), 341);
    EXPECT_TRUE(rt->calls().empty());
    EXPECT_EQ(inits()[341], 3);
    EXPECT_EQ(inits()[340], 0);
}

// The single report is the one about the library parameter; the empty slot adds no second call to
// the error handler.
TEST_F(FactoryTest, OrvenaWithEmptySlotReportsAndMakesNothing) {
    PrPinpadFactory::setDriverSlot(340, nullptr);
    options->m_sOrvenaPathDll = "";
    EXPECT_TRUE(byType("orvena").isNull());
    EXPECT_EQ(rt->calls().size(), 1u);
}

} // namespace
