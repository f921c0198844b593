// The option table and the protocol options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/config/AProperties.h"
#include "prot/base/ProtOptTable.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/tests/ProtTestSupport.h"

using namespace prot::base;
using basalt::base::GRefPtr;
using basalt::utils::prop::AProperties;

namespace {

// Each test gets a fresh store and a fresh options object. Values put in with set() reach the
// options only through a later initInstance call, so the order is set, initInstance, check.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prottest::quietDefaultLogger();
        store = basalt::utils::prop::createProperties();
        opts = new ProtOptions();
    }
    // Keys here are the full option names, including the index for numbered options, for example
    // "vantor.pinpad.tid.3".
    void set(const char* key, const char* value) { store->setProperty(key, value); }

    GRefPtr<AProperties> store;
    GRefPtr<ProtOptions> opts;
};

using Member = ProtOptions::String ProtOptions::*;
// Pairs a text member with its expected value through a pointer to member, so one table serves two
// tests: the values after initInstance on an empty store, and the empty strings before it. The
// name is only for the failure message. A new text member needs a row here to be covered by either
// test.
struct Expect {
    const char* name;
    Member member;
    const char* value;
};

// Every text member with the value an empty configuration gives.
const Expect kDefaults[] = {
    {"m_sCfgFileName", &ProtOptions::m_sCfgFileName, ""},
    {"m_sHostMode", &ProtOptions::m_sHostMode, "ien"},
    {"m_sPosDebug", &ProtOptions::m_sPosDebug, "off"},
    {"m_sPosProt", &ProtOptions::m_sPosProt, "smart"},
    {"m_sPosType", &ProtOptions::m_sPosType, "hypercom"},
    {"m_sHostProt", &ProtOptions::m_sHostProt, "simple"},
    {"m_sPosMode", &ProtOptions::m_sPosMode, "ingen"},
    {"m_sPosVers", &ProtOptions::m_sPosVers, "VELT2PA.08S"},
    {"m_sPosRequestNoDel", &ProtOptions::m_sPosRequestNoDel, "0"},
    {"m_sHostThread", &ProtOptions::m_sHostThread, "0"},
    {"m_sDbDsn", &ProtOptions::m_sDbDsn, ""},
    {"m_sFlNameTrStorage", &ProtOptions::m_sFlNameTrStorage, "trans.dat"},
    {"m_sFlNameRepSett", &ProtOptions::m_sFlNameRepSett, "repsettl.dat"},
    {"m_sFlNmPosJourn", &ProtOptions::m_sFlNmPosJourn, "appjrn.dat"},
    {"m_sFlNameDbSett", &ProtOptions::m_sFlNameDbSett, "sss"},
    {"m_sFlNameState", &ProtOptions::m_sFlNameState, "astate.dat"},
    {"m_sStateFlag", &ProtOptions::m_sStateFlag, "0"},
    {"m_sTmOutPinPad", &ProtOptions::m_sTmOutPinPad, "30000"},
    {"m_sTmOutPinPadForReceive", &ProtOptions::m_sTmOutPinPadForReceive, "3000"},
    {"m_sTmOutHostConnect", &ProtOptions::m_sTmOutHostConnect, "60000"},
    {"m_sTmOutHost", &ProtOptions::m_sTmOutHost, "60000"},
    {"m_sTmOutTms", &ProtOptions::m_sTmOutTms, "600"},
    {"m_sTmOutTotalSession", &ProtOptions::m_sTmOutTotalSession, "130000"},
    {"m_sPinpadTmOutResp", &ProtOptions::m_sPinpadTmOutResp, "50"},
    {"m_sPinPadTmOutStart", &ProtOptions::m_sPinPadTmOutStart, "29000"},
    {"m_sSessTmBtCanceOff", &ProtOptions::m_sSessTmBtCanceOff, "0"},
    {"m_sTmOutEchoTest", &ProtOptions::m_sTmOutEchoTest, ""},
    {"m_sIsReadTrack1", &ProtOptions::m_sIsReadTrack1, "0"},
    {"m_sIsReadTrack2Chip", &ProtOptions::m_sIsReadTrack2Chip, "0"},
    {"m_sIsReadTrack2Old", &ProtOptions::m_sIsReadTrack2Old, "0"},
    {"m_sTrack2ChipName", &ProtOptions::m_sTrack2ChipName, "CHIPCARD"},
    {"m_sTestId", &ProtOptions::m_sTestId, ""},
    {"m_sUiDlgPinpad", &ProtOptions::m_sUiDlgPinpad, "1"},
    {"m_sUiDlgBtCancel", &ProtOptions::m_sUiDlgBtCancel, "0"},
    {"m_sUiTypeTopmost", &ProtOptions::m_sUiTypeTopmost, "1"},
    {"m_sIsSerDevNoBlk", &ProtOptions::m_sIsSerDevNoBlk, "0"},
    {"m_sOpParWrkKey", &ProtOptions::m_sOpParWrkKey, "recon"},
    {"m_sOpParVoid", &ProtOptions::m_sOpParVoid, "invnmb"},
    {"m_sOpParSbpVoid", &ProtOptions::m_sOpParSbpVoid, ""},
    {"m_sMfTmDetect", &ProtOptions::m_sMfTmDetect, "30"},
    {"m_sAsyncMsgAngl", &ProtOptions::m_sAsyncMsgAngl, "0"},
    {"m_sProtCout", &ProtOptions::m_sProtCout, "0"},
    {"m_sTymeSync", &ProtOptions::m_sTymeSync, "1"},
    {"m_sEcrDir", &ProtOptions::m_sEcrDir, "0"},
    {"m_sEcrFlCancel", &ProtOptions::m_sEcrFlCancel, "0"},
    {"m_sOrvenaPathDll", &ProtOptions::m_sOrvenaPathDll, ""},
    {"m_sOrvenaPathCfg", &ProtOptions::m_sOrvenaPathCfg, ""},
    {"m_sCardReaddMode", &ProtOptions::m_sCardReaddMode, "es"},
    {"m_sDlgMode", &ProtOptions::m_sDlgMode, "undlg_off"},
    {"m_sDlgErrMsg01", &ProtOptions::m_sDlgErrMsg01, ""},
    {"m_sIsAutoSettl", &ProtOptions::m_sIsAutoSettl, ""},
    {"m_sVoidAsRefund", &ProtOptions::m_sVoidAsRefund, ""},
    {"m_sRefundAsVoid", &ProtOptions::m_sRefundAsVoid, ""},
    {"m_sIdAsDepart", &ProtOptions::m_sIdAsDepart, ""},
    {"m_sRespPrefStrLen", &ProtOptions::m_sRespPrefStrLen, ""},
    {"m_sPosProg", &ProtOptions::m_sPosProg, "stand"},
};

