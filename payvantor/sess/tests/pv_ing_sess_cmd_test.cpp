/*
 * Checks how a session turns an accepted request and the pin pad's receipt into the result line,
 * the receipt code and the stored transaction record. A test feeds a request line through
 * accept(), fills the receipt in place of a driver, runs setAuthResult() and then reads back the
 * runtime line, the receipt and trans.dat. Receipt, runtime and files live on through a test, so
 * loops clear the receipt between rows while stored records add up. One test runs the two result
 * commands separately, and another makes a receipt read throw to show that processing goes on.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "payvantor/sess/CmdSessIng.h"
#include "payvantor/sess/tests/ing_fixture.h"
#include "prot/base/PrDataTrack2.h"
#include "prot/base/ProtCodes.h"
#include "prot/base/ProtOptions.h"
#include "prot/base/ReceiptFields.h"
#include "testing/sess_runtime/StRecLines.h"

using basalt::base::GBaseObj;
using basalt::base::GRefPtr;
using namespace prot::base;
using vantor::impl::emv::sess::CmdSessIngCreatetEcrRespData;
using vantor::impl::emv::sess::CmdSessIngSetRespCode;
using vantor::impl::emv::sess::CmdSessIngSetTr;

namespace {

const std::string kCryptogram64(64, 'C');

// The helpers stand in for the driver. approve() neither pushes a return code nor sets the end
// flag; tests that depend on those set them themselves.
class IngCmd : public pvtest::IngSessFixture {
protected:
    // The pin pad's approval as the driver leaves it.
    void approve(const char* authId = "123456") {
        receipt()->setResultCode(0, nullptr);
        receipt()->setParam(F_AUTHID, authId);
    }
    // Only the runtime gets the code here; the receipt stays untouched, so a test can make the two
    // disagree.
    void setRtCode(int code) { rt.setRtResultText(pvtest::SessRuntimeDouble::formatLine(code, nullptr).c_str()); }
    ProtOptions* opts() { return s->getProtOptions(); }
    std::string trans() const { return pvtest::getFile(dir.at("trans.dat")); }
    bool transExists() const { return pvtest::exists(dir.at("trans.dat")); }
};

TEST_F(IngCmd, NoReceiptCodeTakesTheRuntimeCode) {
    accept(1, "1 10000 25");
    setRtCode(7);
    // Taken after the code is set, so the later comparison shows that setAuthResult() copies 7
    // into the receipt without rewriting the line.
    const std::string before = rtLine();
    ASSERT_TRUE(s->setAuthResult());
    EXPECT_EQ(receipt()->getResultCode(), 7);
    EXPECT_EQ(rtLine(), before);
    EXPECT_TRUE(log->contains("EmvSessIng::setAuthResult(),exit,Ok!"));
}

TEST_F(IngCmd, ApprovalWithoutAuthorisationCodeIsRefused) {
    accept(1, "1 10000 25");
    // An authorisation code made up of blanks counts as missing, so the pin pad's 0 turns into
    // 955.
    approve("   ");
    s->setAuthResult();
    EXPECT_EQ(rtLine(), "955 \"ОТКАЗАНО\"");
    EXPECT_EQ(receipt()->getResultCode(), 955);

    // A runtime approval (group 906) with no code in the receipt is checked
    // the same way; an operation that authorises nothing keeps it.
    for (const char* line : {"1 10000 26", "20 0 27"}) {
        accept(1, line);
        // Drops the 955 left by the round before; with a code still in the receipt, the runtime's
        // approval would not be the one examined.
        receipt()->clearReceipt(nullptr);
        s->sessErrHandler(906, 9, "Error! Amount = 0!");
        s->setAuthResult();
        // Request type 1 needs an authorisation code and ends as 955. Type 20 authorises nothing,
        // so the runtime's 0 reaches the receipt unchanged.
        if (request()->getReqType() == 1) {
            EXPECT_EQ(rtLine(), "955 \"ОТКАЗАНО\"");
            EXPECT_EQ(receipt()->getResultCode(), 955);
        } else {
            EXPECT_EQ(receipt()->getResultCode(), 0);
        }
    }
    // A stored pin-pad code counts as an answer.
    accept(1, "2 10000 28");
    approve("");
    // The pushed code and the end flag belong together: with both, an approval with an empty
    // authorisation code stays 0 instead of becoming 955.
    receipt()->pushRetCode(0);
    receipt()->setEndTrFlag(true);
    s->setAuthResult();
    EXPECT_EQ(receipt()->getResultCode(), 0);
    EXPECT_EQ(rt.getRtResultCode(), 0);
}

TEST_F(IngCmd, PrintedButUnfinishedApprovalBecomes957) {
    struct Row {
        const char* reqId;
        int prints;
        int code;
    };
    // The request line is of type 2 throughout; what varies is the request id held in the receipt.
    // Id 1 with 3 prints gives 957, while id 5 with 3 prints, or id 1 with none, keeps 0. The last
    // row must be an approval, because the line is checked once more after the loop.
    for (const Row& r : {Row{"5", 3, 0}, Row{"1", 3, 957}, Row{"1", 0, 0}}) {
        accept(1, "2 10000 25");
        receipt()->clearReceipt(nullptr);
        approve();
        receipt()->setParam(F_REQID, r.reqId);
        receipt()->setPrintCount(r.prints);
        s->setAuthResult();
        EXPECT_EQ(receipt()->getResultCode(), r.code) << r.reqId << "," << r.prints;
        EXPECT_EQ(rt.getRtResultCode(), r.code);
    }
    EXPECT_EQ(rtLine(), "0 \"OK\"");
}

TEST_F(IngCmd, StoredApprovalWithoutTheEndIsTheDriversFailure) {
    // The driver's failure stands (996 when it recorded none); the pin pad's
    // code shows in the line; the record is not written as approved.
    struct Row {
        int rtCode;
        int want;
    };
    // 996 and 968 are kept as failures the driver recorded. 950 and 0 do not count as one, so both
    // are replaced by 996.
    for (const Row& r : {Row{996, 996}, Row{968, 968}, Row{950, 996}, Row{0, 996}}) {
        accept(1, "1 10000 25");
        receipt()->clearReceipt(nullptr);
        approve();
        // A pin pad code of 0 is stored but the end flag is left unset, which is what separates
        // this case from a finished approval.
        receipt()->pushRetCode(0);
        setRtCode(r.rtCode);
        s->setAuthResult();
        EXPECT_EQ(receipt()->getResultCode(), r.want) << r.rtCode;
        EXPECT_EQ(rt.getRtResultCode(), r.want) << r.rtCode;
        EXPECT_NE(rtLine().find(":КОД ПИНПАДА=0\""), std::string::npos) << rtLine();
    }
    EXPECT_TRUE(log->contains("The transaction did not end: the pin pad's code 0 is no approval, nRc=996!"));
    // Every stored record carries the failure, not the pin pad's 0.
    std::istringstream lines(trans());
    int records = 0;
    for (std::string line; std::getline(lines, line); ++records) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        // A record starts at F_TID, so a field's column is its id minus F_TID. The size is
        // asserted first because indexing past the end of the vector would be undefined.
        ASSERT_GT(fields.size(), static_cast<size_t>(F_RESCOD - F_TID)) << line;
        EXPECT_NE(fields[F_RESCOD - F_TID], "0") << line;
    }
    // The four rows append to one trans.dat. The count also keeps the loop above from passing on
    // an empty file.
    EXPECT_EQ(records, 4);
}

TEST_F(IngCmd, DeclineCarriesTheVerificationResultDetail) {
    struct Row {
        unsigned char b3, b4;
        const char* line;
    };
    // Bit 0x10 of b3 gives the PIN text and wins when b4 is set as well. Either 0x80 or 0x20 in b4
    // gives the offline limit text. The last row sets the complement, 0xEF and 0x5F, so it proves
    // that no other bit of these two bytes adds a detail.
    const Row rows[] = {
        {0x10, 0x00, "51 \"DESCR.NOT AVAILABLE!:ТРЕБУЕТСЯ ВВОД ПИНА!\""},
        {0x10, 0x80, "51 \"DESCR.NOT AVAILABLE!:ТРЕБУЕТСЯ ВВОД ПИНА!\""},
        {0x00, 0x80, "51 \"DESCR.NOT AVAILABLE!:ПРЕВЫШЕН ЛИМИТ ОФФЛАЙН ОП!\""},
        {0x00, 0x20, "51 \"DESCR.NOT AVAILABLE!:ПРЕВЫШЕН ЛИМИТ ОФФЛАЙН ОП!\""},
        {0xEF, 0x5F, "51 \"DESCR.NOT AVAILABLE!\""},
    };
    for (const Row& r : rows) {
        accept(1, "1 10000 25");
        receipt()->clearReceipt(nullptr);
        receipt()->setResultCode(51, nullptr);
        // b3 and b4 are the third and fourth bytes of the five, at indexes 2 and 3.
        const unsigned char tvr[5] = {0, 0, r.b3, r.b4, 0};
        receipt()->setTvr(nullptr, tvr, 5);
        s->setAuthResult();
        EXPECT_EQ(rtLine(), r.line);
        EXPECT_EQ(receipt()->getResultCode(), 51);
    }
}

TEST_F(IngCmd, TerminalManagementIdAnswer) {
    accept(1, "39 0 1");
    approve("");
    receipt()->setParam(F_TID, "00000042");
    // The image already holds text, so the check below can show that the id is appended as a line
    // of its own and does not replace it.
    receipt()->setRecImage(nullptr, "ЧЕК\n", false);
    s->setAuthResult();
    EXPECT_EQ(rtLine(), "0 \"OK:TMSID=00000042\"");
    EXPECT_EQ(receipt()->getResultCode(), 0);
    EXPECT_EQ(std::string(receipt()->getRecImage()), "ЧЕК\nTMSID=00000042\n");
}

TEST_F(IngCmd, PurchaseLineCarriesTheCryptogramAsThePinPadTypeWants) {
    struct Row {
        const char* type;
        const char* cryptogram;
        const char* line;
    };
    // With no cryptogram, ipp320 still ends the line with a space and castles does not. With "AB",
    // castles puts a "d" before it and ipp320 sends it bare.
    const Row rows[] = {{"ipp320", "", "0 \"OK\" "},
                        {"castles", "", "0 \"OK\""},
                        {"castles", "AB", "0 \"OK\" dAB"},
                        {"ipp320", "AB", "0 \"OK\" AB"}};
    for (const Row& r : rows) {
        for (const char* line : {"1 10000 25", "70 10000 25", "71 10000 25"}) {
            accept(1, line);
            receipt()->clearReceipt(nullptr);
            approve();
            receipt()->setParam(F_CRYPTOGRAM, r.cryptogram);
            opts()->m_sPosType = r.type;
            s->setAuthResult();
            EXPECT_EQ(rtLine(), r.line) << r.type << " " << line;
        }
    }
    // Results other than 0, 1 and 3 keep the line of the first command.
    accept(1, "1 10000 25");
    receipt()->clearReceipt(nullptr);
    receipt()->setResultCode(5, nullptr);
    s->setAuthResult();
    EXPECT_EQ(rtLine(), std::string(pvtest::SessRuntimeDouble::formatLine(5, nullptr)));
}

TEST_F(IngCmd, FullCryptogramReplacesTheLineForKymAndTheSecondCommandRebuildsIt) {
    rt.setProperty("vantor.pinpad.prog", "kym");
    accept(1, "1 10000 25");
    approve();
    receipt()->setParam(F_CRYPTOGRAM, kCryptogram64);
    receipt()->setCryptogramFull(true);
    // The commands are run one by one because the line between them matters: the first puts the
    // full cryptogram in quotes, the second writes it again without them.
    CmdSessIngSetRespCode first;
    EXPECT_TRUE(first.execute(s.get()));
    EXPECT_EQ(rtLine(), "0 \"OK\" \"" + kCryptogram64 + "\"");
    CmdSessIngSetTr second;
    second.execute(s.get());
    EXPECT_EQ(rtLine(), "0 \"OK\" " + kCryptogram64);
    EXPECT_STREQ(first.getClassName(), "CmdSessIngSetRespCode");
    EXPECT_NE(first.getInterface("CmdSessIngSetRespCode"), nullptr);
    EXPECT_EQ(first.getInterface("CmdSessIngSetTr"), nullptr);
}

TEST_F(IngCmd, EnteredDataFollowsTheReceiptLine) {
    for (const char* line : {"43 0 1", "78 0 1"}) {
        accept(1, line);
        approve("");
        receipt()->setParam(F_CRYPTOGRAM, "79005551188");
        s->setAuthResult();
        EXPECT_EQ(rtLine(), "0 \"OK\" 79005551188") << line;
    }
}

TEST_F(IngCmd, CardReadLine) {
    struct Row {
        const char* rt1;
        const char* rt2;
        const char* track;  // null: no track 2 in the data map
        const char* line;
    };
    // A track without a card number, as in the first row, falls back to F_PAN; the second row
    // takes the number from the track. Rows three and four differ only in the chip option: "1"
    // gives the configured name, "0" the whole track. A missing track gives 974, and a first
    // option of "0" leaves the fields empty.
    const Row rows[] = {
        {"2", "1", "=25122011000000000000", "0 \"4000005555444433\" \"2512\" \"A0000000031010\""},
        {"2", "1", "4111111111111111=25121011000000000000",
         "0 \"4111111111111111\" \"2512\" \"A0000000031010\""},
        {"1", "1", "4111111111111111=25122011000000000000", "0 \"CHIP\" \"2512\" \"A0000000031010\""},
        {"1", "0", "4111111111111111=25122011000000000000",
         "0 \"4111111111111111=25122011000000000000\" \"2512\" \"A0000000031010\""},
        {"2", "1", nullptr, "974 \"\""},
        {"0", "1", "4111111111111111=25121011000000000000", "0 \"\" \"\""},
    };
    for (const Row& r : rows) {
        accept(1, "20 0 1");
        receipt()->clearReceipt(nullptr);
        approve("");
        receipt()->setParam(F_PAN, "4000005555444433");
        receipt()->setParam(F_EXPDATE, "2512");
        receipt()->setParam(F_APPID, "A0000000031010");
        opts()->m_sIsReadTrack1 = r.rt1;
        opts()->m_sIsReadTrack2Chip = r.rt2;
        opts()->m_sTrack2ChipName = "CHIP";
        GRefPtr<PrDataTrack2> track;
        if (r.track != nullptr) {
            track = new PrDataTrack2();
            track->parse(r.track);
        }
        // Runs for the null row too, so that the track of the row before is not read again.
        s->putSessData("PrDataTrack2", GRefPtr<GBaseObj>(track.get()));
        s->setAuthResult();
        EXPECT_EQ(rtLine(), r.line) << r.rt1 << " " << (r.track ? r.track : "-");
    }
}

TEST_F(IngCmd, AuthorisingOperationIsStoredWithItsTotal) {
    accept(1, "3 10050 25");
    approve();
    receipt()->setParam(F_AMOUNT, "10050");
    s->setAuthResult();
    EXPECT_EQ(receipt()->getParam(F_TOTAL), "10050");
    // In the record the total stands two fields after the amount, with an empty field between
    // them.
    EXPECT_NE(trans().find("10050,,10050"), std::string::npos) << trans();
    // A stored total stays as it is.
    accept(1, "1 10050 26");
    // The receipt is not cleared first, so the earlier approval still applies and only the total
    // differs from the amount.
    receipt()->setParam(F_TOTAL, "10000");
    s->setAuthResult();
    EXPECT_EQ(receipt()->getParam(F_TOTAL), "10000");
    EXPECT_NE(trans().find("10050,,10000"), std::string::npos) << trans();
}

TEST_F(IngCmd, SettlementTotalsTheRecordsAndEmptiesTheFile) {
    for (const char* mode : {"calc", "orig"}) {
        pvtest::putFile(dir.at("trans.dat"),
                        pvtest::makeStRecLine({{F_RESCODTBX, "000"}, {F_REQID, "1"}, {F_AMOUNT, "10000"},
                                               {F_TOTAL, "10000"}}) +
                            "\r\n" +
                            pvtest::makeStRecLine({{F_RESCODTBX, "000"}, {F_REQID, "1"}, {F_AMOUNT, "5050"},
                                                   {F_TOTAL, "5050"}}) +
                            "\r\n");
        accept(1, "4 0 1");
        receipt()->clearReceipt(nullptr);
        receipt()->setParam(F_SETTLAMOUNT, mode);
        approve("");
        receipt()->setParam(F_AMOUNT, "777");
        s->setAuthResult();
        // "calc" sums the stored records, 10000 + 5050 = 15050, over the pin pad's 777; "orig"
        // keeps the 777.
        EXPECT_EQ(receipt()->getParam(F_AMOUNT), std::string(mode) == "orig" ? "777" : "15050") << mode;
        EXPECT_FALSE(transExists()) << mode;
        EXPECT_TRUE(pvtest::exists(dir.at("repsettl.dat")));
    }
}

TEST_F(IngCmd, RefusedRequestStoresNothingAndRunsNoSettlement) {
    const std::string record = pvtest::makeStRecLine({{F_RESCODTBX, "000"}, {F_REQID, "1"}}) + "\r\n";
    pvtest::putFile(dir.at("trans.dat"), record);
    accept(1, "4 0 1");
    accept(3, "4 0 2");  // no request object: the settlement request stays in the map
    // The request left in the map is a settlement, so running it here would total the record and
    // remove trans.dat.
    s->setAuthResult();
    EXPECT_EQ(trans(), record);
    EXPECT_EQ(rt.getRtResultCode(), 985);
    EXPECT_EQ(receipt()->getResultCode(), 985);

    // The other way to be refused: "15x0" is not an amount, so the line does not read.
    accept(1, "1 15x0 7");
    receipt()->clearReceipt(nullptr);  // as the request export does before each request
    s->setAuthResult();
    EXPECT_EQ(trans(), record);
    EXPECT_EQ(rt.getRtResultCode(), 985);
}

// A receipt whose result code cannot be read once.
class FailingReceipt : public prot::impl::pinpad::ingenico::ProtIngReceipt {
public:
    FailingReceipt() : ProtIngReceipt(nullptr) {}
    int32_t getResultCode() override {
        if (m_bFail) {
            // Cleared before the throw, so the next read succeeds.
            m_bFail = false;
            throw std::runtime_error("receipt");
        }
        return ProtIngReceipt::getResultCode();
    }
    bool m_bFail = true;
};

TEST_F(IngCmd, AFailingCommandLetsTheNextOneRun) {
    GRefPtr<FailingReceipt> failing(new FailingReceipt());
    s->setSessReceipt(failing.get());
    accept(1, "3 10050 25");
    failing->setResultCode(0, nullptr);
    failing->setParam(F_AMOUNT, "10050");
    // The result is still true, and the total and the record checked below come from the command
    // after the one that threw.
    EXPECT_TRUE(s->setAuthResult());
    EXPECT_TRUE(log->contains("Unhandled exception!"));
    EXPECT_EQ(failing->getParam(F_TOTAL), "10050");
    EXPECT_TRUE(transExists());
}

} // namespace
