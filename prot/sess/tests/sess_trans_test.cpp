#include <gtest/gtest.h>

#include <string>

#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"
#include "testing/sess_runtime/StRecLines.h"
#include "testing/support/TempFiles.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using namespace prot::base;
using pvtest::makeStRecLine;

namespace {

class TransLookup : public ::testing::Test {
protected:
    void SetUp() override {
        log = pvtest::captureDefaultLogger();
        s = new pvtest::SessDouble(&rt);
        // The directory option carries its trailing separator.
        GRefPtr<ProtOptions> opts(new ProtOptions());
        opts->m_sDbDsn = dir.path + "/";
        opts->m_sFlNameTrStorage = "trans.dat";
        s->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
    }
    void writeTrans(const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& l : lines)
            all += l + "\r\n";
        pvtest::putFile(dir.at("trans.dat"), all);
    }
    GRefPtr<pvtest::CaptureLogger> log;
    pvtest::TempDir dir{"pv_trans"};
    pvtest::SessRuntimeDouble rt;
    GRefPtr<pvtest::SessDouble> s;
};

TEST_F(TransLookup, FileNameFromTheOptions) {
    EXPECT_EQ(s->getStRecFullFileName(), dir.at("trans.dat"));
    EXPECT_TRUE(log->contains("Trans File Name=" + dir.at("trans.dat") + "!"));
}

TEST_F(TransLookup, FileNameWithoutOptionsIsTheBareName) {
    GRefPtr<pvtest::SessDouble> plain(new pvtest::SessDouble(&rt));
    EXPECT_EQ(plain->getStRecFullFileName(), "trans.dat");
}

TEST_F(TransLookup, FindsAStoredReceiptNumberWithLeadingZeros) {
    writeTrans({makeStRecLine({{F_ECRRNMB, "1457"}, {F_RRN, "A"}}),
                makeStRecLine({{F_ECRRNMB, "000457"}, {F_RRN, "B"}}),
                makeStRecLine({{F_ECRRNMB, "457"}, {F_RRN, "C"}})});
    GRefPtr<AReceipt> r = s->getStReceiptNew(F_ECRRNMB, "457");
    ASSERT_NE(r.get(), nullptr);
    EXPECT_EQ(r->getParam(F_RRN), "B");
    EXPECT_EQ(r->getParam(F_ECRRNMB), "000457");
    EXPECT_TRUE(log->contains("was found!"));
    // Leading zeros of the wanted value are ignored too.
    EXPECT_EQ(s->getStReceiptNew(F_ECRRNMB, "0001457")->getParam(F_RRN), "A");
}

TEST_F(TransLookup, NoMatchOrNoFileGivesAnEmptyReference) {
    EXPECT_EQ(s->getStReceiptNew(F_ECRRNMB, "457").get(), nullptr);  // no file
    writeTrans({makeStRecLine({{F_ECRRNMB, "458"}}), makeStRecLine({})});
    EXPECT_EQ(s->getStReceiptNew(F_ECRRNMB, "457").get(), nullptr);
    EXPECT_TRUE(log->contains("Record not finded!"));
    // An empty stored value never matches, not even an empty wanted one.
    EXPECT_EQ(s->getStReceiptNew(F_RRN, "").get(), nullptr);
}

// A record that a kill cut at the end of the file (no line end) is no
// record: the lookup never takes it.
TEST_F(TransLookup, RecordCutAtTheEndIsNotRead) {
    writeTrans({makeStRecLine({{F_ECRRNMB, "458"}, {F_RRN, "A"}})});
    const std::string whole = pvtest::getFile(dir.at("trans.dat"));
    const std::string cut = makeStRecLine({{F_ECRRNMB, "459"}, {F_RRN, "B"}});
    pvtest::putFile(dir.at("trans.dat"), whole + cut);
    EXPECT_EQ(s->getStReceiptNew(F_ECRRNMB, "459").get(), nullptr);
    ASSERT_NE(s->getStReceiptNew(F_ECRRNMB, "458").get(), nullptr);
}

TEST_F(TransLookup, TechVoidTakesTheLatestSuccessfulMatch) {
    const auto rec = [](const char* oper, const char* rc, const char* recNo, const char* amount, const char* rrn) {
        return makeStRecLine(
            {{F_REQID, oper}, {F_RESCOD, rc}, {F_ECRRNMB, recNo}, {F_AMOUNT, amount}, {F_RRN, rrn}});
    };
    writeTrans({rec("1", "0", "25", "10000", "first"),
                rec("1", "000", "0025", "010000", "second"),
                rec("1", "51", "25", "10000", "declined"),
                rec("2", "0", "25", "10000", "other-oper"),
                rec("1", "0", "26", "10000", "other-receipt"),
                rec("1", "0", "25", "10001", "other-amount")});
    GRefPtr<AReceipt> r = s->getStRecptToTechVoid(1, "25", "10000");
    ASSERT_NE(r.get(), nullptr);
    EXPECT_EQ(r->getParam(F_RRN), "second");
    EXPECT_TRUE(log->contains("sEcrRecId=25,sAmount=10000!"));
    EXPECT_TRUE(log->contains("[005]=>"));

    EXPECT_EQ(s->getStRecptToTechVoid(3, "25", "10000").get(), nullptr);
    pvtest::TempDir other{"pv_trans_none"};
    GRefPtr<ProtOptions> opts(new ProtOptions());
    opts->m_sDbDsn = other.path + "/";
    opts->m_sFlNameTrStorage = "trans.dat";
    s->putSessData("ProtOptions", GRefPtr<GBaseObj>(opts.get()));
    EXPECT_EQ(s->getStRecptToTechVoid(1, "25", "10000").get(), nullptr);
}

TEST_F(TransLookup, TechVoidRemovesOneLineFeedAndOneCarriageReturn) {
    const std::string line = makeStRecLine({{F_REQID, "1"}, {F_RESCOD, "0"}, {F_ECRRNMB, "25"},
                                            {F_AMOUNT, "10000"}, {F_ECAMOUNT, "77"}});
    // A line ending in two carriage returns keeps the first of them.
    pvtest::putFile(dir.at("trans.dat"), line + "\r\r\n" + line + "\r\n");
    GRefPtr<AReceipt> r = s->getStRecptToTechVoid(1, "25", "10000");
    ASSERT_NE(r.get(), nullptr);
    EXPECT_EQ(r->getParam(F_ECAMOUNT), "77");
    EXPECT_TRUE(log->contains("[000]=>" + line + "\r!"));
    EXPECT_TRUE(log->contains("[001]=>" + line + "!"));
}

} // namespace