TEST_F(OptionsTest, EmptyStoreGivesTheDefaultColumn) {
    ASSERT_TRUE(opts->initInstance(store.get()));
    for (const Expect& e : kDefaults)
        EXPECT_EQ(e.value, (*opts).*(e.member)) << e.name;
    for (int i = 0; i < ProtOptions::TID_COUNT; ++i)
        EXPECT_EQ("", opts->m_arrTid[i]) << i;
    // The default card record has no comma, so all of it becomes the application id, and the name
    // and label stay empty.
    for (int i = 0; i < ProtOptions::CARD_ID_COUNT; ++i) {
        EXPECT_EQ("000000.notdef", opts->m_arrCardId[i].sAppId) << i;
        EXPECT_EQ("", opts->m_arrCardId[i].sCardName) << i;
        EXPECT_EQ("", opts->m_arrCardId[i].sLabel) << i;
    }
}

// The defaults come from initInstance and not from the constructor, so an object that was never
// initialised reads as empty strings, even for options that have a default.
TEST_F(OptionsTest, EveryMemberIsEmptyBeforeInit) {
    for (const Expect& e : kDefaults)
        EXPECT_EQ("", (*opts).*(e.member)) << e.name;
    EXPECT_EQ("", opts->m_arrCardId[11].sAppId);
    EXPECT_STREQ("ProtOptions", opts->getClassName());
    EXPECT_NE(nullptr, opts->getInterface("ProtOptions"));
    EXPECT_NE(nullptr, opts->getInterface("APrData"));
    EXPECT_EQ(nullptr, opts->getInterface("PrDataPan"));
    // Options are not read from a message: parse fails and sets the return code to -1, whereas the
    // base class parse leaves the code as it was.
    EXPECT_FALSE(opts->parse("x", 1, 0));
    EXPECT_EQ(-1, opts->getRetCode());
    EXPECT_EQ("", opts->toString());
}

