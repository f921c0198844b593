/*
 * Drives a session object against a runtime double and a temporary directory, checking what it
 * returns, what it writes to disk and what it logs. The fixture hands the session its file names
 * through an options object in the data map, and shares one receipt with it, so a test sets
 * parameters on that receipt and reads results back from it. Records saved to trans.dat are the
 * input of the settlement: parseSettlFile() collects them into the receipt's list, and
 * createStSettlReceiptImage() then writes the report files and passes the image to the runtime.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "payvantor/base/AVantorSess.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "prot/impl/ecr/EcrEventNewRequest.h"
#include "prot/impl/ecr/simple/EcrDataRequestFull.h"
#include "prot/impl/ecr/simple/EcrDataRequestSimple.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/sess_runtime/StRecLines.h"
#include "testing/support/TempFiles.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using namespace prot::base;
using pvtest::makeStRecLine;
using prot::impl::ecr::EcrDataRequest;
using vantor::base::AVantorSess;

namespace {

// Answers the three virtual calls with fixed values, so the tests exercise the session's own
// methods with a plain receipt.
class TestVantorSess : public AVantorSess {
public:
    using AVantorSess::AVantorSess;
    bool initInstance() override { return true; }
    bool isContinue() override { return true; }
    GRefPtr<AReceipt> createSessReceipt() override { return GRefPtr<AReceipt>(new AReceipt()); }
};

// Each test gets a new directory, runtime and session, so neither files nor recorded calls carry
// over from one test to the next.
class VantorSess : public ::testing::Test {
protected:
    void SetUp() override {
        // The capture comes before the session is made, so a logger picked up at construction is
        // already the capturing one.
        log = pvtest::captureDefaultLogger();
        s = new TestVantorSess(&rt);
        GRefPtr<ProtOptions> opts(new ProtOptions());
        // The directory text carries its own trailing slash; the full names expected in
        // SettlementFileNames are this text followed by a file name.
        opts->m_sDbDsn = dir.path + "/";
        opts->m_sFlNameTrStorage = "trans.dat";
        opts->m_sFlNameRepSett = "repsettl.dat";
        // This is only the start of the daily file's name: the month, the day and ".dat" follow
        // it, as in sss1226.dat on 26 December.
        opts->m_sFlNameDbSett = "sss";
        // The session looks its options up under this key, and putting another object under it
        // replaces them. Wrapping the raw pointer a second time relies on the reference count
        // living in the object itself.
        s->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
        receipt = s->createSessReceipt();
        s->setSessReceipt(receipt.get());
    }
    GRefPtr<EcrDataRequest> requestFor(int protId) {
        // The event must be set first, because getCreateRequest() takes the protocol id from it
        // and gives null when there is none.
        s->setNewRequestEvent(new prot::impl::ecr::EcrEventNewRequest(protId, "1 10000 25"));
        return s->getCreateRequest();
    }
    std::string trans() const { return dir.at("trans.dat"); }

    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::TempDir dir{"pv_vsess"};
    pvtest::SessRuntimeDouble rt;
    // Members are destroyed in reverse order, so this reference is dropped before rt, whose
    // address the session was given.
    GRefPtr<TestVantorSess> s;
    GRefPtr<AReceipt> receipt;
};

// Ids 1, 2 and 11 share the simple form, while 12, 15, 16 and 17 each have a class of their own.
// Ids 3, 4, 13 and 14 are known but have no request object, which shows as null without an error
// call to the runtime.
TEST_F(VantorSess, RequestObjectByProtocolId) {
    const std::pair<int, const char*> rows[] = {
        {1, "EcrDataRequestSimple"}, {2, "EcrDataRequestSimple"}, {11, "EcrDataRequestSimple"},
        {12, "EcrDataRequestFull"},  {15, "EcrDataRequest15"},    {16, "EcrDataRequest16"},
        {17, "EcrDataRequest17"},    {3, nullptr},                {4, nullptr},
        {13, nullptr},               {14, nullptr}};
    for (const auto& row : rows) {
        GRefPtr<EcrDataRequest> req = requestFor(row.first);
        if (row.second == nullptr) {
            EXPECT_EQ(req.get(), nullptr) << row.first;
        } else {
            // ASSERT leaves the test here on null, so the next line never dereferences it.
            ASSERT_NE(req.get(), nullptr) << row.first;
            EXPECT_STREQ(req->getClassName(), row.second) << row.first;
        }
    }
    EXPECT_TRUE(rt.calls().empty());  // none of these is refused here
    EXPECT_TRUE(log->contains("nProtId=PROT_ECR_ID_17_NORDAX"));
}

// An unknown id does not give null: the caller gets a usable simple request, and the error travels
// separately through the runtime as 985. The ids cover a gap (9), zero, a negative value and the
// first one past 17.
TEST_F(VantorSess, UnknownProtocolIdGivesTheSimpleFormAnd985) {
    for (int id : {9, 0, -1, 18}) {
        // Clearing on each pass makes the count of one below hold for this id alone.
        rt.clearCalls();
        GRefPtr<EcrDataRequest> req = requestFor(id);
        ASSERT_NE(req.get(), nullptr) << id;
        EXPECT_STREQ(req->getClassName(), "EcrDataRequestSimple");
        ASSERT_EQ(rt.calls().size(), 1u) << id;
        EXPECT_EQ(rt.calls()[0].code, 985);
    }
    EXPECT_EQ(rt.getRtResultCode(), 985);
    EXPECT_TRUE(log->contains("nErr=901,nErrExt=985"));
    EXPECT_TRUE(log->contains("nProtId=PROT_ECR_ID_NOTDEF"));
}

// The setting is read again for each request, so a change takes effect without a new session. An
// absent setting gives 1, but one that is present and empty gives 0, not the default.
TEST_F(VantorSess, CashRegisterNumberFromTheSettings) {
    EXPECT_EQ(requestFor(1)->getReqEcrId(), 1);  // default "1"
    rt.setProperty("vantor.ecr.id", "7");
    EXPECT_EQ(requestFor(12)->getReqEcrId(), 7);
    rt.setProperty("vantor.ecr.id", "");
    EXPECT_EQ(requestFor(1)->getReqEcrId(), 0);
    EXPECT_EQ(requestFor(12)->getReqEcrId(), 0);
}

TEST_F(VantorSess, NoEventNoRequest) {
    EXPECT_EQ(s->getCreateRequest().get(), nullptr);
}

TEST_F(VantorSess, RequestObjectOfTheDataMap) {
    // With no request in the data map the object is null and the id is 0, so callers need no check
    // before asking for the id.
    EXPECT_EQ(s->getRequestObj(), nullptr);
    EXPECT_EQ(s->getRequestId(), 0);
    GRefPtr<EcrDataRequest> req = requestFor(1);
    req->setReqType(4);
    // getRequestObj() finds the request under this key, and getRequestId() then reports the type
    // set on it, here 4.
    s->putSessData("EcrDataRequest", GRefPtr<GBaseObj>(req.get()));
    EXPECT_EQ(s->getRequestObj(), req.get());
    EXPECT_EQ(s->getRequestId(), 4);
    EXPECT_EQ(s->getReceiptFileName(), "");
    EXPECT_EQ(s->getResulFileName(), "");
    EXPECT_NE(s->getInterface("AVantorSess"), nullptr);
    EXPECT_NE(s->getInterface("ASessObj"), nullptr);
}

TEST_F(VantorSess, StatusAndImageReachTheRuntime) {
    // The call returns the bare text, while the runtime state gets it with the level as two digits
    // in front: level 4 gives "#04" and the text.
    EXPECT_EQ(s->setAsynchSessNewState(enPrefAsynStateProgress, enLev04NeedCardInsert, "ВСТАВЬТЕ КАРТУ"),
              "ВСТАВЬТЕ КАРТУ");
    EXPECT_EQ(rt.getAsynchStateAct()->getCurrentState(), "#04ВСТАВЬТЕ КАРТУ");
    // An older image is put in first, so the check below proves replacement and not just a first
    // write.
    rt.getAsynchStateAct()->setRecImage("old", 1);
    EXPECT_EQ(s->setAsynchSessRecImage("img"), "img");
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "img");
    EXPECT_TRUE(log->contains("[SSTATUS=img]"));
}

TEST_F(VantorSess, SaveAppendsOneLineAndClearDeletes) {
    // Clearing is a success when the file is already absent, and it must not create one.
    EXPECT_TRUE(s->clearStReceipt());  // nothing to delete
    EXPECT_FALSE(pvtest::exists(trans()));

    receipt->setParam(F_TID, "00000042");
    receipt->setParam(F_ECRRNMB, "25");
    // The expected line is taken from the receipt itself, so the test fixes the framing (one line
    // per save, ended by CR LF) and not the field layout.
    const std::string line = receipt->getReceiptParams(nullptr);
    EXPECT_TRUE(s->saveStReceipt(receipt.get()));
    EXPECT_EQ(pvtest::getFile(trans()), line + "\r\n");
    // Saving the same receipt twice gives two equal lines; duplicates are not merged.
    EXPECT_TRUE(s->saveStReceipt(receipt.get()));
    EXPECT_EQ(pvtest::getFile(trans()), line + "\r\n" + line + "\r\n");

    // What was saved is found again.
    GRefPtr<AReceipt> found = s->getStReceiptNew(F_ECRRNMB, "25");
    ASSERT_NE(found.get(), nullptr);
    EXPECT_EQ(found->getParam(F_TID), "00000042");

    EXPECT_TRUE(s->clearStReceipt());
    EXPECT_FALSE(pvtest::exists(trans()));
    // A null receipt is the case that answers false; the tests below show true even where no
    // record could be stored.
    EXPECT_FALSE(s->saveStReceipt(nullptr));
}

// The result does not tell whether the record reached the disk. New options under the same key
// point the session at a directory that does not exist.
TEST_F(VantorSess, SaveIntoAMissingDirectoryStillAnswersTrue) {
    GRefPtr<ProtOptions> opts(new ProtOptions());
    opts->m_sDbDsn = dir.at("no/such/");
    opts->m_sFlNameTrStorage = "trans.dat";
    s->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
    EXPECT_TRUE(s->saveStReceipt(receipt.get()));
}

// A FIFO at the record's name neither holds the save nor takes the record;
// the log says why. Its other end is held here, so that nothing can block on
// it and a record written into it would wait there.
TEST_F(VantorSess, RecordAtAFifoIsNotWritten) {
    ASSERT_EQ(::mkfifo(trans().c_str(), 0600), 0);
    // O_RDWR makes this descriptor both reader and writer, and O_NONBLOCK keeps the later read
    // from waiting on an empty FIFO.
    const int peer = ::open(trans().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(s->saveStReceipt(receipt.get()));
    char b;
    // Because a writer is still open, an empty FIFO gives -1 here and not the 0 of an end of file;
    // a written record would give 1.
    EXPECT_EQ(::read(peer, &b, 1), -1);  // empty
    ::close(peer);
    EXPECT_TRUE(log->contains("AVantorSess::saveStReceipt()," + trans() +
                              " is not a regular file: the record is not written!"));
}

// Another user's file at the record's name keeps its bytes and its mode.
TEST_F(VantorSess, RecordAtAnotherUsersFileIsNotWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    pvtest::putFile(trans(), "theirs");
    ASSERT_EQ(::chown(trans().c_str(), 65534, 65534), 0);
    // Everybody may write at 0666, so it is the owner and not the permission bits that stops the
    // record. The mode is compared again after the save.
    ASSERT_EQ(::chmod(trans().c_str(), 0666), 0);
    EXPECT_TRUE(s->saveStReceipt(receipt.get()));
    EXPECT_EQ(pvtest::getFile(trans()), "theirs");
    EXPECT_EQ(pvtest::modeOf(trans()), 0666u);
    EXPECT_TRUE(log->contains("AVantorSess::saveStReceipt()," + trans() +
                              " is another user's file: the record is not written!"));
}

// Of the three records, those with result codes 0 and 20 are collected and the one with 5 is left
// out, so the list has two entries in file order.
TEST_F(VantorSess, SettlementCollectsTheApprovedRecords) {
    std::string all;
    all += makeStRecLine({{F_RESCODTBX, "0"}, {F_REQID, "1"}, {F_TID, "T1"}, {F_MID, "M1"}, {F_DATE, "151226"},
                          {F_TIME, "093000"}, {F_PAN, "4000***4433"}, {F_AUTHID, "A1"}, {F_AMOUNT, "10050"},
                          {F_TRANSACTIONFEE, "C150"}, {F_TOTAL, "10200"}, {F_RRN, "R1"}}) + "\r\n";
    all += makeStRecLine({{F_RESCODTBX, "5"}, {F_REQID, "1"}, {F_AMOUNT, "999"}}) + "\r\n";
    // The fee is a letter followed by digits: "C150" in the first record gives 150, and a lone "C"
    // gives 0.
    all += makeStRecLine({{F_RESCODTBX, "20"}, {F_REQID, "3"}, {F_TID, "T2"}, {F_MID, "M2"}, {F_AMOUNT, "700"},
                          {F_TRANSACTIONFEE, "C"}, {F_TOTAL, "700"}}) + "\r\n";
    pvtest::putFile(trans(), all);

    receipt->setParam(F_TID, "SESSTID");
    receipt->setParam(F_RRN, "SESSRRN");
    receipt->setParam(F_RESCOD, "000");
    receipt->setParam(F_VRESCODPINPAD, "PP");
    // This snapshot is compared after parsing, because the records carry fields such as F_TID and
    // F_RRN that the session receipt also holds and must not take over.
    const std::string before = receipt->getReceiptParams(nullptr);

    ASSERT_TRUE(s->parseSettlFile());
    ASSERT_TRUE(s->parseSettlFile());  // the list is collected afresh
    const auto& list = receipt->getSettlList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nOper, 1);
    EXPECT_EQ(list[0].sTid, "T1");
    EXPECT_EQ(list[0].sMid, "M1");
    // The date and time fields are joined as they stand, "151226" and "093000".
    EXPECT_EQ(list[0].sDtTm, "151226093000");
    EXPECT_EQ(list[0].sPan, "4000***4433");
    EXPECT_EQ(list[0].sAuthId, "A1");
    // Amounts keep the unit of the record: "10050" becomes 10050, not 100.50.
    EXPECT_DOUBLE_EQ(list[0].dAmount, 10050);
    EXPECT_DOUBLE_EQ(list[0].dFee, 150);
    EXPECT_DOUBLE_EQ(list[0].dTotal, 10200);
    EXPECT_EQ(list[1].nOper, 3);
    EXPECT_DOUBLE_EQ(list[1].dFee, 0);
    EXPECT_DOUBLE_EQ(list[1].dAmount, 700);
    // The session receipt keeps its own parameters.
    EXPECT_EQ(receipt->getReceiptParams(nullptr), before);
    EXPECT_EQ(receipt->getParam(F_RRN), "SESSRRN");
    EXPECT_EQ(receipt->getParam(F_TID), "SESSTID");
}

// Lines that are no whole record (a torn one in the middle, one glued onto
// the record after it, a last piece without its line end) are not counted.
TEST_F(VantorSess, SettlementCountsOnlyRecords) {
    const auto record = [](const char* amount) {
        return makeStRecLine({{F_RESCODTBX, "0"}, {F_REQID, "1"}, {F_AMOUNT, amount}, {F_TOTAL, amount}});
    };
    // Dropping the last five characters leaves a line that starts like a record but has lost its
    // end.
    const std::string torn = record("300").substr(0, record("300").size() - 5);
    pvtest::putFile(trans(), record("100") + "\r\n" + torn + "\r\n" + torn + record("200") + "\r\n" +
                                 record("400") + "\r\n" + torn);
    ASSERT_TRUE(s->parseSettlFile());
    const auto& list = receipt->getSettlList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(list[0].dAmount, 100);
    EXPECT_DOUBLE_EQ(list[1].dAmount, 400);
    EXPECT_TRUE(log->contains(" holds lines that are no whole record (the first: line 2): they are passed over"));
    s->endSettlement(AVantorSess::SettlEnd::Declined);
}

// A missing file is an error here, whereas clearStReceipt() accepts it.
TEST_F(VantorSess, SettlementWithoutTheFileFails) {
    EXPECT_FALSE(s->parseSettlFile());
    EXPECT_TRUE(log->contains("Error file " + trans() + " not exist!"));
    EXPECT_TRUE(log->contains("Exit,error,1!"));
}

TEST_F(VantorSess, SettlementFileNames) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char daily[32];
    // tm_mon counts from 0, hence the added 1; both numbers are padded, so 5 March gives
    // sss0305.dat.
    std::snprintf(daily, sizeof daily, "sss%02d%02d.dat", t.tm_mon + 1, t.tm_mday);
    EXPECT_EQ(s->getRepSettlFullFileName(), dir.at("repsettl.dat"));
    EXPECT_EQ(s->getDbRepSettlFullFileName(), dir.at(daily));
    EXPECT_TRUE(log->contains("Settl File Name=" + dir.at("repsettl.dat") + "!"));
}

TEST_F(VantorSess, SettlementFilesReceiveTheReportAndTheImage) {
    pvtest::putFile(trans(), makeStRecLine({{F_RESCODTBX, "0"}, {F_REQID, "1"}, {F_TID, "T1"}, {F_MID, "M1"},
                                            {F_AMOUNT, "10050"}, {F_TOTAL, "10050"}}) + "\r\n");
    receipt->setParam(F_RESCOD, "0");
    // Parsing comes first, because it fills the receipt's list of settled operations before the
    // image is made.
    ASSERT_TRUE(s->parseSettlFile());
    ASSERT_TRUE(s->createStSettlReceiptImage());
    const std::string report = pvtest::getFile(s->getRepSettlFullFileName());
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), report);
    // The daily file holds the receipt's own image, while the report file above matches the image
    // given to the runtime.
    EXPECT_EQ(pvtest::getFile(s->getDbRepSettlFullFileName()), receipt->getRecImage());
    EXPECT_TRUE(log->contains("AVantorSess::delExpiredFiles(),enter"));
    // The files only grow.
    ASSERT_TRUE(s->createStSettlReceiptImage());
    EXPECT_GT(pvtest::getFile(s->getRepSettlFullFileName()).size(), report.size());
}

// With F_ISORIG set to "1" the call still succeeds, but no report text is written and the
// runtime's older image is replaced by an empty one.
TEST_F(VantorSess, OriginalSettlementWritesNoReport) {
    receipt->setParam(F_ISORIG, "1");
    rt.getAsynchStateAct()->setRecImage("old", 1);
    ASSERT_TRUE(s->createStSettlReceiptImage());
    EXPECT_EQ(pvtest::getFile(s->getRepSettlFullFileName()), "");
    EXPECT_EQ(rt.getAsynchStateAct()->getRecImage(), "");
}

TEST_F(VantorSess, ReportFileThatCannotBeOpenedFails) {
    // A directory in the report's place cannot be opened for writing, even by root, so the failure
    // does not depend on who runs the test.
    ASSERT_EQ(::mkdir(dir.at("repsettl.dat").c_str(), 0755), 0);
    EXPECT_FALSE(s->createStSettlReceiptImage());
    EXPECT_TRUE(log->contains("Error open file " + dir.at("repsettl.dat") + "!"));
}

// The rows expect 0 for eleven digits starting with 79 or 89, 1 for the number starting with 1,
// and -1 for a wrong length, an empty text, a letter or the number starting with 70.
TEST_F(VantorSess, TelephoneNumbers) {
    const std::pair<const char*, int> rows[] = {{"79005551188", 0},  {"89005551188", 0}, {"70005551188", -1},
                                                {"19005551188", 1},  {"7900555118", -1}, {"790055511880", -1},
                                                {"", -1},            {"7abc5551188", -1}};
    for (const auto& row : rows)
        EXPECT_EQ(s->validateTelNmb(row.first), row.second) << row.first;
}

TEST_F(VantorSess, MenuText) {
    EXPECT_EQ(s->convertToMenu("A\rB"), "1.A\r\n2.B\r\n");
    EXPECT_EQ(s->convertToMenu("1\r2\r3\r4\r5\r6\r7\r8\r9"),
              "1.1\r\n2.2\r\n3.3\r\n4.4\r\n5.5\r\n6.6\r\n7.7\r\n");
    // Line feeds at the ends go; an empty piece keeps its number.
    EXPECT_EQ(s->convertToMenu("\nA\n\r\n\rC"), "1.A\r\n3.C\r\n");
    EXPECT_EQ(s->convertToMenu(""), "");
    EXPECT_EQ(s->convertToMenu(nullptr), "");
}

} // namespace
