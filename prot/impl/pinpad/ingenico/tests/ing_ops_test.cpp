// The housekeeping and operator commands of the Ingenico driver: each handler
// through the dispatcher on a bound driver, and the ones that shape a run
// (PING with a cancel file, MF:START) through the scripted pin pad.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/GStringUtils.h"
#include "ing_ops_fixture.h"
#include "prot/impl/pinpad/ingenico/IngOpsTables.h"
#include "testing/support/TempFiles.h"

namespace ingdrv {
namespace {

using pvtest::IngScript;
using namespace prot::impl::pinpad::ingenico;

// ---- tables

TEST(IngOpsTables, TimeOutRowsAndPinPadErrorCodes) {
    // Rows are found by id. Id 10 is the last one with a row; 11 and -1 give null, so a caller has
    // to check before reading the row.
    const IngTmOutRow* msg = findIngTmOutRow(7);
    ASSERT_NE(msg, nullptr);
    EXPECT_STREQ(msg->pszName, "enPrIngTmOutMsg");
    EXPECT_EQ(msg->nMs, 5000);
    ASSERT_NE(findIngTmOutRow(1), nullptr);
    EXPECT_EQ(findIngTmOutRow(1)->nMs, 110000);
    ASSERT_NE(findIngTmOutRow(10), nullptr);
    EXPECT_STREQ(findIngTmOutRow(10)->pszName, "enPrIngTmOutIdMax");
    EXPECT_EQ(findIngTmOutRow(11), nullptr);
    EXPECT_EQ(findIngTmOutRow(-1), nullptr);

    // The listed codes pass through unchanged and the others below become 981. The second list
    // holds close neighbours, such as 235 beside 236 and 402 beside 401, to catch a range check
    // where single codes are meant.
    for (int code : {221, 236, 305, 306, 401, 404, 999})
        EXPECT_EQ(getPpErrLibCode(code), code) << code;
    for (int code : {100, 0, 235, 402, 998})
        EXPECT_EQ(getPpErrLibCode(code), 981) << code;
}

// ---- TIMESYNC

struct TimeCase {
    // Value of the setting: "1" lets the handler answer with date and time, "0" makes it answer
    // ER.
    const char* tymeSync;
    const char* answer;
};

class IngOpsTime : public ::testing::TestWithParam<TimeCase> {};

// The session start is set to a fixed moment that the running clock will not match, so the
// expected text can only come from the session.
TEST_P(IngOpsTime, AnswersTheSessionStartNotTheCommandTime) {
    OpsEnv env;
    env.set("vantor.pinpad.tymesync", GetParam().tymeSync);
    env.prepareOps();
    // Read after prepareOps(), which puts the session in place. The time has to be changed before
    // the command is dispatched.
    basalt::sys::ASystemTime* start = env.sess->getSessStartTime();
    ASSERT_NE(start, nullptr);
    start->setYear(2024);
    start->setMonth(12);
    start->setDay(31);
    start->setHour(23);
    start->setMinute(59);
    start->setSecond(30);
    const std::string answer = env.cmd("TIMESYNC:");
    EXPECT_EQ(answer, GetParam().answer);
    // Checked for the ER case too: the date and time parameters are filled even when the pin pad
    // gets no time. Parameters 24 and 36 hold day, month and two-digit year; 25 ends at the
    // minutes and 37 includes the seconds.
    EXPECT_EQ(env.param(24), "311224");
    EXPECT_EQ(env.param(25), "2359");
    EXPECT_EQ(env.param(36), "311224");
    EXPECT_EQ(env.param(37), "235930");
}

// The literal is split after \x1b because a hex escape takes in as many hex digits as follow;
// joined, the 2 and 3 of the hour would become part of it.
INSTANTIATE_TEST_SUITE_P(Sync, IngOpsTime,
                         ::testing::Values(TimeCase{"1", "31122024\x1b" "23:59"}, TimeCase{"0", "ER"}));

TEST(IngOpsTimeText, IsFourteenBytes) {
    // Eight date digits, the ESC and five characters of time make 14. A wrongly joined literal
    // would change this count.
    EXPECT_EQ(std::string("31122024\x1b" "23:59").size(), 14u);
}

// ---- DEVICEOPEN

struct OpenCase {
    const char* hostProt;  // null: not set
    const char* answer;
};

class IngOpsOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(IngOpsOpen, ReportsTheHostChannel) {
    OpsEnv env;
    // A null case leaves the setting out altogether, which is different from setting it to an
    // empty text.
    if (GetParam().hostProt != nullptr)
        env.set("host.prot", GetParam().hostProt);
    env.prepareOps();
    EXPECT_EQ(env.cmd("DEVICEOPEN:1"), GetParam().answer);
}

// A missing setting answers like "simple", with 4; "ssl" and "alone" both give 3.
INSTANTIATE_TEST_SUITE_P(HostProt, IngOpsOpen,
                         ::testing::Values(OpenCase{nullptr, "OK:4"}, OpenCase{"simple", "OK:4"},
                                           OpenCase{"ssl", "OK:3"}, OpenCase{"alone", "OK:3"}));

// ---- SPRESULT

TEST(IngOps, SpecialResultStoresOnlyThePanHash) {
    // The steps build on each other in one environment: parameter 47 must stay empty through the
    // first two commands, be filled by the third and survive the fourth.
    OpsEnv env;
    env.prepareOps();
    // An unknown word is only logged and still answered OK, so the pin pad is not told of an
    // error.
    EXPECT_EQ(env.cmd("SPRESULT:XYZ:abc"), "OK");
    EXPECT_EQ(env.param(47), "");
    EXPECT_TRUE(env.logHas("ProtIngNIpp320::doCmdSPResult(),error,Unknown special command"));
    // The right word without a second colon has no value to store, and this is answered ER.
    EXPECT_EQ(env.cmd("SPRESULT:PANSHA"), "ER");
    EXPECT_EQ(env.param(47), "");
    EXPECT_TRUE(env.logHas("ProtIngNIpp320::doCmdSPResult(),error,nPos!=CHAR_BUF_ERROR!"));
    EXPECT_EQ(env.cmd("SPRESULT:PANSHA:abc"), "OK");
    EXPECT_EQ(env.param(47), "abc");
    // A word that only begins like the special command is another word.
    EXPECT_EQ(env.cmd("SPRESULT:PANSHAX:def"), "OK");
    EXPECT_EQ(env.param(47), "abc");
}

// The hash goes to parameter 47 and is starred in the log as 47 is.
TEST(IngOps, SpecialResultHashIsStarredInTheLog) {
    OpsEnv env;
    env.prepareOps();
    const std::string hash = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    EXPECT_EQ(env.cmd("SPRESULT:PANSHA:" + hash), "OK");
    EXPECT_EQ(env.param(47), hash);
    // The stored parameter keeps the full value while the log must not contain it anywhere; both
    // are checked because masking must not alter what is stored.
    EXPECT_FALSE(env.logHas(hash));
    // One star stands for each character, 64 here, so the length stays visible in the log.
    EXPECT_TRUE(env.logHas("---SPRESULT: PANSHA:" + std::string(hash.size(), '*')));
}

// ---- PING

struct PingCase {
    int oper;
    // Whether a cancel is asked for before the PING arrives.
    bool cancel;
    bool sessCancel;  // the cancel through the session's flag
    int savedLevel;   // -1: state saving off
    const char* answer;
    // Expected isCancelSent() afterwards. It can be true with an OK answer, as in the last case.
    bool sent;
    const char* logLine;
};

class IngOpsPing : public ::testing::TestWithParam<PingCase> {};

TEST_P(IngOpsPing, TellsThePinPadToCancelOnlyWhereItCan) {
    const PingCase& c = GetParam();
    pvtest::TempDir dir("pv_ingping");
    OpsEnv env;
    // Points the state file into the temporary directory, so a level saved by one case is not
    // found by another.
    env.set("prot.state.flname", (dir.path + "/astate.dat").c_str());
    env.prepareOps(c.oper);
    // Saving is switched on before the level is set. Cases with -1 do neither and keep the state
    // as prepared.
    if (c.savedLevel >= 0) {
        env.drv->getState()->setSaveEnabled(true);
        env.drv->getState()->setState(c.savedLevel);
    }
    if (c.cancel) {
        // There are two ways to ask for a cancel, the session's flag and the driver's own; PING
        // has to honour either.
        if (c.sessCancel)
            env.sess->setCancelRequest(true);
        else
            env.drv->setCancel(true);
    }
    EXPECT_EQ(env.cmd("PING:"), c.answer);
    EXPECT_EQ(env.drv->isCancelSent(), c.sent);
    EXPECT_EQ(env.drv->getProgLevel(), 0);
    if (c.logLine != nullptr) {
        EXPECT_TRUE(env.logHas(c.logLine)) << c.logLine;
    }
}

// Operations 1, 3, 9 and 10 turn the cancel into the answer, while 2 and 4 say OK although it was
// asked for. With state saving on, level 17 still answers CANCEL but logs CANCEL(2) instead of
// CANCEL(3), and level 18 answers OK.
INSTANTIATE_TEST_SUITE_P(
    Cases, IngOpsPing,
    ::testing::Values(PingCase{1, false, false, -1, "OK", false, nullptr},
                      PingCase{1, true, false, -1, "CANCEL", true, "Send CANCEL(3)!"},
                      PingCase{1, true, true, -1, "CANCEL", true, "Send CANCEL(3)!"},
                      PingCase{3, true, false, -1, "CANCEL", true, nullptr},
                      PingCase{9, true, false, -1, "CANCEL", true, nullptr},
                      PingCase{10, true, true, -1, "CANCEL", true, nullptr},
                      PingCase{2, true, false, -1, "OK", false, nullptr},
                      PingCase{4, true, true, -1, "OK", false, nullptr},
                      PingCase{1, true, false, 17, "CANCEL", true, "Send CANCEL(2)!"},
                      PingCase{1, true, false, 18, "OK", true, nullptr}));

TEST(IngOps, PingTakesTheProtocolMutexAgainOnItsThread) {
    OpsEnv env;
    env.prepareOps(1);
    env.drv->setCancel(true);
    // The main loop's thread may hold the protocol mutex around a command.
    basalt::base::GSynchAutoLock outer(env.drv->getProtMutex());
    // Holds the mutex on this same thread while the command runs. If the handler's lock were not
    // re-entrant, the PING below could not get it and no CANCEL would come back.
    ASSERT_TRUE(outer.isLocked());
    EXPECT_EQ(env.cmd("PING:"), "CANCEL");
}

// ---- MF:START and MF:OK

TEST(IngOps, MemoryCardEndRecordsItsCodesAnd951) {
    {
        OpsEnv env;
        // For operation 1 the receipt's code list gets the card code 17 while parameters 29 and 38
        // get 951. For operation 4 further down, the parameters carry the code itself, padded to
        // three digits as 017.
        env.prepareOps(1);
        EXPECT_EQ(env.cmd("MF:START 17"), "OK");
        EXPECT_EQ(env.receipt->getRetCode(0), 17);
        EXPECT_EQ(env.param(29), "951");
        EXPECT_EQ(env.param(38), "951");
        EXPECT_EQ(env.drv->getProgLevel(), 0);
        EXPECT_TRUE(env.drv->isCmdEndTr());
        EXPECT_TRUE(env.receipt->isEndTrFlag());
    }
    // A code that is no whole number is recorded as "no answer", never as
    // the number at its start or as 0.
    for (const char* params : {"17x", "4294967313", "-17"}) {
        // A new environment for each value keeps index 0 the code of this command. The value
        // 4294967313 is 2^32 + 17, which would turn into 17 if it were cut to 32 bits.
        OpsEnv env;
        env.prepareOps(1);
        EXPECT_EQ(env.cmd(std::string("MF:START") + params), "OK");
        EXPECT_EQ(env.receipt->getRetCode(0), 996) << params;
        EXPECT_EQ(env.param(29), "951");
    }
    {
        OpsEnv env;
        env.prepareOps(4);
        EXPECT_EQ(env.cmd("MF:START17"), "OK");
        EXPECT_EQ(env.param(29), "017");
        EXPECT_EQ(env.param(38), "017");
    }
    {
        OpsEnv env;
        env.prepareOps(1);
        EXPECT_EQ(env.cmd("MF:OK"), "OK");
        // MF:OK carries no code of its own, so 985 is recorded, and it must be the only entry.
        EXPECT_EQ(env.receipt->getRetCodeCount(), 1);
        EXPECT_EQ(env.receipt->getRetCode(0), 985);
        EXPECT_EQ(env.param(29), "951");
        EXPECT_TRUE(env.drv->isCmdEndTr());
    }
}

TEST(IngOps, MemoryCardStartEndsTheRun) {
    OpsEnv env;
    IngScript s;
    // The driver speaks first with its opening request; after that the simulator sends each
    // command and expects the given answer. No ENDTR is scripted, because MF:START has to end the
    // run by itself.
    s.expect(openBody()).exchange("BEGINTR:", "OK").exchange("MF:START17", "OK");
    env.prepare(s);
    env.run();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    // The opening request and the two answers make three.
    EXPECT_EQ(env.sim->frameCount(), 3u);
    EXPECT_EQ(env.param(29), "951");
    EXPECT_EQ(env.sess->codes(), std::vector<int>{951});
}

// ---- cancel through the cancel file, during a run

TEST(IngOps, CancelFileTurnsTheNextPingIntoCancel) {
    pvtest::TempDir ecr("pv_ingecr");
    OpsEnv env;
    env.set("prot.ecr.dir", (ecr.path + "/").c_str());
    env.set("prot.ecr.fl.cancel", "cancel.flg");
    // Longer than the 1200 ms of silence in the script, so the pause does not run into the receive
    // timeout.
    env.set("vantor.pinpad.recv.tmout", "3000");
    // Stand-alone: no host connection at the opening, whose failure would
    // record 999.
    env.set("host.prot", "alone");
    IngScript s;
    // The first PING has to be answered OK because no cancel file exists yet. The silence then
    // leaves time for the file to be written before the second PING.
    s.expect(openBody())
        .exchange("PING:", "OK")
        .silent(1200)
        .exchange("PING:", "CANCEL")
        .exchange("ENDTR", "OK");
    env.prepare(s);
    // Waits for the second frame, the answer to the first PING, before it creates the file.
    // Created earlier, the file could turn that first answer into CANCEL and break the script.
    std::thread cashier([&] {
        if (env.sim->waitFrames(2, 30000))
            pvtest::putFile(ecr.path + "/cancel.flg", "1");
    });
    env.run();
    // The thread uses env and ecr by reference, so it has to finish before either is destroyed.
    cashier.join();
    ASSERT_TRUE(env.sim->waitScriptDone(30000));
    EXPECT_TRUE(env.sim->failures().empty()) << env.sim->failures().front();
    EXPECT_TRUE(env.drv->isCancelSent());
    // No STORERC came: the receipt keeps the code of its clearing.
    EXPECT_EQ(env.param(29), "950");
}

// ---- STATUS

struct StatusCase {
    int level;             // the state object's level before
    const char* text;      // params of STATUS
    bool image;            // a receipt image is there
    int sentLevel;
    const char* sentText;  // null: the upper-cased params
    int levelAfter;
    bool extra;            // the image went along as the extra text
};

class IngOpsStatus : public ::testing::TestWithParam<StatusCase> {};

// One command is followed to four places: the status sent on, the driver's state level, the text
// list of the receipt and the count of operator requests.
TEST_P(IngOpsStatus, ShowsTheDisplayTextAtItsLevel) {
    const StatusCase& c = GetParam();
    OpsEnv env;
    env.prepareOps();
    env.drv->getState()->setState(c.level);
    if (c.image)
        env.receipt->appendRecImageLine("SLIP-1", true);
    EXPECT_EQ(env.cmd(std::string("STATUS:") + c.text), "OK");
    // The driver's own string helper does the upper-casing, since the texts are Cyrillic and a
    // plain byte-wise conversion would not do.
    const std::string upper = basalt::base::GStringUtils::toUpper(basalt::base::string_new<char>(c.text)).c_str();
    const std::vector<SentStatus> sent = env.rec->sent();
    ASSERT_EQ(sent.size(), 1u) << c.text;
    EXPECT_EQ(sent[0].level, c.sentLevel) << c.text;
    EXPECT_EQ(sent[0].text, c.sentText != nullptr ? std::string(c.sentText) : upper) << c.text;
    EXPECT_EQ(sent[0].hasExtra, c.extra) << c.text;
    if (c.extra) {
        EXPECT_EQ(sent[0].extra, "SLIP-1\n");
    }
    EXPECT_EQ(env.stateLevel(), c.levelAfter) << c.text;
    // The receipt keeps the upper-cased original even where another text is shown: the first case
    // displays ОБРАБОТКА ДАННЫХ but stores ОЖИДАЙТЕ, ИДЕТ.
    ASSERT_FALSE(env.receipt->getStatusTexts().empty());
    EXPECT_EQ(std::string(env.receipt->getStatusTexts().back().c_str()), upper);
    EXPECT_GE(env.drv->getProgLevel(), 10);
    EXPECT_EQ(env.drv->getOperReqCount(), 1);
}

// The same words can give different levels by the state before: КАРТА ПРОЧИТАНА sends 10 from
// level 0 but 14 from level 10. The sent level need not become the state: ВСТАВЬТЕ КАРТУ sends 4
// and leaves 0. ЗАБЕРИТЕ КАРТУ takes the receipt image along at level 21; without an image it
// sends 39, and at level 0 it sends 3 without the extra text.
INSTANTIATE_TEST_SUITE_P(
    Words, IngOpsStatus,
    ::testing::Values(StatusCase{0, "ожидайте, идет", false, 0, "ОБРАБОТКА ДАННЫХ", 0, false},
                      StatusCase{10, "ИДЕТ ОБМЕН", false, 0, nullptr, 10, false},
                      StatusCase{0, "ВСТАВЬТЕ КАРТУ", false, 4, nullptr, 0, false},
                      StatusCase{14, "ВСТАВЬТЕ КАРТУ", false, 14, nullptr, 14, false},
                      StatusCase{3, "предъявите карту", false, 4, nullptr, 3, false},
                      StatusCase{0, "ПОВТОРНО", false, 14, nullptr, 0, false},
                      StatusCase{0, "КККК", false, 14, nullptr, 0, false},
                      StatusCase{0, "КАРТА ПРОЧИТАНА", false, 10, nullptr, 10, false},
                      StatusCase{10, "КАРТА ПРОЧИТАНА", false, 14, nullptr, 14, false},
                      StatusCase{10, "ВВЕДИТЕ ПИН", false, 17, nullptr, 17, false},
                      StatusCase{0, "ПИН", false, 17, nullptr, 17, false},
                      StatusCase{21, "ЗАБЕРИТЕ КАРТУ", true, 21, nullptr, 21, true},
                      StatusCase{21, "ЗАБЕРИТЕ КАРТУ", false, 39, nullptr, 21, false},
                      StatusCase{0, "ЗАБЕРИТЕ КАРТУ", true, 3, nullptr, 3, false},
                      StatusCase{17, "ОДОБРЕНО", false, 17, nullptr, 17, false},
                      StatusCase{10, "", false, 10, "", 10, false}));

TEST(IngOps, StatusTextsAreListedForTheSettlementErrorBlock) {
    OpsEnv env;
    env.prepareOps(4);
    env.cmd("STATUS:связь с хостом");
    env.cmd("STATUS:ОТКАЗ");
    // Has to come after the STATUS commands, as the error block lists the texts gathered so far,
    // in order of arrival. The code 05 is printed as 5.
    env.cmd("STORERC:05");
    const std::string image = env.receipt->getRecImage();
    EXPECT_NE(image.find("==== Error 5 ====\nСВЯЗЬ С ХОСТОМ\nОТКАЗ\n==================\n"), std::string::npos)
        << image;
}

// ---- operator dialogs

TEST(IngOps, SecondOperatorDialogSetsCardInserted) {
    struct Row {
        const char* first;
        const char* second;
    };
    // The last row shows that a STATUS counts as the first operator request too, so a single
    // dialog after it already sets level 10.
    const Row rows[] = {{"MENU:1,Покупка", "YESNO:Отменить?"},
                        {"YESNO:Отменить?", "DATAENTRY:Код"},
                        {"DATAENTRY:Код", "MENU:1,Покупка"},
                        {"STATUS:ОДОБРЕНО", "MENU:1,Покупка"}};
    for (const Row& r : rows) {
        OpsEnv env;
        env.prepareOps();
        // Two "no" keys are enough for both commands of a row; without a key DATAENTRY would sit
        // out its full wait.
        env.drv->setKeySource(std::make_shared<QueueKeys>("nn"));
        // The level is compared with its value before the first command, not with a fixed number,
        // so only the second command may move it.
        const int before = env.stateLevel();
        env.cmd(r.first);
        EXPECT_EQ(env.stateLevel(), before) << r.first;
        env.cmd(r.second);
        EXPECT_EQ(env.stateLevel(), 10) << r.first << " then " << r.second;
        EXPECT_EQ(env.drv->getOperReqCount(), 2);
        EXPECT_GE(env.drv->getProgLevel(), 10);
    }
}

TEST(IngOps, MenuAndQuestionWithoutADialogAnswerMinusOne) {
    OpsEnv env;
    env.prepareOps();
    EXPECT_EQ(env.cmd("MENU:1,Покупка"), "-1:");
    EXPECT_EQ(env.cmd("YESNO:Отменить?"), "-1:");
    // The two log lines differ in content: the menu line shows the received params, the question's
    // line shows the answer.
    EXPECT_TRUE(env.logHas("ProtIngNIpp320::doCmdMenu(),s=1,Покупка!"));
    EXPECT_TRUE(env.logHas("ProtIngNIpp320::doCmdYesNo(),s=-1:!"));
}

struct KeyCase {
    const char* keys;
    const char* answer;
    size_t left;  // keys not read
};

class IngOpsDataEntry : public ::testing::TestWithParam<KeyCase> {};

TEST_P(IngOpsDataEntry, YesAndNoKeysEndTheWait) {
    OpsEnv env;
    env.prepareOps();
    // Kept as a shared pointer so the test can still ask for the unread keys after the driver has
    // used the source.
    auto keys = std::make_shared<QueueKeys>(GetParam().keys);
    env.drv->setKeySource(keys);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(env.cmd("DATAENTRY:Введите код"), GetParam().answer);
    // Well under the 5 seconds that DATAENTRY waits without a key, which shows that the key ended
    // the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(keys->left(), GetParam().left);
    EXPECT_TRUE(env.logHas(std::string("ProtIngNIpp320::doCmdDataEntry(),s=") + GetParam().answer + "!"));
}

// Other keys are skipped: in "a7 Yn" the a, 7 and space are read and ignored, Y answers 1: and the
// n stays unread. A carriage return means yes but a line feed does not, so "\nqN" reaches the N
// and answers 0:.
INSTANTIATE_TEST_SUITE_P(Keys, IngOpsDataEntry,
                         ::testing::Values(KeyCase{"Y", "1:", 0}, KeyCase{"y", "1:", 0}, KeyCase{"\r", "1:", 0},
                                           KeyCase{"n", "0:", 0}, KeyCase{"N", "0:", 0},
                                           KeyCase{"\x1b", "0:", 0}, KeyCase{"a7 Yn", "1:", 1},
                                           KeyCase{"\nqN", "0:", 0}));

} // namespace
} // namespace ingdrv