// m_sPosMode is derived from host.prot: exactly "alone" gives "ingalone", and the other values
// give "ingen". The comparison heeds case, as "Alone" shows.
TEST_F(OptionsTest, HostProtDecidesPosMode) {
    struct Case {
        const char* prot;
        const char* mode;
    } cases[] = {{"alone", "ingalone"}, {"ssl", "ingen"}, {"simple", "ingen"}, {"Alone", "ingen"}};
    // The same object is initialised again for each case, so "ssl" coming after "alone" also
    // proves that a second initInstance replaces the derived value.
    for (const Case& c : cases) {
        set("host.prot", c.prot);
        ASSERT_TRUE(opts->initInstance(store.get()));
        EXPECT_EQ(c.mode, opts->m_sPosMode) << c.prot;
        EXPECT_EQ(c.prot, opts->m_sHostProt);
    }
}

// A "/" is added only when the path ends in neither "/" nor "\", so "x" becomes "x/" and a path
// ending in a backslash keeps it. An empty value stays empty, as the table of defaults shows, and
// does not turn into the root directory.
TEST_F(OptionsTest, DbDsnGetsOneTrailingSeparator) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"db/d", "db/d/"}, {"db/d/", "db/d/"}, {"C:\\d\\", "C:\\d\\"}, {"x", "x/"}};
    for (const Case& c : cases) {
        set("prot.db.dsn", c.in);
        ASSERT_TRUE(opts->initInstance(store.get()));
        EXPECT_EQ(c.out, opts->m_sDbDsn) << c.in;
    }
}

// A card record is split at commas into application id, card name and label. Spaces around each
// part are removed and a fourth part is ignored. " A0 , VISA , MYVISA , x" thus gives "A0", "VISA"
// and "MYVISA".
TEST_F(OptionsTest, CardNameRecordsAndTerminalIds) {
    set("vantor.card.id.4", " A0 , VISA , MYVISA , x");
    set("vantor.card.id.0", "NOCOMMA");
    set("vantor.card.id.11", "A1,,LBL");
    set("vantor.pinpad.tid.3", "T0480016");
    set("vantor.pinpad.tid.9", "Z9");
    ASSERT_TRUE(opts->initInstance(store.get()));
    EXPECT_EQ("A0", opts->m_arrCardId[4].sAppId);
    EXPECT_EQ("VISA", opts->m_arrCardId[4].sCardName);
    EXPECT_EQ("MYVISA", opts->m_arrCardId[4].sLabel);
    // Without a comma the whole value is the application id. An empty middle part keeps its place:
    // "A1,,LBL" leaves the name empty and does not shift "LBL" into it.
    EXPECT_EQ("NOCOMMA", opts->m_arrCardId[0].sAppId);
    EXPECT_EQ("", opts->m_arrCardId[0].sCardName);
    EXPECT_EQ("", opts->m_arrCardId[0].sLabel);
    EXPECT_EQ("A1", opts->m_arrCardId[11].sAppId);
    EXPECT_EQ("", opts->m_arrCardId[11].sCardName);
    EXPECT_EQ("LBL", opts->m_arrCardId[11].sLabel);
    // Indexes that were not set keep their defaults, so a gap in the numbering does not move later
    // entries.
    EXPECT_EQ("000000.notdef", opts->m_arrCardId[5].sAppId);
    EXPECT_EQ("T0480016", opts->m_arrTid[3]);
    EXPECT_EQ("Z9", opts->m_arrTid[9]);
    EXPECT_EQ("", opts->m_arrTid[0]);
}

