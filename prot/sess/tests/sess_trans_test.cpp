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
    // A line ending in two carriage returns keeps the first of them, and is
    // then no record; a line ended by a line feed alone is one.
    pvtest::putFile(dir.at("trans.dat"), line + "\r\r\n" + line + "\n");
    GRefPtr<AReceipt> r = s->getStRecptToTechVoid(1, "25", "10000");
    ASSERT_NE(r.get(), nullptr);
    EXPECT_EQ(r->getParam(F_ECAMOUNT), "77");
    EXPECT_TRUE(log->contains("[000]=>" + line + "!"));
    EXPECT_FALSE(log->contains("[001]=>"));
}

// Both forms a saved receipt's line has had (parameters 15 to 47, and 15 to
// 48) are records; a text of another count of values, or one whose last
// value has no comma after it, is none.
TEST_F(TransLookup, RecordLinesOfEitherForm) {
    GRefPtr<AReceipt> rec(new AReceipt());
    rec->setParam(F_ECRRNMB, "31");
    rec->setParam(F_AMOUNT, "500");
    rec->setParam(F_ECAMOUNT, "9");
    const std::string shortForm = rec->getReceiptParams(nullptr);
    rec->setParam(13, "1");
    const std::string longForm = rec->getReceiptParams(nullptr);
    struct Case {
        std::string line;
        bool record;
    };
    const Case cases[] = {
        {shortForm, true},
        {longForm, true},
        {makeStRecLine({{F_ECRRNMB, "31"}}), true},
        {shortForm.substr(0, shortForm.size() - 1), false},
        {longForm + "x,", false},
        {shortForm + ",", true},  // an empty 48th value
        {shortForm + ",,", false},
        {std::string(shortForm).insert(3, 1, '\0'), false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pvtest::SessDouble::isStRecordLine(c.line.data(), c.line.size()), c.record) << c.line;
    // Each form is found by the lookup.
    for (const std::string& line : {shortForm, longForm}) {
        pvtest::putFile(dir.at("trans.dat"), line + "\r\n");
        GRefPtr<AReceipt> r = s->getStReceiptNew(F_ECRRNMB, "31");
        ASSERT_NE(r.get(), nullptr) << line;
        EXPECT_EQ(r->getParam(F_AMOUNT), "500");
    }
}

// Lines that are no whole record, in the middle of the file: a record torn
// by a kill or a power loss and ended by the next writer's line end, one
// glued onto the record after it, a line longer than a record line (whose
// tail looks like a record), a zero byte inside. Every lookup passes over
// them and finds the whole record; the file is said once.
TEST_F(TransLookup, EveryLookupPassesOverLinesThatAreNoRecord) {
    const auto record = [](const char* cryptogram) {
        return makeStRecLine({{F_REQID, "1"}, {F_RESCOD, "000"}, {F_ECRRNMB, "25"}, {F_AMOUNT, "10000"},
                              {F_INVNMB, "812"}, {F_RRN, "123456789012"}, {F_CRYPTOGRAM, cryptogram}});
    };
    const std::string whole = record("WHOLE");
    const std::string torn = record("TORN").substr(0, record("TORN").size() - 5);
    const std::string other = makeStRecLine({{F_ECRRNMB, "1"}});
    struct Case {
        const char* name;
        std::string bad;
    };
    const Case cases[] = {
        {"torn record", torn},
        {"torn record glued onto a whole one", torn + record("GLUED")},
        {"line longer than a record line", std::string(2048, 'x') + record("LONG")},
        {"record text one byte longer than a record line", std::string(2048 - record("EDGE").size(), 'x') +
                                                               record("EDGE")},
        {"zero byte inside", std::string(record("ZERO")).insert(5, 1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad line before the whole record (the lookups take the first
        // match) and after it (the technical void takes the last).
        pvtest::putFile(dir.at("trans.dat"),
                        other + "\r\n" + c.bad + "\r\n" + whole + "\r\n" + c.bad + "\r\n" + other + "\r\n");
        for (const auto& [field, value] : {std::pair<int32_t, const char*>{F_INVNMB, "812"},
                                           {F_RRN, "123456789012"},
                                           {F_ECRRNMB, "25"}}) {
            GRefPtr<AReceipt> r = s->getStReceiptNew(field, value);
            ASSERT_NE(r.get(), nullptr) << field;
            EXPECT_EQ(r->getParam(F_CRYPTOGRAM), "WHOLE") << field;
            r = s->getStApprovedReceipt(field, value);
            ASSERT_NE(r.get(), nullptr) << field;
            EXPECT_EQ(r->getParam(F_CRYPTOGRAM), "WHOLE") << field;
        }
        GRefPtr<AReceipt> r = s->getStRecptToTechVoid(1, "25", "10000");
        ASSERT_NE(r.get(), nullptr);
        EXPECT_EQ(r->getParam(F_CRYPTOGRAM), "WHOLE");
    }
    // A record's text of the longest length a record line has is read whole.
    const std::string longest = std::string(2047 - record("EDGE").size(), 'x') + record("EDGE");
    pvtest::putFile(dir.at("trans.dat"), longest + "\r\n" + whole + "\r\n");
    GRefPtr<AReceipt> r = s->getStReceiptNew(F_INVNMB, "812");
    ASSERT_NE(r.get(), nullptr);
    EXPECT_EQ(r->getParam(F_CRYPTOGRAM), "EDGE");
    size_t told = 0;
    for (const std::string& text : log->texts())
        told += text.find(dir.at("trans.dat") + " holds lines that are no whole record") != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1u);
}

// A completion takes only a record whose code approves: the first such
// match, or none.
TEST_F(TransLookup, ApprovedLookupTakesOnlyAnApprovingRecord) {
    const auto rec = [](const char* rc, const char* tbx, const char* rrn) {
        return makeStRecLine({{F_RESCOD, rc}, {F_RESCODTBX, tbx}, {F_INVNMB, "40"}, {F_RRN, rrn}});
    };
    struct Case {
        const char* rc;
        const char* tbx;
        bool approves;
    };
    const Case cases[] = {
        {"000", "000", true}, {"003", "003", true}, {"020", "020", true}, {"959", "959", true},
        {"000", "", true},    {"996", "996", false}, {"005", "005", false}, {"000", "996", false},
        {"", "000", false},   {"0x", "000", false},  {"001", "001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rc) + "/" + c.tbx);
        writeTrans({rec(c.rc, c.tbx, "first"), rec("000", "000", "second")});
        GRefPtr<AReceipt> r = s->getStApprovedReceipt(F_INVNMB, "40");
        ASSERT_NE(r.get(), nullptr);
        EXPECT_EQ(r->getParam(F_RRN), c.approves ? "first" : "second");
        // Any record for the other operations.
        EXPECT_EQ(s->getStReceiptNew(F_INVNMB, "40")->getParam(F_RRN), "first");
        writeTrans({rec(c.rc, c.tbx, "only")});
        EXPECT_EQ(s->getStApprovedReceipt(F_INVNMB, "40").get() != nullptr, c.approves);
    }
}

} // namespace