TEST_F(OptionsTest, StoredValuesOverrideDefaults) {
    set("prot.state.flag", "1");
    set("prot.sess.tmout.echotest", "5000");
    set("vantor.pinpad.type", "ipp320");
    set("prot.async.msg.angl", "1");
    set("prot.ecr.dir", "/tmp/ecr/");
    set("vantor.pinpad.op.sbp.void", "pp");
    ASSERT_TRUE(opts->initInstance(store.get()));
    // m_sStateFlag is the exception in this test: it reads "0" although the store holds "1". The
    // other members checked here take the stored value.
    EXPECT_EQ("0", opts->m_sStateFlag);
    // This option has no default in the table, but a stored value is still taken.
    EXPECT_EQ("5000", opts->m_sTmOutEchoTest);
    EXPECT_EQ("ipp320", opts->m_sPosType);
    EXPECT_EQ("1", opts->m_sAsyncMsgAngl);
    EXPECT_EQ("/tmp/ecr/", opts->m_sEcrDir);
    EXPECT_EQ("pp", opts->m_sOpParSbpVoid);
}

// The refusal comes before the defaults are applied: m_sPosType is still empty and not "hypercom".
TEST_F(OptionsTest, NullStoreIsRefused) {
    EXPECT_FALSE(opts->initInstance(nullptr));
    EXPECT_EQ("", opts->m_sPosType);
}

// Fixes the exact lines and their order, which differs from the member order in kDefaults. Some
// members, for example m_sTmOutTms and m_sUiDlgPinpad, do not appear in the expected block, so a
// member added to the class needs a line here only if traceData writes it.
TEST_F(OptionsTest, TraceDataWritesTheLineSequence) {
    set("vantor.pinpad.tid.2", "T2");
    set("vantor.pinpad.op.sbp.void", "pp");
    ASSERT_TRUE(opts->initInstance(store.get()));
    // The capture logger is made after initInstance and handed only to traceData, so what
    // initInstance may log is not mixed in.
    GRefPtr<pvtest::CaptureLogger> log = pvtest::makeCaptureLogger();
    opts->traceData(log.get());

    const std::string dashes(47, '-');
    std::vector<std::string> expected = {
        dashes,
        "m_sHostMode=ien",
        "m_sPosDebug=off",
        "m_sPosProt=smart",
        "m_sPosType=hypercom",
        "m_sPosMode=ingen",
        "m_sPosVers=VELT2PA.08S",
        "m_sPosRequestNoDel=0",
        "m_sHostThread=0",
        "m_sHostProt=simple",
        "m_sDbDsn=",
        "m_sFlNameTrStorage=trans.dat",
        "m_sFlNameRepSett=repsettl.dat",
        "m_sFlNameDbSett=sss",
        "m_sFlNameState=astate.dat",
        "m_sFlNmPosJourn=appjrn.dat",
        "m_sStateFlag=0",
        "vvvvvvvvvvvvvvv TIMEOUTS vvvvvvvvvvvvvvv",
        "m_sTmOutPinPad=30000",
        "m_sTmOutPinPadForReceive=3000",
        "m_sTmOutHostConnect=60000",
        "m_sTmOutHost=60000",
        "m_sTmOutTotalSession=130000",
        "m_sSessTmBtCanceOff=0",
        "m_sPinpadTmOutResp=50",
        "m_sPinPadTmOutStart=29000",
        "^^^^^^^^^^^^^^^ TIMEOUTS ^^^^^^^^^^^^^^^",
        "m_sIsReadTrack1=0",
        "m_sIsReadTrack2Chip=0",
        "m_sTrack2ChipName=CHIPCARD",
        "m_sIsReadTrack2Old=0",
        "m_sTestId=",
    };
    // All ten terminal ids are written, the empty ones too. Only index 2 was set, which gives
    // "m_arrTid[2]=T2" between lines such as "m_arrTid[1]=".
    for (int i = 0; i < 10; ++i)
        expected.push_back("m_arrTid[" + std::to_string(i) + "]=" + (i == 2 ? "T2" : ""));
    for (const char* s : {"m_sIsSerDevNoBlk=0", "m_sOpParWrkKey=recon", "m_sOpParVoid=invnmb", "m_sOpParSbpVoid=pp",
                          "m_sMfTmDetect=30", "m_sOrvenaPathDll=", "m_sOrvenaPathCfg=", "m_sCardReaddMode=es",
                          "m_sDlgMode=undlg_off", "m_sDlgErrMsg01=", "m_sIsAutoSettl=", "m_sVoidAsRefund=",
                          "m_sIdAsDepart="})
        expected.push_back(s);
    expected.push_back(dashes);

    std::vector<pvtest::CapturedLine> lines = log->lines();
    // Lines logged ahead of the block are skipped by searching for the opening dashes, so the
    // comparison does not depend on how many there are.
    size_t first = 0;
    while (first < lines.size() && lines[first].text != dashes)
        ++first;
    // Guards the indexing below. If the dashes were not found, first equals lines.size() and the
    // test stops here instead of reading past the end.
    ASSERT_LE(first + expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i], lines[first + i].text) << i;
        // Each line of the block, dashes and headings included, must be logged at level 4.
        EXPECT_EQ(4, lines[first + i].level) << i;
    }
    EXPECT_TRUE(log->contains("ProtOptions::traceData"));

    opts->traceData(nullptr);  // no logger: nothing happens
}

// getOptDefault gives an empty string both for a key whose default is empty and for a key without
// one; only hasOptDefault tells them apart. "vantor.pinpad.tid.9" has an empty default,
// "prot.sess.tmout.echotest" has none. A number at the end is accepted for the card id and
// terminal id keys, but "vantor.pinpad.type.3" is unknown.
TEST(OptionTable, DefaultsAndLookups) {
    struct Case {
        const char* key;
        bool hasDefault;
        const char* def;
    } cases[] = {
        {OPT_VANTOR_PINPAD_TYPE, true, "hypercom"},
        {"vantor.pinpad.line.ip", true, "127.0.0.1"},
        {"vantor.sa.ip", true, "127.0.0.1"},
        {"host.ip", true, "127.0.0.1"},
        {"host.tms.ip", true, "127.0.0.1"},
        {"host.port", true, "1430"},
        {"prot.sess.tmout.echotest", false, ""},
        {"vantor.pinpad.op.sbp.void", false, ""},
        {"prot.async.msg.angl", true, "0"},
        {"vantor.rec.connector", true, "\n\n"},
        {"vantor.card.id.7", true, "000000.notdef"},
        {"vantor.pinpad.tid.9", true, ""},
        {"vantor.pinpad.tid.asdepart", false, ""},
        {"vantor.ecr.id", true, "1"},
        {"ui.dlg.pinpad", true, "1"},
        {"vantor.rec.title.fee", true, "КОМИССИЯ БРОВА(АО):"},
        {"no.such.key", false, ""},
        {"vantor.pinpad.type.3", false, ""},
    };
    for (const Case& c : cases) {
        // The key is printed on failure, since the hex text alone would not show which row is
        // wrong.
        EXPECT_EQ(c.hasDefault, hasOptDefault(c.key)) << c.key;
        EXPECT_EQ(prottest::hex(c.def), prottest::hex(getOptDefault(c.key))) << c.key;
    }
    EXPECT_EQ(nullptr, findProtOpt("no.such.key"));
    EXPECT_EQ(nullptr, findProtOpt(nullptr));
    // The list of values ends with a null pointer: indexes 0 to 8 are filled here and 9 is the
    // end. The default need not be the first entry, as this option starts with "emul" but defaults
    // to "hypercom".
    const StProtOptDscr* type = findProtOpt("vantor.pinpad.type");
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("emul", type->arrValues[0]);
    EXPECT_STREQ("orvena", type->arrValues[8]);
    EXPECT_EQ(nullptr, type->arrValues[9]);
    // A key can have a row and listed values and still have no default, so "5000" here is not what
    // readOption would return for an empty store.
    EXPECT_STREQ("5000", findProtOpt("prot.sess.tmout.echotest")->arrValues[0]);

    // Keys are unique.
    int count = 0;
    const StProtOptDscr* table = getProtOptTable(&count);
    // The lower limit keeps the check below from passing on an empty or cut table.
    ASSERT_GT(count, 100);
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            ASSERT_STRNE(table[i].sKey, table[j].sKey);
}

// A missing key falls back to the table's default, and a null store is treated the same way.
// Without a default the text is empty, which readOptionInt turns into 0.
TEST(OptionTable, ReadOptionUsesTheTable) {
    prottest::quietDefaultLogger();
    GRefPtr<AProperties> store = basalt::utils::prop::createProperties();
    EXPECT_EQ("30000", readOption(store.get(), OPT_VANTOR_PINPAD_TIMEOUT));
    EXPECT_EQ(30000, readOptionInt(store.get(), OPT_VANTOR_PINPAD_TIMEOUT));
    EXPECT_EQ("", readOption(store.get(), OPT_PROT_SESS_TMOUT_ECHOTEST));
    EXPECT_EQ(0, readOptionInt(store.get(), OPT_PROT_SESS_TMOUT_ECHOTEST));
    // The index is appended to the key after a dot, so this reads "vantor.card.id.3".
    // makeIndexedKey, checked last, builds the same form.
    EXPECT_EQ("000000.notdef", readOption(store.get(), OPT_VANTOR_CARD_ID, 3));
    store->setProperty("vantor.pinpad.timeout", "12x");
    // The number is read from the leading digits and the rest is ignored, so "12x" gives 12 and
    // not the default of 30000.
    EXPECT_EQ(12, readOptionInt(store.get(), OPT_VANTOR_PINPAD_TIMEOUT));
    store->setProperty("vantor.pinpad.timeout", "");
    // A stored empty value wins over the default: only a key absent from the store falls back to
    // "30000". Clearing an option is thus not the same as removing it.
    EXPECT_EQ("", readOption(store.get(), OPT_VANTOR_PINPAD_TIMEOUT));
    EXPECT_EQ("hypercom", readOption(nullptr, OPT_VANTOR_PINPAD_TYPE));
    EXPECT_EQ("vantor.pinpad.tid.4", makeIndexedKey(OPT_VANTOR_PINPAD_TID, 4));
}

// Whether a value is starred depends on the key: the work key and the password show "***", while a
// port is shown as it is.
TEST(OptionTable, SecretValuesAreShownStarred) {
    EXPECT_STREQ("***", shownOptValue(OPT_VANTOR_SA_WRKKEY, getOptDefault(OPT_VANTOR_SA_WRKKEY)));
    EXPECT_STREQ("***", shownOptValue(OPT_HOST_SSL_PWD, "secret"));
    EXPECT_STREQ("9000", shownOptValue(OPT_VANTOR_SA_PORT, "9000"));
    // getOptDefault itself returns the plain value. Code that logs or displays an option must pass
    // the value through shownOptValue first.
    EXPECT_STREQ("C07D1A93F2B6E840A5D39C1F62E07B58", getOptDefault(OPT_VANTOR_SA_WRKKEY));
}

} // namespace
